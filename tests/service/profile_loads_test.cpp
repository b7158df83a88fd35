// Profiles by name over the boards, on the fake library and profile folder:
// what the page gets back from save, load and delete, and the load rule that
// every caller shares (zones that do not fit skipped, the others written).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/service/LightingFixture.h"

namespace kx::service {
namespace {

using namespace std::chrono_literals;

class Profiles : public ::testing::Test, protected test::CLighting {};

TEST_F(Profiles, ByNameTheyAnswerWithTheirResults) {
    Send(Leds(0, 0x0000FF, 0x00FF00), 0ms);  // zone 1 still pending: saved as it will land
    const SaveOutcome saved = profileLoads->Save("work");
    EXPECT_TRUE(saved.saved) << saved.error;
    EXPECT_EQ(saved.adapters, 2u);
    EXPECT_EQ(saved.zones, 4u);
    EXPECT_NE(profiles.files["work"].find("#00FF00"), std::string::npos);
    EXPECT_EQ(profileLoads->Names(), std::vector<std::string>{"work"});
    RunUntilIdle();

    Send(Leds(0, 0, 0), 100ms);
    RunUntilIdle();
    std::optional<LoadOutcome> loaded;
    profileLoads->Load("work", At(200ms), [&](LoadOutcome o) { loaded = std::move(o); });
    EXPECT_FALSE(loaded) << "answered once the zones landed";
    RunUntilIdle();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->status, LoadOutcome::Status::Loaded);
    EXPECT_EQ(loaded->applied.size(), 4u);
    EXPECT_TRUE(loaded->notApplied.empty());
    EXPECT_EQ(library.Control(1, 1).color0, 0x00FF00u);

    // A zone that fails to land moves to notApplied with its result.
    library.failSets = true;
    loaded.reset();
    profileLoads->Load("work", At(400ms), [&](LoadOutcome o) { loaded = std::move(o); });
    RunUntilIdle();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->applied.empty());
    ASSERT_EQ(loaded->notApplied.size(), 4u);
    EXPECT_EQ(loaded->notApplied[0].result.code, static_cast<uint32_t>(ILLUM_ERR_SET_CONTROL));
    library.failSets = false;

    loaded.reset();
    profileLoads->Load("absent", At(500ms), [&](LoadOutcome o) { loaded = std::move(o); });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->status, LoadOutcome::Status::NotFound);
    profiles.files["broken"] = "{\"kxillumProfile\": 1, \"adapters\": 3}";
    loaded.reset();
    profileLoads->Load("broken", At(500ms), [&](LoadOutcome o) { loaded = std::move(o); });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->status, LoadOutcome::Status::Invalid);
    EXPECT_FALSE(loaded->error.empty());

    std::string error;
    EXPECT_EQ(profileLoads->Remove("work", &error), RemoveOutcome::Removed);
    EXPECT_EQ(profileLoads->Remove("work", &error), RemoveOutcome::NotFound);
    EXPECT_EQ(profiles.files.count("work"), 0u);
}

TEST_F(Profiles, AProfileForAnotherMachineSaysWhatItCouldNotApply) {
    profiles.files["other"] = R"({"kxillumProfile": 1, "adapters": [
        {"pci": "09:00.0", "vendorId": "10DE", "deviceId": "9999", "subsysVendorId": "0000", "subsysDeviceId": "0000",
         "zones": [{"zone": 0, "type": "RGB", "control": {"mode": "manual", "color0": "#FF0000", "brightness0": 100}}]},
        {"pci": "03:00.0", "vendorId": "10DE", "deviceId": "2201", "subsysVendorId": "0000", "subsysDeviceId": "0000",
         "zones": [{"zone": 1, "type": "RGB", "control": {"mode": "manual", "color0": "#FF0000", "brightness0": 100}}]}]})";
    std::optional<LoadOutcome> loaded;
    profileLoads->Load("other", At(0ms), [&](LoadOutcome o) { loaded = std::move(o); });
    ASSERT_TRUE(loaded) << "nothing to write: answered at once";
    EXPECT_TRUE(loaded->applied.empty());
    ASSERT_EQ(loaded->notApplied.size(), 2u);
    EXPECT_EQ(loaded->notApplied[0].adapter, -1);
    EXPECT_EQ(loaded->notApplied[1].adapter, 1);
    EXPECT_EQ(loaded->notApplied[1].zone, 1u) << "zone 1 of that board is RGBW";
    EXPECT_TRUE(library.sets.empty());
}

// The default profile and an SDK client's load get no answer: what did not fit is a line each.
TEST_F(Profiles, AnAppliedProfileWritesWhatFitsAndLogsTheRest) {
    // Adapter 1 (03:00.0, 10DE:2201) has zone 0 RGB and zone 1 RGBW.
    const char* text = R"({"kxillumProfile": 1, "adapters": [
        {"pci": "09:00.0", "vendorId": "10DE", "deviceId": "9999", "subsysVendorId": "0000", "subsysDeviceId": "0000",
         "zones": [{"zone": 0, "type": "RGB", "control": {"mode": "manual", "color0": "#FF0000", "brightness0": 100}}]},
        {"pci": "03:00.0", "vendorId": "10DE", "deviceId": "2201", "subsysVendorId": "0000", "subsysDeviceId": "0000",
         "zones": [{"zone": 1, "type": "RGB", "control": {"mode": "manual", "color0": "#FF0000", "brightness0": 100}},
                   {"zone": 0, "type": "RGB", "control": {"mode": "manual", "color0": "#00FF00", "brightness0": 50}}]}]})";
    EXPECT_TRUE(profileLoads->ApplyLogged("default profile", "lights.json", text, At(0ms)));
    RunUntilIdle();
    EXPECT_EQ(library.Control(1, 0).color0, 0x00FF00u);
    EXPECT_EQ(library.Control(1, 0).brightness0, 50u);
    EXPECT_EQ(library.sets.size(), 1u);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "default profile: lights.json: adapter 09:00.0 10DE:9999 0000:0000 is not in this machine");
    EXPECT_EQ(log.lines[1], "default profile: lights.json: zone 1 of adapter 1 does not match the profile's");

    EXPECT_FALSE(profileLoads->ApplyLogged("default profile", "lights.json", "{", At(100ms)));
    EXPECT_NE(log.lines.back().find("; nothing written"), std::string::npos) << log.lines.back();
    EXPECT_EQ(library.sets.size(), 1u);
}

}  // namespace
}  // namespace kx::service
