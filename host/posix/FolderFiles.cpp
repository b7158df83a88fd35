/*
 * Lists the regular files of a folder, removes single files and joins paths, reporting failures as
 * a path with the system's reason.
 */
#include "host/FolderFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kx {

bool ListFolderFiles(const std::string& folder, std::vector<std::string>* names, std::string* error) {
    names->clear();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        // A folder that does not exist yet counts as an empty list.
        if (errno == ENOENT) return true;
        *error = folder + ": " + std::strerror(errno);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st {};
        // stat follows links, so a link to a regular file is listed, while an entry that cannot be
        // examined is left out.
        if (name == "." || name == ".." || ::stat(PathInFolder(folder, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        names->push_back(name);
    }
    ::closedir(dir);
    return true;
}

RemoveFileStatus RemoveFile(const std::string& path, std::string* error) {
    if (::unlink(path.c_str()) == 0) return RemoveFileStatus::Removed;
    if (errno == ENOENT) return RemoveFileStatus::NotFound;
    *error = path + ": " + std::strerror(errno);
    return RemoveFileStatus::Failed;
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
    // An empty folder yields the bare name, as a slash would point to the root.
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace kx
