// Shared pieces of the discovery test programs: the once-per-process set-up
// and the checks on inventory entries and on a finished WMI query.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>

#include "KxIllumLib.h"
#include "tests/windows/WinCheck.h"
#include "tests/windows/discovery/Fixtures.h"

namespace kxtest {

// Wine's own display adapter, always walked first, without a location.
constexpr const wchar_t* kWineAdapterId = L"PCI\\VEN_0000&DEV_0000&SUBSYS_00000000&REV_00\\00000000";

// The text of a record slot; empty when the slot holds no terminator.
inline std::wstring SlotText(const ILLUM_WCHAR* slot, size_t units) {
    size_t n = 0;
    while (n < units && slot[n] != 0) ++n;
    return n < units ? std::wstring(slot, n) : std::wstring();
}

inline bool SlotTerminated(const ILLUM_WCHAR* slot, size_t units) {
    for (size_t n = 0; n < units; ++n)
        if (slot[n] == 0) return true;
    return false;
}

inline bool AllZero(const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < bytes; ++i)
        if (p[i] != 0) return false;
    return true;
}

// What one inventory entry must hold after discovery.
struct CExpectedEntry {
    int32_t vendorKind;
    uint16_t vendorId, deviceId, subsysDeviceId, subsysVendorId;
    const wchar_t* description;
    const wchar_t* driverDate;
    const wchar_t* driverVersion;
    uint8_t bus, device, function;
    uint32_t memoryMB;
};

inline void CheckEntry(const ILLUM_VGA_INFO& info, int j, const CExpectedEntry& e) {
    std::printf("    entry %d\n", j);
    KX_CHECK_EQ(info.vendorKind[j], e.vendorKind);
    KX_CHECK_EQ(info.vendorId[j], e.vendorId);
    KX_CHECK_EQ(info.deviceId[j], e.deviceId);
    KX_CHECK_EQ(info.subsysDeviceId[j], e.subsysDeviceId);
    KX_CHECK_EQ(info.subsysVendorId[j], e.subsysVendorId);
    KX_CHECK_WSTREQ(SlotText(info.description[j], 64).c_str(), e.description);
    KX_CHECK_WSTREQ(SlotText(info.driverDate[j], 32).c_str(), e.driverDate);
    KX_CHECK_WSTREQ(SlotText(info.driverVersion[j], 32).c_str(), e.driverVersion);
    KX_CHECK_EQ(info.pciLocation[j].bus, e.bus);
    KX_CHECK_EQ(info.pciLocation[j].device, e.device);
    KX_CHECK_EQ(info.pciLocation[j].function, e.function);
    KX_CHECK_EQ(info.videoMemoryMB[j], e.memoryMB);
    // A slot's unused tail stays zero: nothing older shows through.
    KX_CHECK(AllZero(info.description[j] + std::wcslen(e.description), (64 - std::wcslen(e.description)) * 2));
}

// Entries from `first` on are untouched.
inline void CheckEntriesEmpty(const ILLUM_VGA_INFO& info, int first) {
    for (int j = first; j < ILLUM_MAX_ADAPTERS; ++j) {
        const bool empty = info.vendorKind[j] == 0 && info.videoMemoryMB[j] == 0 && info.vendorId[j] == 0 &&
                           info.deviceId[j] == 0 && info.subsysDeviceId[j] == 0 && info.subsysVendorId[j] == 0 &&
                           AllZero(info.description[j], sizeof info.description[j]) &&
                           AllZero(info.driverDate[j], sizeof info.driverDate[j]) &&
                           AllZero(info.driverVersion[j], sizeof info.driverVersion[j]) &&
                           AllZero(&info.pciLocation[j], sizeof info.pciLocation[j]);
        if (!KX_CHECK(empty)) std::printf("    entry %d is not empty\n", j);
    }
    KX_CHECK(AllZero(info.reserved, sizeof info.reserved));
}

}  // namespace kxtest
