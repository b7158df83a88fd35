// The binding to the GPU API: the nine operations that the library calls,
// each resolved by its interface ID through a nvapi_QueryInterface-shaped
// provider. A missing provider answers kNvLibraryNotFound for every
// operation; an ID that resolves to null answers kNvNoEntryPoint.
#pragma once

#include "src/gpuapi/GpuProvider.h"
#include "src/gpuapi/NvApiTypes.h"

namespace kx {

class GpuApi {
public:
    // provider may be null: the GPU API library is not there.
    explicit GpuApi(NvQueryInterfaceFn provider) noexcept : m_provider(provider) {}

    NvStatus Initialize() noexcept;
    NvStatus EnumPhysicalGPUs(NvPhysicalGpuHandle handles[kNvMaxPhysicalGpus], uint32_t* count) noexcept;
    NvStatus EnumTCCPhysicalGPUs(NvPhysicalGpuHandle handles[kNvMaxPhysicalGpus], uint32_t* count) noexcept;
    NvStatus ZonesGetInfo(NvPhysicalGpuHandle gpu, void* params) noexcept;
    NvStatus ZonesGetControl(NvPhysicalGpuHandle gpu, void* params) noexcept;
    NvStatus ZonesSetControl(NvPhysicalGpuHandle gpu, void* params) noexcept;
    NvStatus DevicesGetInfo(NvPhysicalGpuHandle gpu, void* params) noexcept;
    NvStatus DevicesGetControl(NvPhysicalGpuHandle gpu, void* params) noexcept;
    NvStatus DevicesSetControl(NvPhysicalGpuHandle gpu, void* params) noexcept;

private:
    // Resolves once per operation; a null answer is asked again next time.
    void* Resolve(NvOp op) noexcept;
    NvStatus CallBlock(NvOp op, NvPhysicalGpuHandle gpu, void* params) noexcept;

    NvQueryInterfaceFn m_provider;
    void* m_entries[kNvOpCount] = {};
};

// The binding over the platform's provider (DefaultGpuProvider), made on first use.
GpuApi& DefaultGpuApi() noexcept;

}  // namespace kx
