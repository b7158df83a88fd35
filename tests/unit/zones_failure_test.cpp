// How each failing GPU API call of the zone operations is answered: the
// library's code, one DiagLog line with the call's name and status, the
// caller's record untouched, and no write after a failed read.
#include "tests/unit/zones_fixture.h"

namespace kx::test {
namespace {

enum class Failure {
    Inject,        // the GPU API answers a status
    MissingEntry,  // the provider answers null for the operation's ID: -3
    NoProvider,    // no GPU API library at all: -2
    Unbound,       // the object was never bound: its null handle goes to the GPU API
};
enum class Call { Info, Get, Set };

struct FailureRow {
    const char* name;
    Failure failure;
    NvOp op;  // the operation made to fail (Inject, MissingEntry)
    NvStatus injected;
    Call call;
    uint32_t result;
    const wchar_t* message;
    NvStatus status;  // what DiagLog receives
    uint32_t setCalls;
};

constexpr const wchar_t* kInfoMsg = L"NvAPI_GPU_ClientIllumZonesGetInfo: %d";
constexpr const wchar_t* kGetMsg = L"NvAPI_GPU_ClientIllumZonesGetControl: %d";
constexpr const wchar_t* kSetMsg = L"NvAPI_GPU_ClientIllumZonesSetControl: %d";

const FailureRow kRows[] = {
    {"InfoInjected", Failure::Inject, NvOp::ZonesGetInfo, -104, Call::Info, ILLUM_ERR_GET_INFO, kInfoMsg, -104, 0},
    {"InfoPositiveStatus", Failure::Inject, NvOp::ZonesGetInfo, 7, Call::Info, ILLUM_ERR_GET_INFO, kInfoMsg, 7, 0},
    {"GetInjected", Failure::Inject, NvOp::ZonesGetControl, -104, Call::Get, ILLUM_ERR_GET_CONTROL, kGetMsg, -104, 0},
    {"SetReadInjected", Failure::Inject, NvOp::ZonesGetControl, -5, Call::Set, ILLUM_ERR_GET_CONTROL, kGetMsg, -5, 0},
    {"SetWriteInjected", Failure::Inject, NvOp::ZonesSetControl, -104, Call::Set, ILLUM_ERR_SET_CONTROL, kSetMsg, -104, 1},
    {"InfoMissing", Failure::MissingEntry, NvOp::ZonesGetInfo, 0, Call::Info, ILLUM_ERR_GET_INFO, kInfoMsg, -3, 0},
    {"GetMissing", Failure::MissingEntry, NvOp::ZonesGetControl, 0, Call::Get, ILLUM_ERR_GET_CONTROL, kGetMsg, -3, 0},
    {"SetReadMissing", Failure::MissingEntry, NvOp::ZonesGetControl, 0, Call::Set, ILLUM_ERR_GET_CONTROL, kGetMsg, -3, 0},
    {"SetWriteMissing", Failure::MissingEntry, NvOp::ZonesSetControl, 0, Call::Set, ILLUM_ERR_SET_CONTROL, kSetMsg, -3, 0},
    {"InfoNoProvider", Failure::NoProvider, NvOp::Count, 0, Call::Info, ILLUM_ERR_GET_INFO, kInfoMsg, -2, 0},
    {"GetNoProvider", Failure::NoProvider, NvOp::Count, 0, Call::Get, ILLUM_ERR_GET_CONTROL, kGetMsg, -2, 0},
    {"SetNoProvider", Failure::NoProvider, NvOp::Count, 0, Call::Set, ILLUM_ERR_GET_CONTROL, kGetMsg, -2, 0},
    {"InfoUnbound", Failure::Unbound, NvOp::Count, 0, Call::Info, ILLUM_ERR_GET_INFO, kInfoMsg, sim::kSimInvalidHandle, 0},
    {"SetUnbound", Failure::Unbound, NvOp::Count, 0, Call::Set, ILLUM_ERR_GET_CONTROL, kGetMsg, sim::kSimInvalidHandle, 0},
};

void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.name; }

class CZoneFailureTest : public CSimGpuTest, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(CZoneFailureTest, MapsStatusLogsOnceAndLeavesRecordAndBoardAlone) {
    const FailureRow& row = GetParam();
    ASSERT_EQ(Model().AddZone(0, 1, 0, 0, 0), 0);
    ASSERT_EQ(Model().AddZone(0, 1, 0, 0, 0), 1);
    Model().ZoneControlEntry(0, 1)[8] = 0x21;
    uint8_t board[6476];
    std::memcpy(board, Gpu().zoneControl, sizeof board);

    GpuApi noLibrary(nullptr);
    CNvDisplayTu display(row.failure == Failure::NoProvider ? noLibrary : m_api);
    if (row.failure == Failure::Inject || row.failure == Failure::MissingEntry) Bind(display);
    if (row.failure == Failure::Unbound) {
        ASSERT_EQ(Model().Initialize(), kNvOk);  // so that the handle is what the GPU API judges
    }
    if (row.failure == Failure::Inject) Model().InjectStatus(row.op, row.injected);
    if (row.failure == Failure::MissingEntry) Model().SetEntryMissing(row.op, true);

    CGuarded<ILLUM_ZONES_INFO> info(0xC3);
    CGuarded<ILLUM_ZONE_CONTROL> control(0x00);
    control.Record()->zoneIndex = 1;
    control.Record()->zoneType = 1;
    control.Record()->color0 = 0x445566;
    control.Snapshot();

    uint32_t result = 0;
    switch (row.call) {
    case Call::Info: result = display.GetIllumZonesInfo(0, info.Record()); break;
    case Call::Get: result = display.GetIllumZonesControl(0, control.Record()); break;
    case Call::Set: result = display.SetIllumZonesControl(0, control.Record()); break;
    }

    EXPECT_EQ(result, row.result);
    EXPECT_EQ(sim::LastDebugLine().count, 1u);
    EXPECT_TRUE(LastLogIs(row.message, row.status));
    EXPECT_TRUE(info.Unchanged());
    EXPECT_TRUE(control.Unchanged());
    EXPECT_EQ(Model().Calls(NvOp::ZonesSetControl), row.setCalls);
    if (row.setCalls == 0) {
        EXPECT_FALSE(Gpu().zoneControlWritten) << "a block reached the board";
    }
    EXPECT_TRUE(SameBytes(board, Gpu().zoneControl, sizeof board)) << "the board's control changed";
}

INSTANTIATE_TEST_SUITE_P(Calls, CZoneFailureTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

// A status injected once fails one call only: the next read works again.
using CZoneFailureOnceTest = CSimGpuTest;
TEST_F(CZoneFailureOnceTest, OneFailedReadDoesNotStick) {
    ASSERT_EQ(Model().AddZone(0, 1, 0, 0, 0), 0);
    CNvDisplayTu display(m_api);
    Bind(display);
    Model().InjectStatus(NvOp::ZonesGetControl, -1, 1);
    ILLUM_ZONE_CONTROL record{};
    record.zoneType = 1;
    record.brightness0 = 12;
    EXPECT_EQ(display.SetIllumZonesControl(0, &record), ILLUM_ERR_GET_CONTROL);
    EXPECT_EQ(display.SetIllumZonesControl(0, &record), ILLUM_OK);
    EXPECT_EQ(Model().ZoneControlEntry(0, 0)[11], 12);
    EXPECT_EQ(sim::LastDebugLine().count, 1u);
}

}  // namespace
}  // namespace kx::test
