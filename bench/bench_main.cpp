// Cost per call of each lighting export and of KxInitIllumLib, on a rig of 10
// NVIDIA adapters against the simulator (an instant GPU), each beside its
// floor: the same call's unavoidable work done by hand (zeroing and copying
// its blocks and records, and calling the simulator's operations directly,
// without the export, the display object or the GPU API binding between).
//
//   kxillum_bench [Google Benchmark flags]   time per call, library and floor
//   kxillum_bench --count-instructions=N     N calls of each, one callgrind dump
//                                            per case (run under callgrind with
//                                            --collect-atstart=no)
//   kxillum_bench --count-allocations=N      heap allocations per call
//
// Nothing here asserts a time: scripts/bench reports the figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#ifdef KXILLUM_HAVE_CALLGRIND
#include <valgrind/callgrind.h>
#endif

#include "tests/support/AllocCounter.h"
#include "src/api/Globals.h"
#include "src/discovery/Parsers.h"
#include "sim/SimGpu.h"
#include "sim/SimMachine.h"

namespace {

using kx::LoadField;
using kx::StoreField;
using kx::WChar;
namespace zi = kx::zone_info;
namespace zc = kx::zone_control;
namespace di = kx::device_info;
namespace dc = kx::device_control;

// Sizes both the simulated rig and each loop over adapters, so every slot of the library's display
// table is filled. BuildRig turns the index into a single digit, which works for indices 0 to 9.
constexpr int kAdapters = ILLUM_MAX_ADAPTERS;
// BuildRig and PrepareRecords share this count, so the device write describes exactly as many
// devices as each simulated GPU has.
constexpr uint32_t kDevicesPerGpu = 4;

// Gives each adapter its own id by adding j to three of its hex fields: j = 0 has DEV_2200,
// SUBSYS_38001462 and 1A6F5C8B, j = 9 has DEV_2209, SUBSYS_38091462 and 1A6F5C94. The text is
// plain ASCII, so widening it one char at a time is exact.
std::u16string InstanceId(int j) {
    char narrow[96];
    std::snprintf(narrow, sizeof narrow, "PCI\\VEN_10DE&DEV_%04X&SUBSYS_%04X1462&REV_A1\\4&%X&0&0008", 0x2200 + j,
                  0x3800 + j, 0x1A6F5C8B + j);
    return std::u16string(narrow, narrow + std::strlen(narrow));
}

// Ten NVIDIA boards on buses 1-10, each found by the memory query, each with a
// GPU of four zones (RGB, RGBW, single colour, colour fixed) and four devices.
void BuildRig() {
    kx::sim::Machine& m = kx::sim::TheMachine();  // its first use applies the default rig; ours replaces it
    m.Reset();
    kx::sim::GpuModel& gpus = kx::sim::Gpus();
    gpus.Reset();
    for (int j = 0; j < kAdapters; ++j) {
        const std::u16string id = InstanceId(j);
        // The driver key ends in u'0' + j, so adapter 3 gets a key ending in \003 and no two
        // adapters share one. FloorInit later reads this value back and appends it to the class
        // path.
        m.AddDisplay(id)
            .Desc(u"@oem12.inf,%nvidia_dev%;NVIDIA GeForce RTX 3090")
            .Bus(static_cast<uint32_t>(j + 1))
            .Driver(u"{4d36e968-e325-11ce-bfc1-08002be10318}\\00" + std::u16string(1, static_cast<char16_t>(u'0' + j)))
            .DriverDate(u"9-28-2023")
            .DriverVersion(u"31.0.15.3758");
        m.AddController(id, 4293918720u);
        const int gpu = gpus.AddGpu();
        // The order of these calls fixes the zone indices the cases rely on: the zone write
        // targets index 0 as RGB, and the zone read takes index 1 and decodes it as RGBW.
        // Reordering them would make the floors decode the wrong layout.
        gpus.AddZone(gpu, ILLUM_ZONE_TYPE_RGB, 0, 0, 0);
        gpus.AddZone(gpu, ILLUM_ZONE_TYPE_RGBW, 1, 0, 0);
        gpus.AddZone(gpu, ILLUM_ZONE_TYPE_SINGLE_COLOR, 2, 1, 0);
        gpus.AddZone(gpu, ILLUM_ZONE_TYPE_COLOR_FIXED, 3, 1, 0);
        const uint8_t data[4] = {1, 2, 3, 4};
        // Yields types 1, 2, 3, 1 for the four devices. PrepareRecords uses the same formula, so a
        // device write names the types the GPU really has, and FloorDevicesInfo meets each of its
        // type branches.
        for (uint32_t d = 0; d < kDevicesPerGpu; ++d) gpus.AddDevice(gpu, 1 + d % 3, 0x3, data);
        gpus.ListPhysical(static_cast<uint32_t>(gpu));
    }
}

// Returns the library's globals to their state before initialisation. The loop variable is a
// reference, so the table entry itself becomes null and a second call deletes nothing twice;
// deleting a null entry has no effect, which lets this run before the first initialisation too.
void EmptyLibrary() {
    for (kx::CDisplay*& d : g_pDisplays) {
        delete d;
        d = nullptr;
    }
    std::memset(&g_VgaInfo, 0, sizeof g_VgaInfo);
}

// The rig initialised, each entry then holding a device-capable object bound
// to its GPU (initialisation makes zone-only objects; the zone operations are
// the same code in both).
void ReadyLibrary() {
    // Old objects go before the simulator is reset, so none of them outlives the rig it was bound
    // to.
    EmptyLibrary();
    BuildRig();
    if (KxInitIllumLib() != ILLUM_OK) {
        std::fprintf(stderr, "bench: KxInitIllumLib failed on the bench rig\n");
        std::exit(1);
    }
    for (int j = 0; j < kAdapters; ++j) {
        delete g_pDisplays[j];
        auto* display = new kx::CNvDisplayAm();
        // The table owns the object from here on, and EmptyLibrary deletes it. Storing it replaces
        // the pointer just deleted, so no stale entry remains.
        g_pDisplays[j] = display;
        if (display->Init(&g_VgaInfo, j) != ILLUM_OK) std::exit(1);
    }
}

// The floors address a GPU directly by adapter index. This relies on BuildRig adding exactly one
// GPU per adapter, in adapter order, after a reset.
kx::NvPhysicalGpuHandle Gpu(int j) { return kx::sim::GpuModel::Handle(static_cast<uint32_t>(j)); }

// ---- The records the calls use ----------------------------------------------

ILLUM_ZONE_CONTROL g_zoneWrite;     // manual RGB on zone 0
ILLUM_DEVICES_CONTROL g_deviceWrite;

// Fills the two records that the set cases send, for library and floor alike. It must run before
// any set case, including the check in main, and the records are not rebuilt between cases.
void PrepareRecords() {
    std::memset(&g_zoneWrite, 0, sizeof g_zoneWrite);
    g_zoneWrite.zoneIndex = 0;
    g_zoneWrite.controlMode = ILLUM_CTRL_MODE_MANUAL;
    g_zoneWrite.zoneType = ILLUM_ZONE_TYPE_RGB;
    g_zoneWrite.color0 = 0x0040A0FF;
    g_zoneWrite.brightness0 = 80;
    std::memset(&g_deviceWrite, 0, sizeof g_deviceWrite);
    g_deviceWrite.deviceCount = kDevicesPerGpu;
    for (uint32_t d = 0; d < kDevicesPerGpu; ++d) {
        g_deviceWrite.devices[d].deviceType = 1 + d % 3;
        g_deviceWrite.devices[d].syncFlag = 1;
        g_deviceWrite.devices[d].syncTimestamp = 1000 + d;
    }
}

// ---- Through the library ------------------------------------------------------

uint32_t LibZonesInfo(int j) {
    // Left uninitialised on purpose of measurement: clearing it here would add work to the
    // library's figure that the call itself does not do.
    ILLUM_ZONES_INFO info;
    const uint32_t code = KxGetIllumZonesInfo(j, &info);
    // Makes the compiler treat the record as read, so the stores that fill it cannot be dropped as
    // dead.
    benchmark::DoNotOptimize(info);
    return code;
}
uint32_t LibZonesGet(int j) {
    ILLUM_ZONE_CONTROL control;
    control.zoneIndex = 1;  // the RGBW zone
    const uint32_t code = KxGetIllumZonesControl(j, &control);
    benchmark::DoNotOptimize(control);
    return code;
}
uint32_t LibZonesSet(int j) { return KxSetIllumZonesControl(j, &g_zoneWrite); }
uint32_t LibDevicesInfo(int j) {
    ILLUM_DEVICES_INFO info;
    const uint32_t code = KxGetIllumDevicesInfo(j, &info);
    benchmark::DoNotOptimize(info);
    return code;
}
uint32_t LibDevicesGet(int j) {
    ILLUM_DEVICES_CONTROL control;
    const uint32_t code = KxGetIllumDevicesControl(j, &control);
    benchmark::DoNotOptimize(control);
    return code;
}
uint32_t LibDevicesSet(int j) { return KxSetIllumDevicesControl(j, &g_deviceWrite); }
// One call initialises the whole rig, so this figure is per rig and not per adapter. The parameter
// is ignored and exists to give every case the same signature.
uint32_t LibInit(int) {
    kx::sim::TheMachine().ResetTrace();  // the simulator's record of the walk would grow otherwise
    return KxInitIllumLib();
}

// ---- The floors ---------------------------------------------------------------

uint32_t FloorZonesInfo(int j) {
    ILLUM_ZONES_INFO info;
    alignas(8) uint8_t block[zi::kSize];
    // The clear has to come before the version is stored, or it would wipe the version the
    // simulator's operation is handed.
    std::memset(block, 0, sizeof block);
    StoreField<uint32_t>(block, 0, zi::kVersion);
    if (kx::sim::Gpus().ZonesGetInfo(Gpu(j), block) != 0) return ILLUM_ERR_GET_INFO;
    info.zoneCount = LoadField<uint32_t>(block, zi::kZoneCount);
    // Copies every possible entry whatever zoneCount says, so the cost does not depend on how many
    // zones the GPU has. The device floors differ: they stop at the reported count.
    for (uint32_t i = 0; i < ILLUM_MAX_ZONES; ++i) {
        const uint8_t* e = block + zi::kEntries + i * zi::kEntrySize;
        info.zones[i].deviceIndex = e[zi::kDeviceIndex];
        info.zones[i].providerIndex = e[zi::kProviderIndex];
        info.zones[i].location = LoadField<uint32_t>(e, zi::kLocation);
        info.zones[i].zoneType = LoadField<uint32_t>(e, zi::kType);
    }
    benchmark::DoNotOptimize(info);
    return ILLUM_OK;
}

uint32_t FloorZonesGet(int j) {
    ILLUM_ZONE_CONTROL control;
    control.zoneIndex = 1;
    alignas(8) uint8_t block[zc::kSize];
    std::memset(block, 0, sizeof block);
    StoreField<uint32_t>(block, 0, zc::kVersion);
    if (kx::sim::Gpus().ZonesGetControl(Gpu(j), block) != 0) return ILLUM_ERR_GET_CONTROL;
    const uint8_t* e = block + zc::kEntries + static_cast<size_t>(control.zoneIndex) * zc::kEntrySize;
    control.controlMode = LoadField<uint32_t>(e, zc::kMode);
    control.zoneType = LoadField<uint32_t>(e, zc::kType);
    // The zone is manual RGBW: colour, white and brightness.
    control.color0 = uint32_t{e[8]} | uint32_t{e[9]} << 8 | uint32_t{e[10]} << 16;
    // In an RGBW entry white takes byte 11 and brightness follows at byte 12. In the RGB entry
    // that FloorZonesSet writes there is no white, so brightness sits at byte 11.
    control.white0 = e[11];
    control.brightness0 = e[12];
    benchmark::DoNotOptimize(control);
    return ILLUM_OK;
}

uint32_t FloorZonesSet(int j) {
    ILLUM_ZONE_CONTROL copy;
    std::memcpy(&copy, &g_zoneWrite, sizeof copy);
    benchmark::DoNotOptimize(copy);
    alignas(8) uint8_t block[zc::kSize];
    std::memset(block, 0, sizeof block);
    StoreField<uint32_t>(block, 0, zc::kVersion);
    // The set operation takes a block covering all zones, so the current one is read first and a
    // single entry is changed in it. Starting from the zeroed block instead would send zeros for
    // the other zones.
    if (kx::sim::Gpus().ZonesGetControl(Gpu(j), block) != 0) return ILLUM_ERR_GET_CONTROL;
    uint8_t* e = block + zc::kEntries + static_cast<size_t>(copy.zoneIndex) * zc::kEntrySize;
    StoreField<uint32_t>(e, zc::kMode, copy.controlMode);
    StoreField<uint32_t>(e, zc::kType, copy.zoneType);
    // Colour is stored lowest byte first: 0x0040A0FF becomes FF, A0, 40 in bytes 8 to 10, and the
    // brightness of 80 goes to byte 11.
    e[8] = static_cast<uint8_t>(copy.color0);
    e[9] = static_cast<uint8_t>(copy.color0 >> 8);
    e[10] = static_cast<uint8_t>(copy.color0 >> 16);
    e[11] = static_cast<uint8_t>(copy.brightness0);
    return kx::sim::Gpus().ZonesSetControl(Gpu(j), block) != 0 ? ILLUM_ERR_SET_CONTROL : ILLUM_OK;
}

uint32_t FloorDevicesInfo(int j) {
    ILLUM_DEVICES_INFO info;
    alignas(8) uint8_t block[di::kSize];
    std::memset(block, 0, sizeof block);
    StoreField<uint32_t>(block, 0, di::kVersion);
    if (kx::sim::Gpus().DevicesGetInfo(Gpu(j), block) != 0) return ILLUM_ERR_GET_INFO;
    const uint32_t count = LoadField<uint32_t>(block, di::kDeviceCount);
    info.deviceCount = count;
    // The second condition keeps the index inside the record's array if the block reports more
    // devices than it can hold; on this rig the count is four.
    for (uint32_t i = 0; i < count && i < ILLUM_MAX_DEVICES; ++i) {
        const uint8_t* e = block + di::kEntries + i * di::kEntrySize;
        const uint32_t type = LoadField<uint32_t>(e, di::kType);
        info.devices[i].deviceType = type;
        // Type 2 carries four data bytes, types 1 and 3 carry one, and other types copy none. With
        // types 1, 2, 3, 1 that makes seven bytes per GPU.
        if (type == 2) std::memcpy(info.devices[i].deviceData, e + di::kData, 4);
        else if (type == 1 || type == 3) info.devices[i].deviceData[0] = e[di::kData];
        info.devices[i].ctrlModeMask = LoadField<uint32_t>(e, di::kCtrlModeMask);
    }
    benchmark::DoNotOptimize(info);
    return ILLUM_OK;
}

uint32_t FloorDevicesGet(int j) {
    ILLUM_DEVICES_CONTROL control;
    alignas(8) uint8_t block[dc::kSize];
    std::memset(block, 0, sizeof block);
    StoreField<uint32_t>(block, 0, dc::kVersion);
    if (kx::sim::Gpus().DevicesGetControl(Gpu(j), block) != 0) return ILLUM_ERR_GET_CONTROL;
    const uint32_t count = LoadField<uint32_t>(block, dc::kDeviceCount);
    control.deviceCount = count;
    for (uint32_t i = 0; i < count && i < ILLUM_MAX_DEVICES; ++i) {
        const uint8_t* e = block + dc::kEntries + i * dc::kEntrySize;
        control.devices[i].deviceType = LoadField<uint32_t>(e, dc::kType);
        // Any nonzero byte in the block becomes exactly 1 in the record.
        control.devices[i].syncFlag = e[dc::kSyncFlag] != 0 ? 1 : 0;
        control.devices[i].syncTimestamp = LoadField<uint64_t>(e, dc::kSyncTimestamp);
    }
    benchmark::DoNotOptimize(control);
    return ILLUM_OK;
}

uint32_t FloorDevicesSet(int j) {
    ILLUM_DEVICES_CONTROL copy;
    std::memcpy(&copy, &g_deviceWrite, sizeof copy);
    benchmark::DoNotOptimize(copy);
    alignas(8) uint8_t block[dc::kSize];
    std::memset(block, 0, sizeof block);
    StoreField<uint32_t>(block, 0, dc::kVersion);
    // Unlike the zone write, nothing is read back first: the block is built whole from the record,
    // so the count must be stored along with the entries.
    StoreField<uint32_t>(block, dc::kDeviceCount, copy.deviceCount);
    for (uint32_t i = 0; i < copy.deviceCount; ++i) {
        uint8_t* e = block + dc::kEntries + i * dc::kEntrySize;
        StoreField<uint32_t>(e, dc::kType, copy.devices[i].deviceType);
        e[dc::kSyncFlag] = copy.devices[i].syncFlag;
        StoreField<uint64_t>(e, dc::kSyncTimestamp, copy.devices[i].syncTimestamp);
    }
    return kx::sim::Gpus().DevicesSetControl(Gpu(j), block) != 0 ? ILLUM_ERR_SET_CONTROL : ILLUM_OK;
}

// prefix + text into `out` (room for both and a terminator).
void Join(WChar* out, const WChar* prefix, const WChar* text) {
    size_t n = 0;
    for (const WChar* p = prefix; *p != 0; ++p) out[n++] = *p;
    for (const WChar* p = text; *p != 0; ++p) out[n++] = *p;
    out[n] = 0;
}

// The platform and GPU API calls that an initialisation of this rig cannot do
// without, made straight on the simulator, with the record cleared once and
// one object made and destroyed per adapter.
uint32_t FloorInit(int) {
    kx::sim::Machine& m = kx::sim::TheMachine();
    m.ResetTrace();
    static ILLUM_VGA_INFO info;
    std::memset(&info, 0, sizeof info);
    if (m.OpenDisplayDevices() != 0) return 1;
    WChar id[kx::kInstanceIdCapacity];
    WChar path[400];
    // The extra element leaves room for a terminator even when a value fills all
    // kRegistryValueBytes.
    alignas(2) WChar value[kx::kRegistryValueBytes / sizeof(WChar) + 1];
    uint32_t major = 0;
    for (uint32_t position = 0; m.SelectDevice(position); ++position) {
        if (!m.ReadInstanceId(id, kx::kInstanceIdCapacity)) continue;
        Join(path, u"SYSTEM\\CurrentControlSet\\Enum\\", id);
        kx::DiscoveryPlatform::RegKey key = nullptr;
        if (m.OpenKey(path, &key) != 0) continue;
        for (const WChar* name : {u"DeviceDesc", u"LocationInformation"}) {
            // ReadValue takes the size by pointer, as capacity going in and as length coming out,
            // so it is set again before each read. Otherwise a short value would shrink the room
            // offered to the next one.
            uint32_t size = kx::kRegistryValueBytes;
            m.ReadValue(key, name, value, &size);
        }
        m.GetOsMajorVersion(&major);
        uint32_t size = kx::kRegistryValueBytes;
        if (m.ReadValue(key, u"Driver", value, &size) == 0) {
            // The returned size is in bytes, so halving it gives the index just past the text. The
            // terminator is needed because Join copies until it meets a zero.
            value[size / sizeof(WChar)] = 0;
            // Builds the driver's class path from the value just read. The copy in path is
            // complete before the reads below reuse the value buffer.
            Join(path, u"SYSTEM\\CurrentControlSet\\Control\\Class\\", value);
            kx::DiscoveryPlatform::RegKey driver = nullptr;
            if (m.OpenKey(path, &driver) == 0) {
                for (const WChar* name : {u"DriverDate", u"DriverVersion"}) {
                    size = kx::kRegistryValueBytes;
                    m.ReadValue(driver, name, value, &size);
                }
                m.CloseKey(driver);
            }
        }
        m.CloseKey(key);
    }
    m.CloseDisplayDevices();
    // One query per adapter, each into a batch constructed and destroyed inside the loop, so that
    // work is part of the floor too.
    for (int j = 0; j < kAdapters; ++j) {
        kx::VideoControllerBatch batch;
        m.FetchVideoControllers(&batch);
        benchmark::DoNotOptimize(batch);
    }
    kx::sim::GpuModel& gpus = kx::sim::Gpus();
    for (int j = 0; j < kAdapters; ++j) {
        // A failed allocation gives null here, and the delete at the end of the loop accepts null.
        auto* display = new (std::nothrow) kx::CNvDisplayTu();
        benchmark::DoNotOptimize(display);
        kx::NvPhysicalGpuHandle handles[kx::kNvMaxPhysicalGpus];
        uint32_t count = 0;
        gpus.Initialize();
        gpus.EnumPhysicalGPUs(handles, &count);
        // Overwrites the handles and count of the previous enumeration; the floor needs the cost
        // of both calls, not their results.
        gpus.EnumTCCPhysicalGPUs(handles, &count);
        benchmark::DoNotOptimize(handles);
        delete display;
    }
    benchmark::DoNotOptimize(info);
    return ILLUM_OK;
}

// Pairs a library call with its floor under one signature, so the runners below pick either with a
// bool and drive both through the same loop.
struct Case {
    const char* name;
    uint32_t (*lib)(int);
    uint32_t (*floor)(int);
    bool lighting;
};

// Initialisation stays last because CheckOk runs the cases in this order on one prepared library,
// and the lighting calls need the device-capable objects that ReadyLibrary put in place.
const Case kCases[] = {
    {"KxGetIllumZonesInfo", &LibZonesInfo, &FloorZonesInfo, true},
    {"KxGetIllumZonesControl", &LibZonesGet, &FloorZonesGet, true},
    {"KxSetIllumZonesControl", &LibZonesSet, &FloorZonesSet, true},
    {"KxGetIllumDevicesInfo", &LibDevicesInfo, &FloorDevicesInfo, true},
    {"KxGetIllumDevicesControl", &LibDevicesGet, &FloorDevicesGet, true},
    {"KxSetIllumDevicesControl", &LibDevicesSet, &FloorDevicesSet, true},
    {"KxInitIllumLib", &LibInit, &FloorInit, false},
};

// Every call must succeed, or the figures would measure a failure path.
void CheckOk(const Case& c) {
    // Each adapter is tried through the library and then the floor; the first failure ends the
    // program before anything is measured.
    for (int j = 0; j < kAdapters; ++j) {
        if (c.lib(j) != ILLUM_OK || c.floor(j) != ILLUM_OK) {
            std::fprintf(stderr, "bench: %s does not succeed on adapter %d\n", c.name, j);
            std::exit(1);
        }
    }
}

// Google Benchmark may call this several times with different iteration counts, and each call
// builds a fresh rig. Setup and teardown lie outside the state loop, so they are not timed.
void Run(benchmark::State& state, const Case* c, bool floor) {
    ReadyLibrary();
    uint32_t (*call)(int) = floor ? c->floor : c->lib;
    // Read after ReadyLibrary, so the allocations of building the rig are left out.
    const uint64_t allocations = kx::test::AllocationCount();
    int j = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(j));
        // Steps through the adapters with a compare rather than a division, keeping the loop's own
        // cost in the timing small.
        if (++j == kAdapters) j = 0;
    }
    const auto calls = static_cast<double>(state.iterations());
    state.counters["allocs/call"] = static_cast<double>(kx::test::AllocationCount() - allocations) / calls;
    EmptyLibrary();
}

int CountInstructions(long calls) {
#ifdef KXILLUM_HAVE_CALLGRIND
    for (const Case& c : kCases) {
        for (const bool floor : {false, true}) {
            ReadyLibrary();
            uint32_t (*call)(int) = floor ? c.floor : c.lib;
            for (int j = 0; j < kAdapters; ++j) call(j);  // warm: entries resolved, statics made
            const std::string name = std::string(c.name) + (floor ? "/floor" : "/library");
            // Clears what has been gathered so far, then turns collection on, which relies on the
            // run starting with collection off. The toggles must stay paired: a missing one would
            // invert counting for every later case.
            CALLGRIND_ZERO_STATS;
            CALLGRIND_TOGGLE_COLLECT;
            // Adapters take turns, so 25 calls give adapters 0 to 4 three each and the rest two.
            // The loop's own few instructions are counted in library and floor alike.
            for (long i = 0; i < calls; ++i) benchmark::DoNotOptimize(call(static_cast<int>(i % kAdapters)));
            CALLGRIND_TOGGLE_COLLECT;
            CALLGRIND_DUMP_STATS_AT(name.c_str());
            std::printf("counted %s %ld\n", name.c_str(), calls);
        }
    }
    EmptyLibrary();
    return 0;
#else
    (void)calls;
    std::fprintf(stderr, "bench: built without valgrind/callgrind.h\n");
    return 2;
#endif
}

int CountAllocations(long calls) {
    for (const Case& c : kCases) {
        for (const bool floor : {false, true}) {
            ReadyLibrary();
            uint32_t (*call)(int) = floor ? c.floor : c.lib;
            // One uncounted call per adapter first, so allocations made only on first use do not
            // appear in the average.
            for (int j = 0; j < kAdapters; ++j) call(j);
            const uint64_t before = kx::test::AllocationCount();
            for (long i = 0; i < calls; ++i) benchmark::DoNotOptimize(call(static_cast<int>(i % kAdapters)));
            // Taken before printf, whose own buffer might otherwise be counted.
            const uint64_t made = kx::test::AllocationCount() - before;
            std::printf("allocations %s%s %llu in %ld calls: %.3f per call\n", c.name, floor ? "/floor" : "/library",
                        static_cast<unsigned long long>(made), calls, static_cast<double>(made) / static_cast<double>(calls));
        }
    }
    EmptyLibrary();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    PrepareRecords();
    ReadyLibrary();
    // Checks every case up front, whichever mode was asked for.
    for (const Case& c : kCases) CheckOk(c);
    EmptyLibrary();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Matches only at the start of the argument, and 21 is the length of the option's text, so
        // "--count-instructions=500" parses "500". The first counting option found decides the
        // mode and returns, so Google Benchmark never sees the arguments.
        if (arg.rfind("--count-instructions=", 0) == 0) return CountInstructions(std::atol(arg.c_str() + 21));
        if (arg.rfind("--count-allocations=", 0) == 0) return CountAllocations(std::atol(arg.c_str() + 20));
    }
    for (const Case& c : kCases) {
        // Passing the address of c is sound because it refers to an element of kCases, which lives
        // for the whole program, while the benchmarks run only after this loop.
        benchmark::RegisterBenchmark((std::string(c.name) + "/library").c_str(), Run, &c, false);
        benchmark::RegisterBenchmark((std::string(c.name) + "/floor").c_str(), Run, &c, true);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
