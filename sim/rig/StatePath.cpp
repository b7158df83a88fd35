#include "sim/rig/StatePath.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "sim/rig/RigFile.h"

namespace kx::sim {

namespace {

const char* NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0 ? value : nullptr;
}

}  // namespace

std::string RigStateId(const char* rigPath) {
    if (rigPath == nullptr || *rigPath == 0) return "default";
    // The same rig named by another relative path shares its state.
    char resolved[PATH_MAX];
    const char* key = ::realpath(rigPath, resolved) != nullptr ? resolved : rigPath;
    char id[17];
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(Fnv1a64(key)));
    return id;
}

std::string StateFilePath(const char* rigPath) {
    if (const char* explicitPath = NonEmptyEnv("KXILLUM_STATE")) return explicitPath;
    std::string dir;
    // The XDG base directory rules ignore a relative XDG_STATE_HOME.
    if (const char* xdg = NonEmptyEnv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
        dir = xdg;
    } else if (const char* home = NonEmptyEnv("HOME")) {
        dir = std::string(home) + "/.local/state";
    } else {
        return "";
    }
    return dir + "/kxillum/state-" + RigStateId(rigPath) + ".json";
}

}  // namespace kx::sim
