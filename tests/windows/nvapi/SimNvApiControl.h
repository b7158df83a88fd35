// The control exports of the test nvapi64.dll (tests/windows/nvapi): what a
// Windows test uses to script the simulated GPUs behind the real binding, and
// to see what the binding did to them. Tests reach them with GetProcAddress on
// the module that the library loaded (the same instance, so the same state).
#pragma once

#include <cstdint>

extern "C" {

// Which build of the test library answers: the one for System32, the planted
// copy (a DLL of the same name put beside the program or in the current
// directory, which the library must never load), or the one without
// nvapi_QueryInterface.
enum SimNvApiFlavor : int32_t { kSimFlavorSystem = 0, kSimFlavorPlanted = 1, kSimFlavorNoEntry = 2 };

// Whole rigs. At load the library holds kSimRigTwoBoards.
enum SimNvApiRig : int32_t {
    kSimRigEmpty = 0,      // no GPU, nothing listed
    kSimRigTwoBoards = 1,  // GPUs 0 and 1 listed physical; GPU 0: RGB + SINGLE_COLOR zones, GPU 1: one RGBW zone
    kSimRigWithTcc = 2,    // GPUs 0 and 1 listed physical, GPU 2 listed TCC; one RGB zone each
};

// Names the file that keeps the zone controls between processes (the path of
// a file that need not exist yet); unset, every process meets the rig as it starts.
constexpr const wchar_t* kSimStateVariable = L"KXTEST_NVAPI_STATE";

using SimGpuFlavorFn = int32_t (*)();
using SimGpuConfigureFn = int32_t (*)(int32_t rig);  // 0 on success, -1 for an unknown rig
using SimGpuAddGpuFn = int32_t (*)();                // GPU number, -1 when full
using SimGpuAddZoneFn = int32_t (*)(int32_t gpu, uint32_t type, uint32_t location, uint8_t deviceIndex,
                                    uint8_t providerIndex);
using SimGpuListFn = void (*)(uint32_t gpuNumber);   // appends to the physical or the TCC list
using SimGpuHandleFn = void* (*)(uint32_t gpuNumber);
using SimGpuHandleNumberFn = int32_t (*)(void* handle);
// op: the binding's operation index (kx::NvOp); times < 0: every call.
using SimGpuInjectStatusFn = void (*)(uint32_t op, int32_t status, int32_t times);
using SimGpuSetEntryMissingFn = void (*)(uint32_t op, int32_t missing);
using SimGpuCallsFn = uint32_t (*)(uint32_t op);
using SimGpuCallsForHandleFn = uint32_t (*)(uint32_t op, uint32_t gpuNumber);
using SimGpuResetCountersFn = void (*)();
// The 200-byte current control entry of a zone, or null.
using SimGpuZoneControlEntryFn = const uint8_t* (*)(int32_t gpu, uint32_t zone);

}  // extern "C"
