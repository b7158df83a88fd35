/*
 * Builds paths inside the per-user settings folder and creates that folder step by step. An empty
 * folder name passes through as an empty path, which callers must test before use.
 */
#include "host/ConfigPath.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/Platform.h"

namespace kx {

std::string ConfigFolderEntry(const std::string& name) {
    const std::string folder = ConfigFolder();
    if (folder.empty()) return {};
    return folder + static_cast<char>(std::filesystem::path::preferred_separator) + name;
}

std::string DefaultProfilePath() { return ConfigFolderEntry("default.json"); }

bool MakeConfigFolder(const std::string& folder, std::string* error) {
    // Starting past the leading separators keeps the root from being a step: "/a/b" makes "/a",
    // then "/a/b".
    for (size_t at = folder.find_first_not_of("/\\"); at != std::string::npos && at <= folder.size();) {
        const size_t next = folder.find_first_of("/\\", at);
        const std::string part = folder.substr(0, next);
        // errno must be read before another call can change it.
        if (!platform::MakeFolderStep(part)) {
            *error = part + ": " + std::strerror(errno);
            return false;
        }
        if (next == std::string::npos) break;
        at = next + 1;
    }
    // mkdir's EEXIST also answers for a file of that name.
    if (!platform::IsFolder(folder)) {
        *error = folder + ": not a folder";
        return false;
    }
    return true;
}

}  // namespace kx
