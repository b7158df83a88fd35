// Device translation from random records and random GPU blocks, with device
// counts at and around the limits from both sides:
//  - a read writes deviceCount (the GPU's count, cut to the 32 entries) and,
//    for each entry below it, the type, the mask, the data bytes its type
//    defines (read) or the type, the 0/1 flag and the timestamp (control);
//    every other byte, the reserved ones included, keeps its value;
//  - a write with a count of 0-32 sends a block built from the record alone:
//    version, count and the given entries' type, flag byte and timestamp, and
//    zeros everywhere else; any other count is refused before the GPU is
//    called; the record is never written;
//  - reading back what was written gives the same entries (flag as 0/1);
//  - a failed read leaves the record alone; guard bytes around every record.
#include <climits>
#include <cstring>

#include "tests/fuzz/FakeGpu.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/Filler.h"

namespace {

using kx::fuzz::CFuzzInput;
using kx::fuzz::CGuardedRecord;
using kx::fuzz::FakeGpu;
namespace di = kx::device_info;
namespace dc = kx::device_control;

constexpr int32_t kCounts[] = {0, 1, 2, 5, 31, 32, 33, 64, -1, INT_MAX, INT_MIN};
constexpr int32_t kTypes[] = {0, 1, 2, 3, 4};
constexpr int32_t kStatuses[] = {0, 0, 0, -1, -3, 9};

uint32_t U32(const void* base, size_t offset) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
    return v;
}
uint64_t U64(const void* base, size_t offset) {
    uint64_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
    return v;
}

uint32_t Capped(uint32_t count) { return count < 32 ? count : 32; }

void ScriptGpu(CFuzzInput& in) {
    kx::fuzz::CFakeGpu& g = FakeGpu();
    g.Clear();
    kx::test::FillPattern(g.deviceInfo, sizeof g.deviceInfo, in.Take<uint32_t>(), kx::test::FillBytes::Any);
    kx::test::FillPattern(g.deviceControl, sizeof g.deviceControl, in.Take<uint32_t>(), kx::test::FillBytes::Any);
    kx::StoreField<int32_t>(g.deviceInfo, di::kDeviceCount, in.Pick(kCounts));
    kx::StoreField<int32_t>(g.deviceControl, dc::kDeviceCount, in.Pick(kCounts));
    // Types that carry data, often.
    for (uint32_t i = 0; i < 32; ++i) {
        if (in.Empty()) break;
        kx::StoreField<int32_t>(g.deviceInfo + di::kEntries + i * di::kEntrySize, di::kType, in.Pick(kTypes));
    }
    for (unsigned op = 0; op < kx::kNvOpCount; ++op) g.status[op] = op >= 3 ? in.Pick(kStatuses) : 0;
}

kx::NvStatus StatusOf(kx::NvOp op) { return FakeGpu().status[static_cast<unsigned>(op)]; }

void FuzzInfo(CFuzzInput& in) {
    ScriptGpu(in);
    kx::fuzz::CFakeBoundDisplay bound;
    CGuardedRecord<ILLUM_DEVICES_INFO> record;
    in.Fill(record.Bytes(), sizeof(ILLUM_DEVICES_INFO));
    const ILLUM_DEVICES_INFO before = record.Copy();
    const uint32_t code = bound.Display().GetIllumDevicesInfo(in.Take<int32_t>(), record.Record());
    const kx::fuzz::CFakeGpu& g = FakeGpu();
    KX_FUZZ_CHECK(record.GuardsIntact());
    KX_FUZZ_CHECK(!g.badCall);
    KX_FUZZ_CHECK(kx::fuzz::LightingCalls() == 1);
    if (StatusOf(kx::NvOp::DevicesGetInfo) != 0) {
        KX_FUZZ_CHECK(code == ILLUM_ERR_GET_INFO);
        KX_FUZZ_CHECK(record.SameAs(before));
        return;
    }
    KX_FUZZ_CHECK(code == ILLUM_OK);
    const ILLUM_DEVICES_INFO after = record.Copy();
    const uint32_t count = Capped(U32(g.deviceInfo, di::kDeviceCount));
    KX_FUZZ_CHECK(after.deviceCount == count);
    for (uint32_t i = 0; i < 32; ++i) {
        const ILLUM_DEVICE_INFO& a = after.devices[i];
        const ILLUM_DEVICE_INFO& b = before.devices[i];
        if (i >= count) {
            KX_FUZZ_CHECK(std::memcmp(&a, &b, sizeof a) == 0);
            continue;
        }
        const uint8_t* entry = g.deviceInfo + di::kEntries + i * di::kEntrySize;
        const uint32_t type = U32(entry, di::kType);
        KX_FUZZ_CHECK(a.deviceType == type);
        KX_FUZZ_CHECK(a.ctrlModeMask == U32(entry, di::kCtrlModeMask));
        const size_t defined = type == 2 ? 4 : (type == 1 || type == 3) ? 1 : 0;
        for (size_t k = 0; k < 4; ++k)
            KX_FUZZ_CHECK(a.deviceData[k] == (k < defined ? entry[di::kData + k] : b.deviceData[k]));
    }
}

void FuzzGet(CFuzzInput& in) {
    ScriptGpu(in);
    kx::fuzz::CFakeBoundDisplay bound;
    CGuardedRecord<ILLUM_DEVICES_CONTROL> record;
    in.Fill(record.Bytes(), sizeof(ILLUM_DEVICES_CONTROL));
    const ILLUM_DEVICES_CONTROL before = record.Copy();
    const uint32_t code = bound.Display().GetIllumDevicesControl(in.Take<int32_t>(), record.Record());
    const kx::fuzz::CFakeGpu& g = FakeGpu();
    KX_FUZZ_CHECK(record.GuardsIntact());
    KX_FUZZ_CHECK(!g.badCall);
    KX_FUZZ_CHECK(kx::fuzz::LightingCalls() == 1);
    if (StatusOf(kx::NvOp::DevicesGetControl) != 0) {
        KX_FUZZ_CHECK(code == ILLUM_ERR_GET_CONTROL);
        KX_FUZZ_CHECK(record.SameAs(before));
        return;
    }
    KX_FUZZ_CHECK(code == ILLUM_OK);
    const ILLUM_DEVICES_CONTROL after = record.Copy();
    const uint32_t count = Capped(U32(g.deviceControl, dc::kDeviceCount));
    KX_FUZZ_CHECK(after.deviceCount == count);
    KX_FUZZ_CHECK(std::memcmp(after.reserved, before.reserved, sizeof after.reserved) == 0);
    for (uint32_t i = 0; i < 32; ++i) {
        const ILLUM_DEVICE_CONTROL& a = after.devices[i];
        const ILLUM_DEVICE_CONTROL& b = before.devices[i];
        KX_FUZZ_CHECK(std::memcmp(a.reserved, b.reserved, sizeof a.reserved) == 0);
        if (i >= count) {
            KX_FUZZ_CHECK(std::memcmp(&a, &b, sizeof a) == 0);
            continue;
        }
        const uint8_t* entry = g.deviceControl + dc::kEntries + i * dc::kEntrySize;
        KX_FUZZ_CHECK(a.deviceType == U32(entry, dc::kType));
        KX_FUZZ_CHECK(a.syncFlag == (entry[dc::kSyncFlag] != 0 ? 1 : 0));
        KX_FUZZ_CHECK(a.syncTimestamp == U64(entry, dc::kSyncTimestamp));
    }
}

void FuzzSet(CFuzzInput& in) {
    ScriptGpu(in);
    kx::fuzz::CFakeBoundDisplay bound;
    CGuardedRecord<ILLUM_DEVICES_CONTROL> record;
    in.Fill(record.Bytes(), sizeof(ILLUM_DEVICES_CONTROL));
    record.Record()->deviceCount = static_cast<uint32_t>(in.Pick(kCounts));
    const ILLUM_DEVICES_CONTROL sent = record.Copy();
    const uint32_t code = bound.Display().SetIllumDevicesControl(in.Take<int32_t>(), record.Record());
    kx::fuzz::CFakeGpu& g = FakeGpu();
    KX_FUZZ_CHECK(record.GuardsIntact());
    KX_FUZZ_CHECK(record.SameAs(sent));
    KX_FUZZ_CHECK(!g.badCall);
    const auto count = static_cast<int32_t>(sent.deviceCount);
    if (count < 0 || count > 32) {
        KX_FUZZ_CHECK(code == ILLUM_ERR_INVALID_ARGUMENT);
        KX_FUZZ_CHECK(kx::fuzz::LightingCalls() == 0);
        return;
    }
    KX_FUZZ_CHECK(kx::fuzz::LightingCalls() == 1);
    KX_FUZZ_CHECK(code == (StatusOf(kx::NvOp::DevicesSetControl) != 0 ? ILLUM_ERR_SET_CONTROL : ILLUM_OK));

    uint8_t expected[dc::kSize] = {};
    kx::StoreField<uint32_t>(expected, 0, dc::kVersion);
    kx::StoreField<uint32_t>(expected, dc::kDeviceCount, sent.deviceCount);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* entry = expected + dc::kEntries + static_cast<size_t>(i) * dc::kEntrySize;
        kx::StoreField<uint32_t>(entry, dc::kType, sent.devices[i].deviceType);
        entry[dc::kSyncFlag] = sent.devices[i].syncFlag;
        kx::StoreField<uint64_t>(entry, dc::kSyncTimestamp, sent.devices[i].syncTimestamp);
    }
    for (size_t k = 0; k < dc::kSize; ++k) KX_FUZZ_CHECK(g.deviceSet[k] == expected[k]);

    // Round trip through a read of the same block.
    std::memcpy(g.deviceControl, g.deviceSet, sizeof g.deviceControl);
    g.status[static_cast<unsigned>(kx::NvOp::DevicesGetControl)] = 0;
    CGuardedRecord<ILLUM_DEVICES_CONTROL> back;
    std::memset(back.Bytes(), 0x6B, sizeof(ILLUM_DEVICES_CONTROL));
    KX_FUZZ_CHECK(bound.Display().GetIllumDevicesControl(0, back.Record()) == ILLUM_OK);
    KX_FUZZ_CHECK(back.GuardsIntact());
    const ILLUM_DEVICES_CONTROL got = back.Copy();
    KX_FUZZ_CHECK(got.deviceCount == sent.deviceCount);
    for (int32_t i = 0; i < count; ++i) {
        KX_FUZZ_CHECK(got.devices[i].deviceType == sent.devices[i].deviceType);
        KX_FUZZ_CHECK(got.devices[i].syncFlag == (sent.devices[i].syncFlag != 0 ? 1 : 0));
        KX_FUZZ_CHECK(got.devices[i].syncTimestamp == sent.devices[i].syncTimestamp);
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
