// Deterministic bytes from a seed, for records and blocks that a test wants
// full of something recognisable but too large to spell out: the unit tests
// (non-zero, so a byte left or zeroed shows) and the translation fuzzers
// (every value, for blocks too large to take from the input).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::test {

enum class FillBytes {
    NonZero,  // 1..255: a zero byte in the result was written by the code under test
    Any,      // 0..255
};

// The same bytes for the same seed and size; a different run for each seed.
inline void FillPattern(uint8_t* bytes, size_t size, uint32_t seed, FillBytes kind = FillBytes::NonZero) {
    uint32_t x = seed * 2654435761u + 0x9E3779B9u;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = kind == FillBytes::NonZero ? static_cast<uint8_t>(x % 255 + 1) : static_cast<uint8_t>(x >> 11);
    }
}

}  // namespace kx::test
