// A zone in words and JSON: colours and numbers, which fields a (mode, type)
// pair carries, ILLUM_ZONE_CONTROL to and from JSON.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "KxIllumLib.h"
#include "host/ZoneControlJson.h"

namespace kx {
namespace {

using Json = nlohmann::ordered_json;

// ---- colours and numbers ------------------------------------------------------

TEST(Colours, ParseIntoTheColourWord) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t word;  // red | green << 8 | blue << 16
    };
    const Case cases[] = {
        {"FF0000", true, 0x0000FF},  {"#00ff00", true, 0x00FF00}, {"0000FF", true, 0xFF0000},
        {"#123456", true, 0x563412}, {"blue", true, 0xFF0000},    {"RED", true, 0x0000FF},
        {"orange", true, 0x0080FF},  {"off", true, 0},            {"#FFF", false, 0},
        {"GG0000", false, 0},        {"", false, 0},              {"#1234567", false, 0},
        {"12 456", false, 0},        {"crimson", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t word = 0xDEADBEEF;
        EXPECT_EQ(ParseColour(c.text, &word), c.ok) << c.text;
        if (c.ok) { EXPECT_EQ(word, c.word) << c.text; }
    }
    EXPECT_EQ(FormatColour(0x563412), "#123456");
    EXPECT_EQ(FormatColour(0xAB0000FF), "#FF0000");  // bits 24-31 are not colour
    for (size_t i = 0; i < kNamedColourCount; ++i) {
        uint32_t word = 0;
        ASSERT_TRUE(ParseColour(NamedColours()[i].name, &word));
        EXPECT_EQ(ColourRgb(word), NamedColours()[i].rgb);
    }
}

TEST(Numbers, AreDecimalOrHexWithoutSign) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t value;
    };
    const Case cases[] = {
        {"0", true, 0},        {"65535", true, 65535}, {"0x10", true, 16}, {"0XfF", true, 255},
        {"18446744073709551615", true, UINT64_MAX},    {"18446744073709551616", false, 0},
        {"-1", false, 0},      {"+1", false, 0},       {"1.5", false, 0},  {"", false, 0},
        {"0x", false, 0},      {" 1", false, 0},       {"12a", false, 0},
    };
    for (const Case& c : cases) {
        uint64_t value = 7;
        EXPECT_EQ(ParseUnsigned(c.text, &value), c.ok) << c.text;
        if (c.ok) { EXPECT_EQ(value, c.value) << c.text; }
    }
}

// ---- which fields a pair carries ---------------------------------------------------

std::set<std::string> Carried(uint32_t mode, uint32_t type) {
    std::set<std::string> names;
    for (size_t i = 0; i < kZoneValueFieldCount; ++i)
        if (ZoneFieldCarried(ZoneValueFields()[i], mode, type)) names.insert(ZoneValueFields()[i].name);
    return names;
}

TEST(CarriedFields, FollowTheModeAndType) {
    const std::set<std::string> cycle = {"cycleKind", "groupCount", "riseMs", "fallMs", "timeAMs", "timeBMs", "groupIdleMs", "phaseOffsetMs"};
    auto with = [&](std::set<std::string> s) {
        s.insert(cycle.begin(), cycle.end());
        return s;
    };
    struct Case {
        uint32_t mode, type;
        std::set<std::string> fields;
    };
    const Case cases[] = {
        {0, ILLUM_ZONE_TYPE_RGB, {"color0", "brightness0"}},
        {0, ILLUM_ZONE_TYPE_COLOR_FIXED, {"brightness0"}},
        {0, ILLUM_ZONE_TYPE_RGBW, {"color0", "white0", "brightness0"}},
        {0, ILLUM_ZONE_TYPE_SINGLE_COLOR, {"brightness0"}},
        {1, ILLUM_ZONE_TYPE_RGB, with({"color0", "brightness0", "color1", "brightness1"})},
        {1, ILLUM_ZONE_TYPE_COLOR_FIXED, with({"brightness0", "brightness1"})},
        {1, ILLUM_ZONE_TYPE_RGBW, with({"color0", "white0", "brightness0", "color1", "white1", "brightness1"})},
        {1, ILLUM_ZONE_TYPE_SINGLE_COLOR, with({"brightness0", "brightness1"})},
        {2, ILLUM_ZONE_TYPE_RGB, {}},
        {0, 0, {}},
        {1, 5, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Carried(c.mode, c.type), c.fields) << c.mode << "/" << c.type;
}

// ---- the JSON form of a zone's control ---------------------------------------------

TEST(ZoneControlJson, RoundTripsEveryPairOfModeAndType) {
    for (uint32_t mode : {0u, 1u})
        for (uint32_t type = 1; type <= 4; ++type) {
            ILLUM_ZONE_CONTROL control = {};
            control.controlMode = mode;
            control.zoneType = type;
            for (size_t i = 0; i < kZoneValueFieldCount; ++i)
                control.*ZoneValueFields()[i].member = static_cast<uint32_t>(i + 1) * 3;
            const Json json = ZoneControlToJson(control);
            EXPECT_EQ(json.size(), 1 + Carried(mode, type).size());
            ILLUM_ZONE_CONTROL back = {};
            std::string error;
            ASSERT_TRUE(ZoneControlFromJson(json, type, &back, &error)) << error;
            EXPECT_EQ(back.controlMode, mode);
            for (size_t i = 0; i < kZoneValueFieldCount; ++i) {
                const ZoneValueField& f = ZoneValueFields()[i];
                EXPECT_EQ(back.*f.member, ZoneFieldCarried(f, mode, type) ? control.*f.member : 0u) << f.name;
            }
        }
}

TEST(ZoneControlJson, RefusesWhatDoesNotFitAndChangesNothing) {
    struct Case {
        const char* json;
        uint32_t type;
        const char* error;
    };
    const Case cases[] = {
        {R"({"mode": "manual", "brightness0": 101})", 1, "brightness0: 101 is out of range 0-100 (percent)"},
        {R"({"mode": "manual", "brightness0": -1})", 1, "brightness0: -1 is out of range 0-100 (percent)"},
        {R"({"mode": "manual", "brightness0": 1.5})", 1, "brightness0: 1.5 is not a whole number"},
        {R"({"mode": "manual", "brightness0": "5"})", 1, "brightness0: \"5\" is not a whole number"},
        {R"({"mode": "manual", "color0": 255})", 1, "color0: 255 is not a colour"},
        {R"({"mode": "manual", "color0": "#12"})", 1, "color0: \"#12\" is not a colour"},
        {R"({"mode": "manual", "white0": 1})", 1, "white0: a manual RGB zone does not carry it"},
        {R"({"mode": "piecewise", "colour1": "#000000"})", 3, "colour1: not a field of a zone control"},
        {R"({"mode": "strobe"})", 1, "mode: \"strobe\" is not a mode"},
        {R"({"riseMs": 5})", 1, "riseMs: a manual RGB zone does not carry it"},
        {R"([1])", 1, "a control must be an object"},
    };
    for (const Case& c : cases) {
        ILLUM_ZONE_CONTROL control = {};
        control.brightness0 = 33;
        const ILLUM_ZONE_CONTROL before = control;
        std::string error;
        EXPECT_FALSE(ZoneControlFromJson(Json::parse(c.json), c.type, &control, &error)) << c.json;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(std::memcmp(&control, &before, sizeof control), 0);
    }
}

// What a person sets against what a board holds: only a brightness differs
// (a percentage to set, the byte of the GPU's entry to hold).
TEST(ZoneControlJson, TheStoredRangeIsWhatABoardHolds) {
    struct Case {
        const char* json;
        bool settable;
        bool stored;
        const char* storedError;
    };
    const Case cases[] = {
        {R"({"mode": "piecewise", "brightness0": 100, "brightness1": 0})", true, true, ""},
        {R"({"mode": "piecewise", "brightness0": 232, "brightness1": 255})", false, true, ""},
        {R"({"mode": "manual", "brightness0": 256})", false, false, "brightness0: 256 is out of range 0-255 (as a board holds it)"},
        {R"({"mode": "piecewise", "riseMs": 65535, "groupCount": 255})", true, true, ""},
        {R"({"mode": "piecewise", "riseMs": 65536})", false, false, "riseMs: 65536 is out of range 0-65535 (ms)"},
        {R"({"mode": "piecewise", "cycleKind": 4294967295})", true, true, ""},
    };
    for (const Case& c : cases) {
        ILLUM_ZONE_CONTROL control = {};
        std::string error;
        EXPECT_EQ(ZoneControlFromJson(Json::parse(c.json), ILLUM_ZONE_TYPE_RGBW, &control, &error), c.settable) << c.json;
        error.clear();
        EXPECT_EQ(ZoneControlFromJson(Json::parse(c.json), ILLUM_ZONE_TYPE_RGBW, &control, &error, ZoneValueRange::Stored),
                  c.stored)
            << c.json;
        EXPECT_EQ(error, c.storedError);
    }
    // A value a message quotes is cut, whatever its size.
    std::string error;
    ILLUM_ZONE_CONTROL control = {};
    EXPECT_FALSE(ZoneControlFromJson(Json{{"mode", "manual"}, {"color0", std::string(5000, 'f')}}, 1, &control, &error));
    EXPECT_EQ(error.rfind("color0: \"" + std::string(40, 'f') + "\"... is not a colour", 0), 0u) << error.substr(0, 200);
}

TEST(ZoneControlJson, AModeWithoutANameIsANumber) {
    ILLUM_ZONE_CONTROL control = {};
    control.controlMode = 7;
    control.zoneType = 1;
    EXPECT_EQ(ZoneControlToJson(control).dump(), R"({"mode":7})");
    EXPECT_EQ(ZoneTypeText(9), "9");
    EXPECT_EQ(ZoneTypeText(ILLUM_ZONE_TYPE_RGBW), "RGBW");
}

}  // namespace
}  // namespace kx
