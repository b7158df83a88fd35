// The nine exports. They hold no lighting or discovery logic: each takes the
// export lock, looks up the display object of one adapter and hands the call
// to its virtual operation.
#include <cstring>
#include <new>

#include "src/api/ExportLock.h"
#include "src/api/Globals.h"
#include "src/discovery/EnumVgaAdapters.h"

ILLUM_VGA_INFO g_VgaInfo;
kx::CDisplay* g_pDisplays[ILLUM_MAX_ADAPTERS];

namespace {

// Indices outside the table answer as an empty entry: nothing is read past it.
kx::CDisplay* DisplayAt(int32_t adapterIndex) noexcept {
    if (adapterIndex < 0 || adapterIndex >= ILLUM_MAX_ADAPTERS) return nullptr;
    return g_pDisplays[adapterIndex];
}

template <typename Record>
using Operation = uint32_t (kx::CDisplay::*)(int32_t, Record*) noexcept;

// A reading export: the operation writes straight into the caller's record.
template <typename Record, Operation<Record> op>
uint32_t Read(int32_t adapterIndex, Record* record) noexcept {
    kx::CDisplay* display = DisplayAt(adapterIndex);
    if (display == nullptr) return ILLUM_ERR_NO_DISPLAY;
    if (record == nullptr) return ILLUM_ERR_NULL_POINTER;
    return (display->*op)(adapterIndex, record);
}

// A writing export: the operation gets a copy, so the caller's record is only read.
template <typename Record, Operation<Record> op>
uint32_t Write(int32_t adapterIndex, const Record* record) noexcept {
    kx::CDisplay* display = DisplayAt(adapterIndex);
    if (display == nullptr) return ILLUM_ERR_NO_DISPLAY;
    if (record == nullptr) return ILLUM_ERR_NULL_POINTER;
    Record copy;
    std::memcpy(&copy, record, sizeof copy);
    return (display->*op)(adapterIndex, &copy);
}

}  // namespace

extern "C" {

KXILLUM_API uint32_t KxInitIllumLib(void) KXILLUM_NOEXCEPT {
    const kx::CExportLock lock;
    std::memset(&g_VgaInfo, 0, sizeof g_VgaInfo);
    const uint32_t discovered = kx::EnumVgaAdapters(&g_VgaInfo);
    if (discovered != 0) return discovered;

    uint32_t result = ILLUM_OK;
    int32_t gpuIndex = 0;
    for (int32_t j = 0; j < g_VgaInfo.adapterCount && j < ILLUM_MAX_ADAPTERS; ++j) {
        delete g_pDisplays[j];
        g_pDisplays[j] = nullptr;
        switch (g_VgaInfo.vendorKind[j]) {
        case VENDOR_AMD:
            break;
        case VENDOR_NVIDIA: {
            auto* display = new (std::nothrow) kx::CNvDisplayTu();
            if (display == nullptr) break;  // entry stays empty, the walk goes on
            g_pDisplays[j] = display;
            result = display->Init(&g_VgaInfo, gpuIndex);
            ++gpuIndex;
            break;
        }
        default:
            result = ILLUM_ERR_UNKNOWN_VENDOR;
            break;
        }
    }
    return result;
}

KXILLUM_API uint32_t KxFreeIllumLib(void) KXILLUM_NOEXCEPT {
    const kx::CExportLock lock;
    for (int32_t j = 0; j < g_VgaInfo.adapterCount && j < ILLUM_MAX_ADAPTERS; ++j) {
        kx::CDisplay* display = g_pDisplays[j];
        if (display == nullptr) return ILLUM_ERR_FREE_EMPTY_SLOT;
        display->Uninit();
        delete display;
        g_pDisplays[j] = nullptr;
    }
    return ILLUM_OK;
}

KXILLUM_API uint32_t KxGetIllumVgaInfo(ILLUM_VGA_INFO* info) KXILLUM_NOEXCEPT {
    const kx::CExportLock lock;
    if (info == nullptr) return ILLUM_ERR_NULL_POINTER;
    std::memcpy(info, &g_VgaInfo, sizeof g_VgaInfo);
    return ILLUM_OK;
}

KXILLUM_API uint32_t KxGetIllumZonesInfo(int32_t adapterIndex, ILLUM_ZONES_INFO* info) KXILLUM_NOEXCEPT {
    const kx::CExportLock lock;
    return Read<ILLUM_ZONES_INFO, &kx::CDisplay::GetIllumZonesInfo>(adapterIndex, info);
}

KXILLUM_API uint32_t KxGetIllumZonesControl(int32_t adapterIndex, ILLUM_ZONE_CONTROL* control) KXILLUM_NOEXCEPT {
    const kx::CExportLock lock;
    return Read<ILLUM_ZONE_CONTROL, &kx::CDisplay::GetIllumZonesControl>(adapterIndex, control);
}

KXILLUM_API uint32_t KxSetIllumZonesControl(int32_t adapterIndex, const ILLUM_ZONE_CONTROL* control) KXILLUM_NOEXCEPT {
    const kx::CExportLock lock;
    return Write<ILLUM_ZONE_CONTROL, &kx::CDisplay::SetIllumZonesControl>(adapterIndex, control);
}

KXILLUM_API uint32_t KxGetIllumDevicesInfo(int32_t adapterIndex, ILLUM_DEVICES_INFO* info) KXILLUM_NOEXCEPT {
    const kx::CExportLock lock;
    return Read<ILLUM_DEVICES_INFO, &kx::CDisplay::GetIllumDevicesInfo>(adapterIndex, info);
}

KXILLUM_API uint32_t KxGetIllumDevicesControl(int32_t adapterIndex, ILLUM_DEVICES_CONTROL* control) KXILLUM_NOEXCEPT {
    const kx::CExportLock lock;
    return Read<ILLUM_DEVICES_CONTROL, &kx::CDisplay::GetIllumDevicesControl>(adapterIndex, control);
}

KXILLUM_API uint32_t KxSetIllumDevicesControl(int32_t adapterIndex, const ILLUM_DEVICES_CONTROL* control) KXILLUM_NOEXCEPT {
    const kx::CExportLock lock;
    return Write<ILLUM_DEVICES_CONTROL, &kx::CDisplay::SetIllumDevicesControl>(adapterIndex, control);
}

}  // extern "C"
