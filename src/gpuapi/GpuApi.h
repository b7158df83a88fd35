// The binding to the GPU API: the nine operations that the library calls,
// each resolved by its interface ID through a nvapi_QueryInterface-shaped
// provider. A missing provider answers kNvLibraryNotFound for every
// operation; an ID that resolves to null answers kNvNoEntryPoint. A binding
// made over a lookup asks for its provider again at each Initialize until
// one is found, and keeps the first it gets.
#pragma once

#include "src/gpuapi/GpuProvider.h"
#include "src/gpuapi/NvApiTypes.h"

namespace kx {

class GpuApi {
public:
    // provider may be null: the GPU API library is not there.
    explicit GpuApi(NvQueryInterfaceFn provider) noexcept : m_provider(provider) {}

    // Finds the provider; null while the GPU API library is not there.
    using ProviderLookup = NvQueryInterfaceFn (*)() noexcept;
    // No provider until the first Initialize that `lookup` answers: a GPU API
    // library installed after an earlier attempt is found by the next one.
    static GpuApi OverLookup(ProviderLookup lookup) noexcept;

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
    ProviderLookup m_lookup = nullptr;
    void* m_entries[kNvOpCount] = {};
};

// The binding over the platform's provider (DefaultGpuProvider), made on
// first use; while the provider is missing, each Initialize looks for it again.
GpuApi& DefaultGpuApi() noexcept;

}  // namespace kx
