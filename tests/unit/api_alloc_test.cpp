// The six lighting exports take nothing from the heap, on success and when the
// GPU API refuses: every block lives on the operation's stack, and a refusal's
// diagnostic line on the stack too. Counted at the exports, so the table
// look-up, the virtual call and the GPU API binding are counted with the
// operation itself.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "tests/support/AllocCounter.h"
#include "src/api/Globals.h"
#include "tests/unit/LibraryState.h"
#include "sim/SimDebugOutput.h"
#include "sim/SimGpu.h"
#include "sim/SimMachine.h"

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

enum class Export { ZonesInfo, ZonesGet, ZonesSet, DevicesInfo, DevicesGet, DevicesSet };
struct AllocRow {
    const char* name;
    Export what;
    NvOp refused;     // the GPU API call that fails in the failing row
    uint32_t result;  // what the export answers then
    bool failing;
};
void PrintTo(const AllocRow& row, std::ostream* os) { *os << row.name; }

class CLightingExportAllocTest : public ::testing::TestWithParam<AllocRow> {
protected:
    // One NVIDIA board with an RGBW zone and a device, bound to a
    // device-capable object at entry 0, so that the device exports do their
    // translation too.
    void SetUp() override {
        EmptyLibrary();
        sim::Machine& machine = sim::TheMachine();
        machine.Reset();
        const char16_t* id = u"PCI\\VEN_10DE&DEV_2204&SUBSYS_38801462&REV_A1\\4&1A6F5C8B&0&0008";
        machine.AddDisplay(id).Desc(u"Board").Bus(1).Driver(u"{4d36e968-e325-11ce-bfc1-08002be10318}\\0000");
        machine.AddController(id, 1024u * 1048576u);
        sim::GpuModel& gpus = sim::Gpus();
        gpus.Reset();
        ASSERT_EQ(gpus.AddGpu(), 0);
        ASSERT_EQ(gpus.AddZone(0, ILLUM_ZONE_TYPE_RGBW, 0, 0, 0), 0);
        ASSERT_EQ(gpus.AddDevice(0, 2, 1, nullptr), 0);
        gpus.ListPhysical(0);
        ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
        auto* am = new CNvDisplayAm();
        ASSERT_EQ(am->Init(&g_VgaInfo, 0), ILLUM_OK);
        delete g_pDisplays[0];
        g_pDisplays[0] = am;
        m_zone.controlMode = ILLUM_CTRL_MODE_PIECEWISE_LINEAR;
        m_zone.zoneType = ILLUM_ZONE_TYPE_RGBW;
        m_devices.deviceCount = 1;
        sim::ResetDebugLine();
    }
    void TearDown() override {
        EmptyLibrary();
        sim::Gpus().Reset();
    }
    uint32_t Call(Export what) {
        switch (what) {
        case Export::ZonesInfo: return KxGetIllumZonesInfo(0, &m_zonesInfo);
        case Export::ZonesGet: return KxGetIllumZonesControl(0, &m_zone);
        case Export::ZonesSet: return KxSetIllumZonesControl(0, &m_zone);
        case Export::DevicesInfo: return KxGetIllumDevicesInfo(0, &m_devicesInfo);
        case Export::DevicesGet: return KxGetIllumDevicesControl(0, &m_devices);
        case Export::DevicesSet: return KxSetIllumDevicesControl(0, &m_devices);
        }
        return ILLUM_ERR_NOT_SUPPORTED;
    }

    ILLUM_ZONES_INFO m_zonesInfo{};
    ILLUM_ZONE_CONTROL m_zone{};  // zone 0, as the board holds it
    ILLUM_DEVICES_INFO m_devicesInfo{};
    ILLUM_DEVICES_CONTROL m_devices{};
};

TEST_P(CLightingExportAllocTest, MakesNoHeapAllocation) {
    const AllocRow& row = GetParam();
    ASSERT_EQ(Call(row.what), ILLUM_OK);  // the binding resolves its entry before counting starts
    if (row.failing) sim::Gpus().InjectStatus(row.refused, -1);

    uint32_t result = 0;
    uint64_t allocations = 0;
    {
        CScopedAllocCount count;
        result = Call(row.what);
        allocations = count.Count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(result, row.failing ? row.result : ILLUM_OK);
    const bool zoneRefusal = row.failing && row.what <= Export::ZonesSet;
    EXPECT_EQ(sim::LastDebugLine().count, zoneRefusal ? 1u : 0u) << "a refused zone call's line was formatted";
}

const AllocRow kRows[] = {
    {"ZonesInfo", Export::ZonesInfo, NvOp::ZonesGetInfo, ILLUM_ERR_GET_INFO, false},
    {"ZonesInfoRefused", Export::ZonesInfo, NvOp::ZonesGetInfo, ILLUM_ERR_GET_INFO, true},
    {"ZonesGet", Export::ZonesGet, NvOp::ZonesGetControl, ILLUM_ERR_GET_CONTROL, false},
    {"ZonesGetRefused", Export::ZonesGet, NvOp::ZonesGetControl, ILLUM_ERR_GET_CONTROL, true},
    {"ZonesSet", Export::ZonesSet, NvOp::ZonesSetControl, ILLUM_ERR_SET_CONTROL, false},
    {"ZonesSetRefused", Export::ZonesSet, NvOp::ZonesSetControl, ILLUM_ERR_SET_CONTROL, true},
    {"DevicesInfo", Export::DevicesInfo, NvOp::DevicesGetInfo, ILLUM_ERR_GET_INFO, false},
    {"DevicesInfoRefused", Export::DevicesInfo, NvOp::DevicesGetInfo, ILLUM_ERR_GET_INFO, true},
    {"DevicesGet", Export::DevicesGet, NvOp::DevicesGetControl, ILLUM_ERR_GET_CONTROL, false},
    {"DevicesGetRefused", Export::DevicesGet, NvOp::DevicesGetControl, ILLUM_ERR_GET_CONTROL, true},
    {"DevicesSet", Export::DevicesSet, NvOp::DevicesSetControl, ILLUM_ERR_SET_CONTROL, false},
    {"DevicesSetRefused", Export::DevicesSet, NvOp::DevicesSetControl, ILLUM_ERR_SET_CONTROL, true},
};
INSTANTIATE_TEST_SUITE_P(Exports, CLightingExportAllocTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<AllocRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kx::test
