// The exports from several threads at once (tests/support/ExportRace.h) on the
// process-wide simulator, with std::thread. Part of the unit suite, so it runs
// natively, under ASan+UBSan, under ThreadSanitizer (native-tsan) and under
// Memcheck.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "src/api/Globals.h"
#include "tests/unit/LibraryState.h"
#include "sim/SimGpu.h"
#include "sim/SimMachine.h"
#include "tests/support/ExportRace.h"

namespace kx {
namespace {

using test::CExportRace;

class ExportThreads : public ::testing::Test {
protected:
    void SetUp() override {
        EmptyLibrary();
        sim::TheMachine().Reset();
        sim::Gpus().Reset();
        for (int j = 0; j < CExportRace::kAdapters; ++j) {
            char narrow[96];
            std::snprintf(narrow, sizeof narrow, "PCI\\VEN_10DE&DEV_%04X&SUBSYS_%04X1462&REV_A1\\4&%X&0&0008",
                          0x2200 + j, 0x3800 + j, 0x51C0 + j);
            const std::u16string id(narrow, narrow + std::strlen(narrow));
            sim::TheMachine().AddDisplay(id).Desc(u"NVIDIA board").Bus(static_cast<uint32_t>(j + 1))
                .Driver(u"{4d36e968-e325-11ce-bfc1-08002be10318}\\0000");
            sim::TheMachine().AddController(id, 1024u * 1024u * 1024u);
            const int gpu = sim::Gpus().AddGpu();
            for (int z = 0; z < CExportRace::kZonesPerAdapter; ++z)
                sim::Gpus().AddZone(gpu, ILLUM_ZONE_TYPE_RGB, static_cast<uint32_t>(z), 0, 0);
            sim::Gpus().ListPhysical(static_cast<uint32_t>(gpu));
        }
        ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    }
    void TearDown() override { EmptyLibrary(); }

};

TEST_F(ExportThreads, CallsRacingInitAndFreeSeeOneStateAndLoseNoWrite) {
    CExportRace race(/*initCycles=*/100, /*minCalls=*/200, /*maxCalls=*/5000);
    ASSERT_EQ(race.Prepare(), "");
    std::vector<std::thread> threads;
    for (int role = 0; role < CExportRace::kThreads; ++role) threads.emplace_back([&race, role] { race.Run(role); });
    for (std::thread& t : threads) t.join();
    race.PrintSummary();
    for (const std::string& finding : race.Findings()) ADD_FAILURE() << finding;
    EXPECT_EQ(KxFreeIllumLib(), ILLUM_OK);
}

}  // namespace
}  // namespace kx
