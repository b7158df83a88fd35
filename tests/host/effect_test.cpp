// The effects as pure functions of the time since they started and the
// zone's place: a table of (effect, place, time) against the light, worked
// out by hand; the JSON that profiles and the page hold them in.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/Effect.h"

namespace kx {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }
constexpr uint32_t kRed = Rgb(255, 0, 0), kYellow = Rgb(255, 255, 0), kGreen = Rgb(0, 255, 0),
                   kCyan = Rgb(0, 255, 255), kBlue = Rgb(0, 0, 255), kMagenta = Rgb(255, 0, 255);

Effect Spectrum(uint32_t periodMs, uint32_t brightness) {
    Effect e;
    e.kind = EffectKind::SpectrumCycle;
    e.periodMs = periodMs;
    e.brightness = brightness;
    return e;
}

Effect Wave(uint32_t periodMs, bool reverse = false) {
    Effect e = Spectrum(periodMs, 100);
    e.kind = EffectKind::RainbowWave;
    e.reverse = reverse;
    return e;
}

Effect Cycle(uint32_t periodMs, std::vector<uint32_t> colours) {
    Effect e = Spectrum(periodMs, 60);
    e.kind = EffectKind::ColorCycle;
    e.colourCount = static_cast<uint32_t>(colours.size());
    for (size_t i = 0; i < colours.size(); ++i) e.colours[i] = colours[i];
    return e;
}

struct Case {
    const char* what;
    Effect effect;
    EffectPlace place;
    std::chrono::microseconds at;
    EffectLight light;
};

TEST(Effect, TheLightOfAZoneIsAFunctionOfItsPlaceAndTheTime) {
    const Effect spectrum = Spectrum(6000, 80);
    const Effect wave = Wave(6000), back = Wave(6000, true);
    const Effect cycle = Cycle(3000, {kRed, kBlue, kGreen});
    const Case cases[] = {
        {"spectrum: red at the start", spectrum, {0, 1}, 0us, {kRed, 80}},
        {"spectrum: a sixth of a turn is yellow", spectrum, {0, 1}, 1s, {kYellow, 80}},
        {"spectrum: green", spectrum, {0, 1}, 2s, {kGreen, 80}},
        {"spectrum: cyan", spectrum, {0, 1}, 3s, {kCyan, 80}},
        {"spectrum: blue", spectrum, {0, 1}, 4s, {kBlue, 80}},
        {"spectrum: magenta", spectrum, {0, 1}, 5s, {kMagenta, 80}},
        {"spectrum: half way from red to yellow (the step below)", spectrum, {0, 1}, 500ms, {Rgb(255, 127, 0), 80}},
        {"spectrum: red again after a turn", spectrum, {0, 1}, 6s, {kRed, 80}},
        {"spectrum: a thousand turns on, no drift", spectrum, {0, 1}, 6000s + 1s, {kYellow, 80}},
        {"spectrum: every zone alike", spectrum, {3, 6}, 1s, {kYellow, 80}},
        {"wave: place 0 of 6 at the start", wave, {0, 6}, 0us, {kRed, 100}},
        {"wave: place 1 is a sixth behind", wave, {1, 6}, 0us, {kMagenta, 100}},
        {"wave: place 3, half a turn behind", wave, {3, 6}, 0us, {kCyan, 100}},
        {"wave: place 5", wave, {5, 6}, 0us, {kYellow, 100}},
        {"wave: place 1 shows a second later what place 0 showed", wave, {1, 6}, 1s, {kRed, 100}},
        {"wave: one rainbow over 3 places", wave, {1, 3}, 0us, {kBlue, 100}},
        {"wave reversed: place 1 is a sixth ahead", back, {1, 6}, 0us, {kYellow, 100}},
        {"wave reversed: place 1 shows a second earlier what place 0 shows", back, {1, 6}, 5s, {kRed, 100}},
        {"wave: a lone zone cycles like the spectrum", wave, {0, 1}, 2s, {kGreen, 100}},
        {"cycle: the first colour at the start", cycle, {0, 1}, 0us, {kRed, 60}},
        {"cycle: held for half its share", cycle, {0, 1}, 499ms, {kRed, 60}},
        {"cycle: then faded into the next, half way", cycle, {0, 1}, 750ms, {Rgb(128, 0, 128), 60}},
        {"cycle: the second colour", cycle, {0, 1}, 1s, {kBlue, 60}},
        {"cycle: the third colour", cycle, {0, 1}, 2250ms, {kGreen, 60}},
        {"cycle: the last fades back into the first", cycle, {0, 1}, 2750ms, {Rgb(127, 128, 0), 60}},
        {"cycle: every zone alike", cycle, {2, 4}, 1s, {kBlue, 60}},
        {"cycle: round again", cycle, {0, 1}, 3s, {kRed, 60}},
    };
    for (const Case& c : cases) {
        const EffectLight got = EffectAt(c.effect, c.place, c.at);
        EXPECT_EQ(got.colour, c.light.colour) << c.what;
        EXPECT_EQ(got.brightness, c.light.brightness) << c.what;
    }
}

TEST(Effect, TheHueOfAColourReadsBackTheWheel) {
    const struct {
        uint32_t colour;
        double degrees;
    } cases[] = {{kRed, 0}, {kYellow, 60}, {kGreen, 120}, {kCyan, 180}, {kBlue, 240}, {kMagenta, 300}};
    for (const auto& c : cases) {
        ASSERT_TRUE(HueDegrees(c.colour).has_value());
        EXPECT_DOUBLE_EQ(*HueDegrees(c.colour), c.degrees);
    }
    EXPECT_FALSE(HueDegrees(Rgb(40, 40, 40))) << "a grey has no hue";
    // Every step of the wheel reads back within half a step of where it was drawn.
    for (uint32_t i = 0; i < 3600; ++i) {
        const uint32_t hue = static_cast<uint32_t>((uint64_t{i} << 32) / 3600);
        const double drawn = i / 10.0, read = *HueDegrees(HueColour(hue));
        double error = std::abs(read - drawn);
        error = std::min(error, 360 - error);
        ASSERT_LE(error, 0.25) << drawn << " degrees";
    }
}

TEST(Effect, JsonRoundTripsAndRefusesWhatIsOutOfRange) {
    for (const Effect& e : {Spectrum(2000, 0), Wave(600000, true), Cycle(8000, {kRed, kBlue, kGreen, kCyan})}) {
        for (bool sync : {false, true}) {
            Effect back;
            bool inStep = !sync;
            std::string why;
            ASSERT_TRUE(EffectFromJson(EffectToJson(e, sync), &back, &inStep, &why)) << why;
            EXPECT_EQ(back, e);
            EXPECT_EQ(inStep, sync);
        }
    }
    EXPECT_EQ(EffectToJson(Cycle(8000, {kRed, kBlue}), false).dump(),
              R"({"effect":"colorCycle","periodMs":8000,"brightness":60,"colors":["#FF0000","#0000FF"],"sync":false})");

    const struct {
        const char* json;
        const char* why;
    } refused[] = {
        {R"({"periodMs": 5000})", "effect: missing (spectrumCycle, rainbowWave, colorCycle)"},
        {R"({"effect": "strobe"})", "effect: \"strobe\" is not an effect (spectrumCycle, rainbowWave, colorCycle)"},
        {R"({"effect": "rainbowWave", "periodMs": 1999})", "periodMs: 1999 is out of range 2000-600000"},
        {R"({"effect": "rainbowWave", "periodMs": 600001})", "periodMs: 600001 is out of range 2000-600000"},
        {R"({"effect": "spectrumCycle", "brightness": 101})", "brightness: 101 is out of range 0-100 (percent)"},
        {R"({"effect": "spectrumCycle", "brightness": -1})", "brightness: -1 is not a whole number"},
        {R"({"effect": "spectrumCycle", "colors": ["#FF0000", "#00FF00"]})", "colors: not a key of a Spectrum Cycle"},
        {R"({"effect": "colorCycle", "reverse": true, "colors": ["red", "blue"]})", "reverse: not a key of a Color Cycle"},
        {R"({"effect": "colorCycle"})", "colors: a colour cycle takes a list of 2-8 colours"},
        {R"({"effect": "colorCycle", "colors": ["red"]})", "colors: 1 colours, a colour cycle takes 2-8"},
        {R"({"effect": "colorCycle", "colors": ["red","red","red","red","red","red","red","red","red"]})",
         "colors: 9 colours, a colour cycle takes 2-8"},
        {R"({"effect": "colorCycle", "colors": ["red", "#12345"]})",
         "colors[1]: \"#12345\" is not a colour (RRGGBB, #RRGGBB or a colour name)"},
        {R"({"effect": "rainbowWave", "sync": 1})", "sync: 1 is not true or false"},
        {R"({"effect": "rainbowWave", "speed": 1})", "speed: not a key of a Rainbow Wave"},
        {R"(["rainbowWave"])", "an effect is an object"},
    };
    for (const auto& r : refused) {
        Effect e = Spectrum(4000, 50);
        const Effect before = e;
        bool sync = false;
        std::string why;
        EXPECT_FALSE(EffectFromJson(Json::parse(r.json), &e, &sync, &why)) << r.json;
        EXPECT_EQ(why, r.why) << r.json;
        EXPECT_EQ(e, before) << "a refused effect changes nothing";
    }
}

}  // namespace
}  // namespace kx
