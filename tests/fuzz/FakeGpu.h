// A GPU API provider of the translation fuzzers' own: one GPU whose blocks are
// whatever the input makes them, a status per operation, and a record of what
// the library handed in (the block as it arrived, the version word, whether
// the rest was zero-filled, the handle). A display object bound through its
// own GpuApi over this provider sees nothing of the simulator.
#pragma once

#include <cstdint>
#include <cstring>

#include "tests/fuzz/FuzzSupport.h"
#include "src/display/Display.h"
#include "src/gpuapi/NvApiTypes.h"

namespace kx::fuzz {

struct CFakeGpu {
    // What the info and get-control operations answer (version word aside).
    uint8_t zoneInfo[zone_info::kSize];
    uint8_t zoneControl[zone_control::kSize];
    uint8_t deviceInfo[device_info::kSize];
    uint8_t deviceControl[device_control::kSize];
    NvStatus status[kNvOpCount];
    // Per operation: calls, and for the set operations the last block.
    uint32_t calls[kNvOpCount];
    uint8_t zoneSet[zone_control::kSize];
    uint8_t deviceSet[device_control::kSize];
    bool badCall;  // a wrong handle, version word or a block not zero-filled

    void Clear() { std::memset(this, 0, sizeof *this); }
};

inline CFakeGpu& FakeGpu() {
    static CFakeGpu gpu;
    return gpu;
}

// The handle the fake enumeration lists.
inline NvPhysicalGpuHandle FakeHandle() {
    static unsigned char token;
    return reinterpret_cast<NvPhysicalGpuHandle>(&token);
}

namespace fake {

inline bool ZeroFrom(const uint8_t* block, size_t from, size_t size) {
    for (size_t i = from; i < size; ++i)
        if (block[i] != 0) return false;
    return true;
}

// Counts the call; false (with the injected status in *status) when it fails.
inline bool Enter(NvOp op, NvPhysicalGpuHandle gpu, bool lighting, NvStatus* status) {
    CFakeGpu& g = FakeGpu();
    ++g.calls[static_cast<unsigned>(op)];
    if (lighting && gpu != FakeHandle()) g.badCall = true;
    *status = g.status[static_cast<unsigned>(op)];
    return *status == kNvOk;
}

inline NvStatus Initialize() {
    NvStatus s;
    Enter(NvOp::Initialize, nullptr, false, &s);
    return s;
}

inline NvStatus EnumPhysical(NvPhysicalGpuHandle handles[kNvMaxPhysicalGpus], uint32_t* count) {
    NvStatus s;
    if (!Enter(NvOp::EnumPhysicalGPUs, nullptr, false, &s)) return s;
    handles[0] = FakeHandle();
    *count = 1;
    return kNvOk;
}

inline NvStatus EnumTcc(NvPhysicalGpuHandle[kNvMaxPhysicalGpus], uint32_t*) {
    NvStatus s;
    Enter(NvOp::EnumTCCPhysicalGPUs, nullptr, false, &s);
    return s;  // lists nothing
}

// A read: the block must arrive with its version word and zeros after it
// (flags word included for the zone control read: bDefault clear); then the
// GPU's bytes replace everything after the version word.
inline NvStatus Read(NvOp op, NvPhysicalGpuHandle gpu, void* params, uint32_t version, size_t size,
                     const uint8_t* source) {
    auto* block = static_cast<uint8_t*>(params);
    CFakeGpu& g = FakeGpu();
    if (LoadField<uint32_t>(block, 0) != version || !ZeroFrom(block, 4, size)) g.badCall = true;
    NvStatus s;
    if (!Enter(op, gpu, true, &s)) return s;
    std::memcpy(block + 4, source + 4, size - 4);
    return kNvOk;
}

inline NvStatus Write(NvOp op, NvPhysicalGpuHandle gpu, void* params, uint32_t version, size_t size,
                      uint8_t* last) {
    auto* block = static_cast<uint8_t*>(params);
    if (LoadField<uint32_t>(block, 0) != version) FakeGpu().badCall = true;
    std::memcpy(last, block, size);
    NvStatus s;
    Enter(op, gpu, true, &s);
    return s;
}

inline NvStatus ZonesGetInfo(NvPhysicalGpuHandle gpu, void* p) {
    return Read(NvOp::ZonesGetInfo, gpu, p, zone_info::kVersion, zone_info::kSize, FakeGpu().zoneInfo);
}
inline NvStatus ZonesGetControl(NvPhysicalGpuHandle gpu, void* p) {
    return Read(NvOp::ZonesGetControl, gpu, p, zone_control::kVersion, zone_control::kSize, FakeGpu().zoneControl);
}
inline NvStatus ZonesSetControl(NvPhysicalGpuHandle gpu, void* p) {
    return Write(NvOp::ZonesSetControl, gpu, p, zone_control::kVersion, zone_control::kSize, FakeGpu().zoneSet);
}
inline NvStatus DevicesGetInfo(NvPhysicalGpuHandle gpu, void* p) {
    return Read(NvOp::DevicesGetInfo, gpu, p, device_info::kVersion, device_info::kSize, FakeGpu().deviceInfo);
}
inline NvStatus DevicesGetControl(NvPhysicalGpuHandle gpu, void* p) {
    return Read(NvOp::DevicesGetControl, gpu, p, device_control::kVersion, device_control::kSize,
                FakeGpu().deviceControl);
}
inline NvStatus DevicesSetControl(NvPhysicalGpuHandle gpu, void* p) {
    return Write(NvOp::DevicesSetControl, gpu, p, device_control::kVersion, device_control::kSize,
                 FakeGpu().deviceSet);
}

inline void* QueryInterface(uint32_t id) {
    void* const entries[kNvOpCount] = {
        reinterpret_cast<void*>(&Initialize),      reinterpret_cast<void*>(&EnumPhysical),
        reinterpret_cast<void*>(&EnumTcc),         reinterpret_cast<void*>(&ZonesGetInfo),
        reinterpret_cast<void*>(&ZonesGetControl), reinterpret_cast<void*>(&ZonesSetControl),
        reinterpret_cast<void*>(&DevicesGetInfo),  reinterpret_cast<void*>(&DevicesGetControl),
        reinterpret_cast<void*>(&DevicesSetControl),
    };
    for (unsigned i = 0; i < kNvOpCount; ++i)
        if (kNvInterfaceIds[i] == id) return entries[i];
    return nullptr;
}

}  // namespace fake

// A device-capable display object bound to the fake GPU through a binding of its own.
class CFakeBoundDisplay {
public:
    CFakeBoundDisplay() : m_api(&fake::QueryInterface), m_display(m_api) {
        KX_FUZZ_CHECK(m_display.Init(nullptr, 0) == ILLUM_OK);
        KX_FUZZ_CHECK(m_display.m_hPhysicalGpu == FakeHandle());
        std::memset(FakeGpu().calls, 0, sizeof FakeGpu().calls);
    }
    CNvDisplayAm& Display() { return m_display; }

private:
    GpuApi m_api;
    CNvDisplayAm m_display;
};

inline uint32_t LightingCalls() {
    const CFakeGpu& g = FakeGpu();
    uint32_t total = 0;
    for (NvOp op : {NvOp::ZonesGetInfo, NvOp::ZonesGetControl, NvOp::ZonesSetControl, NvOp::DevicesGetInfo,
                    NvOp::DevicesGetControl, NvOp::DevicesSetControl})
        total += g.calls[static_cast<unsigned>(op)];
    return total;
}

}  // namespace kx::fuzz
