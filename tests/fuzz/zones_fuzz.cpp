// Zone translation from random records and random GPU blocks. The GPU's zone
// info and zone control blocks are random bytes with the addressed entry's
// mode and type chosen from the input; records are random bytes with a zone
// index and (for writing) a mode and type chosen from it; every GPU call may
// fail. Checked against the tests' own layout table (tests/support/ZoneLayoutOracle.h):
//  - a read writes exactly controlMode, zoneType and the pair's carried fields,
//    each from its bytes; every other byte of the record keeps its value;
//  - a write sends back the block as read, but for the addressed entry's type,
//    mode and the record pair's carried bytes; the caller's record is not touched;
//  - reading the written block gives the record's carried fields, cut to
//    their widths (the round trip);
//  - a zone index outside 0-31 is refused before any GPU call; a failed read
//    leaves the record alone and makes no write; guard bytes around every record.
#include <climits>
#include <cstddef>
#include <cstring>

#include "tests/fuzz/FakeGpu.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/Filler.h"
#include "tests/support/ZoneLayoutOracle.h"

namespace {

using kx::fuzz::CFuzzInput;
using kx::fuzz::CGuardedRecord;
using kx::fuzz::FakeGpu;
namespace zc = kx::zone_control;
namespace zi = kx::zone_info;

using kx::oracle::Place;
using kx::oracle::Places;

uint32_t U32(const void* base, size_t offset) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
    return v;
}

const uint8_t* ControlEntry(const uint8_t* block, int32_t zone) {
    return block + zc::kEntries + static_cast<size_t>(zone) * zc::kEntrySize;
}

constexpr int32_t kZoneIndices[] = {0, 1, 2, 7, 30, 31, 32, 33, -1, INT_MAX, INT_MIN};
constexpr int32_t kModes[] = {0, 1, 2, -1};
constexpr int32_t kTypes[] = {0, 1, 2, 3, 4, 5};
constexpr int32_t kStatuses[] = {0, 0, 0, -1, -3, 7};

void ScriptGpu(CFuzzInput& in, int32_t zone) {
    kx::fuzz::CFakeGpu& g = FakeGpu();
    g.Clear();
    kx::test::FillPattern(g.zoneInfo, sizeof g.zoneInfo, in.Take<uint32_t>(), kx::test::FillBytes::Any);
    kx::test::FillPattern(g.zoneControl, sizeof g.zoneControl, in.Take<uint32_t>(), kx::test::FillBytes::Any);
    if (zone >= 0 && zone < 32) {
        uint8_t* entry = g.zoneControl + zc::kEntries + static_cast<size_t>(zone) * zc::kEntrySize;
        const int32_t mode = in.Pick(kModes);
        const int32_t type = in.Pick(kTypes);
        kx::StoreField<int32_t>(entry, zc::kMode, mode);
        kx::StoreField<int32_t>(entry, zc::kType, type);
    }
    for (unsigned op = 0; op < kx::kNvOpCount; ++op) g.status[op] = op >= 3 ? in.Pick(kStatuses) : 0;
}

// Only controlMode, zoneType and the entry's pair's fields may change, each to its entry value.
void CheckRead(const ILLUM_ZONE_CONTROL& before, const ILLUM_ZONE_CONTROL& after, const uint8_t* entry) {
    const uint32_t mode = U32(entry, zc::kMode);
    const uint32_t type = U32(entry, zc::kType);
    KX_FUZZ_CHECK(after.controlMode == mode);
    KX_FUZZ_CHECK(after.zoneType == type);
    bool written[sizeof(ILLUM_ZONE_CONTROL)] = {};
    for (size_t k = 4; k < 12; ++k) written[k] = true;
    const Places places = kx::oracle::PlacesOf(mode, type);
    for (size_t i = 0; i < places.count; ++i) {
        const Place& f = places.items[i];
        KX_FUZZ_CHECK(U32(&after, f.record) == kx::oracle::LoadAt(entry, f));
        for (size_t k = 0; k < 4; ++k) written[f.record + k] = true;
    }
    const auto* b = reinterpret_cast<const uint8_t*>(&before);
    const auto* a = reinterpret_cast<const uint8_t*>(&after);
    for (size_t k = 0; k < sizeof(ILLUM_ZONE_CONTROL); ++k)
        if (!written[k]) KX_FUZZ_CHECK(a[k] == b[k]);
}

void FuzzInfo(CFuzzInput& in) {
    ScriptGpu(in, -1);
    kx::fuzz::CFakeBoundDisplay bound;
    CGuardedRecord<ILLUM_ZONES_INFO> record;
    in.Fill(record.Bytes(), 64);
    const ILLUM_ZONES_INFO before = record.Copy();
    const uint32_t code = bound.Display().GetIllumZonesInfo(in.Take<int32_t>(), record.Record());
    const kx::fuzz::CFakeGpu& g = FakeGpu();
    KX_FUZZ_CHECK(record.GuardsIntact());
    KX_FUZZ_CHECK(!g.badCall);
    KX_FUZZ_CHECK(g.calls[static_cast<unsigned>(kx::NvOp::ZonesGetInfo)] == 1 && kx::fuzz::LightingCalls() == 1);
    if (g.status[static_cast<unsigned>(kx::NvOp::ZonesGetInfo)] != 0) {
        KX_FUZZ_CHECK(code == ILLUM_ERR_GET_INFO);
        KX_FUZZ_CHECK(record.SameAs(before));
        return;
    }
    KX_FUZZ_CHECK(code == ILLUM_OK);
    const ILLUM_ZONES_INFO& info = *record.Record();
    KX_FUZZ_CHECK(info.zoneCount == U32(g.zoneInfo, zi::kZoneCount));
    for (uint32_t i = 0; i < 32; ++i) {
        const uint8_t* entry = g.zoneInfo + zi::kEntries + i * zi::kEntrySize;
        KX_FUZZ_CHECK(info.zones[i].zoneType == U32(entry, 0));
        KX_FUZZ_CHECK(info.zones[i].deviceIndex == entry[4]);
        KX_FUZZ_CHECK(info.zones[i].providerIndex == entry[5]);
        KX_FUZZ_CHECK(info.zones[i].location == U32(entry, 8));
    }
}

void FuzzGet(CFuzzInput& in) {
    const int32_t zone = in.Pick(kZoneIndices);
    ScriptGpu(in, zone);
    kx::fuzz::CFakeBoundDisplay bound;
    CGuardedRecord<ILLUM_ZONE_CONTROL> record;
    in.Fill(record.Bytes(), sizeof(ILLUM_ZONE_CONTROL));
    record.Record()->zoneIndex = zone;
    const ILLUM_ZONE_CONTROL before = record.Copy();
    const uint32_t code = bound.Display().GetIllumZonesControl(in.Take<int32_t>(), record.Record());
    const kx::fuzz::CFakeGpu& g = FakeGpu();
    KX_FUZZ_CHECK(record.GuardsIntact());
    KX_FUZZ_CHECK(!g.badCall);
    if (zone < 0 || zone >= 32) {
        KX_FUZZ_CHECK(code == ILLUM_ERR_INVALID_ARGUMENT);
        KX_FUZZ_CHECK(kx::fuzz::LightingCalls() == 0);
        KX_FUZZ_CHECK(record.SameAs(before));
        return;
    }
    KX_FUZZ_CHECK(kx::fuzz::LightingCalls() == 1);
    if (g.status[static_cast<unsigned>(kx::NvOp::ZonesGetControl)] != 0) {
        KX_FUZZ_CHECK(code == ILLUM_ERR_GET_CONTROL);
        KX_FUZZ_CHECK(record.SameAs(before));
        return;
    }
    KX_FUZZ_CHECK(code == ILLUM_OK);
    CheckRead(before, record.Copy(), ControlEntry(g.zoneControl, zone));
}

void FuzzSet(CFuzzInput& in) {
    const int32_t zone = in.Pick(kZoneIndices);
    ScriptGpu(in, zone);
    kx::fuzz::CFakeBoundDisplay bound;
    CGuardedRecord<ILLUM_ZONE_CONTROL> record;
    in.Fill(record.Bytes(), sizeof(ILLUM_ZONE_CONTROL));
    ILLUM_ZONE_CONTROL* r = record.Record();
    r->zoneIndex = zone;
    if (in.Below(8) != 0) {
        r->controlMode = static_cast<uint32_t>(in.Pick(kModes));
        r->zoneType = static_cast<uint32_t>(in.Pick(kTypes));
    }
    const ILLUM_ZONE_CONTROL sent = record.Copy();
    const uint32_t code = bound.Display().SetIllumZonesControl(in.Take<int32_t>(), r);
    kx::fuzz::CFakeGpu& g = FakeGpu();
    KX_FUZZ_CHECK(record.GuardsIntact());
    KX_FUZZ_CHECK(record.SameAs(sent));
    KX_FUZZ_CHECK(!g.badCall);
    const uint32_t reads = g.calls[static_cast<unsigned>(kx::NvOp::ZonesGetControl)];
    const uint32_t writes = g.calls[static_cast<unsigned>(kx::NvOp::ZonesSetControl)];
    if (zone < 0 || zone >= 32) {
        KX_FUZZ_CHECK(code == ILLUM_ERR_INVALID_ARGUMENT);
        KX_FUZZ_CHECK(kx::fuzz::LightingCalls() == 0);
        return;
    }
    KX_FUZZ_CHECK(reads == 1);
    if (g.status[static_cast<unsigned>(kx::NvOp::ZonesGetControl)] != 0) {
        KX_FUZZ_CHECK(code == ILLUM_ERR_GET_CONTROL);
        KX_FUZZ_CHECK(writes == 0);
        return;
    }
    KX_FUZZ_CHECK(writes == 1);
    KX_FUZZ_CHECK(code == (g.status[static_cast<unsigned>(kx::NvOp::ZonesSetControl)] != 0 ? ILLUM_ERR_SET_CONTROL
                                                                                            : ILLUM_OK));
    // The block as read, with only the addressed entry's type, mode and carried bytes changed.
    uint8_t expected[zc::kSize];
    std::memcpy(expected, g.zoneControl, sizeof expected);
    kx::StoreField<uint32_t>(expected, 0, zc::kVersion);
    uint8_t* entry = expected + zc::kEntries + static_cast<size_t>(zone) * zc::kEntrySize;
    kx::StoreField<uint32_t>(entry, zc::kType, sent.zoneType);
    kx::StoreField<uint32_t>(entry, zc::kMode, sent.controlMode);
    const Places places = kx::oracle::PlacesOf(sent.controlMode, sent.zoneType);
    for (size_t i = 0; i < places.count; ++i) kx::oracle::StoreAt(entry, places.items[i], U32(&sent, places.items[i].record));
    for (size_t k = 0; k < zc::kSize; ++k) KX_FUZZ_CHECK(g.zoneSet[k] == expected[k]);

    // Round trip: reading what was written gives the carried fields, cut to their widths.
    std::memcpy(g.zoneControl, g.zoneSet, sizeof g.zoneControl);
    g.status[static_cast<unsigned>(kx::NvOp::ZonesGetControl)] = 0;
    CGuardedRecord<ILLUM_ZONE_CONTROL> back;
    std::memset(back.Bytes(), 0x3C, sizeof(ILLUM_ZONE_CONTROL));
    back.Record()->zoneIndex = zone;
    KX_FUZZ_CHECK(bound.Display().GetIllumZonesControl(0, back.Record()) == ILLUM_OK);
    KX_FUZZ_CHECK(back.GuardsIntact());
    const ILLUM_ZONE_CONTROL got = back.Copy();
    KX_FUZZ_CHECK(got.zoneIndex == zone);
    KX_FUZZ_CHECK(got.controlMode == sent.controlMode && got.zoneType == sent.zoneType);
    for (size_t i = 0; i < places.count; ++i) {
        const Place& f = places.items[i];
        KX_FUZZ_CHECK(U32(&got, f.record) == (U32(&sent, f.record) & kx::oracle::Mask(f.width)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFuzzInput in(data, size);
    switch (in.Below(3)) {
    case 0: FuzzInfo(in); break;
    case 1: FuzzGet(in); break;
    default: FuzzSet(in); break;
    }
    return 0;
}
