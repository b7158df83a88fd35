// The runtime folder by the XDG base-directory rules.
#include <unistd.h>

#include <cstdlib>

#include "host/RuntimeFile.h"

namespace kx {

std::string RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') return {};
    return std::string(runtime) + "/kxillum";
}

const char* NoRuntimeFolderReason() { return "XDG_RUNTIME_DIR does not name an absolute folder"; }

uint64_t ThisProcessId() { return static_cast<uint64_t>(::getpid()); }

}  // namespace kx
