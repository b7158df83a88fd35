// The bad-input table at the boundary. Every export, with every adapter index
// that matters (-1, 0 to 9, 10, INT_MIN, INT_MAX) and a null or a valid record,
// in every state of the library (loaded, initialised, freed, after a failed
// discovery on a fresh library and after one that followed an initialisation);
// then zone indices and device counts at and past their limits, the GPU API
// failing at each operation, a provider whose entries resolve to null, and each
// step of the discovery platform failing. Each row asserts the code, that no
// byte outside the record moved (guard bytes), that the record stays as it was
// wherever the export must not write it, and that neither the inventory nor
// the display table lost anything they held.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "src/api/Globals.h"
#include "tests/unit/LibraryState.h"
#include "tests/support/GuardedRecord.h"
#include "sim/SimGpu.h"
#include "sim/SimMachine.h"

namespace kx {
namespace {

// ---- Records between guards ---------------------------------------------------

using test::CGuarded;

// A manual RGB write or read of one zone.
ILLUM_ZONE_CONTROL ZoneRecord(int32_t zone, uint32_t colour, uint32_t brightness) {
    // Value-initialisation zeroes the fields that are not set below, so a record carries just the
    // zone, the mode, the type and one colour with its brightness.
    ILLUM_ZONE_CONTROL r{};
    r.zoneIndex = zone;
    r.controlMode = ILLUM_CTRL_MODE_MANUAL;
    r.zoneType = ILLUM_ZONE_TYPE_RGB;
    r.color0 = colour;
    r.brightness0 = brightness;
    return r;
}

// ---- The library's state --------------------------------------------------------

using Table = std::vector<CDisplay*>;
// Copies the pointers, not the objects: two snapshots are equal when each entry holds the same
// address, so an object that changed inside still compares equal.
Table Snapshot() { return Table(g_pDisplays, g_pDisplays + ILLUM_MAX_ADAPTERS); }
// Turns the table into a bit mask that the state rows can hold as one number. Objects at entries
// 0, 1 and 3 give 1 + 2 + 8 = 11.
uint32_t Occupied() {
    uint32_t mask = 0;
    for (int j = 0; j < ILLUM_MAX_ADAPTERS; ++j)
        if (g_pDisplays[j] != nullptr) mask |= 1u << j;
    return mask;
}

// Builds a device instance id whose parts discovery must take apart again. For 0x10DE and 0x2204
// it is PCI\VEN_10DE&DEV_2204&SUBSYS_785E1462&REV_A1\4&2204&0&0008, since 0x2204 ^ 0x5A5A is
// 0x785E. The XOR makes the subsystem device differ from the device id, so a mix-up of the two
// shows.
std::u16string IdOf(uint16_t vendor, uint16_t device) {
    // The longest id this format gives is 58 characters, as each number is at most four hex
    // digits, so it fits with its terminator.
    char narrow[96];
    std::snprintf(narrow, sizeof narrow, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X1462&REV_A1\\4&%X&0&0008", vendor, device,
                  device ^ 0x5A5A, device);
    // Widens character by character, which is right here because the id is plain ASCII.
    return std::u16string(narrow, narrow + std::strlen(narrow));
}

// One display device with everything discovery reads, found by the memory query.
sim::DisplayRef AddBoard(uint16_t vendor, uint16_t device, uint8_t bus, uint32_t mib) {
    // The same id goes to the display device and to the video controller further down, which is
    // what lets the memory size be matched to the board.
    const std::u16string id = IdOf(vendor, device);
    sim::DisplayRef d = sim::TheMachine().AddDisplay(id);
    // The texts carry parts that must not reach the inventory: the description has an INF
    // reference before its semicolon, and the date has a blank at each end. ExpectedInventory
    // holds the cleaned forms. The letter comes from the device id: 0x2204 is 8708, and 8708 % 26
    // is 24, so the text is "Board Y".
    d.Desc(u"@oem12.inf,%dev%;Board " + std::u16string(1, static_cast<char16_t>(u'A' + device % 26)))
        .Bus(bus)
        .Driver(u"{4d36e968-e325-11ce-bfc1-08002be10318}\\00" + std::u16string(1, static_cast<char16_t>(u'0' + bus % 10)))
        .DriverDate(u" 9-28-2023 ")
        .DriverVersion(u"31.0.15.3758");
    // MiB to bytes in 32 bits. The largest size used, 3072, gives 3221225472, which still fits;
    // 4096 would wrap to 0.
    sim::TheMachine().AddController(id, mib * 1048576u);
    return d;
}

// A GPU with an RGB zone and two devices at the end of the physical list.
int AddGpu() {
    sim::GpuModel& gpus = sim::Gpus();
    const int gpu = gpus.AddGpu();
    // The first zone added becomes zone 0, the one that the boundary and fault tables read and
    // write, and its RGB type agrees with what ZoneRecord sends.
    gpus.AddZone(gpu, ILLUM_ZONE_TYPE_RGB, 0x10, 0, 0);
    const uint8_t data[4] = {1, 2, 3, 4};
    gpus.AddDevice(gpu, 1, 0x3, data);
    gpus.AddDevice(gpu, 2, 0x1, data);
    // Handles are listed in the order of creation, so after a reset of the model the first AddGpu
    // call gives GPU 0 at position 0.
    gpus.ListPhysical(static_cast<uint32_t>(gpu));
    return gpu;
}

// The machine of the boundary table: NVIDIA, NVIDIA, AMD, NVIDIA on buses
// 1-4, so initialisation fills entries 0, 1 and 3 and a free stops at entry 2.
void BoundaryMachine() {
    // Boards and GPUs add up from call to call, so both models are reset first; otherwise a second
    // call in one test would double the machine.
    sim::TheMachine().Reset();
    sim::Gpus().Reset();
    AddBoard(0x10DE, 0x2204, 1, 1024);
    AddBoard(0x10DE, 0x2206, 2, 2048);
    AddBoard(0x1002, 0x699F, 3, 3072);
    AddBoard(0x10DE, 0x2786, 4, 512);
    // Three GPUs for four boards: the AMD board has no GPU in this model.
    for (int g = 0; g < 3; ++g) AddGpu();
}

// Base of the table fixtures. The inventory and the display table are globals, so what one test
// leaves would reach the next; both ends therefore empty the library and reset the two models.
class CLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::TheMachine();  // its first use applies the default rig; ours replaces it
        EmptyLibrary();
        sim::TheMachine().Reset();
        sim::Gpus().Reset();
    }
    // gtest runs this after a failed ASSERT in the test body too, so a test that stops halfway, or
    // one with a failure still injected, does not spoil its successor.
    void TearDown() override {
        EmptyLibrary();
        sim::TheMachine().Reset();
        sim::Gpus().Reset();
    }
};

// ---- Every export, index and record in every library state ----------------------

enum class State { Loaded, Initialised, Freed, FailedDiscovery, FailedRediscovery };
// Zero means no adapter was recorded, Full the four boards with their sizes, and NoMemory the same
// four boards with videoMemoryMB left at 0.
enum class Inventory { Zero, Full, NoMemory };

// What each state holds and how KxInitIllumLib and KxFreeIllumLib answer in it
// (the failure that made a failed state stays injected).
struct StateRow {
    State state;
    const char* name;
    uint32_t objects;            // entries that hold a display object (bit j)
    Inventory inventory;
    // What a further KxInitIllumLib call returns when made from this state, not what the call that
    // led into the state returned.
    uint32_t initCode;
    uint32_t objectsAfterInit;
    uint32_t freeCode;
    // Free may leave objects behind: it stops at the first empty entry, so objects after that
    // entry survive.
    uint32_t objectsAfterFree;
};

// Entry 2 is absent because the AMD board there gets no display object. The mask is 1 + 2 + 8 =
// 11.
constexpr uint32_t kInitialised = 1u << 0 | 1u << 1 | 1u << 3;
constexpr uint32_t kRefusedSet = 1359;  // ERROR_INTERNAL_ERROR, as the device database might answer

// A free from Initialised clears entries 0 and 1, meets the empty entry 2 and stops with an error,
// which leaves 1 << 3. In Freed, entry 0 is already empty, so a second free gives the same answer
// and the same mask. In FailedRediscovery the objects come from the first, good initialisation,
// which is why its masks equal those of Initialised although its init code is a failure.
const StateRow kStates[] = {
    {State::Loaded, "Loaded", 0, Inventory::Zero, ILLUM_OK, kInitialised, ILLUM_OK, 0},
    {State::Initialised, "Initialised", kInitialised, Inventory::Full, ILLUM_OK, kInitialised,
     ILLUM_ERR_FREE_EMPTY_SLOT, 1u << 3},
    {State::Freed, "Freed", 1u << 3, Inventory::Full, ILLUM_OK, kInitialised, ILLUM_ERR_FREE_EMPTY_SLOT, 1u << 3},
    {State::FailedDiscovery, "FailedDiscovery", 0, Inventory::Zero, kRefusedSet, 0, ILLUM_OK, 0},
    {State::FailedRediscovery, "FailedRediscovery", kInitialised, Inventory::NoMemory, ILLUM_ERR_NOT_SUPPORTED,
     kInitialised, ILLUM_ERR_FREE_EMPTY_SLOT, 1u << 3},
};

// Rebuilds the machine and drives the library into the state by real calls. It does not empty the
// library first, so the caller must start from an empty one. It returns void because ASSERT needs
// that; a failed ASSERT is recorded but ends just this function, and the caller goes on.
void EnterState(State state) {
    BoundaryMachine();
    switch (state) {
    case State::Loaded: break;
    case State::Initialised: ASSERT_EQ(KxInitIllumLib(), ILLUM_OK); break;
    case State::Freed:
        ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
        // The error is the expected answer here: the free ran into the empty entry 2 and left
        // entry 3 occupied.
        ASSERT_EQ(KxFreeIllumLib(), ILLUM_ERR_FREE_EMPTY_SLOT);
        break;
    case State::FailedDiscovery:
        // Injected before the first initialisation, so there is neither an inventory nor an object
        // from an earlier success.
        sim::TheMachine().FailDeviceSet(kRefusedSet);
        ASSERT_EQ(KxInitIllumLib(), kRefusedSet);
        break;
    case State::FailedRediscovery:
        ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
        // Injected between two initialisations: the first fills the table, the second finds the
        // boards again but cannot read their memory sizes, so the table stays and the sizes become
        // 0.
        sim::TheMachine().FailWmi(sim::WmiStep::ConnectServer);
        ASSERT_EQ(KxInitIllumLib(), ILLUM_ERR_NOT_SUPPORTED);
        break;
    }
}

// The inventory of BoundaryMachine, as discovery fills it.
ILLUM_VGA_INFO ExpectedInventory(Inventory kind) {
    // Starts from zero, so entries from 4 on are empty and the texts copied in below end in a null
    // without one being written.
    ILLUM_VGA_INFO info{};
    if (kind == Inventory::Zero) return info;
    // Repeats the boards of BoundaryMachine in the same order; a change to one list must be made
    // in the other too.
    const struct {
        uint16_t vendor, device;
        int32_t kind;
        uint32_t mib;
    } boards[] = {{0x10DE, 0x2204, VENDOR_NVIDIA, 1024},
                  {0x10DE, 0x2206, VENDOR_NVIDIA, 2048},
                  {0x1002, 0x699F, VENDOR_AMD, 3072},
                  {0x10DE, 0x2786, VENDOR_NVIDIA, 512}};
    info.adapterCount = 4;
    for (int j = 0; j < 4; ++j) {
        info.vendorKind[j] = boards[j].kind;
        // The sizes come from a separate query, so they can be missing while the rest of the entry
        // is filled.
        info.videoMemoryMB[j] = kind == Inventory::Full ? boards[j].mib : 0;
        info.vendorId[j] = boards[j].vendor;
        info.deviceId[j] = boards[j].device;
        // The same XOR that IdOf put into the id, so 0x2204 expects 0x785E.
        info.subsysDeviceId[j] = static_cast<uint16_t>(boards[j].device ^ 0x5A5A);
        info.subsysVendorId[j] = 0x1462;
        // Just the part of the description after the semicolon is expected, for example "Board Y"
        // for 0x2204.
        const std::u16string desc = u"Board " + std::u16string(1, static_cast<char16_t>(u'A' + boards[j].device % 26));
        std::copy(desc.begin(), desc.end(), info.description[j]);
        // The date is expected without the blanks that AddBoard puts around it.
        const std::u16string date = u"9-28-2023", version = u"31.0.15.3758";
        std::copy(date.begin(), date.end(), info.driverDate[j]);
        std::copy(version.begin(), version.end(), info.driverVersion[j]);
        // AddBoard was given buses 1 to 4 in this order, so entry j lies on bus j + 1; device and
        // function stay 0.
        info.pciLocation[j].bus = static_cast<uint8_t>(j + 1);
    }
    return info;
}

// The order matters twice: the values index kExportNames, and BoundaryRows counts up to
// DevicesSet, so a new export goes before it, with its name at the same position.
enum class Export { Init, Free, VgaInfo, ZonesInfo, ZonesGet, ZonesSet, DevicesInfo, DevicesGet, DevicesSet };
const char* const kExportNames[] = {"Init", "Free", "VgaInfo", "ZonesInfo", "ZonesGet", "ZonesSet",
                                    "DevicesInfo", "DevicesGet", "DevicesSet"};

struct BoundaryRow {
    Export what;
    StateRow state;
};
// gtest finds this by argument-dependent lookup and prints the names in a failure message instead
// of the raw bytes of the row.
void PrintTo(const BoundaryRow& row, std::ostream* os) {
    *os << kExportNames[static_cast<int>(row.what)] << " in " << row.state.name;
}

// The cross product of exports and states: 9 exports times 5 states gives 45 tests. The lighting
// exports loop over adapter indices and null records inside their test.
std::vector<BoundaryRow> BoundaryRows() {
    std::vector<BoundaryRow> rows;
    for (int e = 0; e <= static_cast<int>(Export::DevicesSet); ++e)
        for (const StateRow& s : kStates) rows.push_back({static_cast<Export>(e), s});
    return rows;
}

// 14 indices, each with a record and with null, make 28 cells for one lighting export in one
// state.
constexpr int32_t kAdapterIndices[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, INT_MIN, INT_MAX};

// What a lighting export answers where the table holds the CNvDisplayTu that
// initialisation made, for a valid record (zone 0 is RGB on every GPU).
uint32_t AnswerWithObject(Export what) {
    // Success for the device exports needs a CNvDisplayAm, which the later tables put into entry 0
    // themselves.
    switch (what) {
    case Export::ZonesInfo:
    case Export::ZonesGet:
    case Export::ZonesSet: return ILLUM_OK;
    default: return ILLUM_ERR_NOT_SUPPORTED;  // the device operations are the base class's
    }
}

// The device reads are left out because they answer ILLUM_ERR_NOT_SUPPORTED with these objects, so
// their record has to stay as it was.
bool WritesRecord(Export what) { return what == Export::ZonesInfo || what == Export::ZonesGet; }

// Calls one lighting export; the record is guarded, or null.
template <typename T>
uint32_t CallLighting(Export what, int32_t index, T* record) {
    // The record type picks the call at compile time. The branches for other types are discarded,
    // not compiled, so a call that would not accept this T* is no error.
    if constexpr (std::is_same_v<T, ILLUM_ZONES_INFO>) return KxGetIllumZonesInfo(index, record);
    if constexpr (std::is_same_v<T, ILLUM_DEVICES_INFO>) return KxGetIllumDevicesInfo(index, record);
    // Reading and writing share this record type, so the type alone cannot choose; what decides,
    // and a value other than ZonesGet means the write.
    if constexpr (std::is_same_v<T, ILLUM_ZONE_CONTROL>)
        return what == Export::ZonesGet ? KxGetIllumZonesControl(index, record) : KxSetIllumZonesControl(index, record);
    if constexpr (std::is_same_v<T, ILLUM_DEVICES_CONTROL>)
        return what == Export::DevicesGet ? KxGetIllumDevicesControl(index, record)
                                          : KxSetIllumDevicesControl(index, record);
}

// Joins the shared clean-up of CLibraryTest with a row as the parameter. LightingCells is a
// template so that one loop serves the four record types.
class CBoundaryTable : public CLibraryTest, public ::testing::WithParamInterface<BoundaryRow> {
protected:
    template <typename T>
    void LightingCells(Export what, const StateRow& s) {
        for (const int32_t index : kAdapterIndices) {
            for (const bool null : {false, true}) {
                SCOPED_TRACE(testing::Message() << "adapter index " << index << (null ? ", null record" : ", record"));
                // Needed in each cell: EnterState resets the machine but not the library, so
                // without this Loaded would still hold the objects of the cell before.
                EmptyLibrary();
                EnterState(s.state);
                // Taken after the state is reached and before the call, so a difference found
                // later comes from the export alone.
                const ILLUM_VGA_INFO inventory = g_VgaInfo;
                const Table table = Snapshot();
                CGuarded<T> record;
                if constexpr (std::is_same_v<T, ILLUM_ZONE_CONTROL>) {
                    *record.Record() = ZoneRecord(0, 0x00204080, 50);
                    // Takes the reference copy again after the fill; otherwise Unchanged would
                    // compare with the content from before it and report a change that no export
                    // made.
                    record.Snapshot();
                }
                if constexpr (std::is_same_v<T, ILLUM_DEVICES_CONTROL>) {
                    // A count that a device write accepts (0 to 32), so the count cannot be the
                    // reason for a refusal.
                    record.Record()->deviceCount = 1;
                    record.Snapshot();
                }
                // The range is tested before the shift because shifting by a negative or too large
                // amount is undefined. In Freed, objects is 8: index 3 gives 8 >> 3 & 1 = 1, held;
                // index 1 gives 4 & 1 = 0, not held.
                const bool held = index >= 0 && index < ILLUM_MAX_ADAPTERS && (s.objects >> index & 1u) != 0;
                // The order of the tests fixes which error wins when two apply: index 2 with a
                // null record expects ILLUM_ERR_NO_DISPLAY, because a missing display is reported
                // before a null pointer.
                const uint32_t expected = !held ? ILLUM_ERR_NO_DISPLAY : null ? ILLUM_ERR_NULL_POINTER : AnswerWithObject(what);

                EXPECT_EQ(CallLighting<T>(what, index, null ? nullptr : record.Record()), expected);
                EXPECT_TRUE(record.GuardsIntact());
                // A changed record is allowed for a successful read alone. In a null cell the
                // guarded record was never passed, so it has to be unchanged as well.
                if (!(expected == ILLUM_OK && WritesRecord(what))) { EXPECT_TRUE(record.Unchanged()); }
                EXPECT_EQ(std::memcmp(&inventory, &g_VgaInfo, sizeof inventory), 0) << "the inventory moved";
                EXPECT_EQ(Snapshot(), table) << "the display table moved";
            }
        }
    }
};

TEST_P(CBoundaryTable, AnswersAndTouchesNothingElse) {
    const BoundaryRow& row = GetParam();
    const StateRow& s = row.state;
    switch (row.what) {
    case Export::Init: {
        EnterState(s.state);
        const Table before = Snapshot();
        EXPECT_EQ(KxInitIllumLib(), s.initCode);
        // After a success just the occupancy is compared, since a new initialisation may replace
        // the objects; the addresses themselves are compared after a failure.
        EXPECT_EQ(Occupied(), s.objectsAfterInit);
        if (s.initCode != ILLUM_OK) { EXPECT_EQ(Snapshot(), before) << "a failed discovery keeps the table"; }
        break;
    }
    case Export::Free: {
        EnterState(s.state);
        const ILLUM_VGA_INFO inventory = g_VgaInfo;
        EXPECT_EQ(KxFreeIllumLib(), s.freeCode);
        EXPECT_EQ(Occupied(), s.objectsAfterFree);
        EXPECT_EQ(std::memcmp(&inventory, &g_VgaInfo, sizeof inventory), 0) << "free keeps the inventory";
        break;
    }
    case Export::VgaInfo: {
        EnterState(s.state);
        // For Freed this is the full inventory, because free empties table entries and leaves
        // g_VgaInfo alone.
        const ILLUM_VGA_INFO expected = ExpectedInventory(s.inventory);
        CGuarded<ILLUM_VGA_INFO> record;
        // The null call comes first, so the good call after it also shows that the refusal left
        // the inventory readable.
        EXPECT_EQ(KxGetIllumVgaInfo(nullptr), ILLUM_ERR_NULL_POINTER);
        EXPECT_EQ(KxGetIllumVgaInfo(record.Record()), ILLUM_OK);
        EXPECT_TRUE(record.GuardsIntact());
        EXPECT_TRUE(record.RecordEquals(&expected));
        break;
    }
    case Export::ZonesInfo: LightingCells<ILLUM_ZONES_INFO>(row.what, s); break;
    case Export::ZonesGet:
    case Export::ZonesSet: LightingCells<ILLUM_ZONE_CONTROL>(row.what, s); break;
    case Export::DevicesInfo: LightingCells<ILLUM_DEVICES_INFO>(row.what, s); break;
    case Export::DevicesGet:
    case Export::DevicesSet: LightingCells<ILLUM_DEVICES_CONTROL>(row.what, s); break;
    }
}

// Test names must be unique and made of letters, digits and underscores; export and state together
// give, for example, ZonesGet_Freed.
INSTANTIATE_TEST_SUITE_P(Boundary, CBoundaryTable, ::testing::ValuesIn(BoundaryRows()), [](const auto& info) {
    return std::string(kExportNames[static_cast<int>(info.param.what)]) + "_" + info.param.state.name;
});

// ---- Zone indices and device counts at their limits -------------------------------

// A device-capable object that the test makes, binds with Init and puts in the
// table at entry 0 of an initialised library.
void PlaceDeviceObject() {
    BoundaryMachine();
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    // The table's object for entry 0 is deleted before its pointer is overwritten, or nothing
    // could release it any more.
    delete g_pDisplays[0];
    auto* display = new CNvDisplayAm();
    // Stored before Init is checked, so if that ASSERT fails the new object can still be reached
    // through the table.
    g_pDisplays[0] = display;
    ASSERT_EQ(display->Init(&g_VgaInfo, 0), ILLUM_OK);
    // Initialisation calls the GPU API too; clearing the counters here leaves just the calls of
    // the export under test.
    sim::Gpus().ResetCounters();
}

// Adds up the six lighting operations. Initialisation and enumeration are left out, so a result of
// 0 means that no lighting request reached the GPU.
uint32_t LightingCalls() {
    uint32_t total = 0;
    for (NvOp op : {NvOp::ZonesGetInfo, NvOp::ZonesGetControl, NvOp::ZonesSetControl, NvOp::DevicesGetInfo,
                    NvOp::DevicesGetControl, NvOp::DevicesSetControl})
        total += sim::Gpus().Calls(op);
    return total;
}

struct LimitRow {
    const char* name;
    Export what;
    int32_t value;       // zone index, or device count (record's for a write, the GPU's for a read)
    uint32_t expected;
    // Used by the DevicesInfo and DevicesGet rows; the zone and device write rows leave it at 0
    // and it is not compared there.
    uint32_t countRead;  // deviceCount that a device read gives
};
void PrintTo(const LimitRow& row, std::ostream* os) { *os << row.name; }

// Zones 0 to 31 and written counts 0 to 32 are accepted, so the limits differ by one: 32 is
// refused as a zone and valid as a count. Writes refuse a count that is too large, while reads cut
// it to 32 and succeed.
const LimitRow kLimitRows[] = {
    {"ZoneGetMinus1", Export::ZonesGet, -1, ILLUM_ERR_INVALID_ARGUMENT, 0},
    {"ZoneGet31", Export::ZonesGet, 31, ILLUM_OK, 0},
    {"ZoneGet32", Export::ZonesGet, 32, ILLUM_ERR_INVALID_ARGUMENT, 0},
    {"ZoneGetIntMax", Export::ZonesGet, INT_MAX, ILLUM_ERR_INVALID_ARGUMENT, 0},
    {"ZoneGetIntMin", Export::ZonesGet, INT_MIN, ILLUM_ERR_INVALID_ARGUMENT, 0},
    {"ZoneSetMinus1", Export::ZonesSet, -1, ILLUM_ERR_INVALID_ARGUMENT, 0},
    {"ZoneSet31", Export::ZonesSet, 31, ILLUM_OK, 0},
    {"ZoneSet32", Export::ZonesSet, 32, ILLUM_ERR_INVALID_ARGUMENT, 0},
    {"ZoneSetIntMax", Export::ZonesSet, INT_MAX, ILLUM_ERR_INVALID_ARGUMENT, 0},
    {"DeviceSetMinus1", Export::DevicesSet, -1, ILLUM_ERR_INVALID_ARGUMENT, 0},
    {"DeviceSet0", Export::DevicesSet, 0, ILLUM_OK, 0},
    {"DeviceSet32", Export::DevicesSet, 32, ILLUM_OK, 0},
    {"DeviceSet33", Export::DevicesSet, 33, ILLUM_ERR_INVALID_ARGUMENT, 0},
    {"DeviceSetIntMax", Export::DevicesSet, INT_MAX, ILLUM_ERR_INVALID_ARGUMENT, 0},
    // The GPU API reports the count: the record holds 32 entries, and no more are written.
    {"DeviceInfoGpuSaysMinus1", Export::DevicesInfo, -1, ILLUM_OK, 32},
    {"DeviceInfoGpuSays0", Export::DevicesInfo, 0, ILLUM_OK, 0},
    {"DeviceInfoGpuSays32", Export::DevicesInfo, 32, ILLUM_OK, 32},
    {"DeviceInfoGpuSays33", Export::DevicesInfo, 33, ILLUM_OK, 32},
    {"DeviceInfoGpuSaysIntMax", Export::DevicesInfo, INT_MAX, ILLUM_OK, 32},
    {"DeviceControlGpuSaysMinus1", Export::DevicesGet, -1, ILLUM_OK, 32},
    {"DeviceControlGpuSays0", Export::DevicesGet, 0, ILLUM_OK, 0},
    {"DeviceControlGpuSays32", Export::DevicesGet, 32, ILLUM_OK, 32},
    {"DeviceControlGpuSays33", Export::DevicesGet, 33, ILLUM_OK, 32},
    {"DeviceControlGpuSaysIntMax", Export::DevicesGet, INT_MAX, ILLUM_OK, 32},
};

class CLimitTable : public CLibraryTest, public ::testing::WithParamInterface<LimitRow> {};

TEST_P(CLimitTable, RefusedBeforeTheGpuOrCutToTheRecord) {
    const LimitRow& row = GetParam();
    PlaceDeviceObject();
    // Fetched after PlaceDeviceObject, which resets and rebuilds the GPU model. GPU 0 is the one
    // bound to entry 0.
    sim::SimGpu& gpu = *sim::Gpus().Gpu(0);
    const ILLUM_VGA_INFO inventory = g_VgaInfo;
    uint32_t code = 0;
    // Stays false in the read cases for devices and is compared just when the export refuses its
    // argument, so a device read that wrongly refused would fail here too.
    bool unchanged = false;
    bool guards = false;
    switch (row.what) {
    case Export::ZonesGet:
    case Export::ZonesSet: {
        CGuarded<ILLUM_ZONE_CONTROL> record;
        *record.Record() = ZoneRecord(row.value, 0x00FF00, 80);
        record.Snapshot();
        code = row.what == Export::ZonesGet ? KxGetIllumZonesControl(0, record.Record())
                                            : KxSetIllumZonesControl(0, record.Record());
        unchanged = record.Unchanged();
        guards = record.GuardsIntact();
        if (row.what == Export::ZonesSet && code == ILLUM_OK) {
            // Zone 31 is past the GPU's one zone: patched and written all the same.
            const uint8_t* entry = gpu.lastZoneControlWritten + zone_control::kEntries + 31 * zone_control::kEntrySize;
            // The GPU has no zone 31 of its own, so this type can only have come from the caller's
            // record.
            EXPECT_EQ(LoadField<uint32_t>(entry, zone_control::kType), ILLUM_ZONE_TYPE_RGB);
            // The colour 0x00FF00 has its green in the middle byte, which lands one byte into the
            // entry's data. It arrives as 0xFF although the brightness is 80: the colour is not
            // scaled.
            EXPECT_EQ(entry[zone_control::kData + 1], 0xFF);  // green of color0
        }
        if (row.what == Export::ZonesGet && code == ILLUM_OK) {
            EXPECT_EQ(record.Record()->controlMode, 0u);  // an entry that holds no zone
            EXPECT_EQ(record.Record()->zoneType, 0u);
        }
        break;
    }
    case Export::DevicesSet: {
        CGuarded<ILLUM_DEVICES_CONTROL> record(0x11);
        // The cast turns -1 into 4294967295, so the export sees a count far above 32 and has to
        // refuse it.
        record.Record()->deviceCount = static_cast<uint32_t>(row.value);
        record.Snapshot();
        code = KxSetIllumDevicesControl(0, record.Record());
        unchanged = record.Unchanged();
        guards = record.GuardsIntact();
        if (code == ILLUM_OK) {
            // The counts 0 and 32 pass through to the GPU unchanged, the empty write included: it
            // still reaches the GPU.
            EXPECT_EQ(LoadField<uint32_t>(gpu.lastDeviceControlWritten, device_control::kDeviceCount),
                      static_cast<uint32_t>(row.value));
        }
        break;
    }
    case Export::DevicesInfo: {
        // Overwrites the count in the GPU's own block, whatever devices it really has. 33 must
        // come back as 32; -1, read as unsigned, is also over the limit and gives 32; 0 gives 0.
        StoreField<int32_t>(gpu.deviceInfo, device_info::kDeviceCount, row.value);
        CGuarded<ILLUM_DEVICES_INFO> record;
        code = KxGetIllumDevicesInfo(0, record.Record());
        guards = record.GuardsIntact();
        EXPECT_EQ(record.Record()->deviceCount, row.countRead);
        break;
    }
    default: {
        // DevicesGet is the one export left for this branch. Its count lies in the control block,
        // not in the info block that the case above changes.
        StoreField<int32_t>(gpu.deviceControl, device_control::kDeviceCount, row.value);
        CGuarded<ILLUM_DEVICES_CONTROL> record;
        code = KxGetIllumDevicesControl(0, record.Record());
        guards = record.GuardsIntact();
        EXPECT_EQ(record.Record()->deviceCount, row.countRead);
        break;
    }
    }
    EXPECT_EQ(code, row.expected);
    EXPECT_TRUE(guards);
    if (code == ILLUM_ERR_INVALID_ARGUMENT) {
        EXPECT_TRUE(unchanged);
        // The refusal has to come before the first GPU call, so a bad argument cannot cause even a
        // read.
        EXPECT_EQ(LightingCalls(), 0u) << "refused after the GPU API was called";
    }
    EXPECT_EQ(std::memcmp(&inventory, &g_VgaInfo, sizeof inventory), 0);
}

INSTANTIATE_TEST_SUITE_P(Limits, CLimitTable, ::testing::ValuesIn(kLimitRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The GPU API failing, and entries that resolve to null ------------------------

enum class Fault { Status, MissingEntry, NoProvider };

struct GpuFaultRow {
    const char* name;
    NvOp op;
    // Status makes the operation return an error, MissingEntry makes its lookup give null, and
    // NoProvider leaves the binding with no lookup function at all.
    Fault fault;
    Export call;        // Init: the object's Init
    uint32_t expected;
};
void PrintTo(const GpuFaultRow& row, std::ostream* os) { *os << row.name; }

// Each operation fails once by status and once by a missing entry, and both must give the same
// code. ZonesGetControl has a read row and a write row because a zone write first reads the
// current block, so its failure there is ILLUM_ERR_GET_CONTROL. A failing EnumTCCPhysicalGPUs is
// tolerated, since the physical list already supplies the GPU.
const GpuFaultRow kGpuFaultRows[] = {
    {"InitializeFails", NvOp::Initialize, Fault::Status, Export::Init, ILLUM_ERR_GPU_API_INIT},
    {"EnumPhysicalFails", NvOp::EnumPhysicalGPUs, Fault::Status, Export::Init, ILLUM_ERR_NO_GPU},
    {"EnumTccFails", NvOp::EnumTCCPhysicalGPUs, Fault::Status, Export::Init, ILLUM_OK},
    {"ZonesGetInfoFails", NvOp::ZonesGetInfo, Fault::Status, Export::ZonesInfo, ILLUM_ERR_GET_INFO},
    {"ZonesGetControlFailsRead", NvOp::ZonesGetControl, Fault::Status, Export::ZonesGet, ILLUM_ERR_GET_CONTROL},
    {"ZonesGetControlFailsWrite", NvOp::ZonesGetControl, Fault::Status, Export::ZonesSet, ILLUM_ERR_GET_CONTROL},
    {"ZonesSetControlFails", NvOp::ZonesSetControl, Fault::Status, Export::ZonesSet, ILLUM_ERR_SET_CONTROL},
    {"DevicesGetInfoFails", NvOp::DevicesGetInfo, Fault::Status, Export::DevicesInfo, ILLUM_ERR_GET_INFO},
    {"DevicesGetControlFails", NvOp::DevicesGetControl, Fault::Status, Export::DevicesGet, ILLUM_ERR_GET_CONTROL},
    {"DevicesSetControlFails", NvOp::DevicesSetControl, Fault::Status, Export::DevicesSet, ILLUM_ERR_SET_CONTROL},
    {"InitializeMissing", NvOp::Initialize, Fault::MissingEntry, Export::Init, ILLUM_ERR_GPU_API_INIT},
    {"EnumPhysicalMissing", NvOp::EnumPhysicalGPUs, Fault::MissingEntry, Export::Init, ILLUM_ERR_NO_GPU},
    {"EnumTccMissing", NvOp::EnumTCCPhysicalGPUs, Fault::MissingEntry, Export::Init, ILLUM_OK},
    {"ZonesGetInfoMissing", NvOp::ZonesGetInfo, Fault::MissingEntry, Export::ZonesInfo, ILLUM_ERR_GET_INFO},
    {"ZonesGetControlMissingRead", NvOp::ZonesGetControl, Fault::MissingEntry, Export::ZonesGet, ILLUM_ERR_GET_CONTROL},
    {"ZonesGetControlMissingWrite", NvOp::ZonesGetControl, Fault::MissingEntry, Export::ZonesSet, ILLUM_ERR_GET_CONTROL},
    {"ZonesSetControlMissing", NvOp::ZonesSetControl, Fault::MissingEntry, Export::ZonesSet, ILLUM_ERR_SET_CONTROL},
    {"DevicesGetInfoMissing", NvOp::DevicesGetInfo, Fault::MissingEntry, Export::DevicesInfo, ILLUM_ERR_GET_INFO},
    {"DevicesGetControlMissing", NvOp::DevicesGetControl, Fault::MissingEntry, Export::DevicesGet, ILLUM_ERR_GET_CONTROL},
    {"DevicesSetControlMissing", NvOp::DevicesSetControl, Fault::MissingEntry, Export::DevicesSet, ILLUM_ERR_SET_CONTROL},
    {"NoGpuApiLibrary", NvOp::Initialize, Fault::NoProvider, Export::Init, ILLUM_ERR_GPU_API_INIT},
};

class CGpuFaultTable : public CLibraryTest, public ::testing::WithParamInterface<GpuFaultRow> {};

TEST_P(CGpuFaultTable, MapsToItsCodeAndLosesNothing) {
    const GpuFaultRow& row = GetParam();
    BoundaryMachine();
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    // A device-capable object over a binding of the test's own, so that an
    // entry made missing now is asked for afresh (the library's binding keeps
    // what it resolved before).
    GpuApi api(row.fault == Fault::NoProvider ? nullptr : &sim::QueryInterface);
    // Both faults are set after KxInitIllumLib, which must succeed, and before the new object's
    // Init, which is the first to use the new binding.
    if (row.fault == Fault::MissingEntry) sim::Gpus().SetEntryMissing(row.op, true);
    if (row.fault == Fault::Status) sim::Gpus().InjectStatus(row.op, -1);
    auto* display = new CNvDisplayAm(api);
    // Just entry 0 is replaced; entries 1 and 3 keep the objects that the library made, which the
    // last check of this test relies on.
    delete g_pDisplays[0];
    g_pDisplays[0] = display;

    // KxInitIllumLib has enumerated GPUs already; without this reset the check for no enumeration
    // below would count those calls.
    sim::Gpus().ResetCounters();
    const uint32_t init = display->Init(&g_VgaInfo, 0);
    if (row.call == Export::Init) {
        EXPECT_EQ(init, row.expected);
        // The handle shows whether binding took place: GPU 0 after a success, null after a
        // failure, so no half-bound object is left.
        EXPECT_EQ(display->m_hPhysicalGpu, row.expected == ILLUM_OK ? sim::GpuModel::Handle(0) : nullptr);
        if (row.op == NvOp::Initialize) {
            EXPECT_EQ(sim::Gpus().Calls(NvOp::EnumPhysicalGPUs) + sim::Gpus().Calls(NvOp::EnumTCCPhysicalGPUs), 0u)
                << "enumerated after a failed initialisation";
        }
    } else {
        // In these rows the fault belongs to a lighting operation that Init does not depend on. If
        // Init failed, the export below would not be testing that operation.
        ASSERT_EQ(init, ILLUM_OK);
    }
    const ILLUM_VGA_INFO inventory = g_VgaInfo;
    const Table table = Snapshot();
    sim::SimGpu& gpu = *sim::Gpus().Gpu(0);
    // Clears the write flags, so a flag set later belongs to the one export called below.
    gpu.zoneControlWritten = false;
    gpu.deviceControlWritten = false;

    uint32_t code = init;
    bool intact = true;
    switch (row.call) {
    // Init has already run and its result is in code; there is no record, so intact stays true.
    case Export::Init: break;
    case Export::ZonesInfo: {
        CGuarded<ILLUM_ZONES_INFO> r;
        code = KxGetIllumZonesInfo(0, r.Record());
        intact = r.Unchanged();
        break;
    }
    case Export::ZonesGet:
    case Export::ZonesSet: {
        CGuarded<ILLUM_ZONE_CONTROL> r;
        *r.Record() = ZoneRecord(0, 0x123456, 60);
        r.Snapshot();
        code = row.call == Export::ZonesGet ? KxGetIllumZonesControl(0, r.Record()) : KxSetIllumZonesControl(0, r.Record());
        intact = r.Unchanged();  // a write never changes it; a failed read must not
        // Holds for the write row as well: when the current block cannot be read, nothing may be
        // sent, because the write is built on that block.
        if (row.op == NvOp::ZonesGetControl) { EXPECT_FALSE(gpu.zoneControlWritten) << "written after a failed read"; }
        break;
    }
    case Export::DevicesInfo: {
        CGuarded<ILLUM_DEVICES_INFO> r;
        code = KxGetIllumDevicesInfo(0, r.Record());
        intact = r.Unchanged();
        break;
    }
    default: {
        CGuarded<ILLUM_DEVICES_CONTROL> r;
        // Matches the two devices of the GPU and is within the limit, so the failure comes from
        // the GPU call and not from the count.
        r.Record()->deviceCount = 2;
        r.Snapshot();
        code = row.call == Export::DevicesGet ? KxGetIllumDevicesControl(0, r.Record())
                                              : KxSetIllumDevicesControl(0, r.Record());
        intact = r.Unchanged();
        break;
    }
    }
    EXPECT_EQ(code, row.expected);
    EXPECT_TRUE(intact) << "the record moved on a failed call";
    EXPECT_EQ(std::memcmp(&inventory, &g_VgaInfo, sizeof inventory), 0);
    EXPECT_EQ(Snapshot(), table);
    // The other objects never noticed: entry 1 still reads its zones.
    sim::Gpus().InjectStatus(row.op, 0);
    // Both kinds of fault are cleared, whichever one the row used, before the neighbour is asked.
    sim::Gpus().SetEntryMissing(row.op, false);
    ILLUM_ZONES_INFO zones;
    EXPECT_EQ(KxGetIllumZonesInfo(1, &zones), ILLUM_OK);
}

INSTANTIATE_TEST_SUITE_P(GpuFaults, CGpuFaultTable, ::testing::ValuesIn(kGpuFaultRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Every discovery platform step failing -----------------------------------------

// What a failure does to the inventory of DiscoveryMachine (boards on buses 2,
// 3 and 4 with 1024, 2048 and 3072 MiB; the failure hits the second board).
enum class Effect {
    // The failed step is one that discovery can do without: COM initialisation or the proxy
    // blanket.
    None,
    AllZero,          // nothing discovered
    SecondDropped,    // the third board takes entry 1
    NoDescription,    // description[1] empty
    NoDriverTexts,    // driverDate[1] and driverVersion[1] empty
    // Date and version are separate values of the driver key, so losing one keeps the other.
    NoDriverDate,
    NoDriverVersion,
    FirstParentheses, // the second board's location read from its first "(...)": bus 9
    NoMemory,         // every videoMemoryMB 0
    MemoryOfFirstOnly // the first board's size kept, the others 0
};

struct DiscoveryRow {
    const char* name;
    // The lambdas in the table capture nothing, so they convert to plain function pointers. Each
    // gets the machine and the second board and uses the one it needs.
    void (*inject)(sim::Machine& m, sim::DisplayRef second);
    uint32_t expected;
    Effect effect;
};
void PrintTo(const DiscoveryRow& row, std::ostream* os) { *os << row.name; }

// A failure in one board's registry data leaves the code ILLUM_OK: an unreadable id, key or
// location drops the board, while an unreadable text just empties that text. A failed memory query
// gives ILLUM_ERR_NOT_SUPPORTED but keeps the boards. A refused device set returns the system's
// own code, 1359, and finds nothing.
const DiscoveryRow kDiscoveryRows[] = {
    {"DeviceSetRefused", [](sim::Machine& m, sim::DisplayRef) { m.FailDeviceSet(kRefusedSet); }, kRefusedSet,
     Effect::AllZero},
    {"InstanceIdUnreadable", [](sim::Machine&, sim::DisplayRef d) { d.InstanceIdUnreadable(); }, ILLUM_OK,
     Effect::SecondDropped},
    {"DeviceKeyCannotOpen", [](sim::Machine&, sim::DisplayRef d) { d.KeyCannotOpen(); }, ILLUM_OK,
     Effect::SecondDropped},
    {"DeviceKeyMissing", [](sim::Machine&, sim::DisplayRef d) { d.WithoutKey(); }, ILLUM_OK, Effect::SecondDropped},
    {"DescriptionReadFails", [](sim::Machine&, sim::DisplayRef d) { d.DeviceKey().ValueReadFails(u"DeviceDesc", 5); },
     ILLUM_OK, Effect::NoDescription},
    {"LocationReadFails",
     [](sim::Machine&, sim::DisplayRef d) { d.DeviceKey().ValueReadFails(u"LocationInformation", 5); }, ILLUM_OK,
     Effect::SecondDropped},
    {"DriverReadFails", [](sim::Machine&, sim::DisplayRef d) { d.DeviceKey().ValueReadFails(u"Driver", 5); },
     ILLUM_OK, Effect::NoDriverTexts},
    {"DriverKeyCannotOpen", [](sim::Machine&, sim::DisplayRef d) { d.DriverKeyCannotOpen(); }, ILLUM_OK,
     Effect::NoDriverTexts},
    {"DriverDateReadFails", [](sim::Machine&, sim::DisplayRef d) { d.DriverKey().ValueReadFails(u"DriverDate", 5); },
     ILLUM_OK, Effect::NoDriverDate},
    {"DriverVersionReadFails",
     [](sim::Machine&, sim::DisplayRef d) { d.DriverKey().ValueReadFails(u"DriverVersion", 234); }, ILLUM_OK,
     Effect::NoDriverVersion},
    {"OsVersionFails", [](sim::Machine& m, sim::DisplayRef) { m.FailOsVersion(); }, ILLUM_OK,
     Effect::FirstParentheses},
    {"OsVersion5", [](sim::Machine& m, sim::DisplayRef) { m.SetOsMajorVersion(5); }, ILLUM_OK,
     Effect::FirstParentheses},
    {"ComInitializeFails", [](sim::Machine& m, sim::DisplayRef) { m.FailWmi(sim::WmiStep::CoInitializeEx); }, ILLUM_OK,
     Effect::None},
    {"LocatorCannotBeCreated", [](sim::Machine& m, sim::DisplayRef) { m.FailWmi(sim::WmiStep::CoCreateInstance); },
     ILLUM_ERR_NOT_SUPPORTED, Effect::NoMemory},
    {"ConnectServerFails", [](sim::Machine& m, sim::DisplayRef) { m.FailWmi(sim::WmiStep::ConnectServer); },
     ILLUM_ERR_NOT_SUPPORTED, Effect::NoMemory},
    {"ProxyBlanketMissing", [](sim::Machine& m, sim::DisplayRef) { m.FailWmi(sim::WmiStep::ProxyBlanket); }, ILLUM_OK,
     Effect::None},
    {"EnumeratorCannotBeCreated",
     [](sim::Machine& m, sim::DisplayRef) { m.FailWmi(sim::WmiStep::CreateInstanceEnum); }, ILLUM_ERR_NOT_SUPPORTED,
     Effect::NoMemory},
    {"NextFails", [](sim::Machine& m, sim::DisplayRef) { m.FailWmi(sim::WmiStep::Next); }, ILLUM_ERR_NOT_SUPPORTED,
     Effect::NoMemory},
    {"NextTimesOutEmpty",
     [](sim::Machine& m, sim::DisplayRef) {
         // Two settings work together: the step that times out, and how many controllers are
         // delivered before it does; here none.
         m.FailWmi(sim::WmiStep::NextTimeout);
         m.SetTimeoutObjects(0);
     },
     ILLUM_ERR_NOT_SUPPORTED, Effect::NoMemory},
    {"NextTimesOutAfterOne",
     [](sim::Machine& m, sim::DisplayRef) {
         // One controller arrives before the timeout. It is the first board's, so the sizes end up
         // as 1024, 0, 0: what was read before the failure is kept.
         m.FailWmi(sim::WmiStep::NextTimeout);
         m.SetTimeoutObjects(1);
     },
     ILLUM_ERR_NOT_SUPPORTED, Effect::MemoryOfFirstOnly},
    {"PnpDeviceIdUnreadable", [](sim::Machine& m, sim::DisplayRef) { m.FailWmi(sim::WmiStep::GetPnpDeviceId); },
     ILLUM_ERR_NOT_SUPPORTED, Effect::NoMemory},
    {"AdapterRamUnreadable", [](sim::Machine& m, sim::DisplayRef) { m.FailWmi(sim::WmiStep::GetAdapterRam); },
     ILLUM_ERR_NOT_SUPPORTED, Effect::NoMemory},
};

// Three boards; the second has two parenthesised parts in its location text,
// of which the last (bus 3) counts on OS version 6 and later.
sim::DisplayRef DiscoveryMachine() {
    sim::TheMachine().Reset();
    sim::Gpus().Reset();
    AddBoard(0x10DE, 0x2204, 2, 1024);
    sim::DisplayRef second = AddBoard(0x1002, 0x699F, 3, 2048);
    // Replaces the location text of the board. The last parentheses give bus 3, device 0, function
    // 0; the first hold just a 9, which gives bus 9 with the other two at 0. The two readings
    // differ, so the inventory shows which one was used.
    second.Location(u"@System32\\drivers\\pci.sys,#65536;PCI bus (9), device %2;(3,0,0)");
    AddBoard(0x10DE, 0x2786, 4, 3072);
    // Two GPUs, for the two NVIDIA boards; the second board is AMD.
    AddGpu();
    AddGpu();
    return second;
}

// Derives the expected inventory from the one a healthy run gave, by changing just what the
// failure may touch; a difference elsewhere then counts as a loss.
ILLUM_VGA_INFO Apply(const ILLUM_VGA_INFO& baseline, Effect effect) {
    ILLUM_VGA_INFO out = baseline;
    switch (effect) {
    case Effect::None: break;
    case Effect::AllZero: out = ILLUM_VGA_INFO{}; break;
    case Effect::SecondDropped: {
        // Starts from zero instead of the copy, so entry 2, which the baseline had filled, is
        // empty as well.
        out = ILLUM_VGA_INFO{};
        out.adapterCount = 2;
        for (int to = 0; to < 2; ++to) {
            // Entry 0 stays in place and the baseline's entry 2 moves down to entry 1, so the
            // inventory has no gap.
            const int from = to == 0 ? 0 : 2;
            out.vendorKind[to] = baseline.vendorKind[from];
            out.videoMemoryMB[to] = baseline.videoMemoryMB[from];
            out.vendorId[to] = baseline.vendorId[from];
            out.deviceId[to] = baseline.deviceId[from];
            out.subsysDeviceId[to] = baseline.subsysDeviceId[from];
            out.subsysVendorId[to] = baseline.subsysVendorId[from];
            // Copies the whole array, with the zeros behind the text, because the final comparison
            // covers the complete record.
            std::memcpy(out.description[to], baseline.description[from], sizeof out.description[to]);
            std::memcpy(out.driverDate[to], baseline.driverDate[from], sizeof out.driverDate[to]);
            std::memcpy(out.driverVersion[to], baseline.driverVersion[from], sizeof out.driverVersion[to]);
            out.pciLocation[to] = baseline.pciLocation[from];
        }
        break;
    }
    case Effect::NoDescription: std::memset(out.description[1], 0, sizeof out.description[1]); break;
    case Effect::NoDriverTexts:
        std::memset(out.driverDate[1], 0, sizeof out.driverDate[1]);
        std::memset(out.driverVersion[1], 0, sizeof out.driverVersion[1]);
        break;
    case Effect::NoDriverDate: std::memset(out.driverDate[1], 0, sizeof out.driverDate[1]); break;
    case Effect::NoDriverVersion: std::memset(out.driverVersion[1], 0, sizeof out.driverVersion[1]); break;
    case Effect::FirstParentheses: out.pciLocation[1] = ILLUM_PCI_LOCATION{9, 0, 0}; break;
    case Effect::NoMemory: std::memset(out.videoMemoryMB, 0, sizeof out.videoMemoryMB); break;
    case Effect::MemoryOfFirstOnly:
        // Starts at 1: the first board's size had arrived before the timeout.
        for (int j = 1; j < ILLUM_MAX_ADAPTERS; ++j) out.videoMemoryMB[j] = 0;
        break;
    }
    return out;
}

class CDiscoveryFaultTable : public CLibraryTest, public ::testing::WithParamInterface<DiscoveryRow> {};

TEST_P(CDiscoveryFaultTable, MapsToItsCodeAndKeepsWhatWasFound) {
    const DiscoveryRow& row = GetParam();
    DiscoveryMachine();
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    const ILLUM_VGA_INFO baseline = g_VgaInfo;
    // The baseline comes from the code under test, so these checks pin the facts that the effects
    // build on: three boards, bus 3 from the last parentheses, and a real memory size.
    ASSERT_EQ(baseline.adapterCount, 3);
    ASSERT_EQ(baseline.pciLocation[1].bus, 3);
    ASSERT_EQ(baseline.videoMemoryMB[0], 1024u);
    const Table before = Snapshot();

    // Builds the same machine again and takes a fresh handle to its second board. The library is
    // not emptied, so the next initialisation is a rediscovery over live objects.
    sim::DisplayRef second = DiscoveryMachine();
    // Has to follow the rebuild, whose reset starts the machine afresh, and come before the
    // initialisation that is to fail.
    row.inject(sim::TheMachine(), second);
    // Drops what was traced so far, so the key check below covers the run with the failure alone.
    sim::TheMachine().ResetTrace();
    const uint32_t code = KxInitIllumLib();

    EXPECT_EQ(code, row.expected);
    const ILLUM_VGA_INFO expected = Apply(baseline, row.effect);
    CGuarded<ILLUM_VGA_INFO> copy;
    // Reads through the export into a guarded record, so the comparison covers what a caller would
    // get and not just the global.
    ASSERT_EQ(KxGetIllumVgaInfo(copy.Record()), ILLUM_OK);
    EXPECT_TRUE(copy.RecordEquals(&expected)) << "the inventory lost or gained what discovery had found";
    EXPECT_TRUE(copy.GuardsIntact());
    EXPECT_EQ(sim::TheMachine().KeyBalance(), "");
    if (code != ILLUM_OK) {
        EXPECT_EQ(Snapshot(), before) << "a failed discovery keeps the display table";
    } else {
        // After a success the table must agree with the new inventory. When the second board is
        // dropped, entry 1, empty before for the AMD board, now stands for an NVIDIA board and
        // must hold an object.
        for (int j = 0; j < g_VgaInfo.adapterCount; ++j)
            EXPECT_EQ(g_pDisplays[j] != nullptr, g_VgaInfo.vendorKind[j] == VENDOR_NVIDIA) << "entry " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(DiscoveryFaults, CDiscoveryFaultTable, ::testing::ValuesIn(kDiscoveryRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kx
