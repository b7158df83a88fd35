#include "service/lighting/ProfileFolder.h"

#include <algorithm>
#include <system_error>

#include "host/ConfigPath.h"
#include "host/FileWrite.h"
#include "host/JsonRead.h"
#include "host/Profile.h"
#include "host/ProfileName.h"

namespace kx::service {

namespace fs = std::filesystem;

std::string DefaultProfilesDir() {
    const std::string folder = ConfigFolderEntry("profiles");
    return folder.empty() ? "profiles" : folder;
}

std::vector<std::string> CProfileFolder::List() {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(m_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        std::string why;
        if (p.extension() != ".json" || !it->is_regular_file(ec)) continue;
        const std::string stem = p.stem().string();
        if (CheckProfileName(stem, &why)) names.push_back(stem);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool CProfileFolder::Read(const std::string& name, std::string* text, std::string* error) {
    switch (ReadTextFile(PathOf(name).string(), kProfileMaxBytes, text, error)) {
    case ReadFileStatus::Ok: return true;
    case ReadFileStatus::NotFound: *error = "no profile of that name in " + m_dir.string(); return false;
    default: return false;
    }
}

bool CProfileFolder::Write(const std::string& name, const std::string& text, std::string* error) {
    std::error_code ec;
    fs::create_directories(m_dir, ec);
    return WriteFileReplacing(PathOf(name).string(), text, error) == WriteFileStatus::Ok;
}

bool CProfileFolder::Remove(const std::string& name, std::string* error) {
    std::error_code ec;
    if (!fs::remove(PathOf(name), ec)) {
        *error = ec ? ec.message() : "no profile of that name in " + m_dir.string();
        return false;
    }
    return true;
}

fs::path CProfileFolder::PathOf(const std::string& name) const { return m_dir / fs::u8path(name + ".json"); }

}  // namespace kx::service
