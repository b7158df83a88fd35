// Profiles by name over the boards, on the fake library and profile folder:
// what the page gets back from save, load and delete, and the load rule that
// every caller shares (all or nothing per board, the other boards written).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "host/JsonDocs.h"
#include "tests/service/LightingFixture.h"

namespace kx::service {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Drives profile save, load, removal and logged application against a fake library and an
// in-memory profile folder, with time moved by hand. A load hands its plan to a callback: inside
// the call when there is nothing to write, otherwise once the zones have landed or failed, which
// takes a run of the rig. ApplyLogged goes the same way but reports through log lines and a bool.
// A board is written only if its entries all fit, and the tests check both the reported plan and
// the records that reached the library.
class Profiles : public ::testing::Test, protected test::CLighting {};

// Saving while effects run keeps them; loading starts them again, the boards
// saved in step in step once more, the others each on its own.
TEST_F(Profiles, SavingKeepsTheRunningEffectsAndLoadingStartsThem) {
    kx::Effect wave, cycle;
    wave.kind = kx::EffectKind::RainbowWave;
    wave.periodMs = 5000;
    cycle.kind = kx::EffectKind::ColorCycle;
    cycle.colourCount = 2;
    cycle.colours = {0x0000FF, 0x00FF00};
    struct Case {
        const char* name;
        bool inStep;
    };
    for (const Case& c : {Case{"in step", true}, Case{"each on its own", false}}) {
        SCOPED_TRACE(c.name);
        // A rig of its own for each case, so that the clock, the effects and the stored profiles
        // of the first case cannot reach the second.
        test::CLighting rig;
        rig.library.now = At(0ms);
        if (c.inStep) {
            rig.boards->StartEffectInStep({0, 1}, wave, At(0ms));
        } else {
            rig.boards->StartEffect(0, wave, At(0ms));
            rig.boards->StartEffect(1, cycle, At(0ms));
        }
        rig.RunUntil(300ms);
        ASSERT_TRUE(rig.profileLoads->Save("party").saved);
        rig.boards->StopEffect(0, "test");
        rig.boards->StopEffect(1, "test");
        rig.boards->QueueRecord(1, 0, ILLUM_ZONE_CONTROL{}, At(400ms));
        // Drained before the load, so that nothing of the old state is still pending when the
        // profile's effects start.
        rig.RunUntilIdle();

        std::optional<ProfileLoad> loaded;
        // The lambda stores through a reference, so `loaded` has to outlive the run that delivers
        // the answer.
        rig.profileLoads->Load("party", At(1000ms), [&](ProfileLoad o) { loaded = std::move(o); });
        // The effects are in place as soon as Load returns, although its answer comes only after
        // their first frames.
        ASSERT_TRUE(rig.boards->EffectOf(0));
        ASSERT_TRUE(rig.boards->EffectOf(1));
        EXPECT_EQ(rig.boards->EffectOf(0)->effect, wave);
        // The sync flag tells the two ways of starting apart: a load that started the boards one
        // by one would show the same wave here but with sync false.
        EXPECT_EQ(rig.boards->EffectOf(0)->sync, c.inStep);
        EXPECT_EQ(rig.boards->EffectOf(1)->effect, c.inStep ? wave : cycle);
        EXPECT_EQ(rig.boards->EffectOf(1)->sync, c.inStep);
        rig.RunUntil(1200ms);
        ASSERT_TRUE(loaded) << "answered once each zone had its first frame";
        EXPECT_EQ(kx::LoadOutcomeOf(loaded->plan), kx::LoadOutcome::Applied);
        EXPECT_EQ(rig.library.Control(1, 0).brightness0, 100u) << "frames, not the record queued before";
    }
}

TEST_F(Profiles, ByNameTheyAnswerWithTheirResults) {
    Send(Leds(0, 0x0000FF, 0x00FF00), 0ms);  // zone 1 still pending: saved as it will land
    const SaveOutcome saved = profileLoads->Save("work");
    EXPECT_TRUE(saved.saved) << saved.error;
    // The counts cover the whole rig and not just the edited board: 2 boards with 2 zones each
    // make 4 zones.
    EXPECT_EQ(saved.adapters, 2u);
    EXPECT_EQ(saved.zones, 4u);
    // Colours are held with red in the low byte and written as #RRGGBB; 0x00FF00 is green either
    // way, while 0x0000FF would be saved as #FF0000.
    EXPECT_NE(profiles.files["work"].find("#00FF00"), std::string::npos);
    EXPECT_EQ(profileLoads->Names(), std::vector<std::string>{"work"});
    RunUntilIdle();

    Send(Leds(0, 0, 0), 100ms);
    RunUntilIdle();
    std::optional<ProfileLoad> loaded;
    profileLoads->Load("work", At(200ms), [&](ProfileLoad o) { loaded = std::move(o); });
    EXPECT_FALSE(loaded) << "answered once the zones landed";
    RunUntilIdle();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->status, ProfileLoad::Status::Loaded);
    EXPECT_EQ(kx::LoadOutcomeOf(loaded->plan), kx::LoadOutcome::Applied);
    // Zones whose lighting was already as the profile has it count as applied too: the edits
    // touched only controller 0, yet all 4 are counted.
    EXPECT_EQ(kx::CountLoad(loaded->plan).applied, 4u);
    EXPECT_EQ(library.Control(1, 1).color0, 0x00FF00u);

    // A zone that fails to land is not applied, with its result.
    library.failSets = true;
    // Cleared before each load, or the answer of the load before would satisfy the check that this
    // one answered.
    loaded.reset();
    profileLoads->Load("work", At(400ms), [&](ProfileLoad o) { loaded = std::move(o); });
    // Refused writes are retried for a while, so this run goes on until they are given up; only
    // then is the board idle.
    RunUntilIdle();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(kx::LoadOutcomeOf(loaded->plan), kx::LoadOutcome::NothingApplied);
    EXPECT_EQ(kx::CountLoad(loaded->plan).libraryFailed, 4u);
    const Json failed = kx::LoadOutcomeJson(loaded->plan);
    ASSERT_EQ(failed["notApplied"].size(), 4u);
    EXPECT_EQ(failed["notApplied"][0]["result"]["name"], "ILLUM_ERR_SET_CONTROL");
    library.failSets = false;

    loaded.reset();
    profileLoads->Load("absent", At(500ms), [&](ProfileLoad o) { loaded = std::move(o); });
    // No run in between: a profile that is absent or cannot be read is answered inside Load
    // itself.
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->status, ProfileLoad::Status::NotFound);
    // Put straight into the store, since Save would not produce it: the marker is right, but
    // "adapters" is a number where a list belongs.
    profiles.files["broken"] = "{\"kxillumProfile\": 1, \"adapters\": 3}";
    loaded.reset();
    profileLoads->Load("broken", At(500ms), [&](ProfileLoad o) { loaded = std::move(o); });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->status, ProfileLoad::Status::Invalid);
    EXPECT_FALSE(loaded->error.empty());

    std::string error;
    EXPECT_EQ(profileLoads->Remove("work", &error), RemoveOutcome::Removed);
    // The second removal finds nothing and is told apart from a failure by its own outcome.
    EXPECT_EQ(profileLoads->Remove("work", &error), RemoveOutcome::NotFound);
    EXPECT_EQ(profiles.files.count("work"), 0u);
}

TEST_F(Profiles, AProfileForAnotherMachineSaysWhatItCouldNotApply) {
    // The first entry matches no board here. The second matches adapter 1, but says zone 1 is RGB
    // where the board has RGBW.
    profiles.files["other"] = R"({"kxillumProfile": 1, "adapters": [
        {"pci": "09:00.0", "vendorId": "10DE", "deviceId": "9999", "subsysVendorId": "0000", "subsysDeviceId": "0000",
         "zones": [{"zone": 0, "type": "RGB", "control": {"mode": "manual", "color0": "#FF0000", "brightness0": 100}}]},
        {"pci": "03:00.0", "vendorId": "10DE", "deviceId": "2201", "subsysVendorId": "0000", "subsysDeviceId": "0000",
         "zones": [{"zone": 1, "type": "RGB", "control": {"mode": "manual", "color0": "#FF0000", "brightness0": 100}}]}]})";
    std::optional<ProfileLoad> loaded;
    profileLoads->Load("other", At(0ms), [&](ProfileLoad o) { loaded = std::move(o); });
    ASSERT_TRUE(loaded) << "nothing to write: answered at once";
    EXPECT_EQ(kx::LoadOutcomeOf(loaded->plan), kx::LoadOutcome::NothingApplied);
    const Json doc = kx::LoadOutcomeJson(loaded->plan);
    EXPECT_TRUE(doc["applied"].empty());
    ASSERT_EQ(doc["notApplied"].size(), 2u);
    // A null adapter marks an entry for which no board was found; the next entry has its adapter
    // but a null zone.
    EXPECT_TRUE(doc["notApplied"][0]["adapter"].is_null());
    EXPECT_EQ(doc["notApplied"][1]["adapter"], 1);
    EXPECT_TRUE(doc["notApplied"][1]["zone"].is_null()) << "the board is refused whole";
    EXPECT_NE(doc["notApplied"][1]["misfits"][0].get<std::string>().find("is RGBW"), std::string::npos)
        << "zone 1 of that board is RGBW";
    EXPECT_TRUE(library.sets.empty());
}

// The default profile and an SDK client's load get no answer: what was left out is a line each.
TEST_F(Profiles, AnAppliedProfileWritesTheBoardsItFitsWholeAndLogsTheRest) {
    // Adapter 1 (03:00.0, 10DE:2201) has zone 0 RGB and zone 1 RGBW; adapter 2
    // (05:00.0, 10DE:2202) zone 0 SINGLE_COLOR and zone 1 COLOR_FIXED.
    const char* text = R"({"kxillumProfile": 1, "adapters": [
        {"pci": "09:00.0", "vendorId": "10DE", "deviceId": "9999", "subsysVendorId": "0000", "subsysDeviceId": "0000",
         "zones": [{"zone": 0, "type": "RGB", "control": {"mode": "manual", "color0": "#FF0000", "brightness0": 100}}]},
        {"pci": "03:00.0", "vendorId": "10DE", "deviceId": "2201", "subsysVendorId": "0000", "subsysDeviceId": "0000",
         "zones": [{"zone": 1, "type": "RGB", "control": {"mode": "manual", "color0": "#FF0000", "brightness0": 100}},
                   {"zone": 0, "type": "RGB", "control": {"mode": "manual", "color0": "#00FF00", "brightness0": 50}}]},
        {"pci": "05:00.0", "vendorId": "10DE", "deviceId": "2202", "subsysVendorId": "0000", "subsysDeviceId": "0000",
         "zones": [{"zone": 0, "type": "SINGLE_COLOR", "control": {"mode": "manual", "brightness0": 40}}]}]})";
    // Taken before the call, because the profile holds a fitting entry for this zone too
    // (#00FF00), which must not be written when its neighbour misfits.
    const ILLUM_ZONE_CONTROL before = library.Control(1, 0);
    // True although two of the three boards are left out: the result says that the text could be
    // read as a profile, not that all of it was applied.
    EXPECT_TRUE(profileLoads->ApplyLogged("default profile", "lights.json", text, At(0ms)));
    RunUntilIdle();
    EXPECT_EQ(library.Control(1, 0).color0, before.color0) << "a board with an entry that does not fit gets nothing";
    EXPECT_EQ(library.Control(2, 0).brightness0, 40u) << "the board that fits is written";
    // One write only: zone 1 of adapter 2 is not in the profile, so it is left alone.
    ASSERT_EQ(library.sets.size(), 1u);
    EXPECT_EQ(library.sets[0].adapter, 2);
    // One line for the board that is not there and two for the misfit: a summary, then a line for
    // its single bad entry.
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0],
              "default profile: lights.json: not applied: 09:00.0 10DE:9999 0000:0000: no such NVIDIA adapter in this machine");
    EXPECT_EQ(log.lines[1], "default profile: lights.json: not applied: 03:00.0 10DE:2201 0000:0000: 1 entry does not "
                            "fit adapter 1 (03:00.0); nothing was written to it");
    // rfind with position 0 tests for a prefix. The indexes are places in the profile and the
    // numbers are the hardware's: zone 1 stands first in its list, hence zones[0].
    EXPECT_EQ(log.lines[2].rfind("default profile: lights.json:   adapters[1].zones[0]: zone 1 of adapter 1", 0), 0u)
        << log.lines[2];

    // An unfinished document is refused before anything is planned: false, one closing log line,
    // and still the single write from before.
    EXPECT_FALSE(profileLoads->ApplyLogged("default profile", "lights.json", "{", At(100ms)));
    EXPECT_NE(log.lines.back().find("; nothing written"), std::string::npos) << log.lines.back();
    EXPECT_EQ(library.sets.size(), 1u);
}

}  // namespace
}  // namespace kx::service
