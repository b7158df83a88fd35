// Device lighting of CNvDisplayAm: translation between the library's device
// records and the GPU API's device info and device control blocks, one GPU API
// call per operation, each block zero-filled on this call's stack. Nothing is
// logged on any path.
#include <cstring>

#include "src/display/Display.h"

namespace kx {

namespace {

// The records hold 32 entries: a larger count from the GPU API is cut there
// rather than written past the caller's record.
uint32_t CappedDeviceCount(const uint8_t* block, size_t offset) {
    const uint32_t count = LoadField<uint32_t>(block, offset);
    return count < kNvMaxDevices ? count : kNvMaxDevices;
}

}  // namespace

uint32_t CNvDisplayAm::GetIllumDevicesInfo(int32_t, ILLUM_DEVICES_INFO* info) noexcept {
    if (info == nullptr) return ILLUM_ERR_NULL_POINTER;

    alignas(8) uint8_t block[device_info::kSize];
    ResetBlock(block, device_info::kVersion);
    if (m_api.DevicesGetInfo(m_hPhysicalGpu, block) != kNvOk) return ILLUM_ERR_GET_INFO;

    const uint32_t count = CappedDeviceCount(block, device_info::kDeviceCount);
    info->deviceCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = block + device_info::kEntries + i * device_info::kEntrySize;
        ILLUM_DEVICE_INFO& device = info->devices[i];
        const uint32_t type = LoadField<uint32_t>(entry, device_info::kType);
        device.deviceType = type;
        // Only the data bytes that the type defines; the rest keep the caller's values.
        if (type == 1 || type == 3) {
            device.deviceData[0] = entry[device_info::kData];
        } else if (type == 2) {
            std::memcpy(device.deviceData, entry + device_info::kData, sizeof device.deviceData);
        }
        device.ctrlModeMask = LoadField<uint32_t>(entry, device_info::kCtrlModeMask);
    }
    return ILLUM_OK;
}

uint32_t CNvDisplayAm::GetIllumDevicesControl(int32_t, ILLUM_DEVICES_CONTROL* control) noexcept {
    if (control == nullptr) return ILLUM_ERR_NULL_POINTER;

    alignas(8) uint8_t block[device_control::kSize];
    ResetBlock(block, device_control::kVersion);
    if (m_api.DevicesGetControl(m_hPhysicalGpu, block) != kNvOk) return ILLUM_ERR_GET_CONTROL;

    const uint32_t count = CappedDeviceCount(block, device_control::kDeviceCount);
    control->deviceCount = count;
    // Field by field: the reserved bytes of the record are never written.
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = block + device_control::kEntries + i * device_control::kEntrySize;
        ILLUM_DEVICE_CONTROL& device = control->devices[i];
        device.deviceType = LoadField<uint32_t>(entry, device_control::kType);
        device.syncFlag = entry[device_control::kSyncFlag] != 0 ? 1 : 0;
        device.syncTimestamp = LoadField<uint64_t>(entry, device_control::kSyncTimestamp);
    }
    return ILLUM_OK;
}

uint32_t CNvDisplayAm::SetIllumDevicesControl(int32_t, ILLUM_DEVICES_CONTROL* control) noexcept {
    if (control == nullptr) return ILLUM_ERR_NULL_POINTER;
    const ILLUM_DEVICES_CONTROL& record = *control;  // only read
    const auto count = static_cast<int32_t>(record.deviceCount);  // signed on this side
    if (count < 0 || count > static_cast<int32_t>(kNvMaxDevices)) return ILLUM_ERR_INVALID_ARGUMENT;

    // Built from the record alone; what the record does not give stays zero.
    alignas(8) uint8_t block[device_control::kSize];
    ResetBlock(block, device_control::kVersion);
    StoreField<uint32_t>(block, device_control::kDeviceCount, record.deviceCount);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* entry = block + device_control::kEntries + static_cast<size_t>(i) * device_control::kEntrySize;
        const ILLUM_DEVICE_CONTROL& device = record.devices[i];
        StoreField<uint32_t>(entry, device_control::kType, device.deviceType);
        entry[device_control::kSyncFlag] = device.syncFlag;  // unchanged, not reduced to 0 or 1
        StoreField<uint64_t>(entry, device_control::kSyncTimestamp, device.syncTimestamp);
    }

    if (m_api.DevicesSetControl(m_hPhysicalGpu, block) != kNvOk) return ILLUM_ERR_SET_CONTROL;
    return ILLUM_OK;
}

}  // namespace kx
