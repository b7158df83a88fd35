// Rig files: a simulated machine written as JSON (examples/rigs/README.md
// gives the format). Parsing is plain data in, plain data out, so the tool
// can check a rig file and explain what is wrong before the library reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "KxIllumLib.h"

namespace kx::sim {

struct RigZone {
    uint32_t type = 0;
    uint32_t location = 0;
    uint8_t deviceIndex = 0;
    uint8_t providerIndex = 0;
    ILLUM_ZONE_CONTROL control = {};  // the initial (and default) control; zoneType == type
};

struct RigDevice {
    uint32_t type = 0;
    uint32_t ctrlModeMask = 0;
    uint8_t data[4] = {};
    uint8_t syncFlag = 0;
    uint64_t syncTimestamp = 0;
};

struct RigGpu {
    std::vector<RigZone> zones;
    std::vector<RigDevice> devices;
};

struct RigAdapter {
    std::string instanceId;  // as given, or built from the IDs and the PCI location
    uint16_t vendorId = 0;   // parsed from the instance ID (0 when it holds none)
    uint8_t bus = 0;
    uint8_t device = 0;
    uint8_t function = 0;
    bool hasDescription = false;
    std::string description;  // UTF-8, the registry's DeviceDesc value as stored
    bool hasDriverDate = false;
    std::string driverDate;
    bool hasDriverVersion = false;
    std::string driverVersion;
    bool hasController = false;  // a video-controller object with this adapter's instance ID
    uint32_t adapterRam = 0;     // its AdapterRAM, bytes
    bool hasGpu = false;
    RigGpu gpu;
};

struct Rig {
    uint32_t osMajor = 10;
    std::vector<RigAdapter> adapters;  // in the order the device database lists them
};

// Display devices a rig may list; discovery keeps at most 10 of them, so the
// GPUs that the simulator lists stay within its 16.
constexpr size_t kRigMaxAdapters = 64;

// Boards of 4 GiB and more report this AdapterRAM (the value is 32-bit).
constexpr uint32_t kRigLargeAdapterRam = 4293918720u;

// The largest rig file read. The largest rig the simulator holds (16 boards
// of 32 piecewise zones and 32 devices each, indented) is about 450 KiB.
constexpr uint64_t kRigFileMaxBytes = 1u << 20;

// False with *error naming the place ("adapters[1].gpu.zones[0].type: ...").
// Nesting deeper than the JSON reader's limit and keys given twice are refused.
bool ParseRig(std::string_view text, Rig* rig, std::string* error);

enum class RigFileStatus { Ok, NotFound, Unreadable, Invalid };
// Reads and parses a rig file: a regular file of at most kRigFileMaxBytes
// (larger is Invalid; a FIFO, directory or device is Unreadable, and is never
// waited on). *text gets its bytes (for the state's fingerprint) when it
// could be read.
RigFileStatus LoadRigFile(const std::string& path, Rig* rig, std::string* text, std::string* error);

// The adapters that discovery keeps, in inventory order, as indices into
// rig.adapters: devices on bus 0 dropped, at most 10, the first two in bus
// order. The simulator lists the GPUs in this order, so the n-th NVIDIA
// adapter of the inventory is bound to its own board.
std::vector<size_t> InventoryOrder(const Rig& rig);

// UTF-8 to UTF-16; false on ill-formed input.
bool Utf8ToUtf16(std::string_view text, std::u16string* out);

// 64-bit FNV-1a, for state fingerprints and file names.
uint64_t Fnv1a64(std::string_view bytes) noexcept;

}  // namespace kx::sim
