// Display objects: one per NVIDIA adapter of the inventory, the only way from
// the exports to the GPU API. The base answers every lighting operation with
// ILLUM_ERR_NOT_SUPPORTED; each derived class overrides what its boards offer.
#pragma once

#include "KxIllumLib.h"
#include "src/gpuapi/GpuApi.h"

namespace kx {

class CDisplay {
public:
    CDisplay() noexcept = default;
    virtual ~CDisplay();
    CDisplay(const CDisplay&) = delete;
    CDisplay& operator=(const CDisplay&) = delete;

    virtual uint32_t Init(const ILLUM_VGA_INFO* info, int32_t gpuIndex) noexcept = 0;
    virtual uint32_t Uninit() noexcept = 0;
    virtual uint32_t GetIllumZonesInfo(int32_t adapterIndex, ILLUM_ZONES_INFO* info) noexcept;
    virtual uint32_t GetIllumZonesControl(int32_t adapterIndex, ILLUM_ZONE_CONTROL* control) noexcept;
    virtual uint32_t SetIllumZonesControl(int32_t adapterIndex, ILLUM_ZONE_CONTROL* control) noexcept;
    virtual uint32_t GetIllumDevicesInfo(int32_t adapterIndex, ILLUM_DEVICES_INFO* info) noexcept;
    virtual uint32_t GetIllumDevicesControl(int32_t adapterIndex, ILLUM_DEVICES_CONTROL* control) noexcept;
    virtual uint32_t SetIllumDevicesControl(int32_t adapterIndex, ILLUM_DEVICES_CONTROL* control) noexcept;
};

class CNvDisplay : public CDisplay {
public:
    // The GPU API binding the object calls through; the platform's by default.
    explicit CNvDisplay(GpuApi& api = DefaultGpuApi()) noexcept;
    ~CNvDisplay() override;

    uint32_t Init(const ILLUM_VGA_INFO* info, int32_t gpuIndex) noexcept override;
    uint32_t Uninit() noexcept override;

    // The GPU that the lighting operations name; null until Init binds one.
    NvPhysicalGpuHandle m_hPhysicalGpu = nullptr;

protected:
    GpuApi& m_api;
};

// Zone lighting (the class that initialisation creates).
class CNvDisplayTu : public CNvDisplay {
public:
    using CNvDisplay::CNvDisplay;
    ~CNvDisplayTu() override;

    uint32_t GetIllumZonesInfo(int32_t adapterIndex, ILLUM_ZONES_INFO* info) noexcept override;
    uint32_t GetIllumZonesControl(int32_t adapterIndex, ILLUM_ZONE_CONTROL* control) noexcept override;
    uint32_t SetIllumZonesControl(int32_t adapterIndex, ILLUM_ZONE_CONTROL* control) noexcept override;
};

// Zone and device lighting. Nothing in the library creates one.
class CNvDisplayAm : public CNvDisplayTu {
public:
    using CNvDisplayTu::CNvDisplayTu;
    ~CNvDisplayAm() override;

    uint32_t GetIllumDevicesInfo(int32_t adapterIndex, ILLUM_DEVICES_INFO* info) noexcept override;
    uint32_t GetIllumDevicesControl(int32_t adapterIndex, ILLUM_DEVICES_CONTROL* control) noexcept override;
    uint32_t SetIllumDevicesControl(int32_t adapterIndex, ILLUM_DEVICES_CONTROL* control) noexcept override;
};

}  // namespace kx
