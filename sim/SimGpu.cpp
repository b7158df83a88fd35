#include "sim/SimGpu.h"

#include <cstring>
#include <initializer_list>

namespace kx::sim {

namespace {

// Handles are the addresses of these tokens: distinct, stable, never null.
unsigned char g_handleTokens[kMaxSimHandles];

unsigned Index(NvOp op) { return static_cast<unsigned>(op); }

bool VersionIs(const void* params, uint32_t version) {
    return LoadField<uint32_t>(static_cast<const uint8_t*>(params), 0) == version;
}

}  // namespace

GpuModel::GpuModel() noexcept { Reset(); }

void GpuModel::Reset() noexcept {
    std::memset(m_gpus, 0, sizeof m_gpus);
    m_gpuCount = 0;
    m_physicalCount = 0;
    m_tccCount = 0;
    m_initialized = false;
    std::memset(m_inject, 0, sizeof m_inject);
    std::memset(m_injectTimes, 0, sizeof m_injectTimes);
    std::memset(m_missing, 0, sizeof m_missing);
    m_observer = nullptr;
    m_observerContext = nullptr;
    ResetCounters();
}

void GpuModel::ResetCounters() noexcept {
    std::memset(m_calls, 0, sizeof m_calls);
    std::memset(m_callsByHandle, 0, sizeof m_callsByHandle);
}

int GpuModel::AddGpu() noexcept {
    if (m_gpuCount >= kMaxSimGpus) return -1;
    std::memset(&m_gpus[m_gpuCount], 0, sizeof(SimGpu));
    return static_cast<int>(m_gpuCount++);
}

SimGpu* GpuModel::Gpu(int number) noexcept {
    if (number < 0 || static_cast<uint32_t>(number) >= m_gpuCount) return nullptr;
    return &m_gpus[number];
}

NvPhysicalGpuHandle GpuModel::Handle(uint32_t n) noexcept {
    if (n >= kMaxSimHandles) return nullptr;
    return reinterpret_cast<NvPhysicalGpuHandle>(&g_handleTokens[n]);
}

int GpuModel::HandleNumber(NvPhysicalGpuHandle handle) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(handle);
    for (uint32_t n = 0; n < kMaxSimHandles; ++n)
        if (p == &g_handleTokens[n]) return static_cast<int>(n);
    return -1;
}

void GpuModel::SetPhysicalList(const uint32_t* numbers, uint32_t count) noexcept {
    m_physicalCount = 0;
    for (uint32_t i = 0; i < count; ++i) ListPhysical(numbers[i]);
}

void GpuModel::SetTccList(const uint32_t* numbers, uint32_t count) noexcept {
    m_tccCount = 0;
    for (uint32_t i = 0; i < count; ++i) ListTcc(numbers[i]);
}

void GpuModel::ListPhysical(uint32_t number) noexcept {
    if (m_physicalCount < kMaxSimHandles && number < kMaxSimHandles) m_physical[m_physicalCount++] = number;
}

void GpuModel::ListTcc(uint32_t number) noexcept {
    if (m_tccCount < kMaxSimHandles && number < kMaxSimHandles) m_tcc[m_tccCount++] = number;
}

int GpuModel::AddZone(int gpu, uint32_t type, uint32_t location, uint8_t deviceIndex, uint8_t providerIndex) noexcept {
    SimGpu* g = Gpu(gpu);
    if (g == nullptr) return -1;
    const uint32_t zone = LoadField<uint32_t>(g->zoneInfo, zone_info::kZoneCount);
    if (zone >= kNvMaxZones) return -1;
    uint8_t* info = g->zoneInfo + zone_info::kEntries + zone * zone_info::kEntrySize;
    StoreField<uint32_t>(info, zone_info::kType, type);
    StoreField<uint8_t>(info, zone_info::kDeviceIndex, deviceIndex);
    StoreField<uint8_t>(info, zone_info::kProviderIndex, providerIndex);
    StoreField<uint32_t>(info, zone_info::kLocation, location);
    StoreField<uint32_t>(g->zoneInfo, zone_info::kZoneCount, zone + 1);
    for (uint8_t* block : {g->zoneControl, g->zoneControlDefault}) {
        uint8_t* entry = block + zone_control::kEntries + zone * zone_control::kEntrySize;
        StoreField<uint32_t>(entry, zone_control::kType, type);
        StoreField<uint32_t>(entry, zone_control::kMode, 0);
        StoreField<uint32_t>(block, zone_control::kZoneCount, zone + 1);
    }
    return static_cast<int>(zone);
}

int GpuModel::AddDevice(int gpu, uint32_t type, uint32_t ctrlModeMask, const uint8_t data[4]) noexcept {
    SimGpu* g = Gpu(gpu);
    if (g == nullptr) return -1;
    const uint32_t device = LoadField<uint32_t>(g->deviceInfo, device_info::kDeviceCount);
    if (device >= kNvMaxDevices) return -1;
    uint8_t* info = g->deviceInfo + device_info::kEntries + device * device_info::kEntrySize;
    StoreField<uint32_t>(info, device_info::kType, type);
    StoreField<uint32_t>(info, device_info::kCtrlModeMask, ctrlModeMask);
    if (data != nullptr) std::memcpy(info + device_info::kData, data, 4);
    StoreField<uint32_t>(g->deviceInfo, device_info::kDeviceCount, device + 1);
    uint8_t* control = g->deviceControl + device_control::kEntries + device * device_control::kEntrySize;
    StoreField<uint32_t>(control, device_control::kType, type);
    StoreField<uint32_t>(g->deviceControl, device_control::kDeviceCount, device + 1);
    return static_cast<int>(device);
}

uint8_t* GpuModel::ZoneControlEntry(int gpu, uint32_t zone) noexcept {
    SimGpu* g = Gpu(gpu);
    if (g == nullptr || zone >= kNvMaxZones) return nullptr;
    return g->zoneControl + zone_control::kEntries + zone * zone_control::kEntrySize;
}

void GpuModel::InjectStatus(NvOp op, NvStatus status, int times) noexcept {
    m_inject[Index(op)] = status;
    m_injectTimes[Index(op)] = status == 0 ? 0 : times;
}

void GpuModel::SetEntryMissing(NvOp op, bool missing) noexcept { m_missing[Index(op)] = missing; }

void GpuModel::SetBlockObserver(BlockObserver observer, void* context) noexcept {
    m_observer = observer;
    m_observerContext = context;
}

void GpuModel::Observe(NvOp op, NvPhysicalGpuHandle gpu, const void* params) noexcept {
    if (m_observer != nullptr) m_observer(m_observerContext, op, gpu, static_cast<const uint8_t*>(params));
}

uint32_t GpuModel::Calls(NvOp op, uint32_t handleNumber) const noexcept {
    return handleNumber < kMaxSimHandles ? m_callsByHandle[Index(op)][handleNumber] : 0;
}

NvStatus GpuModel::Enter(NvOp op, NvPhysicalGpuHandle gpu) noexcept {
    const unsigned i = Index(op);
    ++m_calls[i];
    const int n = HandleNumber(gpu);
    if (n >= 0) ++m_callsByHandle[i][n];
    if (m_inject[i] == 0 || m_injectTimes[i] == 0) return kNvOk;
    if (m_injectTimes[i] > 0) --m_injectTimes[i];
    return m_inject[i];
}

SimGpu* GpuModel::Lookup(NvPhysicalGpuHandle gpu) noexcept {
    const int n = HandleNumber(gpu);
    return n < 0 ? nullptr : Gpu(n);
}

NvStatus GpuModel::Initialize() noexcept {
    if (NvStatus s = Enter(NvOp::Initialize, nullptr)) return s;
    m_initialized = true;
    return kNvOk;
}

NvStatus GpuModel::Enumerate(NvOp op, const uint32_t* list, uint32_t listCount, NvPhysicalGpuHandle* handles,
                             uint32_t* count) noexcept {
    if (NvStatus s = Enter(op, nullptr)) return s;
    if (!m_initialized) return kSimNotInitialized;
    if (handles == nullptr || count == nullptr) return kSimInvalidArgument;
    const uint32_t n = listCount < kNvMaxPhysicalGpus ? listCount : kNvMaxPhysicalGpus;
    for (uint32_t i = 0; i < n; ++i) handles[i] = Handle(list[i]);
    *count = n;
    return kNvOk;
}

NvStatus GpuModel::EnumPhysicalGPUs(NvPhysicalGpuHandle* handles, uint32_t* count) noexcept {
    return Enumerate(NvOp::EnumPhysicalGPUs, m_physical, m_physicalCount, handles, count);
}

NvStatus GpuModel::EnumTCCPhysicalGPUs(NvPhysicalGpuHandle* handles, uint32_t* count) noexcept {
    return Enumerate(NvOp::EnumTCCPhysicalGPUs, m_tcc, m_tccCount, handles, count);
}

// The lighting calls: counted, injected status, initialised API, known handle,
// right version word; then the block is served or taken as stored.
#define KX_SIM_LIGHTING_CALL(op, version)                            \
    Observe(op, gpu, params);                                        \
    if (NvStatus s = Enter(op, gpu)) return s;                       \
    if (!m_initialized) return kSimNotInitialized;                   \
    if (params == nullptr) return kSimInvalidArgument;               \
    SimGpu* g = Lookup(gpu);                                         \
    if (g == nullptr) return kSimInvalidHandle;                      \
    if (!VersionIs(params, version)) return kSimIncompatibleVersion; \
    auto* block = static_cast<uint8_t*>(params)

NvStatus GpuModel::ZonesGetInfo(NvPhysicalGpuHandle gpu, void* params) noexcept {
    KX_SIM_LIGHTING_CALL(NvOp::ZonesGetInfo, zone_info::kVersion);
    std::memcpy(block + 4, g->zoneInfo + 4, zone_info::kSize - 4);
    return kNvOk;
}

NvStatus GpuModel::ZonesGetControl(NvPhysicalGpuHandle gpu, void* params) noexcept {
    KX_SIM_LIGHTING_CALL(NvOp::ZonesGetControl, zone_control::kVersion);
    const uint32_t flags = LoadField<uint32_t>(block, zone_control::kFlags);
    const uint8_t* source = (flags & zone_control::kFlagDefault) ? g->zoneControlDefault : g->zoneControl;
    std::memcpy(block + 8, source + 8, zone_control::kSize - 8);  // the caller's flags stay
    return kNvOk;
}

NvStatus GpuModel::ZonesSetControl(NvPhysicalGpuHandle gpu, void* params) noexcept {
    KX_SIM_LIGHTING_CALL(NvOp::ZonesSetControl, zone_control::kVersion);
    // Every block that reaches the board is recorded, refused or not.
    std::memcpy(g->lastZoneControlWritten, block, zone_control::kSize);
    g->zoneControlWritten = true;
    // A board applies only the zones it has; a type that is not the zone's, or
    // a mode it does not know, is refused.
    uint32_t zones = LoadField<uint32_t>(g->zoneControl, zone_control::kZoneCount);
    if (zones > kNvMaxZones) zones = kNvMaxZones;  // a scripted count past the table stays inside it
    for (uint32_t z = 0; z < zones; ++z) {
        const size_t at = zone_control::kEntries + z * zone_control::kEntrySize;
        if (LoadField<uint32_t>(block + at, zone_control::kType) != LoadField<uint32_t>(g->zoneControl + at, zone_control::kType))
            return kSimInvalidArgument;
        if (LoadField<uint32_t>(block + at, zone_control::kMode) > 1) return kSimInvalidArgument;
    }
    for (uint32_t z = 0; z < zones; ++z) {
        const size_t at = zone_control::kEntries + z * zone_control::kEntrySize;
        std::memcpy(g->zoneControl + at, block + at, zone_control::kEntrySize);
    }
    return kNvOk;
}

NvStatus GpuModel::DevicesGetInfo(NvPhysicalGpuHandle gpu, void* params) noexcept {
    KX_SIM_LIGHTING_CALL(NvOp::DevicesGetInfo, device_info::kVersion);
    std::memcpy(block + 4, g->deviceInfo + 4, device_info::kSize - 4);
    return kNvOk;
}

NvStatus GpuModel::DevicesGetControl(NvPhysicalGpuHandle gpu, void* params) noexcept {
    KX_SIM_LIGHTING_CALL(NvOp::DevicesGetControl, device_control::kVersion);
    std::memcpy(block + 4, g->deviceControl + 4, device_control::kSize - 4);
    return kNvOk;
}

NvStatus GpuModel::DevicesSetControl(NvPhysicalGpuHandle gpu, void* params) noexcept {
    KX_SIM_LIGHTING_CALL(NvOp::DevicesSetControl, device_control::kVersion);
    std::memcpy(g->lastDeviceControlWritten, block, device_control::kSize);
    g->deviceControlWritten = true;
    if (LoadField<uint32_t>(block, device_control::kDeviceCount) > kNvMaxDevices) return kSimInvalidArgument;
    std::memcpy(g->deviceControl + 4, block + 4, device_control::kSize - 4);
    return kNvOk;
}

#undef KX_SIM_LIGHTING_CALL

GpuModel& Gpus() noexcept {
    static GpuModel model;
    return model;
}

namespace {

NvStatus SimInitialize() { return Gpus().Initialize(); }
NvStatus SimEnumPhysical(NvPhysicalGpuHandle h[kNvMaxPhysicalGpus], uint32_t* c) { return Gpus().EnumPhysicalGPUs(h, c); }
NvStatus SimEnumTcc(NvPhysicalGpuHandle h[kNvMaxPhysicalGpus], uint32_t* c) { return Gpus().EnumTCCPhysicalGPUs(h, c); }
NvStatus SimZonesGetInfo(NvPhysicalGpuHandle g, void* p) { return Gpus().ZonesGetInfo(g, p); }
NvStatus SimZonesGetControl(NvPhysicalGpuHandle g, void* p) { return Gpus().ZonesGetControl(g, p); }
NvStatus SimZonesSetControl(NvPhysicalGpuHandle g, void* p) { return Gpus().ZonesSetControl(g, p); }
NvStatus SimDevicesGetInfo(NvPhysicalGpuHandle g, void* p) { return Gpus().DevicesGetInfo(g, p); }
NvStatus SimDevicesGetControl(NvPhysicalGpuHandle g, void* p) { return Gpus().DevicesGetControl(g, p); }
NvStatus SimDevicesSetControl(NvPhysicalGpuHandle g, void* p) { return Gpus().DevicesSetControl(g, p); }

}  // namespace

void* GpuModel::QueryInterface(uint32_t id) noexcept {
    // Served over the process-wide model, as the GPU API library would.
    static void* const entries[kNvOpCount] = {
        reinterpret_cast<void*>(&SimInitialize),      reinterpret_cast<void*>(&SimEnumPhysical),
        reinterpret_cast<void*>(&SimEnumTcc),         reinterpret_cast<void*>(&SimZonesGetInfo),
        reinterpret_cast<void*>(&SimZonesGetControl), reinterpret_cast<void*>(&SimZonesSetControl),
        reinterpret_cast<void*>(&SimDevicesGetInfo),  reinterpret_cast<void*>(&SimDevicesGetControl),
        reinterpret_cast<void*>(&SimDevicesSetControl),
    };
    for (unsigned i = 0; i < kNvOpCount; ++i)
        if (kNvInterfaceIds[i] == id) return m_missing[i] ? nullptr : entries[i];
    return nullptr;
}

void* QueryInterface(uint32_t id) noexcept { return Gpus().QueryInterface(id); }

}  // namespace kx::sim
