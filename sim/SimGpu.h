// The simulated GPU API: GPUs with their illumination zones and devices, the
// physical and TCC handle lists, status injection and call counters. It keeps
// the parameter blocks as the GPU API would and checks each call's version word
// and handle. It allocates nothing, so the lighting paths can be shown heap-free
// against it. Built into the Linux library and tests, and with MinGW into the
// test nvapi64.dll of the Windows tier.
#pragma once

#include <cstdint>

#include "src/gpuapi/NvApiTypes.h"

namespace kx::sim {

// GPU-API-style refusals of the simulator.
constexpr NvStatus kSimNotInitialized = -4;
constexpr NvStatus kSimInvalidArgument = -5;
constexpr NvStatus kSimInvalidHandle = -8;
constexpr NvStatus kSimIncompatibleVersion = -9;

constexpr uint32_t kMaxSimGpus = 16;       // GPUs with lighting state
constexpr uint32_t kMaxSimHandles = 160;   // handles that the lists may name (with or without lighting)

struct SimGpu {
    // Blocks as the GPU API reports them; version words are not stored.
    uint8_t zoneInfo[zone_info::kSize];
    uint8_t zoneControl[zone_control::kSize];         // the current control
    uint8_t zoneControlDefault[zone_control::kSize];  // what bDefault reads
    uint8_t deviceInfo[device_info::kSize];
    uint8_t deviceControl[device_control::kSize];
    // The last block that a set call accepted, whole (version word included).
    uint8_t lastZoneControlWritten[zone_control::kSize];
    uint8_t lastDeviceControlWritten[device_control::kSize];
    bool zoneControlWritten;
    bool deviceControlWritten;
};

class GpuModel {
public:
    GpuModel() noexcept;

    // Back to an empty machine: no GPUs, no handles, no injections, counters 0.
    void Reset() noexcept;

    // Adds a GPU with lighting state and returns its number (its handle is
    // Handle(number)); -1 when kMaxSimGpus are in use. It is in no list yet.
    int AddGpu() noexcept;
    SimGpu* Gpu(int number) noexcept;
    uint32_t GpuCount() const noexcept { return m_gpuCount; }

    // Handles: Handle(n) for n < kMaxSimHandles; n >= GpuCount() names a GPU
    // without lighting state (it refuses lighting calls as an unknown handle).
    static NvPhysicalGpuHandle Handle(uint32_t n) noexcept;
    // The number of a handle, or -1 for one the simulator never issued.
    static int HandleNumber(NvPhysicalGpuHandle handle) noexcept;

    // What each enumeration lists, in order (at most 64 each are reported).
    void SetPhysicalList(const uint32_t* numbers, uint32_t count) noexcept;
    void SetTccList(const uint32_t* numbers, uint32_t count) noexcept;
    void ListPhysical(uint32_t number) noexcept;  // append
    void ListTcc(uint32_t number) noexcept;

    // Zone and device scripting on a GPU with lighting state.
    // Adds a zone with its info and a manual default control; returns its index or -1.
    int AddZone(int gpu, uint32_t type, uint32_t location, uint8_t deviceIndex, uint8_t providerIndex) noexcept;
    int AddDevice(int gpu, uint32_t type, uint32_t ctrlModeMask, const uint8_t data[4]) noexcept;
    uint8_t* ZoneControlEntry(int gpu, uint32_t zone) noexcept;  // current control entry

    // Failure injection: the next `times` calls of op (or all, with times < 0)
    // answer `status`; status 0 clears.
    void InjectStatus(NvOp op, NvStatus status, int times = -1) noexcept;
    // The provider answers null for op's interface ID.
    void SetEntryMissing(NvOp op, bool missing) noexcept;

    // Sees every lighting call's block as the caller handed it in, before the
    // model counts the call or answers it (injected statuses included), so a
    // test can check version words, flags and zero-filling. Null stops it;
    // Reset clears it.
    using BlockObserver = void (*)(void* context, NvOp op, NvPhysicalGpuHandle gpu, const uint8_t* block);
    void SetBlockObserver(BlockObserver observer, void* context) noexcept;

    // Call counters: per operation, and per operation and handle number.
    uint32_t Calls(NvOp op) const noexcept { return m_calls[static_cast<unsigned>(op)]; }
    uint32_t Calls(NvOp op, uint32_t handleNumber) const noexcept;
    void ResetCounters() noexcept;

    // The GPU API's operations.
    NvStatus Initialize() noexcept;
    NvStatus EnumPhysicalGPUs(NvPhysicalGpuHandle* handles, uint32_t* count) noexcept;
    NvStatus EnumTCCPhysicalGPUs(NvPhysicalGpuHandle* handles, uint32_t* count) noexcept;
    NvStatus ZonesGetInfo(NvPhysicalGpuHandle gpu, void* params) noexcept;
    NvStatus ZonesGetControl(NvPhysicalGpuHandle gpu, void* params) noexcept;
    NvStatus ZonesSetControl(NvPhysicalGpuHandle gpu, void* params) noexcept;
    NvStatus DevicesGetInfo(NvPhysicalGpuHandle gpu, void* params) noexcept;
    NvStatus DevicesGetControl(NvPhysicalGpuHandle gpu, void* params) noexcept;
    NvStatus DevicesSetControl(NvPhysicalGpuHandle gpu, void* params) noexcept;

    // nvapi_QueryInterface over this model.
    void* QueryInterface(uint32_t id) noexcept;

private:
    // Hands a lighting call's block to the observer, if one is set.
    void Observe(NvOp op, NvPhysicalGpuHandle gpu, const void* params) noexcept;
    // Counts the call and answers an injected status, if any (0: none).
    NvStatus Enter(NvOp op, NvPhysicalGpuHandle gpu) noexcept;
    // The GPU behind a lighting call's handle, or null.
    SimGpu* Lookup(NvPhysicalGpuHandle gpu) noexcept;
    NvStatus Enumerate(NvOp op, const uint32_t* list, uint32_t listCount, NvPhysicalGpuHandle* handles,
                       uint32_t* count) noexcept;

    SimGpu m_gpus[kMaxSimGpus];
    uint32_t m_gpuCount = 0;
    uint32_t m_physical[kMaxSimHandles];
    uint32_t m_physicalCount = 0;
    uint32_t m_tcc[kMaxSimHandles];
    uint32_t m_tccCount = 0;
    bool m_initialized = false;
    NvStatus m_inject[kNvOpCount] = {};
    int m_injectTimes[kNvOpCount] = {};
    bool m_missing[kNvOpCount] = {};
    uint32_t m_calls[kNvOpCount] = {};
    uint32_t m_callsByHandle[kNvOpCount][kMaxSimHandles] = {};
    BlockObserver m_observer = nullptr;
    void* m_observerContext = nullptr;
};

// The one simulated GPU API of the process: what the Linux library's default
// provider and the test nvapi64.dll serve.
GpuModel& Gpus() noexcept;
void* QueryInterface(uint32_t id) noexcept;

}  // namespace kx::sim
