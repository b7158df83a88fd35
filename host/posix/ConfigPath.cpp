// The configuration folder by the XDG base-directory rules, and the folder
// calls under MakeConfigFolder.
#include "host/ConfigPath.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "host/Platform.h"
#include "host/posix/XdgPaths.h"

namespace kx {

std::string XdgConfigHome() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An empty or relative value is treated as unset and HOME is tried next.
    if (config != nullptr && config[0] == '/') return config;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
    return {};
}

std::string ConfigFolder() {
    const std::string base = XdgConfigHome();
    // An empty result means no folder is known; adding the suffix to it would give a path at the
    // root.
    return base.empty() ? base : base + "/kxillum";
}

const char* NoConfigFolderReason() { return "neither XDG_CONFIG_HOME nor HOME names an absolute folder"; }

namespace platform {

// EEXIST counts as success whatever sort of entry has the name; IsFolder tells a folder from a
// file.
bool MakeFolderStep(const std::string& part) { return ::mkdir(part.c_str(), 0700) == 0 || errno == EEXIST; }

bool IsFolder(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a folder passes.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform

}  // namespace kx
