// The part of WriteFileReplacing that every OS shares: the temporary's name.
#include "host/FileWrite.h"

#include <cstdint>
#include <random>

namespace kx {

std::string RandomTemporaryName(const std::string& folder, const std::string& base) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[17];
    static const char kHex[] = "0123456789abcdef";
    uint64_t bits = random();
    for (int i = 15; i >= 0; --i, bits >>= 4) suffix[i] = kHex[bits & 0xF];
    suffix[16] = '\0';
    return folder + "." + base + "." + suffix + ".tmp";
}

}  // namespace kx
