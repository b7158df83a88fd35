// Zone lighting end to end through KxIllumLib.dll, as a host sees it: the
// library's own discovery over two NVIDIA display-device fixtures (memory
// sizes from the test WMI provider), bound to the test nvapi64.dll in System32,
// whose GPU 0 is scripted with one zone of each type. Every write is checked on
// the simulated board's 200-byte control entry, byte by byte, against the
// positions of the GPU API's layout written out below, and read back through
// the exports. The library and the test share the one loaded nvapi64.dll, so
// the control exports see the state that the library's calls change.
#include <cstddef>
#include <cstring>

#include "KxIllumLib.h"
#include "src/gpuapi/NvApiTypes.h"
#include "tests/support/ZoneLayoutOracle.h"
#include "tests/windows/discovery/TestSupport.h"
#include "tests/windows/nvapi/SimNvApiControl.h"

using namespace kxtest;
using kx::NvOp;

namespace {


constexpr size_t kEntryBytes = kx::oracle::kControlEntrySize;  // one zone's control entry in the GPU API's block
constexpr uint32_t kZonesPerGpu = 32;

// The control exports of the loaded test nvapi64.dll, all resolved or none.
struct CSim {
    HMODULE module = nullptr;
    SimGpuFlavorFn flavor = nullptr;
    SimGpuConfigureFn configure = nullptr;
    SimGpuAddGpuFn addGpu = nullptr;
    SimGpuAddZoneFn addZone = nullptr;
    SimGpuListFn listPhysical = nullptr;
    SimGpuInjectStatusFn inject = nullptr;
    SimGpuCallsFn calls = nullptr;
    SimGpuCallsForHandleFn callsFor = nullptr;
    SimGpuResetCountersFn resetCounters = nullptr;
    SimGpuZoneControlEntryFn entry = nullptr;

    template <typename Fn>
    bool Resolve(Fn& fn, const char* name) {
        const FARPROC proc = ::GetProcAddress(module, name);
        static_assert(sizeof fn == sizeof proc);
        std::memcpy(&fn, &proc, sizeof fn);
        return fn != nullptr;
    }
    bool Bind(HMODULE m) {
        module = m;
        return m != nullptr && Resolve(flavor, "SimGpu_Flavor") && Resolve(configure, "SimGpu_Configure") &&
               Resolve(addGpu, "SimGpu_AddGpu") && Resolve(addZone, "SimGpu_AddZone") &&
               Resolve(listPhysical, "SimGpu_ListPhysical") && Resolve(inject, "SimGpu_InjectStatus") &&
               Resolve(calls, "SimGpu_Calls") && Resolve(callsFor, "SimGpu_CallsForHandle") &&
               Resolve(resetCounters, "SimGpu_ResetCounters") && Resolve(entry, "SimGpu_ZoneControlEntry");
    }
    uint32_t Calls(NvOp op) const { return calls(static_cast<uint32_t>(op)); }
    uint32_t CallsFor(NvOp op, uint32_t gpu) const { return callsFor(static_cast<uint32_t>(op), gpu); }
    void Inject(NvOp op, int32_t status, int32_t times) const { inject(static_cast<uint32_t>(op), status, times); }
    void ClearInjections() const {
        for (NvOp op : {NvOp::ZonesGetInfo, NvOp::ZonesGetControl, NvOp::ZonesSetControl}) Inject(op, 0, 0);
    }
};

CSim g_sim;

// The zones scripted on GPU 0 (adapter 0), one of each type, in zone order;
// location and indices distinct, some bytes above 0x7F so that sign extension shows.
struct CScriptedZone {
    uint32_t type;
    uint32_t location;
    uint8_t deviceIndex;
    uint8_t providerIndex;
};
constexpr CScriptedZone kGpu0Zones[] = {
    {ILLUM_ZONE_TYPE_RGB, 0x00000010u, 2, 0x81},
    {ILLUM_ZONE_TYPE_COLOR_FIXED, 0x80000020u, 0xC4, 1},
    {ILLUM_ZONE_TYPE_RGBW, 0x00000030u, 5, 0xF6},
    {ILLUM_ZONE_TYPE_SINGLE_COLOR, 0x00010040u, 7, 3},
};
constexpr CScriptedZone kGpu1Zone = {ILLUM_ZONE_TYPE_RGB, 0x00000050u, 9, 8};

constexpr uint32_t ZoneOfType(uint32_t type) { return type - 1; }  // the order of kGpu0Zones

// Every zone control entry of both GPUs, to show what a call left alone.
struct CBoards {
    uint8_t bytes[2][kZonesPerGpu][kEntryBytes];
};

void Capture(CBoards& boards) {
    for (int gpu = 0; gpu < 2; ++gpu)
        for (uint32_t z = 0; z < kZonesPerGpu; ++z) {
            const uint8_t* entry = g_sim.entry(gpu, z);
            if (entry != nullptr) std::memcpy(boards.bytes[gpu][z], entry, kEntryBytes);
            else std::memset(boards.bytes[gpu][z], 0xEE, kEntryBytes);
        }
}

// Each entry as captured, except `skipZone` of GPU 0 (-1: none).
void CheckBoardsUnchanged(const CBoards& before, int skipZone) {
    CBoards now;
    Capture(now);
    for (int gpu = 0; gpu < 2; ++gpu)
        for (uint32_t z = 0; z < kZonesPerGpu; ++z) {
            if (gpu == 0 && static_cast<int>(z) == skipZone) continue;
            if (!KX_CHECK_BYTES_EQ(now.bytes[gpu][z], before.bytes[gpu][z], kEntryBytes))
                std::printf("    GPU %d zone %u changed\n", gpu, z);
        }
}

// ---- the (mode, type) pairs -------------------------------------------------

using kx::oracle::Pair;
using kx::oracle::Place;
using kx::oracle::Places;
using kx::oracle::RecordField;

// A record whose every data field is set, every byte that can reach the entry
// distinct from every other, with bits above each field's width set (they must
// be dropped) and the colours' bits 24-31 set (they must be ignored).
ILLUM_ZONE_CONTROL DistinctRecord(int32_t zone, uint32_t mode, uint32_t type, uint8_t salt) {
    const auto b = [salt](uint32_t byte) { return byte ^ salt; };
    const auto half = [&b](uint32_t lo, uint32_t hi, uint32_t above) { return above << 16 | b(hi) << 8 | b(lo); };
    ILLUM_ZONE_CONTROL r;
    r.zoneIndex = zone;
    r.controlMode = mode;
    r.zoneType = type;
    r.color0 = 0xFF000000u | b(0x30) << 16 | b(0x20) << 8 | b(0x10);
    r.color1 = 0xFE000000u | b(0x60) << 16 | b(0x50) << 8 | b(0x40);
    r.brightness0 = 0x100u | b(0x70);
    r.brightness1 = 0x200u | b(0x80);
    r.white0 = 0x300u | b(0x90);
    r.white1 = 0x400u | b(0xA0);
    r.cycleKind = b(0xC4) << 24 | b(0xC3) << 16 | b(0xC2) << 8 | b(0xC1);
    r.groupCount = 0x500u | b(0xB0);
    r.riseMs = half(0xD1, 0xD2, 1);
    r.fallMs = half(0xD3, 0xD4, 2);
    r.timeAMs = half(0xD5, 0xD6, 3);
    r.timeBMs = half(0xD7, 0xD8, 4);
    r.groupIdleMs = half(0xD9, 0xDA, 5);
    r.phaseOffsetMs = half(0xDB, 0xDC, 6);
    return r;
}

// What the entry must hold after writing `r`: as it was, with type and mode
// replaced and the pair's fields stored at their places.
void ExpectedEntry(const Places& places, const ILLUM_ZONE_CONTROL& r, const uint8_t* before, uint8_t* expected) {
    std::memcpy(expected, before, kEntryBytes);
    std::memcpy(expected + kx::oracle::kEntryType, &r.zoneType, 4);
    std::memcpy(expected + kx::oracle::kEntryMode, &r.controlMode, 4);
    for (size_t i = 0; i < places.count; ++i)
        kx::oracle::StoreAt(expected, places.items[i], RecordField(r, places.items[i].record));
}

void CheckEntryBytes(const char* row, const uint8_t* actual, const uint8_t* expected) {
    for (size_t i = 0; i < kEntryBytes; ++i)
        if (!KX_CHECK_EQ(actual[i], expected[i])) std::printf("    %s: entry byte %zu\n", row, i);
}

// `salt` makes each pair's values its own, so a skipped write cannot pass on
// an earlier pair's bytes.
void WriteAndReadRow(const Pair& row, uint8_t salt) {
    std::printf("    row %s\n", row.name);
    const Places places = kx::oracle::PlacesOf(row.mode, row.type);
    const int32_t zone = static_cast<int32_t>(ZoneOfType(row.type));
    const uint8_t* live = g_sim.entry(0, static_cast<uint32_t>(zone));
    KX_REQUIRE(live != nullptr);
    CBoards before;
    Capture(before);

    const ILLUM_ZONE_CONTROL record = DistinctRecord(zone, row.mode, row.type, salt);
    const ILLUM_ZONE_CONTROL copy = record;
    g_sim.resetCounters();
    KX_CHECK_EQ(KxSetIllumZonesControl(0, &record), ILLUM_OK);
    KX_CHECK_BYTES_EQ(&record, &copy, sizeof record);  // only read
    // One read and one write of the whole table, on GPU 0 alone.
    KX_CHECK_EQ(g_sim.CallsFor(NvOp::ZonesGetControl, 0), 1u);
    KX_CHECK_EQ(g_sim.CallsFor(NvOp::ZonesSetControl, 0), 1u);
    KX_CHECK_EQ(g_sim.Calls(NvOp::ZonesSetControl), 1u);

    uint8_t expected[kEntryBytes];
    ExpectedEntry(places, record, before.bytes[0][zone], expected);
    CheckEntryBytes(row.name, live, expected);
    CheckBoardsUnchanged(before, zone);

    // Read back into a record whose every field holds a marker: the carried
    // fields come back truncated to their widths, the rest keep the marker.
    ILLUM_ZONE_CONTROL read;
    std::memset(&read, 0x5A, sizeof read);
    read.zoneIndex = zone;
    KX_CHECK_EQ(KxGetIllumZonesControl(0, &read), ILLUM_OK);
    KX_CHECK_EQ(read.zoneIndex, zone);
    KX_CHECK_EQ(read.controlMode, row.mode);
    KX_CHECK_EQ(read.zoneType, row.type);
    for (size_t offset = offsetof(ILLUM_ZONE_CONTROL, color0); offset < sizeof read; offset += 4) {
        const Place* carried = kx::oracle::Find(places, offset);
        const uint32_t want = carried ? RecordField(record, offset) & kx::oracle::Mask(carried->width) : 0x5A5A5A5Au;
        if (!KX_CHECK_EQ(RecordField(read, offset), want)) std::printf("    %s: record offset %zu\n", row.name, offset);
    }
}

// ---- the session: fixtures, the WMI provider, the scripted GPUs, the library

bool GpuLibraryPath(wchar_t (&path)[MAX_PATH]) {
    const UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + 13 >= MAX_PATH) return false;
    std::wcscat(path, L"\\nvapi64.dll");
    return true;
}

// GPU 0: the four zones; GPU 1: one zone; both listed physical, in that order.
bool ScriptGpus() {
    if (g_sim.configure(kSimRigEmpty) != 0 || g_sim.addGpu() != 0 || g_sim.addGpu() != 1) return false;
    for (const CScriptedZone& z : kGpu0Zones)
        if (g_sim.addZone(0, z.type, z.location, z.deviceIndex, z.providerIndex) < 0) return false;
    if (g_sim.addZone(1, kGpu1Zone.type, kGpu1Zone.location, kGpu1Zone.deviceIndex, kGpu1Zone.providerIndex) != 0)
        return false;
    g_sim.listPhysical(0);
    g_sim.listPhysical(1);
    return true;
}

void CheckZoneInfo(const ILLUM_ZONE_INFO& zone, const CScriptedZone& want) {
    KX_CHECK_EQ(zone.zoneType, want.type);
    KX_CHECK_EQ(zone.location, want.location);
    KX_CHECK_EQ(zone.deviceIndex, want.deviceIndex);
    KX_CHECK_EQ(zone.providerIndex, want.providerIndex);
}

}  // namespace

// ---- the tests (run after main has initialised the library) ----------------

KX_TEST(ZonesInfoAsScripted) {
    ILLUM_ZONES_INFO info;
    std::memset(&info, 0xA5, sizeof info);
    KX_REQUIRE(KxGetIllumZonesInfo(0, &info) == ILLUM_OK);
    KX_CHECK_EQ(info.zoneCount, 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        std::printf("    GPU 0 zone %u\n", i);
        CheckZoneInfo(info.zones[i], kGpu0Zones[i]);
    }
    KX_CHECK(AllZero(&info.zones[4], sizeof info.zones[0] * (ILLUM_MAX_ZONES - 4)));

    // The second NVIDIA adapter reaches the second GPU.
    std::memset(&info, 0xA5, sizeof info);
    KX_REQUIRE(KxGetIllumZonesInfo(1, &info) == ILLUM_OK);
    KX_CHECK_EQ(info.zoneCount, 1u);
    CheckZoneInfo(info.zones[0], kGpu1Zone);
    KX_CHECK(AllZero(&info.zones[1], sizeof info.zones[0] * (ILLUM_MAX_ZONES - 1)));
}

KX_TEST(EveryModeAndTypeWrittenAndReadBack) {
    uint8_t salt = 0;
    for (const Pair& row : kx::oracle::kPairs) WriteAndReadRow(row, ++salt);
}

// A failed read inside a write stops it before the GPU is written; a refused
// write (injected, or the board's own refusal of a type that is not the zone's)
// is the set-control failure. The caller's record and the board stay as they were.
KX_TEST(FailedWrites) {
    struct CCase {
        const char* name;
        NvOp op;         // where a status is injected
        int32_t status;  // 0: none, the board judges the block itself
        uint32_t recordType;
        uint32_t result;
        uint32_t setCalls;
    };
    const CCase cases[] = {
        {"read refused", NvOp::ZonesGetControl, -101, ILLUM_ZONE_TYPE_RGBW, ILLUM_ERR_GET_CONTROL, 0},
        {"write refused", NvOp::ZonesSetControl, -101, ILLUM_ZONE_TYPE_RGBW, ILLUM_ERR_SET_CONTROL, 1},
        {"type not the zone's", NvOp::ZonesSetControl, 0, ILLUM_ZONE_TYPE_RGB, ILLUM_ERR_SET_CONTROL, 1},
    };
    const int32_t zone = static_cast<int32_t>(ZoneOfType(ILLUM_ZONE_TYPE_RGBW));
    for (const CCase& c : cases) {
        std::printf("    case %s\n", c.name);
        CBoards before;
        Capture(before);
        const ILLUM_ZONE_CONTROL record = DistinctRecord(zone, ILLUM_CTRL_MODE_PIECEWISE_LINEAR, c.recordType, 0x3C);
        const ILLUM_ZONE_CONTROL copy = record;
        g_sim.resetCounters();
        if (c.status != 0) g_sim.Inject(c.op, c.status, 1);
        KX_CHECK_EQ(KxSetIllumZonesControl(0, &record), c.result);
        g_sim.ClearInjections();
        KX_CHECK_EQ(g_sim.Calls(NvOp::ZonesGetControl), 1u);
        KX_CHECK_EQ(g_sim.Calls(NvOp::ZonesSetControl), c.setCalls);
        KX_CHECK_BYTES_EQ(&record, &copy, sizeof record);
        CheckBoardsUnchanged(before, -1);
    }
}

// A failed read leaves the caller's record as it was.
KX_TEST(FailedReads) {
    ILLUM_ZONES_INFO info;
    std::memset(&info, 0xA5, sizeof info);
    ILLUM_ZONES_INFO infoCopy = info;
    g_sim.Inject(NvOp::ZonesGetInfo, -102, 1);
    KX_CHECK_EQ(KxGetIllumZonesInfo(0, &info), ILLUM_ERR_GET_INFO);
    KX_CHECK_BYTES_EQ(&info, &infoCopy, sizeof info);

    ILLUM_ZONE_CONTROL control;
    std::memset(&control, 0xA5, sizeof control);
    control.zoneIndex = 0;
    const ILLUM_ZONE_CONTROL controlCopy = control;
    g_sim.Inject(NvOp::ZonesGetControl, -103, 1);
    KX_CHECK_EQ(KxGetIllumZonesControl(0, &control), ILLUM_ERR_GET_CONTROL);
    KX_CHECK_BYTES_EQ(&control, &controlCopy, sizeof control);
    g_sim.ClearInjections();
}

// Zone indices outside the 32 entries are refused before the GPU API is called.
KX_TEST(ZoneIndexOutOfRange) {
    for (const int32_t zone : {32, -1, 0x7FFFFFFF}) {
        std::printf("    zoneIndex %d\n", static_cast<int>(zone));
        CBoards before;
        Capture(before);
        g_sim.resetCounters();
        const ILLUM_ZONE_CONTROL record = DistinctRecord(zone, ILLUM_CTRL_MODE_MANUAL, ILLUM_ZONE_TYPE_RGB, 0x11);
        const ILLUM_ZONE_CONTROL copy = record;
        KX_CHECK_EQ(KxSetIllumZonesControl(0, &record), ILLUM_ERR_INVALID_ARGUMENT);
        KX_CHECK_BYTES_EQ(&record, &copy, sizeof record);
        ILLUM_ZONE_CONTROL read = record;
        KX_CHECK_EQ(KxGetIllumZonesControl(0, &read), ILLUM_ERR_INVALID_ARGUMENT);
        KX_CHECK_BYTES_EQ(&read, &copy, sizeof read);
        KX_CHECK_EQ(g_sim.Calls(NvOp::ZonesGetControl), 0u);
        KX_CHECK_EQ(g_sim.Calls(NvOp::ZonesSetControl), 0u);
        CheckBoardsUnchanged(before, -1);
    }
}

// The class that initialisation creates has no device operations: the three
// exports refuse, touch no record and never reach the GPU API.
KX_TEST(DeviceExportsNotSupported) {
    g_sim.resetCounters();
    ILLUM_DEVICES_INFO info;
    std::memset(&info, 0xA5, sizeof info);
    const ILLUM_DEVICES_INFO infoCopy = info;
    KX_CHECK_EQ(KxGetIllumDevicesInfo(0, &info), ILLUM_ERR_NOT_SUPPORTED);
    KX_CHECK_BYTES_EQ(&info, &infoCopy, sizeof info);

    ILLUM_DEVICES_CONTROL control;
    std::memset(&control, 0xA5, sizeof control);
    const ILLUM_DEVICES_CONTROL controlCopy = control;
    KX_CHECK_EQ(KxGetIllumDevicesControl(0, &control), ILLUM_ERR_NOT_SUPPORTED);
    KX_CHECK_BYTES_EQ(&control, &controlCopy, sizeof control);

    ILLUM_DEVICES_CONTROL set;
    std::memset(&set, 0, sizeof set);
    set.deviceCount = 1;
    set.devices[0].deviceType = 1;
    set.devices[0].syncFlag = 1;
    set.devices[0].syncTimestamp = 0x0123456789ABCDEFull;
    const ILLUM_DEVICES_CONTROL setCopy = set;
    KX_CHECK_EQ(KxSetIllumDevicesControl(0, &set), ILLUM_ERR_NOT_SUPPORTED);
    KX_CHECK_BYTES_EQ(&set, &setCopy, sizeof set);

    KX_CHECK_EQ(g_sim.Calls(NvOp::DevicesGetInfo), 0u);
    KX_CHECK_EQ(g_sim.Calls(NvOp::DevicesGetControl), 0u);
    KX_CHECK_EQ(g_sim.Calls(NvOp::DevicesSetControl), 0u);
}

// The session around the tests: nvapi64.dll loaded from System32 and scripted
// before the library binds its GPUs, the fixtures and the WMI provider for
// discovery, and the library initialised over them.
int main(int argc, char** argv) {
    const auto fail = [](const char* why) {
        std::printf("set-up failed: %s\n", why);
        return 1;
    };
    if (!RunningUnderWine()) return fail("not under Wine (the fixtures write below HKLM)");
    wchar_t path[MAX_PATH];
    if (!GpuLibraryPath(path)) return fail("no system folder");
    const HMODULE gpuLibrary = ::LoadLibraryW(path);
    if (!g_sim.Bind(gpuLibrary)) return fail("the test nvapi64.dll is not in System32, or lacks a control export");
    if (g_sim.flavor() != kSimFlavorSystem) return fail("System32 holds another flavour of the test nvapi64.dll");
    if (!ScriptGpus()) return fail("scripting the simulated GPUs");

    CTwoNvidiaBoards machine;
    if (const char* failed = machine.SetUp()) return fail(failed);

    const uint32_t init = KxInitIllumLib();
    if (init != ILLUM_OK) {
        std::printf("KxInitIllumLib: 0x%08x\n", static_cast<unsigned>(init));
        return fail("KxInitIllumLib");
    }
    // The library uses the instance that the test scripted.
    if (::GetModuleHandleW(L"nvapi64.dll") != gpuLibrary) return fail("the library loaded another nvapi64.dll");
    ILLUM_VGA_INFO vga;
    if (KxGetIllumVgaInfo(&vga) != ILLUM_OK || vga.adapterCount != 2 || vga.vendorKind[0] != VENDOR_NVIDIA ||
        vga.vendorKind[1] != VENDOR_NVIDIA || vga.pciLocation[0].bus != 3 || vga.pciLocation[1].bus != 7)
        return fail("the inventory is not the two NVIDIA fixtures");

    const int result = kx::wincheck::RunAll(argc, argv);
    const uint32_t freed = KxFreeIllumLib();
    if (freed != ILLUM_OK) {
        std::printf("KxFreeIllumLib: 0x%08x\n", static_cast<unsigned>(freed));
        return 1;
    }
    return result;
}
