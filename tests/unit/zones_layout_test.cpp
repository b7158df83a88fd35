// The (mode, type) layouts of zone control data, byte by byte: what a write
// stores in the GPU API's block and what a read takes from it. The offsets
// below are typed out from the layout table of the zone control entry, not
// taken from the library's own descriptors.
#include <string>
#include <vector>

#include "tests/unit/zones_fixture.h"

namespace kx::test {
namespace {

enum class Width { B8, B16, W32, Rgb };

struct Carried {
    uint32_t ILLUM_ZONE_CONTROL::*field;
    Width width;
    size_t at;  // from the start of the zone control entry
};

struct LayoutRow {
    const char* name;
    uint32_t mode;
    uint32_t type;
    std::vector<Carried> fields;
};

using Z = ILLUM_ZONE_CONTROL;

const std::vector<Carried> kManualRgb = {
    {&Z::color0, Width::Rgb, 8},
    {&Z::brightness0, Width::B8, 11},
};
const std::vector<Carried> kManualBrightness = {
    {&Z::brightness0, Width::B8, 8},
};
const std::vector<Carried> kManualRgbw = {
    {&Z::color0, Width::Rgb, 8},
    {&Z::white0, Width::B8, 11},
    {&Z::brightness0, Width::B8, 12},
};
const std::vector<Carried> kPiecewiseRgb = {
    {&Z::color0, Width::Rgb, 8},       {&Z::brightness0, Width::B8, 11}, {&Z::color1, Width::Rgb, 12},
    {&Z::brightness1, Width::B8, 15},  {&Z::cycleKind, Width::W32, 16},  {&Z::groupCount, Width::B8, 20},
    {&Z::riseMs, Width::B16, 22},      {&Z::fallMs, Width::B16, 24},     {&Z::timeAMs, Width::B16, 26},
    {&Z::timeBMs, Width::B16, 28},     {&Z::groupIdleMs, Width::B16, 30}, {&Z::phaseOffsetMs, Width::B16, 32},
};
const std::vector<Carried> kPiecewiseBrightness = {
    {&Z::brightness0, Width::B8, 8},   {&Z::brightness1, Width::B8, 9},  {&Z::cycleKind, Width::W32, 12},
    {&Z::groupCount, Width::B8, 16},   {&Z::riseMs, Width::B16, 18},     {&Z::fallMs, Width::B16, 20},
    {&Z::timeAMs, Width::B16, 22},     {&Z::timeBMs, Width::B16, 24},    {&Z::groupIdleMs, Width::B16, 26},
    {&Z::phaseOffsetMs, Width::B16, 28},
};
const std::vector<Carried> kPiecewiseRgbw = {
    {&Z::color0, Width::Rgb, 8},       {&Z::white0, Width::B8, 11},      {&Z::brightness0, Width::B8, 12},
    {&Z::color1, Width::Rgb, 13},      {&Z::white1, Width::B8, 16},      {&Z::brightness1, Width::B8, 17},
    {&Z::cycleKind, Width::W32, 20},   {&Z::groupCount, Width::B8, 24},  {&Z::riseMs, Width::B16, 26},
    {&Z::fallMs, Width::B16, 28},      {&Z::timeAMs, Width::B16, 30},    {&Z::timeBMs, Width::B16, 32},
    {&Z::groupIdleMs, Width::B16, 34}, {&Z::phaseOffsetMs, Width::B16, 36},
};

const LayoutRow kRows[] = {
    {"ManualRgb", 0, 1, kManualRgb},
    {"ManualColorFixed", 0, 2, kManualBrightness},
    {"ManualRgbw", 0, 3, kManualRgbw},
    {"ManualSingleColor", 0, 4, kManualBrightness},
    {"PiecewiseRgb", 1, 1, kPiecewiseRgb},
    {"PiecewiseColorFixed", 1, 2, kPiecewiseBrightness},
    {"PiecewiseRgbw", 1, 3, kPiecewiseRgbw},
    {"PiecewiseSingleColor", 1, 4, kPiecewiseBrightness},
};

uint32_t ILLUM_ZONE_CONTROL::*const kAllValueFields[] = {
    &Z::color0,     &Z::color1, &Z::brightness0, &Z::brightness1, &Z::white0,  &Z::white1,
    &Z::cycleKind,  &Z::groupCount, &Z::riseMs, &Z::fallMs,        &Z::timeAMs, &Z::timeBMs,
    &Z::groupIdleMs, &Z::phaseOffsetMs,
};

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
    for (auto field : kAllValueFields) r.*field = ++marker;
    return r;
}

void Encode(uint8_t* entry, const Carried& f, uint32_t v) {
    const int bytes = f.width == Width::B8 ? 1 : f.width == Width::B16 ? 2 : f.width == Width::Rgb ? 3 : 4;
    for (int i = 0; i < bytes; ++i) entry[f.at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Decode(const uint8_t* entry, const Carried& f) {
    const int bytes = f.width == Width::B8 ? 1 : f.width == Width::B16 ? 2 : f.width == Width::Rgb ? 3 : 4;
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t{entry[f.at + i]} << (8 * i);
    return v;
}

uint32_t Truncate(Width w, uint32_t v) {
    switch (w) {
    case Width::B8: return v & 0xFFu;
    case Width::B16: return v & 0xFFFFu;
    case Width::Rgb: return v & 0xFFFFFFu;
    case Width::W32: return v;
    }
    return v;
}

const Carried* Find(const LayoutRow& row, uint32_t ILLUM_ZONE_CONTROL::*field) {
    for (const Carried& c : row.fields)
        if (c.field == field) return &c;
    return nullptr;
}

constexpr size_t EntryAt(uint32_t zone) { return 76 + 200 * zone; }

void PrintTo(const LayoutRow& row, std::ostream* os) { *os << row.name; }

class CZoneLayoutTest : public CSimGpuTest, public ::testing::WithParamInterface<LayoutRow> {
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
    const LayoutRow& row = GetParam();
    ScriptZones(row.type);
    uint8_t before[6476];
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
    uint8_t expected[6476];
    std::memcpy(expected, before, sizeof expected);
    const uint8_t version[4] = {0x4C, 0x19, 0x01, 0x00};
    std::memcpy(expected, version, 4);
    std::memset(expected + 4, 0, 4);
    uint8_t* entry = expected + EntryAt(kZone);
    PutU32(entry + 0, row.type);
    PutU32(entry + 4, row.mode);
    const ILLUM_ZONE_CONTROL wide = WideValues(kZone, row.mode, row.type);
    for (const Carried& f : row.fields) Encode(entry, f, wide.*f.field);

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
    for (auto field : kAllValueFields) {
        const Carried* carried = Find(row, field);
        const uint32_t want = carried ? Truncate(carried->width, wide.*field) : sentinels.*field;
        EXPECT_EQ(got.*field, want) << "record offset "
                                    << (reinterpret_cast<const uint8_t*>(&(got.*field)) -
                                        reinterpret_cast<const uint8_t*>(&got));
    }
}

TEST_P(CZoneLayoutTest, ReadTakesExactlyTheCarriedBytes) {
    const LayoutRow& row = GetParam();
    ScriptZones(row.type);
    uint8_t* entry = Gpu().zoneControl + EntryAt(kZone);
    PutU32(entry + 4, row.mode);  // the rest of the entry stays a non-zero pattern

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
    for (auto field : kAllValueFields) {
        const Carried* carried = Find(row, field);
        const uint32_t want = carried ? Decode(entry, *carried) : sentinels.*field;
        EXPECT_EQ(got.*field, want);
    }
    for (const Carried& f : row.fields) {
        if (f.width == Width::Rgb) {
            EXPECT_EQ(got.*f.field >> 24, 0u) << "colour bits 24-31";
        }
    }
    EXPECT_EQ(Model().Calls(NvOp::ZonesSetControl), 0u);
}

INSTANTIATE_TEST_SUITE_P(AllPairs, CZoneLayoutTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<LayoutRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kx::test
