// The configuration folder under %APPDATA%, and the folder calls under
// MakeConfigFolder, all through the wide calls.
#include "host/ConfigPath.h"

#include <sys/stat.h>
#include <wchar.h>

#include <cerrno>

#include "host/Platform.h"
#include "host/win32/WideText.h"
#include "host/win32/Windows.h"

namespace kx {

std::string ConfigFolder() {
    const std::string appData = EnvironmentText(L"APPDATA");
    return appData.empty() ? std::string() : appData + "\\KxIllum";
}

const char* NoConfigFolderReason() { return "APPDATA is not set"; }

namespace platform {

bool MakeFolderStep(const std::string& part) {
    // "C:" is a drive, not a folder to make.
    if (part.size() == 2 && part[1] == ':') return true;
    return _wmkdir(WideFromUtf8(part).c_str()) == 0 || errno == EEXIST;
}

bool IsFolder(const std::string& path) {
    struct _stat64 st {};
    return _wstat64(WideFromUtf8(path).c_str(), &st) == 0 && (st.st_mode & _S_IFDIR) != 0;
}

}  // namespace platform

}  // namespace kx
