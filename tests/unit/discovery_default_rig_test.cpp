// The embedded default rig: what discovery finds on it through the default
// platform, and the GPUs that stand behind its two NVIDIA boards.
#include <gtest/gtest.h>

#include "src/discovery/EnumVgaAdapters.h"
#include "tests/unit/discovery_support.h"
#include "sim/DefaultRig.h"
#include "sim/SimGpu.h"
#include "sim/SimMachine.h"

namespace kx {
namespace {

using test::Slot;

class DefaultRig : public ::testing::Test {
protected:
    void SetUp() override { sim::ResetToDefaultRig(); }
    void TearDown() override { sim::ResetToDefaultRig(); }
};

TEST_F(DefaultRig, DefaultPlatformIsTheProcessMachine) {
    EXPECT_EQ(&DefaultDiscoveryPlatform(), static_cast<DiscoveryPlatform*>(&sim::TheMachine()));
}

TEST_F(DefaultRig, InventoryIsAnAmdAdapterAndTwoNvidiaBoards) {
    ILLUM_VGA_INFO info;
    ASSERT_EQ(EnumVgaAdapters(&info), ILLUM_OK);
    ASSERT_EQ(info.adapterCount, 3);

    const int32_t kinds[] = {VENDOR_AMD, VENDOR_NVIDIA, VENDOR_NVIDIA};
    const uint8_t buses[] = {1, 3, 5};
    const uint16_t devices[] = {0x699F, 0x2204, 0x2786};
    const uint32_t memory[] = {2048, 4096, 4096};
    const std::u16string descriptions[] = {u"Radeon RX 550 Series", u"NVIDIA GeForce RTX 3090",
                                           u"NVIDIA GeForce RTX 4070"};
    for (int32_t j = 0; j < 3; ++j) {
        SCOPED_TRACE("entry " + std::to_string(j));
        EXPECT_EQ(info.vendorKind[j], kinds[j]);
        EXPECT_EQ(info.pciLocation[j].bus, buses[j]);
        EXPECT_EQ(info.deviceId[j], devices[j]);
        EXPECT_EQ(info.videoMemoryMB[j], memory[j]);
        EXPECT_EQ(Slot(info.description[j]), descriptions[j]);
        EXPECT_FALSE(Slot(info.driverDate[j]).empty());
        EXPECT_FALSE(Slot(info.driverVersion[j]).empty());
    }
    EXPECT_TRUE(test::EveryKeyClosedOnce(sim::TheMachine()));
    EXPECT_EQ(sim::TheMachine().Trace().fetchCalls, 3u);
}

TEST_F(DefaultRig, GpusOfTheBus3ThenTheBus5BoardAreListedInThatOrder) {
    sim::GpuModel& gpus = sim::Gpus();
    ASSERT_EQ(gpus.GpuCount(), 2u);
    ASSERT_EQ(gpus.Initialize(), kNvOk);
    NvPhysicalGpuHandle handles[kNvMaxPhysicalGpus] = {};
    uint32_t count = 0;
    ASSERT_EQ(gpus.EnumPhysicalGPUs(handles, &count), kNvOk);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(handles[0], sim::GpuModel::Handle(0));
    EXPECT_EQ(handles[1], sim::GpuModel::Handle(1));

    // The first listed GPU (the bus-3 board) has an RGB and an RGBW zone, the
    // second a single-colour and a colour-fixed zone.
    const uint32_t types[2][2] = {{ILLUM_ZONE_TYPE_RGB, ILLUM_ZONE_TYPE_RGBW},
                                  {ILLUM_ZONE_TYPE_SINGLE_COLOR, ILLUM_ZONE_TYPE_COLOR_FIXED}};
    for (int g = 0; g < 2; ++g) {
        const uint8_t* block = gpus.Gpu(g)->zoneInfo;
        ASSERT_EQ(LoadField<uint32_t>(block, zone_info::kZoneCount), 2u);
        for (uint32_t z = 0; z < 2; ++z) {
            const uint8_t* entry = block + zone_info::kEntries + z * zone_info::kEntrySize;
            EXPECT_EQ(LoadField<uint32_t>(entry, zone_info::kType), types[g][z]) << "gpu " << g << " zone " << z;
        }
    }
}

TEST_F(DefaultRig, ResetUndoesAScriptedMachine) {
    sim::TheMachine().Reset();
    sim::Gpus().Reset();
    ILLUM_VGA_INFO info;
    EXPECT_EQ(EnumVgaAdapters(&info), ILLUM_OK);
    EXPECT_EQ(info.adapterCount, 0);
    sim::ResetToDefaultRig();
    EXPECT_EQ(EnumVgaAdapters(&info), ILLUM_OK);
    EXPECT_EQ(info.adapterCount, 3);
    EXPECT_EQ(sim::Gpus().GpuCount(), 2u);
}

}  // namespace
}  // namespace kx
