// The six lighting operations take nothing from the heap, on success and on
// failure: every block lives on the calling operation's stack.
#include <new>

#include "tests/unit/AllocCounter.h"
#include "tests/unit/zones_fixture.h"

namespace kx::test {
namespace {

// The counter itself sees each form of operator new, so a zero below means something.
TEST(CAllocCounterTest, CountsEveryFormOfOperatorNew) {
    CScopedAllocCount count;
    void* volatile plain = ::operator new(16);
    void* volatile array = ::operator new[](16);
    void* volatile nothrowPlain = ::operator new(16, std::nothrow);
    void* volatile nothrowArray = ::operator new[](16, std::nothrow);
    EXPECT_EQ(count.Count(), 4u);
    ::operator delete(plain);
    ::operator delete[](array);
    ::operator delete(nothrowPlain, std::nothrow);
    ::operator delete[](nothrowArray, std::nothrow);
    EXPECT_EQ(count.Count(), 4u) << "deletes are not allocations";
}

TEST(CAllocCounterTest, RefusesTheNextNothrowAllocationsOnly) {
    FailNothrowAllocations(2);
    void* volatile plain = ::operator new(16);  // the throwing form is never refused
    void* volatile first = ::operator new(16, std::nothrow);
    void* volatile second = ::operator new[](16, std::nothrow);
    void* volatile third = ::operator new(16, std::nothrow);
    FailNothrowAllocations(0);
    EXPECT_NE(plain, nullptr);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    ::operator delete(plain);
    ::operator delete(third);
}

enum class Op { ZonesInfo, ZonesGet, ZonesSet, DevicesInfo, DevicesGet, DevicesSet };
struct AllocRow {
    const char* name;
    Op op;
    bool failing;  // the GPU API refuses the operation's (last) call
};
void PrintTo(const AllocRow& row, std::ostream* os) { *os << row.name; }

NvOp LastCall(Op op) {
    switch (op) {
    case Op::ZonesInfo: return NvOp::ZonesGetInfo;
    case Op::ZonesGet: return NvOp::ZonesGetControl;
    case Op::ZonesSet: return NvOp::ZonesSetControl;
    case Op::DevicesInfo: return NvOp::DevicesGetInfo;
    case Op::DevicesGet: return NvOp::DevicesGetControl;
    case Op::DevicesSet: return NvOp::DevicesSetControl;
    }
    return NvOp::Count;
}

class CLightingAllocTest : public CSimGpuTest, public ::testing::WithParamInterface<AllocRow> {};

TEST_P(CLightingAllocTest, MakesNoHeapAllocation) {
    const AllocRow& row = GetParam();
    ASSERT_EQ(Model().AddZone(0, 3, 0, 0, 0), 0);
    ASSERT_GE(Model().AddDevice(0, 2, 1, nullptr), 0);
    CNvDisplayAm display(m_api);
    Bind(display);
    // Resolve every entry once first, so that only the operation itself is counted.
    ILLUM_ZONES_INFO zonesInfo{};
    ILLUM_ZONE_CONTROL zone{};
    zone.zoneType = 3;
    ILLUM_DEVICES_INFO devicesInfo{};
    ILLUM_DEVICES_CONTROL devices{};
    devices.deviceCount = 1;
    ASSERT_EQ(display.GetIllumZonesInfo(0, &zonesInfo), ILLUM_OK);
    ASSERT_EQ(display.SetIllumZonesControl(0, &zone), ILLUM_OK);
    ASSERT_EQ(display.GetIllumDevicesInfo(0, &devicesInfo), ILLUM_OK);
    ASSERT_EQ(display.GetIllumDevicesControl(0, &devices), ILLUM_OK);
    ASSERT_EQ(display.SetIllumDevicesControl(0, &devices), ILLUM_OK);
    if (row.failing) Model().InjectStatus(LastCall(row.op), -1);

    uint32_t result = 0;
    uint64_t allocations = 0;
    {
        CScopedAllocCount count;
        switch (row.op) {
        case Op::ZonesInfo: result = display.GetIllumZonesInfo(0, &zonesInfo); break;
        case Op::ZonesGet: result = display.GetIllumZonesControl(0, &zone); break;
        case Op::ZonesSet: result = display.SetIllumZonesControl(0, &zone); break;
        case Op::DevicesInfo: result = display.GetIllumDevicesInfo(0, &devicesInfo); break;
        case Op::DevicesGet: result = display.GetIllumDevicesControl(0, &devices); break;
        case Op::DevicesSet: result = display.SetIllumDevicesControl(0, &devices); break;
        }
        allocations = count.Count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(result == ILLUM_OK, !row.failing) << result;
}

const AllocRow kRows[] = {
    {"ZonesInfo", Op::ZonesInfo, false},     {"ZonesInfoFailing", Op::ZonesInfo, true},
    {"ZonesGet", Op::ZonesGet, false},       {"ZonesGetFailing", Op::ZonesGet, true},
    {"ZonesSet", Op::ZonesSet, false},       {"ZonesSetFailing", Op::ZonesSet, true},
    {"DevicesInfo", Op::DevicesInfo, false}, {"DevicesInfoFailing", Op::DevicesInfo, true},
    {"DevicesGet", Op::DevicesGet, false},   {"DevicesGetFailing", Op::DevicesGet, true},
    {"DevicesSet", Op::DevicesSet, false},   {"DevicesSetFailing", Op::DevicesSet, true},
};
INSTANTIATE_TEST_SUITE_P(Operations, CLightingAllocTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<AllocRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kx::test
