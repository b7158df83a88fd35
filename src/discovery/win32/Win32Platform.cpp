// The discovery platform that the exports use on Windows.
#include "src/discovery/win32/Win32Platform.h"

namespace kx {

DiscoveryPlatform& DefaultDiscoveryPlatform() noexcept {
    static CWin32DiscoveryPlatform platform;
    return platform;
}

}  // namespace kx
