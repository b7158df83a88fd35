// The present devices of the display class, through SetupAPI.
#include "src/discovery/win32/Win32Platform.h"

namespace kx {

namespace {

// GUID_DEVCLASS_DISPLAY, written out so that no GUID library is needed.
constexpr GUID kDisplayClass = {0x4D36E968, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

}  // namespace

uint32_t CWin32DiscoveryPlatform::OpenDisplayDevices() noexcept {
    m_deviceSet.Reset();
    m_hasDevice = false;
    const HDEVINFO set = ::SetupDiGetClassDevsW(&kDisplayClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A failure must never read as success, even if no code was left.
        return error != ERROR_SUCCESS ? error : ERROR_INVALID_HANDLE;
    }
    m_deviceSet.Reset(set);
    m_device = SP_DEVINFO_DATA{};
    m_device.cbSize = sizeof(SP_DEVINFO_DATA);  // once for the whole walk
    return ERROR_SUCCESS;
}

bool CWin32DiscoveryPlatform::SelectDevice(uint32_t position) noexcept {
    m_hasDevice = m_deviceSet && ::SetupDiEnumDeviceInfo(m_deviceSet.Get(), position, &m_device) != FALSE;
    return m_hasDevice;
}

bool CWin32DiscoveryPlatform::ReadInstanceId(WChar* buffer, uint32_t capacity) noexcept {
    if (buffer == nullptr || capacity == 0) return false;
    if (m_hasDevice &&
        ::SetupDiGetDeviceInstanceIdW(m_deviceSet.Get(), &m_device, buffer, capacity, nullptr) != FALSE)
        return true;
    buffer[0] = 0;
    return false;
}

void CWin32DiscoveryPlatform::CloseDisplayDevices() noexcept {
    m_hasDevice = false;
    m_deviceSet.Reset();
}

}  // namespace kx
