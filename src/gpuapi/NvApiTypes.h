// The GPU API's side of the boundary: interface IDs, status values and the
// byte layout of the illumination parameter blocks (version 1 of each).
// Blocks are handled as raw byte arrays with named offsets, so that no
// compiler padding can move a field and so the simulator and the library
// agree on one description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kx {

// Opaque handle of one physical GPU, owned by the GPU API and never released.
struct NvPhysicalGpu;
using NvPhysicalGpuHandle = NvPhysicalGpu*;

using NvStatus = int32_t;
constexpr NvStatus kNvOk = 0;
constexpr NvStatus kNvLibraryNotFound = -2;   // the GPU API library could not be loaded
constexpr NvStatus kNvNoEntryPoint = -3;      // an operation's entry could not be resolved

// The shape of the GPU API's nvapi_QueryInterface entry, what the provider
// seam hands over (src/gpuapi/GpuProvider.h).
using NvQueryInterfaceFn = void* (*)(uint32_t interfaceId);

constexpr uint32_t kNvMaxPhysicalGpus = 64;

enum class NvOp : unsigned {
    Initialize,
    EnumPhysicalGPUs,
    EnumTCCPhysicalGPUs,
    ZonesGetInfo,
    ZonesGetControl,
    ZonesSetControl,
    DevicesGetInfo,
    DevicesGetControl,
    DevicesSetControl,
    Count
};
constexpr unsigned kNvOpCount = static_cast<unsigned>(NvOp::Count);

// Interface IDs, indexed by NvOp.
constexpr uint32_t kNvInterfaceIds[kNvOpCount] = {
    0x0150E828u,  // NvAPI_Initialize
    0xE5AC921Fu,  // NvAPI_EnumPhysicalGPUs
    0xD9930B07u,  // NvAPI_EnumTCCPhysicalGPUs
    0x4B81241Bu,  // NvAPI_GPU_ClientIllumZonesGetInfo
    0x3DBF5764u,  // NvAPI_GPU_ClientIllumZonesGetControl
    0x197D065Eu,  // NvAPI_GPU_ClientIllumZonesSetControl
    0xD4100E58u,  // NvAPI_GPU_ClientIllumDevicesGetInfo
    0x73C01D58u,  // NvAPI_GPU_ClientIllumDevicesGetControl
    0x57024C62u,  // NvAPI_GPU_ClientIllumDevicesSetControl
};

constexpr uint32_t NvStructVersion(uint32_t size, uint32_t version) { return size | (version << 16); }

// Entry-point shapes.
using NvInitializeFn = NvStatus (*)();
using NvEnumGpusFn = NvStatus (*)(NvPhysicalGpuHandle handles[kNvMaxPhysicalGpus], uint32_t* count);
using NvGpuBlockFn = NvStatus (*)(NvPhysicalGpuHandle gpu, void* params);

// Zone information block.
namespace zone_info {
constexpr size_t kSize = 4552;
constexpr uint32_t kVersion = NvStructVersion(kSize, 1);   // 0x111C8
constexpr size_t kZoneCount = 4;        // numIllumZones, 32-bit
constexpr size_t kEntries = 72;         // 32 entries of kEntrySize
constexpr size_t kEntrySize = 140;
constexpr size_t kType = 0;             // 32-bit
constexpr size_t kDeviceIndex = 4;      // 8-bit
constexpr size_t kProviderIndex = 5;    // 8-bit
constexpr size_t kLocation = 8;         // 32-bit
static_assert(kVersion == 0x111C8u);
static_assert(kEntries + 32 * kEntrySize == kSize);
}  // namespace zone_info

// Zone control block.
namespace zone_control {
constexpr size_t kSize = 6476;
constexpr uint32_t kVersion = NvStructVersion(kSize, 1);   // 0x1194C
constexpr size_t kFlags = 4;            // bit 0: bDefault
constexpr uint32_t kFlagDefault = 1u;
constexpr size_t kZoneCount = 8;        // filled by the GPU API, never touched by the library
constexpr size_t kEntries = 76;
constexpr size_t kEntrySize = 200;
constexpr size_t kType = 0;             // 32-bit
constexpr size_t kMode = 4;             // 32-bit
constexpr size_t kData = 8;             // control data, laid out by mode and type
static_assert(kVersion == 0x1194Cu);
static_assert(kEntries + 32 * kEntrySize == kSize);
}  // namespace zone_control

// Device information block.
namespace device_info {
constexpr size_t kSize = 4424;
constexpr uint32_t kVersion = NvStructVersion(kSize, 1);   // 0x11148
constexpr size_t kDeviceCount = 4;
constexpr size_t kEntries = 72;
constexpr size_t kEntrySize = 136;
constexpr size_t kType = 0;             // 32-bit
constexpr size_t kCtrlModeMask = 4;     // 32-bit
constexpr size_t kData = 8;             // type-specific bytes
static_assert(kVersion == 0x11148u);
static_assert(kEntries + 32 * kEntrySize == kSize);
}  // namespace device_info

// Device control block.
namespace device_control {
constexpr size_t kSize = 4936;
constexpr uint32_t kVersion = NvStructVersion(kSize, 1);   // 0x11348
constexpr size_t kDeviceCount = 4;
constexpr size_t kEntries = 72;
constexpr size_t kEntrySize = 152;
constexpr size_t kType = 0;             // 32-bit
constexpr size_t kSyncFlag = 8;         // 8-bit
constexpr size_t kSyncTimestamp = 16;   // 64-bit
static_assert(kVersion == 0x11348u);
static_assert(kEntries + 32 * kEntrySize == kSize);
}  // namespace device_control

// Little-endian field access inside a block (x86-64 and the targets we build for).
template <typename T>
inline T LoadField(const uint8_t* block, size_t offset) {
    T value;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}
template <typename T>
inline void StoreField(uint8_t* block, size_t offset, T value) {
    std::memcpy(block + offset, &value, sizeof value);
}

// A parameter block ready for a call: all zero but its version word, whose low
// 16 bits are the block's size.
template <size_t N>
inline void ResetBlock(uint8_t (&block)[N], uint32_t version) {
    static_assert(N <= 0xFFFF);
    std::memset(block, 0, N);
    StoreField<uint32_t>(block, 0, version);
}

constexpr uint32_t kNvMaxZones = 32;
constexpr uint32_t kNvMaxDevices = 32;

}  // namespace kx
