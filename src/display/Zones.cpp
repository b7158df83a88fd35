// Zone lighting of CNvDisplayTu: translation between the library's zone
// records and the GPU API's zone info and zone control blocks. Every block
// lives on this call's stack, zero-filled, for the length of the call.

#include "src/display/DiagLog.h"
#include "src/display/Display.h"
#include "src/gpuapi/ZoneLayout.h"

namespace kx {

namespace {

bool ZoneIndexValid(int32_t zoneIndex) { return zoneIndex >= 0 && zoneIndex < static_cast<int32_t>(kNvMaxZones); }

uint8_t* ControlEntry(uint8_t* block, int32_t zoneIndex) {
    return block + zone_control::kEntries + static_cast<size_t>(zoneIndex) * zone_control::kEntrySize;
}

// Reads the current control of every zone (bDefault clear) into `block`.
NvStatus ReadZoneControl(GpuApi& api, NvPhysicalGpuHandle gpu, uint8_t (&block)[zone_control::kSize]) {
    ResetBlock(block, zone_control::kVersion);
    // bDefault stays clear: the zones' current control, not their defaults.
    StoreField<uint32_t>(block, zone_control::kFlags, 0u);
    return api.ZonesGetControl(gpu, block);
}

}  // namespace

uint32_t CNvDisplayTu::GetIllumZonesInfo(int32_t, ILLUM_ZONES_INFO* info) noexcept {
    if (info == nullptr) return ILLUM_ERR_NULL_POINTER;

    alignas(8) uint8_t block[zone_info::kSize];
    ResetBlock(block, zone_info::kVersion);
    const NvStatus status = m_api.ZonesGetInfo(m_hPhysicalGpu, block);
    if (status != kNvOk) {
        DiagLog(L"NvAPI_GPU_ClientIllumZonesGetInfo: %d", status);
        return ILLUM_ERR_GET_INFO;
    }

    info->zoneCount = LoadField<uint32_t>(block, zone_info::kZoneCount);
    // All 32 entries, whatever the count: those the GPU API left alone read as zeros.
    for (uint32_t i = 0; i < kNvMaxZones; ++i) {
        const uint8_t* entry = block + zone_info::kEntries + i * zone_info::kEntrySize;
        ILLUM_ZONE_INFO& zone = info->zones[i];
        zone.deviceIndex = LoadField<uint8_t>(entry, zone_info::kDeviceIndex);
        zone.providerIndex = LoadField<uint8_t>(entry, zone_info::kProviderIndex);
        zone.location = LoadField<uint32_t>(entry, zone_info::kLocation);
        zone.zoneType = LoadField<uint32_t>(entry, zone_info::kType);
    }
    return ILLUM_OK;
}

uint32_t CNvDisplayTu::GetIllumZonesControl(int32_t, ILLUM_ZONE_CONTROL* control) noexcept {
    if (control == nullptr) return ILLUM_ERR_NULL_POINTER;
    const int32_t zoneIndex = control->zoneIndex;
    if (!ZoneIndexValid(zoneIndex)) return ILLUM_ERR_INVALID_ARGUMENT;

    alignas(8) uint8_t block[zone_control::kSize];
    const NvStatus status = ReadZoneControl(m_api, m_hPhysicalGpu, block);
    if (status != kNvOk) {
        DiagLog(L"NvAPI_GPU_ClientIllumZonesGetControl: %d", status);
        return ILLUM_ERR_GET_CONTROL;
    }

    const uint8_t* entry = ControlEntry(block, zoneIndex);
    const uint32_t mode = LoadField<uint32_t>(entry, zone_control::kMode);
    const uint32_t type = LoadField<uint32_t>(entry, zone_control::kType);
    control->controlMode = mode;
    control->zoneType = type;
    ReadZoneFields(entry, mode, type, control);
    return ILLUM_OK;
}

uint32_t CNvDisplayTu::SetIllumZonesControl(int32_t, ILLUM_ZONE_CONTROL* control) noexcept {
    if (control == nullptr) return ILLUM_ERR_NULL_POINTER;
    const ILLUM_ZONE_CONTROL& record = *control;  // only read
    if (!ZoneIndexValid(record.zoneIndex)) return ILLUM_ERR_INVALID_ARGUMENT;

    // Read-modify-write: every zone but the addressed one goes back as read.
    alignas(8) uint8_t block[zone_control::kSize];
    NvStatus status = ReadZoneControl(m_api, m_hPhysicalGpu, block);
    if (status != kNvOk) {
        DiagLog(L"NvAPI_GPU_ClientIllumZonesGetControl: %d", status);
        return ILLUM_ERR_GET_CONTROL;
    }

    uint8_t* entry = ControlEntry(block, record.zoneIndex);
    // Mode and type follow the record unchecked; the GPU API judges them.
    StoreField<uint32_t>(entry, zone_control::kMode, record.controlMode);
    StoreField<uint32_t>(entry, zone_control::kType, record.zoneType);
    WriteZoneFields(record, entry);

    status = m_api.ZonesSetControl(m_hPhysicalGpu, block);
    if (status != kNvOk) {
        DiagLog(L"NvAPI_GPU_ClientIllumZonesSetControl: %d", status);
        return ILLUM_ERR_SET_CONTROL;
    }
    return ILLUM_OK;
}

}  // namespace kx
