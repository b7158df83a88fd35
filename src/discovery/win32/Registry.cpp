// Read-only registry access below HKEY_LOCAL_MACHINE.
#include "src/discovery/win32/Win32Platform.h"

namespace kx {

int32_t CWin32DiscoveryPlatform::OpenKey(const WChar* path, RegKey* key) noexcept {
    if (key == nullptr) return ERROR_INVALID_PARAMETER;
    *key = nullptr;
    if (path == nullptr) return ERROR_INVALID_PARAMETER;
    for (win32::CUniqueHKey& slot : m_keys) {
        if (slot) continue;
        const LSTATUS status = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, slot.Put());
        if (status != ERROR_SUCCESS) {
            // Nothing was opened: drop whatever the call left in the slot unclosed.
            (void)slot.Release();
            return status;
        }
        *key = slot.Get();
        return ERROR_SUCCESS;
    }
    return ERROR_TOO_MANY_OPEN_FILES;
}

int32_t CWin32DiscoveryPlatform::ReadValue(RegKey key, const WChar* name, void* buffer, uint32_t* size) noexcept {
    if (key == nullptr || buffer == nullptr || size == nullptr) return ERROR_INVALID_PARAMETER;
    DWORD bytes = *size;
    // The type is not asked for: the caller takes the bytes as text whatever they are.
    const LSTATUS status = ::RegQueryValueExW(static_cast<HKEY>(key), name, nullptr, nullptr,
                                              static_cast<BYTE*>(buffer), &bytes);
    if (status == ERROR_SUCCESS) *size = bytes;
    return status;
}

void CWin32DiscoveryPlatform::CloseKey(RegKey key) noexcept {
    if (key == nullptr) return;
    for (win32::CUniqueHKey& slot : m_keys) {
        if (slot && slot.Get() == static_cast<HKEY>(key)) {
            slot.Reset();
            return;
        }
    }
}

}  // namespace kx
