// The two seams of the Linux shared library: the simulator standing where the
// hardware would, as the rig backend. Each KxInitIllumLib opens the display
// devices first, and there the backend loads the rig (KXILLUM_RIG, or the
// embedded default rig) and opens its state store. The GPU API's control
// calls read through the store and write accepted changes to it, so separate
// processes drive the same virtual boards as they would real ones. The
// exports know nothing of this.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "src/discovery/Platform.h"
#include "src/gpuapi/GpuProvider.h"
#include "sim/DefaultRig.h"
#include "sim/SimGpu.h"
#include "sim/SimMachine.h"
#include "sim/rig/RigApply.h"
#include "sim/rig/RigFile.h"
#include "sim/rig/StateStore.h"
#include "sim/rig/StatePath.h"

namespace kx::sim {

namespace {

// System error codes, as the device database answers when its set cannot be opened.
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorInvalidData = 13;

// The GPU API's generic error: what a board answers for values it could not keep or read.
constexpr NvStatus kNotKept = -1;

// A rig file that cannot be used fails discovery as an unopenable device set
// would; the previous rig stays in place, and nothing is printed.
uint32_t LoadRig() noexcept {
    try {
        const char* rigPath = std::getenv("KXILLUM_RIG");
        std::string fingerprint = "default";
        if (rigPath != nullptr && *rigPath != 0) {
            Rig rig;
            std::string text, error;
            switch (LoadRigFile(rigPath, &rig, &text, &error)) {
            case RigFileStatus::NotFound: return kErrorFileNotFound;
            case RigFileStatus::Unreadable: return kErrorAccessDenied;
            case RigFileStatus::Invalid: return kErrorInvalidData;
            case RigFileStatus::Ok: break;
            }
            ApplyRig(rig, TheMachine(), Gpus());
            char hash[17];
            std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a64(text)));
            fingerprint = hash;
        } else {
            ResetToDefaultRig();
        }
        // A store that cannot be used never fails discovery: the rig starts from its initial lighting.
        StateStore().Begin(StateFilePath(rigPath).c_str(), fingerprint.c_str(), Gpus());
        return 0;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    } catch (...) {
        return kErrorInvalidData;
    }
}

class CRigPlatform final : public DiscoveryPlatform {
public:
    uint32_t OpenDisplayDevices() noexcept override {
        if (const uint32_t loaded = LoadRig()) return loaded;
        return TheMachine().OpenDisplayDevices();
    }
    bool SelectDevice(uint32_t position) noexcept override { return TheMachine().SelectDevice(position); }
    bool ReadInstanceId(WChar* buffer, uint32_t capacity) noexcept override {
        return TheMachine().ReadInstanceId(buffer, capacity);
    }
    void CloseDisplayDevices() noexcept override { TheMachine().CloseDisplayDevices(); }
    int32_t OpenKey(const WChar* path, RegKey* key) noexcept override { return TheMachine().OpenKey(path, key); }
    int32_t ReadValue(RegKey key, const WChar* name, void* buffer, uint32_t* size) noexcept override {
        return TheMachine().ReadValue(key, name, buffer, size);
    }
    void CloseKey(RegKey key) noexcept override { TheMachine().CloseKey(key); }
    bool GetOsMajorVersion(uint32_t* major) noexcept override { return TheMachine().GetOsMajorVersion(major); }
    bool FetchVideoControllers(VideoControllerBatch* batch) noexcept override {
        return TheMachine().FetchVideoControllers(batch);
    }
};

// The GPU behind a lighting call's handle, and its number; null for a handle
// the model answers by itself (unknown, or without lighting).
SimGpu* RigGpu(NvPhysicalGpuHandle handle, uint32_t* number) {
    const int n = GpuModel::HandleNumber(handle);
    SimGpu* gpu = Gpus().Gpu(n);
    if (gpu != nullptr) *number = static_cast<uint32_t>(n);
    return gpu;
}

// Bit n set: entry n differs between the two blocks.
uint32_t ChangedEntries(const uint8_t* before, const uint8_t* after, size_t entries, size_t entrySize, uint32_t count) {
    uint32_t changed = 0;
    for (uint32_t n = 0; n < count && n < 32; ++n)
        if (std::memcmp(before + entries + n * entrySize, after + entries + n * entrySize, entrySize) != 0) changed |= 1u << n;
    return changed;
}

// Reads see what the store holds now, as a board shows what any process last
// set; a store that cannot be read now fails the call, as a board that does
// not answer would, rather than show what may be stale.
NvStatus RigZonesGetControl(NvPhysicalGpuHandle gpu, void* params) {
    uint32_t n = 0;
    const bool defaults =
        params != nullptr && (LoadField<uint32_t>(static_cast<const uint8_t*>(params), zone_control::kFlags) & zone_control::kFlagDefault);
    if (params != nullptr && !defaults && RigGpu(gpu, &n) != nullptr && !StateStore().LoadZones(n)) return kNotKept;
    return Gpus().ZonesGetControl(gpu, params);
}

NvStatus RigDevicesGetControl(NvPhysicalGpuHandle gpu, void* params) {
    uint32_t n = 0;
    if (params != nullptr && RigGpu(gpu, &n) != nullptr && !StateStore().LoadDevices(n)) return kNotKept;
    return Gpus().DevicesGetControl(gpu, params);
}

// A set call hands in every entry of the GPU; only those it changes against
// what this process last read are stored, each on its own row, so an entry
// that another process set meanwhile is not reverted. A change that cannot be
// stored is taken back and the call fails, as a board that refused it would.
NvStatus RigZonesSetControl(NvPhysicalGpuHandle gpu, void* params) {
    uint32_t n = 0;
    SimGpu* g = RigGpu(gpu, &n);
    if (g == nullptr) return Gpus().ZonesSetControl(gpu, params);
    alignas(8) uint8_t before[zone_control::kSize];
    std::memcpy(before, g->zoneControl, sizeof before);
    const NvStatus status = Gpus().ZonesSetControl(gpu, params);
    if (status != kNvOk) return status;
    const uint32_t changed = ChangedEntries(before, g->zoneControl, zone_control::kEntries, zone_control::kEntrySize,
                                            LoadField<uint32_t>(g->zoneControl, zone_control::kZoneCount));
    if (StateStore().StoreZones(n, changed)) return kNvOk;
    std::memcpy(g->zoneControl, before, sizeof before);
    return kNotKept;
}

NvStatus RigDevicesSetControl(NvPhysicalGpuHandle gpu, void* params) {
    uint32_t n = 0;
    SimGpu* g = RigGpu(gpu, &n);
    if (g == nullptr) return Gpus().DevicesSetControl(gpu, params);
    alignas(8) uint8_t before[device_control::kSize];
    std::memcpy(before, g->deviceControl, sizeof before);
    const NvStatus status = Gpus().DevicesSetControl(gpu, params);
    if (status != kNvOk) return status;
    const uint32_t changed =
        ChangedEntries(before, g->deviceControl, device_control::kEntries, device_control::kEntrySize, kNvMaxDevices);
    if (StateStore().StoreDevices(n, changed)) return kNvOk;
    std::memcpy(g->deviceControl, before, sizeof before);
    return kNotKept;
}

void* RigQueryInterface(uint32_t id) noexcept {
    void* entry = QueryInterface(id);
    if (entry == nullptr) return nullptr;
    struct Override {
        NvOp op;
        void* entry;
    };
    static const Override overrides[] = {
        {NvOp::ZonesGetControl, reinterpret_cast<void*>(&RigZonesGetControl)},
        {NvOp::ZonesSetControl, reinterpret_cast<void*>(&RigZonesSetControl)},
        {NvOp::DevicesGetControl, reinterpret_cast<void*>(&RigDevicesGetControl)},
        {NvOp::DevicesSetControl, reinterpret_cast<void*>(&RigDevicesSetControl)},
    };
    for (const Override& o : overrides)
        if (id == kNvInterfaceIds[static_cast<unsigned>(o.op)]) return o.entry;
    return entry;
}

}  // namespace

}  // namespace kx::sim

namespace kx {

// The discovery platform seam.
DiscoveryPlatform& DefaultDiscoveryPlatform() noexcept {
    static sim::CRigPlatform platform;
    return platform;
}

// The GPU API provider seam. A Linux host has no debugger output to send
// DiagLog's lines to, so they go nowhere.
NvQueryInterfaceFn DefaultGpuProvider() noexcept { return &sim::RigQueryInterface; }
void GpuDebugOutput(const wchar_t*) noexcept {}

}  // namespace kx
