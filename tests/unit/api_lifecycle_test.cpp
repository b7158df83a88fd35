// The library frame through its exports: KxInitIllumLib's walk and result rule,
// KxFreeIllumLib stopping at the first empty entry, the inventory copy, and
// what the lighting exports answer in each state. The machine is the
// process-wide simulated one behind the default seams.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/AllocCounter.h"
#include "src/api/Globals.h"
#include "tests/unit/LibraryState.h"
#include "sim/SimGpu.h"
#include "sim/SimMachine.h"

namespace kx {
namespace {

constexpr uint16_t kAmd = 0x1002, kNvidia = 0x10DE, kIntel = 0x8086;

class ApiLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        EmptyLibrary();
        sim::TheMachine().Reset();
        sim::Gpus().Reset();
    }
    void TearDown() override { EmptyLibrary(); }

    // An adapter of `vendor` on `bus`, found by the memory query; NVIDIA
    // adapters get the next GPU of the physical list unless told otherwise.
    void AddAdapter(uint16_t vendor, uint8_t bus, bool withGpu = true) {
        char16_t id[96];
        const unsigned n = m_adapters++;
        char narrow[96];
        std::snprintf(narrow, sizeof narrow, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_A1\\4&%X&0&0008", vendor,
                      0x2000 + n, 0x1000 + n, 0x1462, n);
        for (size_t i = 0; narrow[i] != 0; ++i) id[i] = static_cast<char16_t>(narrow[i]), id[i + 1] = 0;
        sim::TheMachine().AddDisplay(id).Desc(u"Adapter").Bus(bus).Driver(u"{4d36e968-e325-11ce-bfc1-08002be10318}\\0000");
        sim::TheMachine().AddController(id, 1024u * 1024u * 1024u);
        if (vendor == kNvidia && withGpu) AddGpu();
    }
    // One more GPU with an RGB zone, at the end of the physical list.
    int AddGpu() {
        const int gpu = sim::Gpus().AddGpu();
        sim::Gpus().AddZone(gpu, ILLUM_ZONE_TYPE_RGB, 0x10, 0, 0);
        sim::Gpus().ListPhysical(static_cast<uint32_t>(gpu));
        return gpu;
    }
    static CNvDisplay* Nv(int j) { return dynamic_cast<CNvDisplay*>(g_pDisplays[j]); }
    static ILLUM_VGA_INFO Inventory() {
        ILLUM_VGA_INFO info;
        EXPECT_EQ(KxGetIllumVgaInfo(&info), ILLUM_OK);
        return info;
    }
    static uint32_t ZonesInfo(int32_t j) {
        ILLUM_ZONES_INFO zones;
        return KxGetIllumZonesInfo(j, &zones);
    }

    unsigned m_adapters = 0;
};

TEST_F(ApiLifecycle, BeforeInitialisation) {
    ILLUM_VGA_INFO info;
    std::memset(&info, 0xEE, sizeof info);
    EXPECT_EQ(KxGetIllumVgaInfo(&info), ILLUM_OK);
    const ILLUM_VGA_INFO zero{};
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0);
    EXPECT_EQ(KxGetIllumVgaInfo(nullptr), ILLUM_ERR_NULL_POINTER);
    for (int32_t j = 0; j < ILLUM_MAX_ADAPTERS; ++j) EXPECT_EQ(ZonesInfo(j), ILLUM_ERR_NO_DISPLAY) << j;
    EXPECT_EQ(KxFreeIllumLib(), ILLUM_OK);
}

TEST_F(ApiLifecycle, NoAdaptersCreatesNothing) {
    EXPECT_EQ(KxInitIllumLib(), ILLUM_OK);
    EXPECT_EQ(Inventory().adapterCount, 0);
    for (CDisplay* d : g_pDisplays) EXPECT_EQ(d, nullptr);
    EXPECT_EQ(KxFreeIllumLib(), ILLUM_OK);
    EXPECT_EQ(sim::Gpus().Calls(NvOp::Initialize), 0u);
}

TEST_F(ApiLifecycle, AmdOnlyCreatesNoObject) {
    AddAdapter(kAmd, 1);
    AddAdapter(kAmd, 2);
    EXPECT_EQ(KxInitIllumLib(), ILLUM_OK);
    EXPECT_EQ(Inventory().adapterCount, 2);
    for (int32_t j = 0; j < ILLUM_MAX_ADAPTERS; ++j) EXPECT_EQ(ZonesInfo(j), ILLUM_ERR_NO_DISPLAY);
    EXPECT_EQ(KxFreeIllumLib(), ILLUM_ERR_FREE_EMPTY_SLOT);
}

// The result is the value last assigned in index order: an Init result or
// ILLUM_ERR_UNKNOWN_VENDOR, whichever comes later.
struct ResultCase {
    const char* name;
    std::vector<uint16_t> vendors;  // on buses 1, 2, 3, ... in this order
    uint32_t gpus;                  // GPUs that the GPU API lists
    bool firstInitializeFails;
    uint32_t expect;
};
void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }

class ApiResultRule : public ApiLifecycle, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ApiResultRule, LastAssignedResultWins) {
    const ResultCase& c = GetParam();
    uint8_t bus = 1;
    for (uint16_t v : c.vendors) AddAdapter(v, bus++, /*withGpu=*/false);
    for (uint32_t g = 0; g < c.gpus; ++g) AddGpu();
    if (c.firstInitializeFails) sim::Gpus().InjectStatus(NvOp::Initialize, -1, 1);
    EXPECT_EQ(KxInitIllumLib(), c.expect);
    // The walk never stops early: every NVIDIA adapter has its object, bound or not.
    for (size_t j = 0; j < c.vendors.size(); ++j)
        EXPECT_EQ(g_pDisplays[j] != nullptr, c.vendors[j] == kNvidia) << "entry " << j;
}

const ResultCase kResultCases[] = {
    {"NvidiaThenOther", {kNvidia, kIntel}, 1, false, ILLUM_ERR_UNKNOWN_VENDOR},
    {"OtherThenNvidia", {kIntel, kNvidia}, 1, false, ILLUM_OK},
    {"NoGpuForEither", {kNvidia, kNvidia}, 0, false, ILLUM_ERR_NO_GPU},
    {"SecondNvidiaBeyondTheGpus", {kNvidia, kNvidia}, 1, false, ILLUM_ERR_NO_GPU},
    {"EarlierFailureReplacedByLaterSuccess", {kNvidia, kNvidia}, 2, true, ILLUM_OK},
    {"InitFailureAfterOther", {kIntel, kNvidia}, 1, true, ILLUM_ERR_GPU_API_INIT},
    {"AmdDoesNotTouchTheResult", {kIntel, kAmd}, 0, false, ILLUM_ERR_UNKNOWN_VENDOR},
    {"AmdAfterNvidia", {kNvidia, kAmd}, 1, false, ILLUM_OK},
};

INSTANTIATE_TEST_SUITE_P(Walks, ApiResultRule, ::testing::ValuesIn(kResultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApiLifecycle, UnknownVendorAfterNvidiaLeavesTheNvidiaObjectWorking) {
    AddAdapter(kNvidia, 1);
    AddAdapter(kIntel, 2);
    EXPECT_EQ(KxInitIllumLib(), ILLUM_ERR_UNKNOWN_VENDOR);
    ASSERT_NE(g_pDisplays[0], nullptr);
    EXPECT_EQ(g_pDisplays[1], nullptr);
    EXPECT_EQ(ZonesInfo(0), ILLUM_OK);
    EXPECT_EQ(ZonesInfo(1), ILLUM_ERR_NO_DISPLAY);
}

TEST_F(ApiLifecycle, NvidiaAdaptersGetGpuIndicesInInventoryOrder) {
    AddAdapter(kNvidia, 2);
    AddAdapter(kNvidia, 4);
    AddAdapter(kAmd, 5);
    AddAdapter(kNvidia, 6);
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ASSERT_NE(Nv(0), nullptr);
    ASSERT_NE(Nv(1), nullptr);
    ASSERT_NE(Nv(3), nullptr);
    EXPECT_EQ(Nv(0)->m_hPhysicalGpu, sim::GpuModel::Handle(0));
    EXPECT_EQ(Nv(1)->m_hPhysicalGpu, sim::GpuModel::Handle(1));
    EXPECT_EQ(Nv(3)->m_hPhysicalGpu, sim::GpuModel::Handle(2));
    // The class that initialisation creates offers zones only.
    EXPECT_NE(dynamic_cast<CNvDisplayTu*>(g_pDisplays[0]), nullptr);
    EXPECT_EQ(dynamic_cast<CNvDisplayAm*>(g_pDisplays[0]), nullptr);
    // NvAPI_Initialize once per NVIDIA adapter.
    EXPECT_EQ(sim::Gpus().Calls(NvOp::Initialize), 3u);
}

TEST_F(ApiLifecycle, DeviceExportsAreNotSupportedAndLeaveTheRecord) {
    AddAdapter(kNvidia, 1);
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    sim::Gpus().ResetCounters();
    ILLUM_DEVICES_INFO info;
    ILLUM_DEVICES_CONTROL control;
    std::memset(&info, 0x33, sizeof info);
    std::memset(&control, 0x44, sizeof control);
    const ILLUM_DEVICES_INFO infoBefore = info;
    const ILLUM_DEVICES_CONTROL controlBefore = control;
    EXPECT_EQ(KxGetIllumDevicesInfo(0, &info), ILLUM_ERR_NOT_SUPPORTED);
    EXPECT_EQ(KxGetIllumDevicesControl(0, &control), ILLUM_ERR_NOT_SUPPORTED);
    EXPECT_EQ(KxSetIllumDevicesControl(0, &control), ILLUM_ERR_NOT_SUPPORTED);
    EXPECT_EQ(std::memcmp(&info, &infoBefore, sizeof info), 0);
    EXPECT_EQ(std::memcmp(&control, &controlBefore, sizeof control), 0);
    EXPECT_EQ(sim::Gpus().Calls(NvOp::DevicesGetInfo) + sim::Gpus().Calls(NvOp::DevicesGetControl) +
                  sim::Gpus().Calls(NvOp::DevicesSetControl),
              0u);
}

TEST_F(ApiLifecycle, FreeStopsAtTheFirstEmptyEntry) {
    AddAdapter(kAmd, 1);
    AddAdapter(kNvidia, 2);
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    CDisplay* survivor = g_pDisplays[1];
    ASSERT_NE(survivor, nullptr);
    EXPECT_EQ(KxFreeIllumLib(), ILLUM_ERR_FREE_EMPTY_SLOT);
    EXPECT_EQ(g_pDisplays[1], survivor);
    EXPECT_EQ(ZonesInfo(1), ILLUM_OK);
    // The next initialisation replaces it (ASan's leak check proves the delete).
    sim::Gpus().ResetCounters();
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ASSERT_NE(Nv(1), nullptr);
    EXPECT_EQ(Nv(1)->m_hPhysicalGpu, sim::GpuModel::Handle(0));
    EXPECT_EQ(sim::Gpus().Calls(NvOp::Initialize), 1u);
}

TEST_F(ApiLifecycle, FreeTwiceAndTheInventoryStays) {
    AddAdapter(kNvidia, 3);
    AddAdapter(kNvidia, 1);
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    const ILLUM_VGA_INFO before = Inventory();
    EXPECT_EQ(KxFreeIllumLib(), ILLUM_OK);
    for (CDisplay* d : g_pDisplays) EXPECT_EQ(d, nullptr);
    EXPECT_EQ(ZonesInfo(0), ILLUM_ERR_NO_DISPLAY);
    EXPECT_EQ(KxFreeIllumLib(), ILLUM_ERR_FREE_EMPTY_SLOT);
    const ILLUM_VGA_INFO after = Inventory();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(after.adapterCount, 2);
}

TEST_F(ApiLifecycle, InitTwiceRebuildsWithTheSameGpuIndices) {
    AddAdapter(kNvidia, 1);
    AddAdapter(kNvidia, 2);
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    EXPECT_EQ(Nv(0)->m_hPhysicalGpu, sim::GpuModel::Handle(0));
    EXPECT_EQ(Nv(1)->m_hPhysicalGpu, sim::GpuModel::Handle(1));
    EXPECT_EQ(sim::Gpus().Calls(NvOp::Initialize), 4u);
}

TEST_F(ApiLifecycle, EntriesAtOrAboveANewSmallerCountKeepTheirObjects) {
    AddAdapter(kNvidia, 1);
    AddAdapter(kNvidia, 2);
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    CDisplay* second = g_pDisplays[1];
    sim::TheMachine().Reset();
    sim::Gpus().Reset();
    m_adapters = 0;
    AddAdapter(kNvidia, 1);
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    EXPECT_EQ(Inventory().adapterCount, 1);
    EXPECT_EQ(g_pDisplays[1], second);  // beyond the new count: kept, still owned by the table
}

TEST_F(ApiLifecycle, DiscoveryFailureKeepsTheEarlierObjects) {
    AddAdapter(kNvidia, 1);
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    CDisplay* earlier = g_pDisplays[0];

    // The device set cannot be opened: its last-error code comes back unchanged.
    sim::TheMachine().FailDeviceSet(1359);
    EXPECT_EQ(KxInitIllumLib(), 1359u);
    EXPECT_EQ(g_pDisplays[0], earlier);
    EXPECT_EQ(Inventory().adapterCount, 0);
    EXPECT_EQ(ZonesInfo(0), ILLUM_OK);

    // The memory query finds no size: the partial inventory stays, the table too.
    sim::TheMachine().FailDeviceSet(0);
    sim::TheMachine().FailWmi(sim::WmiStep::ConnectServer);
    EXPECT_EQ(KxInitIllumLib(), ILLUM_ERR_NOT_SUPPORTED);
    EXPECT_EQ(g_pDisplays[0], earlier);
    const ILLUM_VGA_INFO partial = Inventory();
    EXPECT_EQ(partial.adapterCount, 1);
    EXPECT_EQ(partial.vendorKind[0], VENDOR_NVIDIA);
    EXPECT_EQ(partial.videoMemoryMB[0], 0u);
}

TEST_F(ApiLifecycle, FailedInitLeavesAnUnboundObjectInTheTable) {
    AddAdapter(kNvidia, 1);
    sim::Gpus().InjectStatus(NvOp::Initialize, -1);
    EXPECT_EQ(KxInitIllumLib(), ILLUM_ERR_GPU_API_INIT);
    ASSERT_NE(Nv(0), nullptr);
    EXPECT_EQ(Nv(0)->m_hPhysicalGpu, nullptr);
    // Its operations pass the null handle on; the GPU API's refusal decides.
    sim::Gpus().InjectStatus(NvOp::Initialize, 0);
    sim::Gpus().Initialize();
    EXPECT_EQ(ZonesInfo(0), ILLUM_ERR_GET_INFO);
    EXPECT_EQ(KxFreeIllumLib(), ILLUM_OK);
}

TEST_F(ApiLifecycle, AllocationFailureLeavesTheEntryEmptyAndTheResultAlone) {
    AddAdapter(kIntel, 1);
    AddAdapter(kNvidia, 2);
    // Only display objects come from the nothrow form: the one for entry 1 is refused.
    kx::test::FailNothrowAllocations(1);
    EXPECT_EQ(KxInitIllumLib(), ILLUM_ERR_UNKNOWN_VENDOR);  // not replaced by the lost object
    kx::test::FailNothrowAllocations(0);
    EXPECT_EQ(g_pDisplays[1], nullptr);
    EXPECT_EQ(sim::Gpus().Calls(NvOp::Initialize), 0u);
}

TEST_F(ApiLifecycle, AllocationFailureDoesNotUseUpAGpuIndex) {
    AddAdapter(kNvidia, 1);
    AddAdapter(kNvidia, 2);
    kx::test::FailNothrowAllocations(1);
    EXPECT_EQ(KxInitIllumLib(), ILLUM_OK);
    kx::test::FailNothrowAllocations(0);
    EXPECT_EQ(g_pDisplays[0], nullptr);
    ASSERT_NE(Nv(1), nullptr);
    EXPECT_EQ(Nv(1)->m_hPhysicalGpu, sim::GpuModel::Handle(0));
}

TEST_F(ApiLifecycle, IndicesOutsideTheTableAnswerNoDisplay) {
    for (int i = 0; i < ILLUM_MAX_ADAPTERS; ++i) AddAdapter(kNvidia, static_cast<uint8_t>(i + 1));
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    for (int32_t index : {-1, 10, 11, 64, INT_MIN, INT_MAX}) {
        ILLUM_ZONE_CONTROL control{};
        ILLUM_DEVICES_CONTROL devices{};
        EXPECT_EQ(ZonesInfo(index), ILLUM_ERR_NO_DISPLAY) << index;
        EXPECT_EQ(KxGetIllumZonesControl(index, &control), ILLUM_ERR_NO_DISPLAY) << index;
        EXPECT_EQ(KxSetIllumZonesControl(index, &control), ILLUM_ERR_NO_DISPLAY) << index;
        EXPECT_EQ(KxSetIllumDevicesControl(index, &devices), ILLUM_ERR_NO_DISPLAY) << index;
    }
    EXPECT_EQ(ZonesInfo(9), ILLUM_OK);
}

TEST_F(ApiLifecycle, NullRecordsWhereAnObjectStands) {
    AddAdapter(kNvidia, 1);
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    sim::Gpus().ResetCounters();
    EXPECT_EQ(KxGetIllumZonesInfo(0, nullptr), ILLUM_ERR_NULL_POINTER);
    EXPECT_EQ(KxGetIllumZonesControl(0, nullptr), ILLUM_ERR_NULL_POINTER);
    EXPECT_EQ(KxSetIllumZonesControl(0, nullptr), ILLUM_ERR_NULL_POINTER);
    EXPECT_EQ(KxGetIllumDevicesInfo(0, nullptr), ILLUM_ERR_NULL_POINTER);
    EXPECT_EQ(KxGetIllumDevicesControl(0, nullptr), ILLUM_ERR_NULL_POINTER);
    EXPECT_EQ(KxSetIllumDevicesControl(0, nullptr), ILLUM_ERR_NULL_POINTER);
    for (unsigned op = 0; op < kNvOpCount; ++op) EXPECT_EQ(sim::Gpus().Calls(static_cast<NvOp>(op)), 0u);
    // An empty entry answers first.
    EXPECT_EQ(KxGetIllumZonesInfo(1, nullptr), ILLUM_ERR_NO_DISPLAY);
}

}  // namespace
}  // namespace kx
