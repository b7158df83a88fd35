#include "src/display/Display.h"

namespace kx {

CDisplay::~CDisplay() = default;

uint32_t CDisplay::GetIllumZonesInfo(int32_t, ILLUM_ZONES_INFO*) noexcept { return ILLUM_ERR_NOT_SUPPORTED; }
uint32_t CDisplay::GetIllumZonesControl(int32_t, ILLUM_ZONE_CONTROL*) noexcept { return ILLUM_ERR_NOT_SUPPORTED; }
uint32_t CDisplay::SetIllumZonesControl(int32_t, ILLUM_ZONE_CONTROL*) noexcept { return ILLUM_ERR_NOT_SUPPORTED; }
uint32_t CDisplay::GetIllumDevicesInfo(int32_t, ILLUM_DEVICES_INFO*) noexcept { return ILLUM_ERR_NOT_SUPPORTED; }
uint32_t CDisplay::GetIllumDevicesControl(int32_t, ILLUM_DEVICES_CONTROL*) noexcept { return ILLUM_ERR_NOT_SUPPORTED; }
uint32_t CDisplay::SetIllumDevicesControl(int32_t, ILLUM_DEVICES_CONTROL*) noexcept { return ILLUM_ERR_NOT_SUPPORTED; }

CNvDisplay::CNvDisplay(GpuApi& api) noexcept : m_api(api) {}

CNvDisplay::~CNvDisplay() = default;

uint32_t CNvDisplay::Init(const ILLUM_VGA_INFO*, int32_t gpuIndex) noexcept {
    if (m_api.Initialize() != kNvOk) return ILLUM_ERR_GPU_API_INIT;

    NvPhysicalGpuHandle combined[kNvMaxPhysicalGpus] = {};
    uint32_t combinedCount = 0;
    // Physical GPUs first, then TCC GPUs; a failing enumeration only leaves its GPUs out.
    // Handles beyond the 64 that the list holds are dropped.
    auto append = [&](NvStatus (GpuApi::*enumerate)(NvPhysicalGpuHandle*, uint32_t*) noexcept) {
        NvPhysicalGpuHandle handles[kNvMaxPhysicalGpus] = {};
        uint32_t count = 0;
        if ((m_api.*enumerate)(handles, &count) != kNvOk) return;
        if (count > kNvMaxPhysicalGpus) count = kNvMaxPhysicalGpus;  // never trust a count past the array
        for (uint32_t i = 0; i < count && combinedCount < kNvMaxPhysicalGpus; ++i) combined[combinedCount++] = handles[i];
    };
    append(&GpuApi::EnumPhysicalGPUs);
    append(&GpuApi::EnumTCCPhysicalGPUs);

    if (combinedCount == 0) return ILLUM_ERR_NO_GPU;
    // More NVIDIA adapters than listed GPUs: this adapter has no GPU of its own.
    if (gpuIndex < 0 || static_cast<uint32_t>(gpuIndex) >= combinedCount) return ILLUM_ERR_NO_GPU;

    m_hPhysicalGpu = combined[gpuIndex];
    return ILLUM_OK;
}

uint32_t CNvDisplay::Uninit() noexcept { return ILLUM_OK; }

CNvDisplayTu::~CNvDisplayTu() = default;
CNvDisplayAm::~CNvDisplayAm() = default;

}  // namespace kx
