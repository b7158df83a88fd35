// Device lighting of CNvDisplayAm against the simulated GPU API: the records
// field by field, the blocks byte by byte (offsets typed out from the device
// block layouts), counts, failures, and CNvDisplayTu's refusal.
#include <climits>

#include "tests/unit/zones_fixture.h"

namespace kx::test {
namespace {

constexpr size_t InfoEntryAt(uint32_t i) { return 72 + 136 * i; }
constexpr size_t ControlEntryAt(uint32_t i) { return 72 + 152 * i; }

void PutU64(uint8_t* at, uint64_t v) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t U32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t{at[3]} << 24; }

class CDevicesTest : public CSimGpuTest {
protected:
    void SetUp() override {
        CSimGpuTest::SetUp();
        Bind(m_display);
    }
    CNvDisplayAm m_display{m_api};
};

TEST_F(CDevicesTest, InfoCopiesTypeMaskAndOnlyTheDataBytesOfTheType) {
    struct Device {
        uint32_t type, mask;
        uint8_t data[4];
        uint8_t want[4];  // in the record, which held 0xEE everywhere
    } const devices[] = {
        {1, 0x00000003u, {0x11, 0x12, 0x13, 0x14}, {0x11, 0xEE, 0xEE, 0xEE}},
        {2, 0x80000001u, {0x21, 0x22, 0x23, 0x24}, {0x21, 0x22, 0x23, 0x24}},
        {3, 0x00000000u, {0x31, 0x32, 0x33, 0x34}, {0x31, 0xEE, 0xEE, 0xEE}},
        {0, 0x0000FFFFu, {0x01, 0x02, 0x03, 0x04}, {0xEE, 0xEE, 0xEE, 0xEE}},
        {4, 0x00000007u, {0x41, 0x42, 0x43, 0x44}, {0xEE, 0xEE, 0xEE, 0xEE}},
        {0xFFFFFFFFu, 0x1u, {0x51, 0x52, 0x53, 0x54}, {0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (uint32_t i = 0; i < 6; ++i) {
        ASSERT_EQ(Model().AddDevice(0, devices[i].type, devices[i].mask, devices[i].data), static_cast<int>(i));
        FillPattern(Gpu().deviceInfo + InfoEntryAt(i) + 12, 136 - 12, i);  // bytes past the data: never read
    }

    CGuarded<ILLUM_DEVICES_INFO> out(0xEE);
    ASSERT_EQ(m_display.GetIllumDevicesInfo(0, out.Record()), ILLUM_OK);
    const ILLUM_DEVICES_INFO& got = *out.Record();
    EXPECT_TRUE(out.GuardsIntact());
    EXPECT_EQ(got.deviceCount, 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(got.devices[i].deviceType, devices[i].type) << i;
        EXPECT_EQ(got.devices[i].ctrlModeMask, devices[i].mask) << i;
        EXPECT_TRUE(SameBytes(devices[i].want, got.devices[i].deviceData, 4)) << "device " << i;
    }
    // Entries from deviceCount on are never written.
    const size_t from = 4 + 12 * 6;
    EXPECT_TRUE(SameBytes(out.SnapshotRecordBytes() + from, out.RecordBytes() + from, 388 - from));
    EXPECT_EQ(sim::LastDebugLine().count, 0u);
}

TEST_F(CDevicesTest, ControlReadReducesFlagToOneAndLeavesReservedBytes) {
    const uint8_t flags[] = {0, 1, 2, 0xFF};
    const uint64_t stamps[] = {0, 1, 0x0123456789ABCDEFull, 0xFFFFFFFFFFFFFFFFull};
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_GE(Model().AddDevice(0, 10 + i, 0, nullptr), 0);
        uint8_t* entry = Gpu().deviceControl + ControlEntryAt(i);
        entry[8] = flags[i];
        PutU64(entry + 16, stamps[i]);
        FillPattern(entry + 9, 7, i);    // bytes around the flag and timestamp
        FillPattern(entry + 24, 128, i);
    }

    CGuarded<ILLUM_DEVICES_CONTROL> out(0xEE);
    ASSERT_EQ(m_display.GetIllumDevicesControl(0, out.Record()), ILLUM_OK);
    const ILLUM_DEVICES_CONTROL& got = *out.Record();
    EXPECT_TRUE(out.GuardsIntact());
    EXPECT_EQ(got.deviceCount, 4u);
    const uint8_t wantFlag[] = {0, 1, 1, 1};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got.devices[i].deviceType, 10 + i);
        EXPECT_EQ(got.devices[i].syncFlag, wantFlag[i]) << i;
        EXPECT_EQ(got.devices[i].syncTimestamp, stamps[i]) << i;
        const uint8_t reserved[3] = {0xEE, 0xEE, 0xEE};
        EXPECT_TRUE(SameBytes(reserved, got.devices[i].reserved, 3)) << "device " << i;
    }
    const uint8_t reserved[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_TRUE(SameBytes(reserved, got.reserved, 4));
    const size_t from = 8 + 16 * 4;
    EXPECT_TRUE(SameBytes(out.SnapshotRecordBytes() + from, out.RecordBytes() + from, 520 - from));
}

TEST_F(CDevicesTest, NoDevicesWritesOnlyTheCount) {
    CGuarded<ILLUM_DEVICES_INFO> info(0xEE);
    CGuarded<ILLUM_DEVICES_CONTROL> control(0xEE);
    ASSERT_EQ(m_display.GetIllumDevicesInfo(0, info.Record()), ILLUM_OK);
    ASSERT_EQ(m_display.GetIllumDevicesControl(0, control.Record()), ILLUM_OK);
    EXPECT_EQ(info.Record()->deviceCount, 0u);
    EXPECT_EQ(control.Record()->deviceCount, 0u);
    EXPECT_TRUE(SameBytes(info.SnapshotRecordBytes() + 4, info.RecordBytes() + 4, 388 - 4));
    EXPECT_TRUE(SameBytes(control.SnapshotRecordBytes() + 4, control.RecordBytes() + 4, 520 - 4));
}

// A count past 32 from the GPU API is cut to 32: nothing lands past the record.
TEST_F(CDevicesTest, ReadCountAbove32IsCappedAt32) {
    for (uint32_t i = 0; i < 32; ++i) ASSERT_GE(Model().AddDevice(0, 2, i, nullptr), 0);
    PutU32(Gpu().deviceInfo + 4, 40);
    PutU32(Gpu().deviceControl + 4, 40);

    CGuarded<ILLUM_DEVICES_INFO> info(0xEE);
    ASSERT_EQ(m_display.GetIllumDevicesInfo(0, info.Record()), ILLUM_OK);
    EXPECT_EQ(info.Record()->deviceCount, 32u);
    EXPECT_EQ(info.Record()->devices[31].deviceType, 2u);
    EXPECT_EQ(info.Record()->devices[31].ctrlModeMask, 31u);
    EXPECT_TRUE(info.GuardsIntact());

    CGuarded<ILLUM_DEVICES_CONTROL> control(0xEE);
    ASSERT_EQ(m_display.GetIllumDevicesControl(0, control.Record()), ILLUM_OK);
    EXPECT_EQ(control.Record()->deviceCount, 32u);
    EXPECT_EQ(control.Record()->devices[31].deviceType, 2u);
    EXPECT_TRUE(control.GuardsIntact());
}

TEST_F(CDevicesTest, SetBuildsTheBlockFromTheRecordAlone) {
    ILLUM_DEVICES_CONTROL record;
    std::memset(&record, 0xEE, sizeof record);  // reserved bytes and entries past the count
    record.deviceCount = 3;
    const uint32_t types[] = {1, 7, 0xFFFFFFFFu};
    const uint8_t flags[] = {2, 0, 1};
    const uint64_t stamps[] = {0x1122334455667788ull, 0, 0xFFFFFFFFFFFFFFFEull};
    for (uint32_t i = 0; i < 3; ++i) {
        record.devices[i].deviceType = types[i];
        record.devices[i].syncFlag = flags[i];
        record.devices[i].syncTimestamp = stamps[i];
    }
    ILLUM_DEVICES_CONTROL copy = record;

    DirtyStack();
    ASSERT_EQ(m_display.SetIllumDevicesControl(0, &copy), ILLUM_OK);
    EXPECT_EQ(std::memcmp(&copy, &record, sizeof record), 0) << "the record was written";

    uint8_t expected[4936] = {};
    const uint8_t version[4] = {0x48, 0x13, 0x01, 0x00};
    std::memcpy(expected, version, 4);
    PutU32(expected + 4, 3);
    for (uint32_t i = 0; i < 3; ++i) {
        PutU32(expected + ControlEntryAt(i), types[i]);
        expected[ControlEntryAt(i) + 8] = flags[i];  // 2 stays 2
        PutU64(expected + ControlEntryAt(i) + 16, stamps[i]);
    }
    ASSERT_TRUE(Gpu().deviceControlWritten);
    EXPECT_TRUE(SameBytes(expected, Gpu().lastDeviceControlWritten, sizeof expected));
    EXPECT_EQ(Model().Calls(NvOp::DevicesSetControl), 1u);
    EXPECT_EQ(Model().Calls(NvOp::DevicesGetControl), 0u) << "the set does not read first";

    // Read back: the flag of 2 comes back as 1.
    ILLUM_DEVICES_CONTROL back{};
    ASSERT_EQ(m_display.GetIllumDevicesControl(0, &back), ILLUM_OK);
    EXPECT_EQ(back.deviceCount, 3u);
    EXPECT_EQ(back.devices[0].syncFlag, 1);
    EXPECT_EQ(back.devices[0].syncTimestamp, stamps[0]);
    EXPECT_EQ(back.devices[2].deviceType, types[2]);
    EXPECT_EQ(sim::LastDebugLine().count, 0u);
}

// Counts 0 and 32 are sent as they are; entries past the count stay zero.
class CDevicesSetCountTest : public CDevicesTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CDevicesSetCountTest, SendsCountAndThatManyEntries) {
    const uint32_t count = GetParam();
    ILLUM_DEVICES_CONTROL record;
    std::memset(&record, 0xEE, sizeof record);
    record.deviceCount = count;
    ASSERT_EQ(m_display.SetIllumDevicesControl(0, &record), ILLUM_OK);
    const uint8_t* block = Gpu().lastDeviceControlWritten;
    EXPECT_EQ(U32(block), 0x11348u);
    EXPECT_EQ(U32(block + 4), count);
    for (uint32_t i = 0; i < 32; ++i) {
        const uint8_t* entry = block + ControlEntryAt(i);
        EXPECT_EQ(U32(entry), i < count ? 0xEEEEEEEEu : 0u) << i;
        EXPECT_EQ(entry[8], i < count ? 0xEE : 0) << i;
    }
}
INSTANTIATE_TEST_SUITE_P(Counts, CDevicesSetCountTest, ::testing::Values(0u, 1u, 32u));

// Counts outside 0-32 (as a signed value) are refused before any GPU API call.
class CDevicesBadCountTest : public CDevicesTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(CDevicesBadCountTest, IsRefusedWithoutGpuCall) {
    CGuarded<ILLUM_DEVICES_CONTROL> record(0x00);
    record.Record()->deviceCount = GetParam();
    record.Snapshot();
    EXPECT_EQ(m_display.SetIllumDevicesControl(0, record.Record()), ILLUM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(LightingCalls(), 0u);
    EXPECT_FALSE(Gpu().deviceControlWritten);
    EXPECT_TRUE(record.Unchanged());
}
INSTANTIATE_TEST_SUITE_P(Counts, CDevicesBadCountTest,
                         ::testing::Values(33u, 40u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu));

TEST_F(CDevicesTest, BlocksCarryVersionWordsAndReadBlocksAreZeroFilled) {
    ASSERT_GE(Model().AddDevice(0, 1, 1, nullptr), 0);
    RecordCalls();
    ILLUM_DEVICES_INFO info{};
    ILLUM_DEVICES_CONTROL control{};
    DirtyStack();
    ASSERT_EQ(m_display.GetIllumDevicesInfo(0, &info), ILLUM_OK);
    DirtyStack();
    ASSERT_EQ(m_display.GetIllumDevicesControl(0, &control), ILLUM_OK);
    ASSERT_EQ(m_display.SetIllumDevicesControl(0, &control), ILLUM_OK);

    ASSERT_EQ(m_seen.size(), 3u);
    EXPECT_EQ(m_seen[0].op, NvOp::DevicesGetInfo);
    EXPECT_EQ(U32(m_seen[0].block.data()), 0x11148u);
    EXPECT_EQ(m_seen[1].op, NvOp::DevicesGetControl);
    EXPECT_EQ(U32(m_seen[1].block.data()), 0x11348u);
    EXPECT_EQ(m_seen[2].op, NvOp::DevicesSetControl);
    EXPECT_EQ(U32(m_seen[2].block.data()), 0x11348u);
    for (int i = 0; i < 2; ++i) {
        const std::vector<uint8_t>& block = m_seen[i].block;
        std::vector<uint8_t> zeros(block.size() - 4, 0);
        EXPECT_TRUE(SameBytes(zeros.data(), block.data() + 4, zeros.size())) << "call " << i;
    }
    for (const SeenCall& call : m_seen) EXPECT_EQ(call.gpu, sim::GpuModel::Handle(0));
}

TEST_F(CDevicesTest, NullRecordIsRefusedWithoutGpuCall) {
    EXPECT_EQ(m_display.GetIllumDevicesInfo(0, nullptr), ILLUM_ERR_NULL_POINTER);
    EXPECT_EQ(m_display.GetIllumDevicesControl(0, nullptr), ILLUM_ERR_NULL_POINTER);
    EXPECT_EQ(m_display.SetIllumDevicesControl(0, nullptr), ILLUM_ERR_NULL_POINTER);
    EXPECT_EQ(LightingCalls(), 0u);
}

// Failures: each call's own code, the record untouched, nothing logged.
enum class Failure { Inject, MissingEntry, NoProvider };
enum class Call { Info, Get, Set };
struct FailureRow {
    const char* name;
    Failure failure;
    NvOp op;
    Call call;
    uint32_t result;
};
void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.name; }

const FailureRow kFailureRows[] = {
    {"InfoInjected", Failure::Inject, NvOp::DevicesGetInfo, Call::Info, ILLUM_ERR_GET_INFO},
    {"GetInjected", Failure::Inject, NvOp::DevicesGetControl, Call::Get, ILLUM_ERR_GET_CONTROL},
    {"SetInjected", Failure::Inject, NvOp::DevicesSetControl, Call::Set, ILLUM_ERR_SET_CONTROL},
    {"InfoMissing", Failure::MissingEntry, NvOp::DevicesGetInfo, Call::Info, ILLUM_ERR_GET_INFO},
    {"GetMissing", Failure::MissingEntry, NvOp::DevicesGetControl, Call::Get, ILLUM_ERR_GET_CONTROL},
    {"SetMissing", Failure::MissingEntry, NvOp::DevicesSetControl, Call::Set, ILLUM_ERR_SET_CONTROL},
    {"InfoNoProvider", Failure::NoProvider, NvOp::Count, Call::Info, ILLUM_ERR_GET_INFO},
    {"GetNoProvider", Failure::NoProvider, NvOp::Count, Call::Get, ILLUM_ERR_GET_CONTROL},
    {"SetNoProvider", Failure::NoProvider, NvOp::Count, Call::Set, ILLUM_ERR_SET_CONTROL},
};

class CDevicesFailureTest : public CSimGpuTest, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(CDevicesFailureTest, AnswersItsCodeAndLeavesTheRecord) {
    const FailureRow& row = GetParam();
    ASSERT_GE(Model().AddDevice(0, 2, 3, nullptr), 0);
    GpuApi noLibrary(nullptr);
    CNvDisplayAm display(row.failure == Failure::NoProvider ? noLibrary : m_api);
    if (row.failure != Failure::NoProvider) Bind(display);
    if (row.failure == Failure::Inject) Model().InjectStatus(row.op, -104);
    if (row.failure == Failure::MissingEntry) Model().SetEntryMissing(row.op, true);

    CGuarded<ILLUM_DEVICES_INFO> info(0xEE);
    CGuarded<ILLUM_DEVICES_CONTROL> control(0x00);
    control.Record()->deviceCount = 1;
    control.Snapshot();
    uint32_t result = 0;
    switch (row.call) {
    case Call::Info: result = display.GetIllumDevicesInfo(0, info.Record()); break;
    case Call::Get: result = display.GetIllumDevicesControl(0, control.Record()); break;
    case Call::Set: result = display.SetIllumDevicesControl(0, control.Record()); break;
    }
    EXPECT_EQ(result, row.result);
    EXPECT_TRUE(info.Unchanged());
    EXPECT_TRUE(control.Unchanged());
    EXPECT_EQ(sim::LastDebugLine().count, 0u) << "device operations log nothing";
    EXPECT_FALSE(Gpu().deviceControlWritten);
}
INSTANTIATE_TEST_SUITE_P(Calls, CDevicesFailureTest, ::testing::ValuesIn(kFailureRows),
                         [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

// The class that initialisation creates has no device operations.
using CDevicesOnTuTest = CSimGpuTest;
TEST_F(CDevicesOnTuTest, AnswersNotSupportedWithoutTouchingRecordOrGpu) {
    ASSERT_GE(Model().AddDevice(0, 1, 1, nullptr), 0);
    CNvDisplayTu display(m_api);
    Bind(display);
    CGuarded<ILLUM_DEVICES_INFO> info(0xEE);
    CGuarded<ILLUM_DEVICES_CONTROL> control(0xEE);
    control.Record()->deviceCount = 1;
    control.Snapshot();
    EXPECT_EQ(display.GetIllumDevicesInfo(0, info.Record()), ILLUM_ERR_NOT_SUPPORTED);
    EXPECT_EQ(display.GetIllumDevicesControl(0, control.Record()), ILLUM_ERR_NOT_SUPPORTED);
    EXPECT_EQ(display.SetIllumDevicesControl(0, control.Record()), ILLUM_ERR_NOT_SUPPORTED);
    EXPECT_EQ(display.GetIllumDevicesInfo(0, nullptr), ILLUM_ERR_NOT_SUPPORTED);
    EXPECT_EQ(display.GetIllumDevicesControl(0, nullptr), ILLUM_ERR_NOT_SUPPORTED);
    EXPECT_EQ(display.SetIllumDevicesControl(0, nullptr), ILLUM_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(info.Unchanged());
    EXPECT_TRUE(control.Unchanged());
    EXPECT_EQ(LightingCalls(), 0u);
    EXPECT_FALSE(Gpu().deviceControlWritten);
}

}  // namespace
}  // namespace kx::test
