// Lights off and on over the boards, on the fake library: what off keeps in
// the lights-off file, and what on (in this process or another) gives back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "host/DarkZones.h"
#include "host/Effect.h"
#include "service/lighting/Lights.h"
#include "tests/service/LightingFixture.h"

namespace kx::service {
namespace {

using namespace std::chrono_literals;

// Drives the lights switch against fake boards with a real file in a temporary folder, so each
// test can compare three things: the zones' brightness, the kept entries and the reported outcome.
// Switch starts an off or an on, runs the pending work until idle and hands back the single
// outcome; Kept then reads the file through the production parser. The file is the only state that
// two CLights objects over the same boards share here, which is how a test stands in for another
// process.
class Lights : public ::testing::Test, protected test::CLighting {
protected:
    // Only the root folder is made. The cfg folder is left absent, so a first write has to create
    // it and a test can put something else in its place.
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/kxillum-lights-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_path = m_root + "/cfg/lights-off.json";
    }
    void TearDown() override { std::system(("rm -rf '" + m_root + "'").c_str()); }
    // Off or on, with its outcome once every write landed.
    LightsOutcome Switch(CLights& lights, bool off, std::chrono::milliseconds at) {
        std::optional<LightsOutcome> got;
        // Captures `got` by reference, so the callback has to come before Switch returns; a second
        // call fails the test.
        const auto done = [&](const LightsOutcome& o) {
            EXPECT_FALSE(got) << "one outcome";
            got = o;
        };
        if (off) lights.Off(At(at), done);
        else lights.On(At(at), done);
        RunUntilIdle();
        EXPECT_TRUE(got) << "told once the writes landed";
        // Without a callback the caller gets an outcome that carries an error, instead of reading
        // an empty optional.
        LightsOutcome none;
        none.error = "no outcome";
        return got.value_or(none);
    }
    // A missing file has to read as success with no zones: the first test calls this after the
    // file is gone.
    std::vector<DarkZone> Kept() {
        std::vector<DarkZone> kept;
        std::string error;
        EXPECT_TRUE(ReadDarkZones(m_path, &kept, &error)) << error;
        return kept;
    }
    std::string m_root, m_path;
};

TEST_F(Lights, OffKeepsWhatItDarkensAndAnotherProcessesOnGivesItBack) {
    library.Control(1, 0).brightness0 = 60;
    library.Control(2, 1).controlMode = ILLUM_CTRL_MODE_PIECEWISE_LINEAR;
    library.Control(2, 1).brightness0 = 30;
    library.Control(2, 1).brightness1 = 70;
    library.Control(2, 0).brightness0 = 0;  // dark already: neither darkened nor kept
    CLights lights(*boards, m_path);
    const LightsOutcome off = Switch(lights, true, 0ms);
    ASSERT_TRUE(off.Ok()) << off.error;
    // Four zones less the one already at 0.
    EXPECT_EQ(off.zones, 3u);
    RunUntilIdle();
    for (auto [a, z] : {std::pair{1, 0}, {1, 1}, {2, 0}, {2, 1}}) EXPECT_TRUE(IsDark(library.Control(a, z))) << a << z;
    EXPECT_EQ(Kept().size(), 3u);

    // A second off keeps the brightness of the first: the zones are dark now.
    ASSERT_TRUE(Switch(lights, true, 100ms).Ok());
    ASSERT_EQ(Kept().size(), 3u);

    // Someone lights zone 1 of board 1 meanwhile: on leaves it as it is.
    library.Control(1, 1).brightness0 = 5;
    // Has only the file to go by, as it never saw the off.
    CLights other(*boards, m_path);
    const LightsOutcome on = Switch(other, false, 200ms);
    ASSERT_TRUE(on.Ok()) << on.error;
    // Three zones were kept, but the one lit at 5 meanwhile is not counted. Its entry is still
    // dropped, or the file would not end up empty.
    EXPECT_EQ(on.zones, 2u);
    RunUntilIdle();
    EXPECT_EQ(library.Control(1, 0).brightness0, 60u);
    EXPECT_EQ(library.Control(1, 1).brightness0, 5u);
    EXPECT_EQ(library.Control(2, 0).brightness0, 0u);
    EXPECT_EQ(library.Control(2, 1).brightness0, 30u);
    EXPECT_EQ(library.Control(2, 1).brightness1, 70u);
    EXPECT_TRUE(Kept().empty());
    std::ifstream gone(m_path);
    EXPECT_FALSE(gone.good()) << "the file goes with its last zone";
}

TEST_F(Lights, ZonesOfABoardNotHereStayKept) {
    std::string error;
    // An entry whose adapter matches neither fake board.
    ASSERT_TRUE(WriteDarkZones(m_path, {{"0a:00.0 10DE:9999 0000:0000", 3, 40, 0}}, &error)) << error;
    CLights lights(*boards, m_path);
    ASSERT_TRUE(Switch(lights, true, 0ms).Ok());
    // Off adds its four zones to the entry already there instead of replacing the file: 1 + 4 = 5.
    EXPECT_EQ(Kept().size(), 5u);
    ASSERT_TRUE(Switch(lights, false, 100ms).Ok());
    const std::vector<DarkZone> left = Kept();
    // On removes the four entries it could give back and must write the fifth again, or that
    // board's brightness would be lost.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].zone, 3u);
}

TEST_F(Lights, OffThatCannotKeepTheBrightnessDarkensNothing) {
    // With a plain file named cfg, the path below it cannot be created.
    std::ofstream(m_root + "/cfg") << "a file where the folder would be";
    CLights lights(*boards, m_path);
    const LightsOutcome off = Switch(lights, true, 0ms);
    EXPECT_FALSE(off.Ok());
    EXPECT_EQ(off.zones, 0u);
    RunUntilIdle();
    // No set call at all shows that the file is written before the first zone is darkened; the
    // other order would lose the brightness.
    EXPECT_TRUE(library.sets.empty());
}

TEST_F(Lights, OffStopsTheEffectsAndOnStartsThemAgain) {
    kx::Effect wave;
    wave.kind = kx::EffectKind::RainbowWave;
    kx::Effect spectrum;
    boards->StartEffect(0, spectrum, At(0ms));
    CLights lights(*boards, m_path);
    ASSERT_TRUE(Switch(lights, true, 10ms).Ok());
    EXPECT_FALSE(boards->EffectOf(0)) << "no frame lights a zone again";
    for (auto [a, z] : {std::pair{1, 0}, {1, 1}, {2, 0}, {2, 1}}) EXPECT_TRUE(IsDark(library.Control(a, z))) << a << z;
    // Called directly, without Switch: the checks below hold as soon as On returns, so the effects
    // restart within the call itself.
    lights.On(At(20000ms), [](const LightsOutcome&) {});
    ASSERT_TRUE(boards->EffectOf(0));
    EXPECT_EQ(boards->EffectOf(0)->effect, spectrum);
    // This board ran no effect before the off, so it gets none now.
    EXPECT_FALSE(boards->EffectOf(1));

    // Boards in step go off and come back in step.
    boards->StopEffect(0, "test");
    RunUntilIdle();
    boards->StartEffectInStep({0, 1}, wave, At(30000ms));
    ASSERT_TRUE(Switch(lights, true, 30010ms).Ok());
    EXPECT_FALSE(boards->EffectOf(0));
    EXPECT_FALSE(boards->EffectOf(1));
    lights.On(At(60000ms), [](const LightsOutcome&) {});
    ASSERT_TRUE(boards->EffectOf(0) && boards->EffectOf(1));
    // Both the effect and its in-step flag have to survive the off, not just the effect.
    EXPECT_TRUE(boards->EffectOf(0)->sync && boards->EffectOf(1)->sync);
    EXPECT_EQ(boards->EffectOf(1)->effect, wave);
}

TEST_F(Lights, AWriteTheBoardRefusesIsSaidOnceItGivesUp) {
    library.failSets = true;
    CLights lights(*boards, m_path);
    const LightsOutcome off = Switch(lights, true, 0ms);
    EXPECT_FALSE(off.Ok());
    // The message has to name the library call that failed.
    EXPECT_NE(off.error.find("KxSetIllumZonesControl"), std::string::npos) << off.error;
}

TEST_F(Lights, AFileThatIsNotOneIsSaidSoAndLeftAsItIs) {
    std::system(("mkdir -p '" + m_root + "/cfg'").c_str());
    // The temporary stream closes at the end of the statement, so the cut-off JSON is on disk
    // before the switch reads it.
    std::ofstream(m_path) << "{\"dark\": [";
    CLights lights(*boards, m_path);
    // A braced list is evaluated left to right, so off and then on have both run before the first
    // check.
    for (const LightsOutcome& out : {Switch(lights, true, 0ms), Switch(lights, false, 0ms)}) {
        EXPECT_FALSE(out.Ok());
        EXPECT_NE(out.error.find(m_path), std::string::npos) << out.error;
    }
    RunUntilIdle();
    EXPECT_TRUE(library.sets.empty());
    std::ifstream in(m_path);
    // Neither switch may replace a file it cannot parse, as it may still hold brightness worth
    // recovering.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"dark\": [");
}

TEST(DarkZonesText, RoundTripsAndRefusesWhatIsNotOne) {
    std::vector<DarkZone> back;
    std::string error;
    // Both entries share one adapter key and differ by zone, so the key alone must not merge them.
    ASSERT_TRUE(ParseDarkZones(DarkZonesText({{"k", 2, 10, 20}, {"k", 3, 0, 5}}), &back, &error)) << error;
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].zone, 3u);
    EXPECT_EQ(back[1].brightness1, 5u);
    // Each text breaks one thing: the top level, a missing list, a list of the wrong type, a
    // missing adapter, then a zone or brightness out of range.
    for (const char* bad : {"[]", "{}", "{\"dark\":{}}", "{\"dark\":[{\"zone\":1,\"brightness0\":1,\"brightness1\":1}]}",
                            "{\"dark\":[{\"adapter\":\"k\",\"zone\":32,\"brightness0\":1,\"brightness1\":1}]}",
                            "{\"dark\":[{\"adapter\":\"k\",\"zone\":1,\"brightness0\":-1,\"brightness1\":1}]}",
                            "{\"dark\":[{\"adapter\":\"k\",\"zone\":1,\"brightness0\":70000,\"brightness1\":1}]}"}) {
        EXPECT_FALSE(ParseDarkZones(bad, &back, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
    // The two zones from the round trip are still there, so a refused text does not clear the
    // caller's list or add to it.
    EXPECT_EQ(back.size(), 2u);
}

}  // namespace
}  // namespace kx::service
