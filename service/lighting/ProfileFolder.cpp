/*
 * Keeps profiles as files in one folder, the file name without its extension being the profile's
 * name. List offers only names that pass the name rule, while Read, Write and Remove build a path
 * from the name as given, so callers must have checked it. Nothing is cached: every call goes to
 * the disk and sees changes made by other programs. DefaultProfileIndex finds the default by
 * comparing texts.
 */
#include "service/lighting/ProfileFolder.h"

#include <algorithm>

#include "host/ConfigPath.h"
#include "host/FileWrite.h"
#include "host/FolderFiles.h"
#include "host/JsonRead.h"
#include "host/Profile.h"
#include "host/ProfileName.h"

namespace kx::service {

std::string DefaultProfilesDir() {
    const std::string folder = ConfigFolderEntry("profiles");
    return folder.empty() ? "profiles" : folder;
}

std::vector<std::string> CProfileFolder::List() {
    std::vector<std::string> files, names;
    std::string error;
    if (!ListFolderFiles(m_dir, &files, &error)) return names;
    constexpr std::string_view kExtension = ".json";
    for (const std::string& file : files) {
        // The length test keeps a file called just ".json" out, since its stem would be empty, and
        // keeps the subtraction from wrapping. "a.json" has 6 characters, so the comparison starts
        // at 1. Case counts: "a.JSON" is not listed.
        if (file.size() <= kExtension.size() || file.compare(file.size() - kExtension.size(), kExtension.size(), kExtension) != 0)
            continue;
        // A file whose name breaks the rule (not UTF-8, a device name) is no profile any client can name.
        const std::string stem = file.substr(0, file.size() - kExtension.size());
        std::string why;
        if (CheckProfileName(stem, &why)) names.push_back(stem);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool CProfileFolder::Read(const std::string& name, std::string* text, std::string* error) {
    switch (ReadTextFile(PathOf(name), kProfileMaxBytes, text, error)) {
    case ReadFileStatus::Ok: return true;
    case ReadFileStatus::NotFound: *error = "no profile of that name in " + m_dir; return false;
    default: return false;
    }
}

bool CProfileFolder::Write(const std::string& name, const std::string& text, std::string* error) {
    // A folder that cannot be made shows in the write's own error.
    std::string ignored;
    MakeConfigFolder(m_dir, &ignored);
    return WriteFileReplacing(PathOf(name), text, error) == WriteFileStatus::Ok;
}

bool CProfileFolder::Remove(const std::string& name, std::string* error) {
    switch (RemoveFile(PathOf(name), error)) {
    case RemoveFileStatus::Removed: return true;
    case RemoveFileStatus::NotFound: *error = "no profile of that name in " + m_dir; return false;
    case RemoveFileStatus::Failed: return false;
    }
    return false;
}

std::string CProfileFolder::PathOf(const std::string& name) const { return PathInFolder(m_dir, name + ".json"); }

std::optional<size_t> DefaultProfileIndex(const std::vector<std::string>& names,
                                          const std::function<std::string(const std::string&)>& textOf,
                                          const std::string& defaultText) {
    // An empty default must match nothing, because `textOf` may return an empty text for a profile
    // it cannot read, and the two would compare equal.
    if (defaultText.empty()) return std::nullopt;
    for (size_t i = 0; i < names.size(); ++i)
        if (textOf(names[i]) == defaultText) return i;
    return std::nullopt;
}

}  // namespace kx::service
