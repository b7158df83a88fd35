// Display objects: the class answers, and Init's binding to the combined GPU
// list (physical GPUs first, then TCC GPUs).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "src/display/Display.h"
#include "sim/SimGpu.h"

namespace kx {
namespace {

class DisplayInit : public ::testing::Test {
protected:
    void SetUp() override { sim::Gpus().Reset(); }

    static void List(const std::vector<uint32_t>& physical, const std::vector<uint32_t>& tcc) {
        sim::Gpus().SetPhysicalList(physical.data(), static_cast<uint32_t>(physical.size()));
        sim::Gpus().SetTccList(tcc.data(), static_cast<uint32_t>(tcc.size()));
    }
    static NvPhysicalGpuHandle H(uint32_t n) { return sim::GpuModel::Handle(n); }

    ILLUM_VGA_INFO m_info{};
};

struct BindCase {
    const char* name;
    std::vector<uint32_t> physical, tcc;
    NvStatus physicalStatus, tccStatus;
    int32_t gpuIndex;
    uint32_t expectResult;
    int expectHandle;  // handle number bound, -1: unbound
};
void PrintTo(const BindCase& c, std::ostream* os) { *os << c.name; }

class DisplayBind : public DisplayInit, public ::testing::WithParamInterface<BindCase> {};

TEST_P(DisplayBind, BindsThePositionOfTheCombinedList) {
    const BindCase& c = GetParam();
    List(c.physical, c.tcc);
    if (c.physicalStatus) sim::Gpus().InjectStatus(NvOp::EnumPhysicalGPUs, c.physicalStatus);
    if (c.tccStatus) sim::Gpus().InjectStatus(NvOp::EnumTCCPhysicalGPUs, c.tccStatus);

    CNvDisplayTu d;
    EXPECT_EQ(d.Init(&m_info, c.gpuIndex), c.expectResult);
    EXPECT_EQ(d.m_hPhysicalGpu, c.expectHandle < 0 ? nullptr : H(static_cast<uint32_t>(c.expectHandle)));
    // Both enumerations are asked once after a successful initialisation.
    EXPECT_EQ(sim::Gpus().Calls(NvOp::Initialize), 1u);
    EXPECT_EQ(sim::Gpus().Calls(NvOp::EnumPhysicalGPUs), 1u);
    EXPECT_EQ(sim::Gpus().Calls(NvOp::EnumTCCPhysicalGPUs), 1u);
}

const BindCase kBindCases[] = {
    {"P0", {10, 11}, {20}, 0, 0, 0, ILLUM_OK, 10},
    {"P1", {10, 11}, {20}, 0, 0, 1, ILLUM_OK, 11},
    {"T0AfterPhysical", {10, 11}, {20}, 0, 0, 2, ILLUM_OK, 20},
    {"PhysicalFailsTccServes", {10, 11}, {20}, -1, 0, 0, ILLUM_OK, 20},
    {"TccFailsPhysicalServes", {10}, {20}, 0, -1, 0, ILLUM_OK, 10},
    {"BothEmpty", {}, {}, 0, 0, 0, ILLUM_ERR_NO_GPU, -1},
    {"BothFail", {10}, {20}, -1, -6, 0, ILLUM_ERR_NO_GPU, -1},
    // More NVIDIA adapters than listed GPUs: the object stays unbound.
    {"IndexAtCount", {10, 11}, {20}, 0, 0, 3, ILLUM_ERR_NO_GPU, -1},
    {"IndexFarBeyond", {10}, {}, 0, 0, 63, ILLUM_ERR_NO_GPU, -1},
    {"NegativeIndex", {10}, {}, 0, 0, -1, ILLUM_ERR_NO_GPU, -1},
};

INSTANTIATE_TEST_SUITE_P(Lists, DisplayBind, ::testing::ValuesIn(kBindCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayInit, MoreThan64HandlesKeepTheFirst64) {
    std::vector<uint32_t> physical, tcc;
    for (uint32_t n = 0; n < 40; ++n) physical.push_back(n);
    for (uint32_t n = 100; n < 140; ++n) tcc.push_back(n);
    List(physical, tcc);
    CNvDisplayTu last, beyond;
    EXPECT_EQ(last.Init(&m_info, 63), ILLUM_OK);
    EXPECT_EQ(last.m_hPhysicalGpu, H(123));  // 40 physical, then the 24th TCC handle
    EXPECT_EQ(beyond.Init(&m_info, 64), ILLUM_ERR_NO_GPU);
    EXPECT_EQ(beyond.m_hPhysicalGpu, nullptr);
}

TEST_F(DisplayInit, InitializeFailureEnumeratesNothing) {
    List({10}, {20});
    sim::Gpus().InjectStatus(NvOp::Initialize, -1);
    CNvDisplayTu d;
    EXPECT_EQ(d.Init(&m_info, 0), ILLUM_ERR_GPU_API_INIT);
    EXPECT_EQ(d.m_hPhysicalGpu, nullptr);
    EXPECT_EQ(sim::Gpus().Calls(NvOp::EnumPhysicalGPUs), 0u);
    EXPECT_EQ(sim::Gpus().Calls(NvOp::EnumTCCPhysicalGPUs), 0u);
}

TEST_F(DisplayInit, MissingGpuApiLibraryIsAnInitialisationFailure) {
    GpuApi missing(nullptr);
    CNvDisplayTu d(missing);
    EXPECT_EQ(d.Init(&m_info, 0), ILLUM_ERR_GPU_API_INIT);
    EXPECT_EQ(d.m_hPhysicalGpu, nullptr);
}

TEST_F(DisplayInit, SecondInitRebindsAndAFailedOneKeepsTheBinding) {
    List({10, 11}, {});
    CNvDisplayTu d;
    ASSERT_EQ(d.Init(&m_info, 0), ILLUM_OK);
    EXPECT_EQ(d.Init(&m_info, 1), ILLUM_OK);
    EXPECT_EQ(d.m_hPhysicalGpu, H(11));
    sim::Gpus().InjectStatus(NvOp::Initialize, -1);
    EXPECT_EQ(d.Init(&m_info, 0), ILLUM_ERR_GPU_API_INIT);
    EXPECT_EQ(d.m_hPhysicalGpu, H(11));
}

TEST_F(DisplayInit, UninitSucceedsBoundOrNot) {
    List({10}, {});
    CNvDisplayTu bound, unbound;
    ASSERT_EQ(bound.Init(&m_info, 0), ILLUM_OK);
    sim::Gpus().ResetCounters();
    EXPECT_EQ(bound.Uninit(), ILLUM_OK);
    EXPECT_EQ(unbound.Uninit(), ILLUM_OK);
    EXPECT_EQ(bound.m_hPhysicalGpu, H(10));  // Uninit releases nothing
    for (unsigned op = 0; op < kNvOpCount; ++op) EXPECT_EQ(sim::Gpus().Calls(static_cast<NvOp>(op)), 0u);
}

TEST_F(DisplayInit, ZoneOperationsOfTheNvidiaBaseAreNotSupported) {
    List({10}, {});
    CNvDisplay d;  // the class below the zone class keeps the base answers
    ASSERT_EQ(d.Init(&m_info, 0), ILLUM_OK);
    sim::Gpus().ResetCounters();
    ILLUM_ZONES_INFO info;
    ILLUM_ZONE_CONTROL control;
    std::memset(&info, 0xA5, sizeof info);
    std::memset(&control, 0xA5, sizeof control);
    ILLUM_ZONES_INFO infoBefore = info;
    ILLUM_ZONE_CONTROL controlBefore = control;
    EXPECT_EQ(d.GetIllumZonesInfo(0, &info), ILLUM_ERR_NOT_SUPPORTED);
    EXPECT_EQ(d.GetIllumZonesControl(0, &control), ILLUM_ERR_NOT_SUPPORTED);
    EXPECT_EQ(d.SetIllumZonesControl(0, &control), ILLUM_ERR_NOT_SUPPORTED);
    EXPECT_EQ(d.GetIllumZonesInfo(0, nullptr), ILLUM_ERR_NOT_SUPPORTED);
    EXPECT_EQ(std::memcmp(&info, &infoBefore, sizeof info), 0);
    EXPECT_EQ(std::memcmp(&control, &controlBefore, sizeof control), 0);
    for (unsigned op = 0; op < kNvOpCount; ++op) EXPECT_EQ(sim::Gpus().Calls(static_cast<NvOp>(op)), 0u);
}

}  // namespace
}  // namespace kx
