// The runtime folder by the XDG base-directory rules.
#include <signal.h>
#include <unistd.h>

#include <cerrno>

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

bool ProcessExists(uint64_t pid) {
    if (pid == 0 || pid > static_cast<uint64_t>(INT32_MAX)) return false;
    // Signal 0 only asks; EPERM means it exists, as another user's.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace kx
