#include "src/gpuapi/GpuApi.h"

namespace kx {

void* GpuApi::Resolve(NvOp op) noexcept {
    const auto i = static_cast<unsigned>(op);
    if (m_entries[i] == nullptr && m_provider != nullptr) m_entries[i] = m_provider(kNvInterfaceIds[i]);
    return m_entries[i];
}

GpuApi GpuApi::OverLookup(ProviderLookup lookup) noexcept {
    GpuApi api(nullptr);
    api.m_lookup = lookup;
    return api;
}

NvStatus GpuApi::Initialize() noexcept {
    // Initialisation is where a host expects the library to be looked for;
    // every other operation answers from what the last look found.
    if (m_provider == nullptr && m_lookup != nullptr) m_provider = m_lookup();
    if (m_provider == nullptr) return kNvLibraryNotFound;
    auto fn = reinterpret_cast<NvInitializeFn>(Resolve(NvOp::Initialize));
    return fn ? fn() : kNvNoEntryPoint;
}

NvStatus GpuApi::EnumPhysicalGPUs(NvPhysicalGpuHandle handles[kNvMaxPhysicalGpus], uint32_t* count) noexcept {
    if (m_provider == nullptr) return kNvLibraryNotFound;
    auto fn = reinterpret_cast<NvEnumGpusFn>(Resolve(NvOp::EnumPhysicalGPUs));
    return fn ? fn(handles, count) : kNvNoEntryPoint;
}

NvStatus GpuApi::EnumTCCPhysicalGPUs(NvPhysicalGpuHandle handles[kNvMaxPhysicalGpus], uint32_t* count) noexcept {
    if (m_provider == nullptr) return kNvLibraryNotFound;
    auto fn = reinterpret_cast<NvEnumGpusFn>(Resolve(NvOp::EnumTCCPhysicalGPUs));
    return fn ? fn(handles, count) : kNvNoEntryPoint;
}

NvStatus GpuApi::CallBlock(NvOp op, NvPhysicalGpuHandle gpu, void* params) noexcept {
    if (m_provider == nullptr) return kNvLibraryNotFound;
    auto fn = reinterpret_cast<NvGpuBlockFn>(Resolve(op));
    return fn ? fn(gpu, params) : kNvNoEntryPoint;
}

NvStatus GpuApi::ZonesGetInfo(NvPhysicalGpuHandle gpu, void* params) noexcept { return CallBlock(NvOp::ZonesGetInfo, gpu, params); }
NvStatus GpuApi::ZonesGetControl(NvPhysicalGpuHandle gpu, void* params) noexcept { return CallBlock(NvOp::ZonesGetControl, gpu, params); }
NvStatus GpuApi::ZonesSetControl(NvPhysicalGpuHandle gpu, void* params) noexcept { return CallBlock(NvOp::ZonesSetControl, gpu, params); }
NvStatus GpuApi::DevicesGetInfo(NvPhysicalGpuHandle gpu, void* params) noexcept { return CallBlock(NvOp::DevicesGetInfo, gpu, params); }
NvStatus GpuApi::DevicesGetControl(NvPhysicalGpuHandle gpu, void* params) noexcept { return CallBlock(NvOp::DevicesGetControl, gpu, params); }
NvStatus GpuApi::DevicesSetControl(NvPhysicalGpuHandle gpu, void* params) noexcept { return CallBlock(NvOp::DevicesSetControl, gpu, params); }

GpuApi& DefaultGpuApi() noexcept {
    static GpuApi api = GpuApi::OverLookup(&DefaultGpuProvider);
    return api;
}

}  // namespace kx
