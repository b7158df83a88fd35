// Zone operations of CNvDisplayTu beyond the per-pair layouts: zone info,
// truncation, colour high bits, modes and types outside the table, zone
// indices, the blocks as the GPU API sees them, null records.
#include <climits>

#include "tests/unit/zones_fixture.h"

namespace kx::test {
namespace {

constexpr size_t EntryAt(uint32_t zone) { return 76 + 200 * zone; }
constexpr size_t InfoEntryAt(uint32_t zone) { return 72 + 140 * zone; }

uint32_t U32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t{at[3]} << 24; }

class CZoneOpsTest : public CSimGpuTest {
protected:
    void SetUp() override {
        CSimGpuTest::SetUp();
        Bind(m_display);
    }

    // Adds zones of the given types (all manual) to GPU 0.
    void AddZones(std::initializer_list<uint32_t> types) {
        uint8_t n = 0;
        for (uint32_t type : types) {
            ASSERT_GE(Model().AddZone(0, type, 0x100u + n, n, static_cast<uint8_t>(n + 10)), 0);
            ++n;
        }
    }

    uint32_t Write(const ILLUM_ZONE_CONTROL& record) {
        ILLUM_ZONE_CONTROL copy = record;
        return m_display.SetIllumZonesControl(0, &copy);
    }

    CNvDisplayTu m_display{m_api};
};

TEST_F(CZoneOpsTest, InfoWithThreeZonesWritesAllEntriesAndZerosTheRest) {
    AddZones({1, 3, 4});
    // Neighbouring bytes of every used field are non-zero, so that a wider
    // load than the field (or a sign extension) shows.
    uint8_t* info = Gpu().zoneInfo;
    for (uint32_t z = 0; z < 3; ++z) {
        uint8_t* e = info + InfoEntryAt(z);
        e[6] = 0x77;
        e[7] = 0x66;
        e[12] = 0x55;
    }
    info[InfoEntryAt(1) + 4] = 0xFE;  // device index
    info[InfoEntryAt(1) + 5] = 0x81;  // provider index
    PutU32(info + InfoEntryAt(2) + 8, 0xF00DCAFEu);

    CGuarded<ILLUM_ZONES_INFO> out(0xC3);
    ASSERT_EQ(m_display.GetIllumZonesInfo(0, out.Record()), ILLUM_OK);
    const ILLUM_ZONES_INFO& got = *out.Record();
    EXPECT_TRUE(out.GuardsIntact());
    EXPECT_EQ(got.zoneCount, 3u);

    struct Want {
        uint32_t device, provider, location, type;
    } const want[3] = {{0, 10, 0x100, 1}, {0xFE, 0x81, 0x101, 3}, {2, 12, 0xF00DCAFEu, 4}};
    for (uint32_t z = 0; z < 3; ++z) {
        EXPECT_EQ(got.zones[z].deviceIndex, want[z].device) << z;
        EXPECT_EQ(got.zones[z].providerIndex, want[z].provider) << z;
        EXPECT_EQ(got.zones[z].location, want[z].location) << z;
        EXPECT_EQ(got.zones[z].zoneType, want[z].type) << z;
    }
    for (uint32_t z = 3; z < 32; ++z) {
        const ILLUM_ZONE_INFO zero{};
        EXPECT_EQ(std::memcmp(&got.zones[z], &zero, sizeof zero), 0) << "entry " << z;
    }
    EXPECT_EQ(sim::LastDebugLine().count, 0u);
}

TEST_F(CZoneOpsTest, InfoBlockIsZeroFilledWithItsVersionWord) {
    AddZones({1});
    RecordCalls();
    DirtyStack();
    ILLUM_ZONES_INFO out{};
    ASSERT_EQ(m_display.GetIllumZonesInfo(0, &out), ILLUM_OK);
    ASSERT_EQ(m_seen.size(), 1u);
    const SeenCall& call = m_seen[0];
    EXPECT_EQ(call.op, NvOp::ZonesGetInfo);
    EXPECT_EQ(call.gpu, sim::GpuModel::Handle(0));
    ASSERT_EQ(call.block.size(), 4552u);
    EXPECT_EQ(U32(call.block.data()), 0x111C8u);
    std::vector<uint8_t> zeros(4552 - 4, 0);
    EXPECT_TRUE(SameBytes(zeros.data(), call.block.data() + 4, zeros.size()));
}

// Every get-control block, inside a read or a write, asks for the current
// control (bDefault clear), carries its version word and nothing else.
TEST_F(CZoneOpsTest, GetControlBlocksHaveVersionWordAndBDefaultClear) {
    AddZones({1, 1});
    // The defaults differ from the current control: a block with bDefault set
    // would read brightness 9 instead of 77.
    Model().ZoneControlEntry(0, 1)[11] = 77;
    Gpu().zoneControlDefault[EntryAt(1) + 11] = 9;

    RecordCalls();
    DirtyStack();
    ILLUM_ZONE_CONTROL record{};
    record.zoneIndex = 1;
    ASSERT_EQ(m_display.GetIllumZonesControl(0, &record), ILLUM_OK);
    EXPECT_EQ(record.brightness0, 77u);
    DirtyStack();
    record.brightness0 = 50;
    ASSERT_EQ(Write(record), ILLUM_OK);

    std::vector<uint8_t> zeros(6476 - 4, 0);
    int gets = 0, sets = 0;
    for (const SeenCall& call : m_seen) {
        ASSERT_EQ(call.block.size(), 6476u);
        EXPECT_EQ(U32(call.block.data()), 0x1194Cu);
        EXPECT_EQ(U32(call.block.data() + 4) & 1u, 0u) << "bDefault";
        if (call.op == NvOp::ZonesGetControl) {
            ++gets;
            EXPECT_TRUE(SameBytes(zeros.data(), call.block.data() + 4, zeros.size())) << "get-control block not zero-filled";
        } else {
            ++sets;
            EXPECT_EQ(call.op, NvOp::ZonesSetControl);
        }
    }
    EXPECT_EQ(gets, 2);
    EXPECT_EQ(sets, 1);
    EXPECT_EQ(Gpu().zoneControl[EntryAt(1) + 11], 50);
}

// Values wider than the entry's fields keep their low bits.
struct TruncationRow {
    const char* name;
    uint32_t mode, type;
    uint32_t ILLUM_ZONE_CONTROL::*field;
    uint32_t value;
    size_t at;                // in the entry
    std::vector<uint8_t> bytes;  // stored there
    uint32_t readBack;
};

void PrintTo(const TruncationRow& row, std::ostream* os) { *os << row.name; }

class CZoneTruncationTest : public CZoneOpsTest, public ::testing::WithParamInterface<TruncationRow> {};

TEST_P(CZoneTruncationTest, StoresLowBitsAndReadsThemBack) {
    const TruncationRow& row = GetParam();
    AddZones({row.type});
    ILLUM_ZONE_CONTROL record{};
    record.zoneIndex = 0;
    record.controlMode = row.mode;
    record.zoneType = row.type;
    record.*row.field = row.value;
    ASSERT_EQ(Write(record), ILLUM_OK);
    const uint8_t* entry = Gpu().lastZoneControlWritten + EntryAt(0);
    EXPECT_TRUE(SameBytes(row.bytes.data(), entry + row.at, row.bytes.size()));

    ILLUM_ZONE_CONTROL back{};
    back.zoneIndex = 0;
    ASSERT_EQ(m_display.GetIllumZonesControl(0, &back), ILLUM_OK);
    EXPECT_EQ(back.*row.field, row.readBack);
}

const TruncationRow kTruncationRows[] = {
    // The bytes after each field show that nothing spills past its width.
    {"Brightness300", 0, 1, &ILLUM_ZONE_CONTROL::brightness0, 300, 11, {44, 0}, 44},
    {"Rise70000", 1, 1, &ILLUM_ZONE_CONTROL::riseMs, 70000, 22, {0x70, 0x11, 0, 0}, 4464},
    {"Phase70000", 1, 2, &ILLUM_ZONE_CONTROL::phaseOffsetMs, 70000, 28, {0x70, 0x11, 0, 0}, 4464},
    {"White511", 0, 3, &ILLUM_ZONE_CONTROL::white0, 511, 11, {0xFF, 0}, 255},
    {"GroupCount256", 1, 4, &ILLUM_ZONE_CONTROL::groupCount, 256, 16, {0x00, 0x00}, 0},
    {"CycleKindWhole", 1, 3, &ILLUM_ZONE_CONTROL::cycleKind, 0xFEDCBA98u, 20, {0x98, 0xBA, 0xDC, 0xFE}, 0xFEDCBA98u},
};
INSTANTIATE_TEST_SUITE_P(Widths, CZoneTruncationTest, ::testing::ValuesIn(kTruncationRows),
                         [](const ::testing::TestParamInfo<TruncationRow>& info) { return std::string(info.param.name); });

TEST_F(CZoneOpsTest, ColourBits24To31AreIgnoredOnWritingAndZeroOnReading) {
    AddZones({1});
    ILLUM_ZONE_CONTROL record{};
    record.zoneIndex = 0;
    record.controlMode = 1;
    record.zoneType = 1;
    record.color0 = 0x00332211u;
    record.color1 = 0x00665544u;
    ASSERT_EQ(Write(record), ILLUM_OK);
    uint8_t plain[6476];
    std::memcpy(plain, Gpu().lastZoneControlWritten, sizeof plain);

    record.color0 |= 0xFF000000u;
    record.color1 |= 0x7F000000u;
    ASSERT_EQ(Write(record), ILLUM_OK);
    EXPECT_TRUE(SameBytes(plain, Gpu().lastZoneControlWritten, sizeof plain));

    ILLUM_ZONE_CONTROL back{};
    back.zoneIndex = 0;
    ASSERT_EQ(m_display.GetIllumZonesControl(0, &back), ILLUM_OK);
    EXPECT_EQ(back.color0, 0x00332211u);
    EXPECT_EQ(back.color1, 0x00665544u);
}

// Modes and types outside the table: the entry's mode and type follow the
// record, no data byte changes, the write is still made and the GPU API judges.
struct OutsideRow {
    const char* name;
    uint32_t zoneType;  // the zone's own type
    uint32_t mode, type;
};
void PrintTo(const OutsideRow& row, std::ostream* os) { *os << row.name; }

class CZoneOutsideTableTest : public CZoneOpsTest, public ::testing::WithParamInterface<OutsideRow> {};

TEST_P(CZoneOutsideTableTest, WriteChangesOnlyModeAndType) {
    const OutsideRow& row = GetParam();
    AddZones({row.zoneType, 1});
    FillPattern(Model().ZoneControlEntry(0, 0) + 8, 192, 3);
    uint8_t expected[6476];
    std::memcpy(expected, Gpu().zoneControl, sizeof expected);
    PutU32(expected, 0x1194Cu);
    PutU32(expected + 4, 0);
    PutU32(expected + EntryAt(0), row.type);
    PutU32(expected + EntryAt(0) + 4, row.mode);

    ILLUM_ZONE_CONTROL record;
    std::memset(&record, 0xFF, sizeof record);  // every value field all ones
    record.zoneIndex = 0;
    record.controlMode = row.mode;
    record.zoneType = row.type;
    // The simulated board refuses modes above 1 and types other than the zone's.
    EXPECT_EQ(Write(record), ILLUM_ERR_SET_CONTROL);
    ASSERT_EQ(Model().Calls(NvOp::ZonesSetControl), 1u);
    EXPECT_TRUE(SameBytes(expected, Gpu().lastZoneControlWritten, sizeof expected));
    EXPECT_TRUE(LastLogIs(L"NvAPI_GPU_ClientIllumZonesSetControl: %d", sim::kSimInvalidArgument));
}

TEST_P(CZoneOutsideTableTest, ReadWritesOnlyModeAndType) {
    const OutsideRow& row = GetParam();
    AddZones({1});
    uint8_t* entry = Model().ZoneControlEntry(0, 0);
    FillPattern(entry + 8, 192, 4);
    PutU32(entry, row.type);
    PutU32(entry + 4, row.mode);

    CGuarded<ILLUM_ZONE_CONTROL> out(0xC3);
    out.Record()->zoneIndex = 0;
    out.Snapshot();
    ASSERT_EQ(m_display.GetIllumZonesControl(0, out.Record()), ILLUM_OK);
    EXPECT_EQ(out.Record()->controlMode, row.mode);
    EXPECT_EQ(out.Record()->zoneType, row.type);
    // Everything from color0 on keeps the caller's bytes.
    EXPECT_TRUE(SameBytes(out.SnapshotRecordBytes() + 12, out.RecordBytes() + 12, 68 - 12));
    EXPECT_TRUE(out.GuardsIntact());
}

const OutsideRow kOutsideRows[] = {
    {"Mode2", 1, 2, 1},
    {"ModeAllOnes", 3, 0xFFFFFFFFu, 3},
    {"Type0", 1, 0, 0},
    {"Type5", 1, 1, 5},
    {"TypeAllOnes", 4, 0, 0xFFFFFFFFu},
};
INSTANTIATE_TEST_SUITE_P(Pairs, CZoneOutsideTableTest, ::testing::ValuesIn(kOutsideRows),
                         [](const ::testing::TestParamInfo<OutsideRow>& info) { return std::string(info.param.name); });

TEST_F(CZoneOpsTest, TypeOtherThanTheZonesFollowsTheRecordAndTheGpuDecides) {
    AddZones({1, 3});  // zone 1 is RGBW
    uint8_t* entry = Model().ZoneControlEntry(0, 1);
    entry[12] = 0x42;  // RGBW manual brightness; must stay, the RGB layout does not reach it
    uint8_t expected[6476];
    std::memcpy(expected, Gpu().zoneControl, sizeof expected);
    PutU32(expected, 0x1194Cu);
    PutU32(expected + EntryAt(1), 1);  // RGB now
    const uint8_t rgb[] = {0x11, 0x22, 0x33, 0x64};
    std::memcpy(expected + EntryAt(1) + 8, rgb, 4);

    ILLUM_ZONE_CONTROL record{};
    record.zoneIndex = 1;
    record.controlMode = 0;
    record.zoneType = 1;
    record.color0 = 0x332211;
    record.brightness0 = 100;
    record.white0 = 0xAB;  // not carried by RGB
    EXPECT_EQ(Write(record), ILLUM_ERR_SET_CONTROL);
    EXPECT_TRUE(SameBytes(expected, Gpu().lastZoneControlWritten, sizeof expected));
    EXPECT_EQ(sim::LastDebugLine().count, 1u);
    EXPECT_TRUE(LastLogIs(L"NvAPI_GPU_ClientIllumZonesSetControl: %d", sim::kSimInvalidArgument));
    EXPECT_EQ(Gpu().zoneControl[EntryAt(1)], 3) << "a refused write changes nothing on the board";
}

// Indices 0-31 at or beyond the zone count are patched and written all the same.
class CZoneIndexBeyondCountTest : public CZoneOpsTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(CZoneIndexBeyondCountTest, IsPatchedAndWritten) {
    const int32_t zone = GetParam();
    AddZones({1, 1});
    ILLUM_ZONE_CONTROL record{};
    record.zoneIndex = zone;
    record.controlMode = 0;
    record.zoneType = 4;
    record.brightness0 = 0x3C;
    ASSERT_EQ(Write(record), ILLUM_OK);

    uint8_t expected[6476];
    std::memcpy(expected, Gpu().zoneControl, sizeof expected);  // zones 0-1 unchanged by the write
    PutU32(expected, 0x1194Cu);
    PutU32(expected + EntryAt(zone), 4);
    expected[EntryAt(zone) + 8] = 0x3C;
    EXPECT_TRUE(SameBytes(expected, Gpu().lastZoneControlWritten, sizeof expected));

    ILLUM_ZONE_CONTROL back{};
    back.zoneIndex = zone;
    back.brightness0 = 0x99;
    ASSERT_EQ(m_display.GetIllumZonesControl(0, &back), ILLUM_OK);
    EXPECT_EQ(back.zoneType, 0u) << "the board holds no zone there";
    EXPECT_EQ(back.brightness0, 0x99u);
}
INSTANTIATE_TEST_SUITE_P(Indices, CZoneIndexBeyondCountTest, ::testing::Values(2, 17, 31));

// Indices outside 0-31 are refused before any GPU API call.
struct BadIndexRow {
    int32_t zoneIndex;
    bool write;
};
void PrintTo(const BadIndexRow& row, std::ostream* os) {
    *os << (row.write ? "write " : "read ") << row.zoneIndex;
}

class CZoneIndexOutOfRangeTest : public CZoneOpsTest, public ::testing::WithParamInterface<BadIndexRow> {};

TEST_P(CZoneIndexOutOfRangeTest, IsRefusedWithoutGpuCall) {
    AddZones({1});
    CGuarded<ILLUM_ZONE_CONTROL> record(0x00);
    record.Record()->zoneIndex = GetParam().zoneIndex;
    record.Record()->zoneType = 1;
    record.Snapshot();
    const uint32_t result = GetParam().write ? m_display.SetIllumZonesControl(0, record.Record())
                                             : m_display.GetIllumZonesControl(0, record.Record());
    EXPECT_EQ(result, ILLUM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(LightingCalls(), 0u);
    EXPECT_FALSE(Gpu().zoneControlWritten);
    EXPECT_TRUE(record.Unchanged());
    EXPECT_EQ(sim::LastDebugLine().count, 0u);
}
INSTANTIATE_TEST_SUITE_P(Indices, CZoneIndexOutOfRangeTest,
                         ::testing::Values(BadIndexRow{-1, false}, BadIndexRow{32, false}, BadIndexRow{INT_MIN, false},
                                           BadIndexRow{INT_MAX, false}, BadIndexRow{-1, true}, BadIndexRow{32, true},
                                           BadIndexRow{INT_MIN, true}, BadIndexRow{INT_MAX, true}),
                         [](const ::testing::TestParamInfo<BadIndexRow>& info) {
                             const int32_t z = info.param.zoneIndex;
                             std::string name = info.param.write ? "Write" : "Read";
                             if (z == INT_MIN) return name + "IntMin";
                             if (z == INT_MAX) return name + "IntMax";
                             return name + (z < 0 ? "Minus" + std::to_string(-z) : std::to_string(z));
                         });

TEST_F(CZoneOpsTest, NullRecordIsRefusedWithoutGpuCall) {
    AddZones({1});
    EXPECT_EQ(m_display.GetIllumZonesInfo(0, nullptr), ILLUM_ERR_NULL_POINTER);
    EXPECT_EQ(m_display.GetIllumZonesControl(0, nullptr), ILLUM_ERR_NULL_POINTER);
    EXPECT_EQ(m_display.SetIllumZonesControl(0, nullptr), ILLUM_ERR_NULL_POINTER);
    EXPECT_EQ(LightingCalls(), 0u);
}

TEST_F(CZoneOpsTest, AdapterIndexChangesNothing) {
    AddZones({1});
    ILLUM_ZONE_CONTROL record{};
    record.zoneIndex = 0;
    record.zoneType = 1;
    record.color0 = 0x123456;
    ASSERT_EQ(Write(record), ILLUM_OK);
    for (int32_t adapter : {0, 9, -1, INT_MAX}) {
        ILLUM_ZONE_CONTROL back{};
        ASSERT_EQ(m_display.GetIllumZonesControl(adapter, &back), ILLUM_OK) << adapter;
        EXPECT_EQ(back.color0, 0x123456u) << adapter;
        ILLUM_ZONES_INFO info{};
        ASSERT_EQ(m_display.GetIllumZonesInfo(adapter, &info), ILLUM_OK) << adapter;
        EXPECT_EQ(info.zoneCount, 1u);
    }
    EXPECT_EQ(Model().Calls(NvOp::ZonesGetControl, 0), 5u);  // all on the bound GPU
}

// A CNvDisplayAm has the same zone operations.
TEST_F(CZoneOpsTest, AmInheritsTheZoneOperations) {
    AddZones({3});
    CNvDisplayAm am(m_api);
    Bind(am);
    ILLUM_ZONE_CONTROL record{};
    record.zoneIndex = 0;
    record.zoneType = 3;
    record.color0 = 0x0A0B0C;
    record.white0 = 0xD;
    record.brightness0 = 0xE;
    ILLUM_ZONE_CONTROL copy = record;
    ASSERT_EQ(am.SetIllumZonesControl(0, &copy), ILLUM_OK);
    const uint8_t want[] = {0x0C, 0x0B, 0x0A, 0x0D, 0x0E};
    EXPECT_TRUE(SameBytes(want, Model().ZoneControlEntry(0, 0) + 8, sizeof want));
}

}  // namespace
}  // namespace kx::test
