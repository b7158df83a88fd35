// The (mode, type) layouts of zone control data, byte by byte: what a write
// stores in the GPU API's block and what a read takes from it, against the
// tests' own layout table (tests/support/ZoneLayoutOracle.h), not the
// library's descriptors.
#include <string>

#include "tests/support/ZoneLayoutOracle.h"
#include "tests/unit/zones_fixture.h"

namespace kx::oracle {
// Found by the parameter's namespace: test output names the pair.
static void PrintTo(const Pair& pair, std::ostream* os) { *os << pair.name; }
}  // namespace kx::oracle

namespace kx::test {
namespace {

using oracle::Pair;
using oracle::Place;
using oracle::Places;

// Values wider than what the entry holds, so that every truncation shows.
ILLUM_ZONE_CONTROL WideValues(int32_t zoneIndex, uint32_t mode, uint32_t type) {
    ILLUM_ZONE_CONTROL r{};
    r.zoneIndex = zoneIndex;
    r.controlMode = mode;
    r.zoneType = type;
    r.color0 = 0xA1B2C3D4u;  // R D4, G C3, B B2; A1 must be dropped
    r.color1 = 0x5E6F7081u;
    r.brightness0 = 0x12345663u;
    r.brightness1 = 0xFFFFFF2Au;
    r.white0 = 0x000001C7u;
    r.white1 = 0xABCDEF11u;
    r.cycleKind = 0x89ABCDEFu;
    r.groupCount = 0x00000305u;
    r.riseMs = 0x00012345u;
    r.fallMs = 0xFFFF0102u;
    r.timeAMs = 0x00070A0Bu;
    r.timeBMs = 0x12344321u;
    r.groupIdleMs = 0x00101FF0u;
    r.phaseOffsetMs = 0x80000777u;
    return r;
}

// A record whose every value field holds a marker of its own.
ILLUM_ZONE_CONTROL Sentinels(int32_t zoneIndex) {
    ILLUM_ZONE_CONTROL r{};
    r.zoneIndex = zoneIndex;
    r.controlMode = 0xEEEE0001u;
    r.zoneType = 0xEEEE0002u;
    uint32_t marker = 0xDEAD0000u;
    for (const oracle::FieldRow& f : oracle::kFieldRows) {
        ++marker;
        std::memcpy(reinterpret_cast<uint8_t*>(&r) + f.record, &marker, sizeof marker);
    }
    return r;
}

constexpr size_t EntryAt(uint32_t zone) { return oracle::ControlEntryAt(zone); }

class CZoneLayoutTest : public CSimGpuTest, public ::testing::WithParamInterface<Pair> {
protected:
    static constexpr uint32_t kZones = 6;
    static constexpr uint32_t kZone = 3;

    // Six zones; every byte of the GPU's control state non-zero and distinct,
    // the defaults different again. Zone kZone has the row's type.
    void ScriptZones(uint32_t type) {
        sim::SimGpu& g = Gpu();
        FillPattern(g.zoneControl, sizeof g.zoneControl, 7);
        FillPattern(g.zoneControlDefault, sizeof g.zoneControlDefault, 8);
        for (uint8_t* block : {g.zoneControl, g.zoneControlDefault}) {
            PutU32(block + 8, kZones);  // the zone count
            for (uint32_t z = 0; z < kZones; ++z) {
                PutU32(block + EntryAt(z) + 0, z == kZone ? type : 1 + z % 4);
                PutU32(block + EntryAt(z) + 4, z % 2);
            }
        }
    }
};

TEST_P(CZoneLayoutTest, WriteStoresExactBytesAndReadGivesThemBack) {
    const Pair& row = GetParam();
    const Places places = oracle::PlacesOf(row.mode, row.type);
    ScriptZones(row.type);
    uint8_t before[oracle::kControlBlockSize];
    std::memcpy(before, Gpu().zoneControl, sizeof before);

    CNvDisplayTu display(m_api);
    Bind(display);
    CGuarded<ILLUM_ZONE_CONTROL> input;
    *input.Record() = WideValues(kZone, row.mode, row.type);
    input.Snapshot();

    ASSERT_EQ(display.SetIllumZonesControl(0, input.Record()), ILLUM_OK);
    EXPECT_TRUE(input.Unchanged()) << "the write changed the caller's record";

    // What the GPU API must have received: the block as read (version word and
    // a clear flags word ahead), with only type, mode and the row's fields patched.
    uint8_t expected[oracle::kControlBlockSize];
    std::memcpy(expected, before, sizeof expected);
    const uint8_t version[4] = {0x4C, 0x19, 0x01, 0x00};
    std::memcpy(expected, version, 4);
    std::memset(expected + 4, 0, 4);
    uint8_t* entry = expected + EntryAt(kZone);
    PutU32(entry + oracle::kEntryType, row.type);
    PutU32(entry + oracle::kEntryMode, row.mode);
    const ILLUM_ZONE_CONTROL wide = WideValues(kZone, row.mode, row.type);
    for (size_t i = 0; i < places.count; ++i)
        oracle::StoreAt(entry, places.items[i], oracle::RecordField(wide, places.items[i].record));

    ASSERT_TRUE(Gpu().zoneControlWritten);
    EXPECT_TRUE(SameBytes(expected, Gpu().lastZoneControlWritten, sizeof expected));
    EXPECT_EQ(Model().Calls(NvOp::ZonesGetControl), 1u);
    EXPECT_EQ(Model().Calls(NvOp::ZonesSetControl), 1u);
    EXPECT_EQ(sim::LastDebugLine().count, 0u);

    // Reading back: the carried fields come out truncated to the entry's
    // widths; every other field keeps what the caller had there.
    CGuarded<ILLUM_ZONE_CONTROL> out;
    *out.Record() = Sentinels(kZone);
    const ILLUM_ZONE_CONTROL sentinels = Sentinels(kZone);
    ASSERT_EQ(display.GetIllumZonesControl(0, out.Record()), ILLUM_OK);
    const ILLUM_ZONE_CONTROL& got = *out.Record();
    EXPECT_TRUE(out.GuardsIntact());
    EXPECT_EQ(got.zoneIndex, static_cast<int32_t>(kZone));
    EXPECT_EQ(got.controlMode, row.mode);
    EXPECT_EQ(got.zoneType, row.type);
    for (const oracle::FieldRow& f : oracle::kFieldRows) {
        const Place* carried = oracle::Find(places, f.record);
        const uint32_t want = carried ? oracle::RecordField(wide, f.record) & oracle::Mask(carried->width)
                                      : oracle::RecordField(sentinels, f.record);
        EXPECT_EQ(oracle::RecordField(got, f.record), want) << f.name;
    }
}

TEST_P(CZoneLayoutTest, ReadTakesExactlyTheCarriedBytes) {
    const Pair& row = GetParam();
    const Places places = oracle::PlacesOf(row.mode, row.type);
    ScriptZones(row.type);
    uint8_t* entry = Gpu().zoneControl + EntryAt(kZone);
    PutU32(entry + oracle::kEntryMode, row.mode);  // the rest of the entry stays a non-zero pattern

    CNvDisplayTu display(m_api);
    Bind(display);
    CGuarded<ILLUM_ZONE_CONTROL> out;
    *out.Record() = Sentinels(kZone);
    const ILLUM_ZONE_CONTROL sentinels = Sentinels(kZone);
    ASSERT_EQ(display.GetIllumZonesControl(0, out.Record()), ILLUM_OK);
    const ILLUM_ZONE_CONTROL& got = *out.Record();

    EXPECT_TRUE(out.GuardsIntact());
    EXPECT_EQ(got.controlMode, row.mode);
    EXPECT_EQ(got.zoneType, row.type);
    for (const oracle::FieldRow& f : oracle::kFieldRows) {
        const Place* carried = oracle::Find(places, f.record);
        const uint32_t want = carried ? oracle::LoadAt(entry, *carried) : oracle::RecordField(sentinels, f.record);
        EXPECT_EQ(oracle::RecordField(got, f.record), want) << f.name;
        if (carried != nullptr && carried->width == oracle::Width::Colour) {
            EXPECT_EQ(oracle::RecordField(got, f.record) >> 24, 0u) << f.name << ": colour bits 24-31";
        }
    }
    EXPECT_EQ(Model().Calls(NvOp::ZonesSetControl), 0u);
}

INSTANTIATE_TEST_SUITE_P(AllPairs, CZoneLayoutTest, ::testing::ValuesIn(oracle::kPairs),
                         [](const ::testing::TestParamInfo<Pair>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kx::test
