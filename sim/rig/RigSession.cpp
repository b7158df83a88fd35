// The two seams of the Linux shared library: the simulator standing where the
// hardware would, as a rig session. Each KxInitIllumLib opens the display
// devices first, and there the session loads the rig (KXILLUM_RIG, or the
// embedded default rig) and its persisted lighting state; each successful
// set-control call of the GPU API writes the state back, so separate
// processes drive the same virtual boards. The exports know nothing of this.
#include <climits>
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
#include "sim/rig/StateFile.h"
#include "sim/rig/StatePath.h"

namespace kx::sim {

namespace {

// System error codes, as the device database answers when its set cannot be opened.
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kErrorInvalidData = 13;

// Where the current rig's state goes; empty: it is not kept.
char g_statePath[PATH_MAX];
char g_fingerprint[24];

void Remember(char* slot, size_t capacity, const std::string& text) {
    if (text.size() >= capacity) {
        slot[0] = 0;
        return;
    }
    std::memcpy(slot, text.c_str(), text.size() + 1);
}

// A rig file that cannot be used fails discovery as an unopenable device set
// would; the previous rig stays in place, and nothing is printed.
uint32_t LoadSession() noexcept {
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
        Remember(g_fingerprint, sizeof g_fingerprint, fingerprint);
        Remember(g_statePath, sizeof g_statePath, StateFilePath(rigPath));
        if (g_statePath[0] != 0) LoadState(g_statePath, fingerprint, Gpus());
        return 0;
    } catch (const std::bad_alloc&) {
        return kErrorNotEnoughMemory;
    } catch (...) {
        return kErrorInvalidData;
    }
}

void Persist() noexcept {
    if (g_statePath[0] != 0) SaveState(g_statePath, g_fingerprint, Gpus());
}

class CRigSessionPlatform final : public DiscoveryPlatform {
public:
    uint32_t OpenDisplayDevices() noexcept override {
        if (const uint32_t loaded = LoadSession()) return loaded;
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

// The set-control entries persist what the board accepted.
NvStatus PersistingZonesSetControl(NvPhysicalGpuHandle gpu, void* params) {
    const NvStatus status = Gpus().ZonesSetControl(gpu, params);
    if (status == kNvOk) Persist();
    return status;
}

NvStatus PersistingDevicesSetControl(NvPhysicalGpuHandle gpu, void* params) {
    const NvStatus status = Gpus().DevicesSetControl(gpu, params);
    if (status == kNvOk) Persist();
    return status;
}

void* SessionQueryInterface(uint32_t id) noexcept {
    void* entry = QueryInterface(id);
    if (entry == nullptr) return nullptr;
    if (id == kNvInterfaceIds[static_cast<unsigned>(NvOp::ZonesSetControl)])
        return reinterpret_cast<void*>(&PersistingZonesSetControl);
    if (id == kNvInterfaceIds[static_cast<unsigned>(NvOp::DevicesSetControl)])
        return reinterpret_cast<void*>(&PersistingDevicesSetControl);
    return entry;
}

}  // namespace

}  // namespace kx::sim

namespace kx {

// The discovery platform seam.
DiscoveryPlatform& DefaultDiscoveryPlatform() noexcept {
    static sim::CRigSessionPlatform platform;
    return platform;
}

// The GPU API provider seam. A Linux host has no debugger output to send
// DiagLog's lines to, so they go nowhere.
NvQueryInterfaceFn DefaultGpuProvider() noexcept { return &sim::SessionQueryInterface; }
void GpuDebugOutput(const wchar_t*) noexcept {}

}  // namespace kx
