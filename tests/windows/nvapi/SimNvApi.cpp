// The test nvapi64.dll: the simulated GPUs (sim/SimGpu.cpp) behind the GPU
// API's one entry, nvapi_QueryInterface, plus control exports for the tests.
// Built in three flavours (KX_SIM_FLAVOR): for System32, a planted copy that
// must never be loaded, and one without nvapi_QueryInterface (its .def file
// leaves the entry out).
//
// Real boards keep their lighting from one process to the next. When the
// environment names a state file (kSimStateVariable), so do these: at load the
// zone controls of the rig's GPUs are read from it, and after every accepted
// zone write they are written back whole.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "sim/SimGpu.h"
#include "tests/windows/nvapi/SimNvApiControl.h"

#ifndef KX_SIM_FLAVOR
#error "KX_SIM_FLAVOR must name the flavour being built"
#endif

using kx::NvOp;
using kx::sim::Gpus;

namespace {

bool ValidOp(uint32_t op) { return op < kx::kNvOpCount; }

int32_t LoadRig(int32_t rig) {
    auto& model = Gpus();
    switch (rig) {
    case kSimRigEmpty:
        model.Reset();
        return 0;
    case kSimRigTwoBoards:
        model.Reset();
        model.AddGpu();
        model.AddGpu();
        model.AddZone(0, 1 /* RGB */, 0, 0, 0);
        model.AddZone(0, 4 /* SINGLE_COLOR */, 1, 0, 1);
        model.AddZone(1, 3 /* RGBW */, 2, 0, 0);
        model.ListPhysical(0);
        model.ListPhysical(1);
        return 0;
    case kSimRigWithTcc:
        model.Reset();
        for (int gpu = 0; gpu < 3; ++gpu) {
            model.AddGpu();
            model.AddZone(gpu, 1 /* RGB */, 0, 0, 0);
        }
        model.ListPhysical(0);
        model.ListPhysical(1);
        model.ListTcc(2);
        return 0;
    default:
        return -1;
    }
}

// The state file named by the environment, or false.
bool StatePath(wchar_t (&path)[MAX_PATH]) {
    const DWORD n = ::GetEnvironmentVariableW(kSimStateVariable, path, MAX_PATH);
    return n > 0 && n < MAX_PATH;
}

// The current zone controls of every GPU of the rig, in GPU order.
constexpr size_t kControlBytes = kx::zone_control::kSize;

void LoadState() {
    wchar_t path[MAX_PATH];
    if (!StatePath(path)) return;
    const HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;  // nothing written yet: the rig as it starts
    auto& model = Gpus();
    LARGE_INTEGER size{};
    // A file of another rig's shape is ignored rather than half applied.
    if (::GetFileSizeEx(file, &size) && size.QuadPart == static_cast<LONGLONG>(model.GpuCount() * kControlBytes)) {
        for (uint32_t gpu = 0; gpu < model.GpuCount(); ++gpu) {
            DWORD read = 0;
            if (!::ReadFile(file, model.Gpu(static_cast<int>(gpu))->zoneControl, kControlBytes, &read, nullptr) ||
                read != kControlBytes)
                break;
        }
    }
    ::CloseHandle(file);
}

void SaveState() {
    wchar_t path[MAX_PATH];
    if (!StatePath(path)) return;
    const HANDLE file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    auto& model = Gpus();
    for (uint32_t gpu = 0; gpu < model.GpuCount(); ++gpu) {
        DWORD written = 0;
        ::WriteFile(file, model.Gpu(static_cast<int>(gpu))->zoneControl, kControlBytes, &written, nullptr);
    }
    ::CloseHandle(file);
}

kx::NvGpuBlockFn ModelEntry(NvOp op) {
    void* const entry = kx::sim::QueryInterface(kx::kNvInterfaceIds[static_cast<unsigned>(op)]);
    kx::NvGpuBlockFn fn = nullptr;
    static_assert(sizeof fn == sizeof entry);
    if (entry != nullptr) std::memcpy(&fn, &entry, sizeof fn);
    return fn;
}

// The model's zone write, then the state file (unused by the flavour without the entry).
[[maybe_unused]] kx::NvStatus SetZonesAndSave(kx::NvPhysicalGpuHandle gpu, void* params) {
    const kx::NvGpuBlockFn set = ModelEntry(NvOp::ZonesSetControl);
    if (set == nullptr) return kx::kNvNoEntryPoint;
    const kx::NvStatus status = set(gpu, params);
    if (status == kx::kNvOk) SaveState();
    return status;
}

// The rig a host finds when it loads the library and scripts nothing, with
// the lighting that the state file kept.
int32_t StartRig() {
    const int32_t status = LoadRig(kSimRigTwoBoards);
    LoadState();
    return status;
}
[[maybe_unused]] const int32_t g_defaultRig = StartRig();

}  // namespace

extern "C" {

#if KX_SIM_FLAVOR != 2
void* nvapi_QueryInterface(uint32_t id) {
    void* const entry = kx::sim::QueryInterface(id);
    wchar_t path[MAX_PATH];
    if (entry != nullptr && id == kx::kNvInterfaceIds[static_cast<unsigned>(NvOp::ZonesSetControl)] && StatePath(path))
        return reinterpret_cast<void*>(&SetZonesAndSave);
    return entry;
}
#endif

int32_t SimGpu_Flavor() { return KX_SIM_FLAVOR; }
int32_t SimGpu_Configure(int32_t rig) { return LoadRig(rig); }
int32_t SimGpu_AddGpu() { return Gpus().AddGpu(); }
int32_t SimGpu_AddZone(int32_t gpu, uint32_t type, uint32_t location, uint8_t deviceIndex, uint8_t providerIndex) {
    return Gpus().AddZone(gpu, type, location, deviceIndex, providerIndex);
}
void SimGpu_ListPhysical(uint32_t gpuNumber) { Gpus().ListPhysical(gpuNumber); }
void SimGpu_ListTcc(uint32_t gpuNumber) { Gpus().ListTcc(gpuNumber); }
void* SimGpu_Handle(uint32_t gpuNumber) { return kx::sim::GpuModel::Handle(gpuNumber); }
int32_t SimGpu_HandleNumber(void* handle) {
    return kx::sim::GpuModel::HandleNumber(static_cast<kx::NvPhysicalGpuHandle>(handle));
}
void SimGpu_InjectStatus(uint32_t op, int32_t status, int32_t times) {
    if (ValidOp(op)) Gpus().InjectStatus(static_cast<NvOp>(op), status, times);
}
void SimGpu_SetEntryMissing(uint32_t op, int32_t missing) {
    if (ValidOp(op)) Gpus().SetEntryMissing(static_cast<NvOp>(op), missing != 0);
}
uint32_t SimGpu_Calls(uint32_t op) { return ValidOp(op) ? Gpus().Calls(static_cast<NvOp>(op)) : 0; }
uint32_t SimGpu_CallsForHandle(uint32_t op, uint32_t gpuNumber) {
    return ValidOp(op) ? Gpus().Calls(static_cast<NvOp>(op), gpuNumber) : 0;
}
void SimGpu_ResetCounters() { Gpus().ResetCounters(); }
const uint8_t* SimGpu_ZoneControlEntry(int32_t gpu, uint32_t zone) { return Gpus().ZoneControlEntry(gpu, zone); }

}  // extern "C"
