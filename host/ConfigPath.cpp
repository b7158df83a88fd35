#include "host/ConfigPath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <sys/stat.h>
#include <wchar.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "host/WideText.h"
#else
#include <sys/stat.h>
#endif

namespace kx {

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

}  // namespace

std::string ConfigFolder() {
#ifdef _WIN32
    // Through the wide environment: getenv would give the ANSI code page's spelling, not UTF-8.
    std::wstring appData(32768, L'\0');
    const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", appData.data(), static_cast<DWORD>(appData.size()));
    if (n == 0 || n >= appData.size()) return {};
    appData.resize(n);
    return Utf8FromWide(appData) + "\\KxIllum";
#else
    // A relative XDG_CONFIG_HOME is to be ignored, as the base-directory rules say.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/kxillum";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/kxillum";
    return {};
#endif
}

std::string DefaultProfilePath() {
    const std::string folder = ConfigFolder();
    return folder.empty() ? std::string() : folder + kSeparator + "default.json";
}

bool MakeConfigFolder(const std::string& folder, std::string* error) {
    for (size_t at = folder.find_first_not_of("/\\"); at != std::string::npos && at <= folder.size();) {
        const size_t next = folder.find_first_of("/\\", at);
        const std::string part = folder.substr(0, next);
#ifdef _WIN32
        // "C:" is a drive, not a folder to make.
        const bool made = part.size() == 2 && part[1] == ':' ? true : _wmkdir(WideFromUtf8(part).c_str()) == 0 || errno == EEXIST;
#else
        const bool made = ::mkdir(part.c_str(), 0700) == 0 || errno == EEXIST;
#endif
        if (!made) {
            *error = part + ": " + std::strerror(errno);
            return false;
        }
        if (next == std::string::npos) break;
        at = next + 1;
    }
    // mkdir's EEXIST also answers for a file of that name.
#ifdef _WIN32
    struct _stat64 st {};
    const bool folderThere = _wstat64(WideFromUtf8(folder).c_str(), &st) == 0 && (st.st_mode & _S_IFDIR) != 0;
#else
    struct stat st {};
    const bool folderThere = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
    if (!folderThere) {
        *error = folder + ": not a folder";
        return false;
    }
    return true;
}

}  // namespace kx
