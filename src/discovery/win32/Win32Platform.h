// The discovery platform of the Windows build: SetupAPI for the display
// devices, the registry below HKEY_LOCAL_MACHINE, GetVersionExW and WMI
// through COM. Each concern lives in its own .cpp beside this header.
#pragma once

#include "src/discovery/Platform.h"
#include "src/win32/Handles.h"

namespace kx {

class CWin32DiscoveryPlatform final : public DiscoveryPlatform {
public:
    CWin32DiscoveryPlatform() noexcept = default;
    CWin32DiscoveryPlatform(const CWin32DiscoveryPlatform&) = delete;
    CWin32DiscoveryPlatform& operator=(const CWin32DiscoveryPlatform&) = delete;

    // DeviceSet.cpp
    uint32_t OpenDisplayDevices() noexcept override;
    bool SelectDevice(uint32_t position) noexcept override;
    bool ReadInstanceId(WChar* buffer, uint32_t capacity) noexcept override;
    void CloseDisplayDevices() noexcept override;

    // Registry.cpp
    int32_t OpenKey(const WChar* path, RegKey* key) noexcept override;
    int32_t ReadValue(RegKey key, const WChar* name, void* buffer, uint32_t* size) noexcept override;
    void CloseKey(RegKey key) noexcept override;

    // OsVersion.cpp
    bool GetOsMajorVersion(uint32_t* major) noexcept override;

    // Wmi.cpp
    bool FetchVideoControllers(VideoControllerBatch* batch) noexcept override;

    // Keys handed out and not yet closed (the walk holds at most two at once).
    static constexpr uint32_t kMaxOpenKeys = 4;

private:
    win32::CUniqueDevInfo m_deviceSet;
    SP_DEVINFO_DATA m_device{};
    bool m_hasDevice = false;

    // The platform owns every key it hands out until CloseKey, so a key the
    // caller forgets is still closed, and one it did not get is never closed.
    win32::CUniqueHKey m_keys[kMaxOpenKeys];
};

}  // namespace kx
