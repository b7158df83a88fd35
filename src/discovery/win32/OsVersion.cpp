// The operating system's major version, which decides how location texts are read.
#include "src/discovery/win32/Win32Platform.h"

namespace kx {

// The plain wide-character structure, not the Ex one.
static_assert(sizeof(OSVERSIONINFOW) == 276, "OSVERSIONINFOW is 276 bytes");

bool CWin32DiscoveryPlatform::GetOsMajorVersion(uint32_t* major) noexcept {
    if (major == nullptr) return false;
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = 276;
    if (::GetVersionExW(&version) == FALSE) return false;
    *major = version.dwMajorVersion;
    return true;
}

}  // namespace kx
