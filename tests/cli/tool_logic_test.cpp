// The tool's logic without the library: result codes by name, colours, value
// ranges, which fields a (mode, type) pair carries, set's checks, profiles and
// their matching, terminal formatting and the demo's frames.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KxIllumLib.h"
#include "host/ZoneControlJson.h"
#include "tools/kxillum/Codes.h"
#include "tools/kxillum/Demo.h"
#include "tools/kxillum/Format.h"
#include "tools/kxillum/Profile.h"
#include "tools/kxillum/ZoneEdit.h"

namespace kx::tool {
namespace {

using Json = nlohmann::ordered_json;

// ---- result codes -------------------------------------------------------------

TEST(ResultCodes, AreNamedWithTheirNumberAndMeaning) {
    struct Case {
        uint32_t code;
        const char* call;
        const char* text;
    };
    const Case cases[] = {
        {ILLUM_ERR_NO_DISPLAY, nullptr, "ILLUM_ERR_NO_DISPLAY (0x20000006): no display object at this adapter index"},
        {ILLUM_OK, nullptr, "ILLUM_OK (0x00000000): success"},
        {ILLUM_ERR_SET_CONTROL, nullptr, "ILLUM_ERR_SET_CONTROL (0x20000014): the GPU API's set-control call failed"},
        {ILLUM_ERR_INVALID_ARGUMENT, nullptr, "ILLUM_ERR_INVALID_ARGUMENT (0x20000015): a zone index or device count"},
        {ILLUM_ERR_NOT_SUPPORTED, "KxGetIllumDevicesInfo", "ILLUM_ERR_NOT_SUPPORTED (0x20000002): the adapter's display class"},
        {ILLUM_ERR_NOT_SUPPORTED, "KxInitIllumLib", "ILLUM_ERR_NOT_SUPPORTED (0x20000002): adapter discovery found no video memory"},
        {2, "KxInitIllumLib", "ERROR_FILE_NOT_FOUND (2): the system cannot find the file specified (adapter discovery could not"},
        {13, nullptr, "ERROR_INVALID_DATA (13): the data is invalid"},
        {0xE0000209u, nullptr, "ERROR_INVALID_CLASS (0xE0000209): the device class is not valid"},
        {0x2000000Fu, nullptr, "0x2000000F: not a result code of this library"},
        {4242, nullptr, "4242: system error 4242"},
    };
    for (const Case& c : cases) {
        const std::string text = DescribeResult(c.code, c.call);
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    }
}

TEST(ResultCodes, OnlyDiscoveryFailuresLeaveNoInventory) {
    EXPECT_FALSE(IsDiscoveryFailure(ILLUM_OK));
    EXPECT_FALSE(IsDiscoveryFailure(ILLUM_ERR_UNKNOWN_VENDOR));
    EXPECT_FALSE(IsDiscoveryFailure(ILLUM_ERR_GPU_API_INIT));
    EXPECT_FALSE(IsDiscoveryFailure(ILLUM_ERR_NO_GPU));
    EXPECT_TRUE(IsDiscoveryFailure(ILLUM_ERR_NOT_SUPPORTED));
    EXPECT_TRUE(IsDiscoveryFailure(2));
    EXPECT_TRUE(IsDiscoveryFailure(13));
}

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

// ---- set's checks ----------------------------------------------------------------

size_t FieldIndex(const char* name) { return static_cast<size_t>(FindZoneValueField(name) - ZoneValueFields()); }

TEST(ZoneEdits, ValuesAreCheckedAgainstTheirRanges) {
    struct Case {
        const char* field;
        const char* text;
        bool ok;
        uint32_t value;
        const char* error;
    };
    const Case cases[] = {
        {"brightness0", "100", true, 100, ""},
        {"brightness0", "101", false, 0, "--brightness 101: out of range 0-100 (percent)"},
        {"brightness1", "0", true, 0, ""},
        {"white0", "255", true, 255, ""},
        {"white1", "256", false, 0, "--white-b 256: out of range 0-255"},
        {"groupCount", "0x10", true, 16, ""},
        {"riseMs", "65535", true, 65535, ""},
        {"phaseOffsetMs", "65536", false, 0, "--phase 65536: out of range 0-65535 (ms)"},
        {"cycleKind", "4294967295", true, 0xFFFFFFFFu, ""},
        {"cycleKind", "4294967296", false, 0, "--cycle 4294967296: out of range 0-4294967295"},
        {"timeAMs", "ten", false, 0, "--hold-a ten: not a number (0-65535 (ms))"},
        {"color1", "#00FF00", true, 0x00FF00, ""},
        {"color0", "#00FF0", false, 0, "--color #00FF0: not a colour (RRGGBB, #RRGGBB or one of: black"},
    };
    for (const Case& c : cases) {
        ZoneEdit edit;
        std::string error;
        const size_t i = FieldIndex(c.field);
        EXPECT_EQ(SetEditValue(&edit, i, c.text, &error), c.ok) << c.field << " " << c.text;
        EXPECT_EQ(edit.has[i], c.ok);
        if (c.ok) {
            EXPECT_EQ(edit.value[i], c.value);
        } else {
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        }
    }
}

TEST(ZoneEdits, AreRefusedWholeWhenTheZoneDoesNotCarryAField) {
    struct Case {
        uint32_t type;
        uint32_t mode;                           // the zone's current mode
        const char* setMode;                     // null: not given
        std::vector<std::pair<const char*, const char*>> values;
        const char* error;                       // "" when it applies
    };
    const Case cases[] = {
        {ILLUM_ZONE_TYPE_RGB, 0, nullptr, {{"color0", "red"}, {"brightness0", "5"}}, ""},
        {ILLUM_ZONE_TYPE_RGB, 0, nullptr, {{"brightness0", "5"}, {"white0", "1"}}, "--white: a manual RGB zone has no white (white is for RGBW zones)"},
        {ILLUM_ZONE_TYPE_RGB, 0, nullptr, {{"riseMs", "5"}}, "--rise: a manual RGB zone has no rise (it belongs to --mode piecewise)"},
        {ILLUM_ZONE_TYPE_RGB, 0, "piecewise", {{"riseMs", "5"}, {"color1", "blue"}}, ""},
        {ILLUM_ZONE_TYPE_RGB, 1, "manual", {{"brightness1", "5"}}, "--brightness-b: a manual RGB zone has no brightness B (it belongs to --mode piecewise)"},
        {ILLUM_ZONE_TYPE_RGB, 1, nullptr, {{"fallMs", "5"}}, ""},
        {ILLUM_ZONE_TYPE_SINGLE_COLOR, 0, nullptr, {{"color0", "red"}}, "--color: a manual SINGLE_COLOR zone has no colour (this zone has brightness only)"},
        {ILLUM_ZONE_TYPE_COLOR_FIXED, 1, nullptr, {{"color1", "red"}}, "--color-b: a piecewise COLOR_FIXED zone has no colour B (this zone has brightness only)"},
        {ILLUM_ZONE_TYPE_RGBW, 1, nullptr, {{"white1", "9"}, {"groupIdleMs", "3"}}, ""},
    };
    for (const Case& c : cases) {
        ZoneEdit edit;
        std::string error;
        if (c.setMode) { ASSERT_TRUE(SetEditMode(&edit, c.setMode, &error)); }
        for (const auto& [field, text] : c.values) ASSERT_TRUE(SetEditValue(&edit, FieldIndex(field), text, &error));
        ILLUM_ZONE_CONTROL control = {};
        control.zoneType = c.type;
        control.controlMode = c.mode;
        control.color0 = 0x123456;
        control.color1 = 0x654321;
        control.riseMs = 77;
        const ILLUM_ZONE_CONTROL before = control;
        const bool ok = ApplyZoneEdit(edit, &control, &error);
        SCOPED_TRACE(c.error);
        if (*c.error == 0) {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(control.controlMode, c.setMode ? edit.mode : c.mode);
            for (size_t i = 0; i < kZoneValueFieldCount; ++i) {
                const uint32_t expected = edit.has[i] ? edit.value[i] : before.*ZoneValueFields()[i].member;
                EXPECT_EQ(control.*ZoneValueFields()[i].member, expected) << ZoneValueFields()[i].name;
            }
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(std::memcmp(&control, &before, sizeof control), 0);
        }
    }
}

TEST(ZoneEdits, ModeTakesOnlyTheTwoModes) {
    ZoneEdit edit;
    std::string error;
    EXPECT_TRUE(SetEditMode(&edit, "Piecewise", &error));
    EXPECT_EQ(edit.mode, ILLUM_CTRL_MODE_PIECEWISE_LINEAR);
    EXPECT_TRUE(SetEditMode(&edit, "manual", &error));
    EXPECT_EQ(edit.mode, ILLUM_CTRL_MODE_MANUAL);
    EXPECT_FALSE(SetEditMode(&edit, "2", &error));
    EXPECT_EQ(error, "--mode 2: not a mode (manual, piecewise)");
    EXPECT_FALSE(ZoneEdit{}.hasMode);
    EXPECT_TRUE(ZoneEdit{}.Empty());
    EXPECT_FALSE(edit.Empty());
}

TEST(ZoneEdits, OffClearsTheBrightnessOfEveryEndPoint) {
    ILLUM_ZONE_CONTROL manual = {};
    manual.controlMode = 0;
    manual.brightness0 = 50;
    manual.brightness1 = 60;  // not carried in manual mode: stays
    manual.color0 = 0xFF;
    TurnOff(&manual);
    EXPECT_EQ(manual.brightness0, 0u);
    EXPECT_EQ(manual.brightness1, 60u);
    EXPECT_EQ(manual.color0, 0xFFu);
    ILLUM_ZONE_CONTROL piecewise = manual;
    piecewise.controlMode = 1;
    piecewise.brightness0 = 50;
    TurnOff(&piecewise);
    EXPECT_EQ(piecewise.brightness0, 0u);
    EXPECT_EQ(piecewise.brightness1, 0u);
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

TEST(ZoneControlJson, AModeWithoutANameIsANumber) {
    ILLUM_ZONE_CONTROL control = {};
    control.controlMode = 7;
    control.zoneType = 1;
    EXPECT_EQ(ZoneControlToJson(control).dump(), R"({"mode":7})");
    EXPECT_EQ(ZoneTypeText(9), "9");
    EXPECT_EQ(ZoneTypeText(ILLUM_ZONE_TYPE_RGBW), "RGBW");
}

// ---- profiles ---------------------------------------------------------------------

AdapterKey Key(uint8_t bus, uint16_t device, uint16_t subsysDevice = 0x3880) {
    AdapterKey key;
    key.pci.bus = bus;
    key.vendorId = 0x10DE;
    key.deviceId = device;
    key.subsysVendorId = 0x1462;
    key.subsysDeviceId = subsysDevice;
    return key;
}

std::string SampleProfile() {
    std::vector<SavedAdapter> adapters(2);
    adapters[0].key = Key(3, 0x2204);
    adapters[0].description = "NVIDIA GeForce RTX 3090";
    ILLUM_ZONE_CONTROL rgb = {};
    rgb.zoneType = ILLUM_ZONE_TYPE_RGB;
    rgb.color0 = 0x0000FF;
    rgb.brightness0 = 80;
    ILLUM_ZONE_CONTROL rgbw = {};
    rgbw.zoneType = ILLUM_ZONE_TYPE_RGBW;
    rgbw.controlMode = 1;
    rgbw.white1 = 9;
    rgbw.riseMs = 500;
    adapters[0].zones = {{0, rgb}, {1, rgbw}};
    adapters[1].key = Key(5, 0x2786);
    ILLUM_ZONE_CONTROL single = {};
    single.zoneType = ILLUM_ZONE_TYPE_SINGLE_COLOR;
    single.brightness0 = 40;
    ILLUM_ZONE_CONTROL odd = {};
    odd.zoneType = 9;  // a type without a name
    adapters[1].zones = {{0, single}, {1, odd}};
    return MakeProfile(adapters).dump(2);
}

TEST(Profiles, ReadBackWhatWasSaved) {
    Profile profile;
    std::string error;
    ASSERT_TRUE(ParseProfile(SampleProfile(), &profile, &error)) << error;
    ASSERT_EQ(profile.adapters.size(), 2u);
    EXPECT_TRUE(profile.adapters[0].key == Key(3, 0x2204));
    EXPECT_EQ(profile.adapters[0].description, "NVIDIA GeForce RTX 3090");
    ASSERT_EQ(profile.adapters[0].zones.size(), 2u);
    EXPECT_EQ(profile.adapters[0].zones[1].type, ILLUM_ZONE_TYPE_RGBW);
    EXPECT_EQ(profile.adapters[0].zones[1].control["riseMs"], 500);
    EXPECT_EQ(profile.adapters[0].zones[1].control["white1"], 9);
    EXPECT_EQ(profile.adapters[0].zones[0].control["color0"], "#FF0000");
    EXPECT_EQ(profile.adapters[1].zones[1].type, 9u);
}

TEST(Profiles, AreCheckedWholeAndTheFaultIsPlaced) {
    struct Case {
        const char* what;
        void (*change)(Json&);
        const char* error;
    };
    const Case cases[] = {
        {"version", [](Json& d) { d.erase("kxillumProfile"); }, "profile.kxillumProfile: missing"},
        {"adapters", [](Json& d) { d["adapters"] = 3; }, "adapters: must be an array"},
        {"pci", [](Json& d) { d["adapters"][1]["pci"] = "05:00"; }, "adapters[1].pci: \"05:00\" is not a PCI location (BB:DD.F)"},
        {"pci function", [](Json& d) { d["adapters"][1]["pci"] = "05:00.8"; }, "adapters[1].pci"},
        {"id", [](Json& d) { d["adapters"][0]["subsysDeviceId"] = "38801"; }, "adapters[0].subsysDeviceId: \"38801\" is not 4 hexadecimal digits"},
        {"missing id", [](Json& d) { d["adapters"][0].erase("deviceId"); }, "adapters[0].deviceId: missing"},
        {"zone index", [](Json& d) { d["adapters"][0]["zones"][1]["zone"] = 32; }, "adapters[0].zones[1].zone: 32 is not a zone index (0-31)"},
        {"zone twice", [](Json& d) { d["adapters"][1]["zones"][1]["zone"] = 0; }, "adapters[1].zones[1].zone: zone 0 appears twice"},
        {"type", [](Json& d) { d["adapters"][0]["zones"][0]["type"] = "RGBA"; }, "adapters[0].zones[0].type: \"RGBA\" is not a zone type"},
        {"no mode", [](Json& d) { d["adapters"][0]["zones"][0]["control"].erase("mode"); }, "adapters[0].zones[0].control: must be an object with a mode"},
        {"value", [](Json& d) { d["adapters"][0]["zones"][1]["control"]["groupCount"] = 256; }, "adapters[0].zones[1].control: groupCount: 256 is out of range 0-255"},
        {"unknown", [](Json& d) { d["adapters"][1]["zones"][0]["colour"] = 1; }, "adapters[1].zones[0].colour: unknown key"},
        {"adapter twice", [](Json& d) { d["adapters"].push_back(d["adapters"][0]); }, "adapters[2]: adapter 03:00.0 10DE:2204 1462:3880 appears twice"},
    };
    const Json valid = Json::parse(SampleProfile());
    for (const Case& c : cases) {
        Json doc = valid;
        c.change(doc);
        Profile profile;
        profile.adapters.resize(7);  // left alone on failure
        std::string error;
        EXPECT_FALSE(ParseProfile(doc.dump(), &profile, &error)) << c.what;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
        EXPECT_EQ(profile.adapters.size(), 7u);
    }
    Profile profile;
    std::string error;
    EXPECT_FALSE(ParseProfile("{\"kxillumProfile\": 1, ", &profile, &error));
    EXPECT_EQ(error.rfind("parse error", 0), 0u) << error;
}

TEST(Profiles, MatchBoardsByLocationAndIdsWhateverTheirOrder) {
    Profile profile;
    profile.adapters.resize(3);
    profile.adapters[0].key = Key(3, 0x2204);
    profile.adapters[1].key = Key(5, 0x2786);
    profile.adapters[2].key = Key(7, 0x2684);
    struct Case {
        const char* what;
        std::vector<ProfileCandidate> machine;
        std::vector<int32_t> expected;
        std::vector<bool> byIds;
    };
    const Case cases[] = {
        {"same order", {{1, Key(3, 0x2204)}, {2, Key(5, 0x2786)}, {3, Key(7, 0x2684)}}, {1, 2, 3}, {false, false, false}},
        {"reordered", {{1, Key(7, 0x2684)}, {4, Key(3, 0x2204)}, {6, Key(5, 0x2786)}}, {4, 6, 1}, {false, false, false}},
        {"one missing", {{2, Key(5, 0x2786)}}, {-1, 2, -1}, {false, false, false}},
        {"moved slot", {{1, Key(4, 0x2204)}, {2, Key(5, 0x2786)}}, {1, 2, -1}, {true, false, false}},
        {"other subsystem", {{1, Key(3, 0x2204, 0x1111)}}, {-1, -1, -1}, {false, false, false}},
    };
    for (const Case& c : cases) {
        const std::vector<ProfileMatch> m = MatchProfile(profile, c.machine);
        ASSERT_EQ(m.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(m[i].index, c.expected[i]) << c.what << " " << i;
            EXPECT_EQ(m[i].byIdsOnly, c.byIds[i]) << c.what << " " << i;
        }
    }
}

TEST(Profiles, TwoLikeBoardsThatMovedAreNotGuessed) {
    Profile profile;
    profile.adapters.resize(2);
    profile.adapters[0].key = Key(3, 0x2204);
    profile.adapters[1].key = Key(4, 0x2204);
    const std::vector<ProfileMatch> moved = MatchProfile(profile, {{1, Key(6, 0x2204)}, {2, Key(7, 0x2204)}});
    EXPECT_EQ(moved[0].index, -1);
    EXPECT_EQ(moved[1].index, -1);
    // One stayed: it is matched exactly, the other moved board by its IDs.
    const std::vector<ProfileMatch> one = MatchProfile(profile, {{1, Key(3, 0x2204)}, {2, Key(9, 0x2204)}});
    EXPECT_EQ(one[0].index, 1);
    EXPECT_FALSE(one[0].byIdsOnly);
    EXPECT_EQ(one[1].index, 2);
    EXPECT_TRUE(one[1].byIdsOnly);
}

// ---- formatting -------------------------------------------------------------------

TEST(Format, SlotsBecomeUtf8) {
    const ILLUM_WCHAR ascii[] = {'R', 'T', 'X', 0, 'x'};
    EXPECT_EQ(SlotToUtf8(ascii, 5), "RTX");
    const ILLUM_WCHAR accented[] = {'G', 0xE9, 0x20AC, 0};
    EXPECT_EQ(SlotToUtf8(accented, 4), "G\xC3\xA9\xE2\x82\xAC");
    const ILLUM_WCHAR pair[] = {0xD83D, 0xDCA1, 0};
    EXPECT_EQ(SlotToUtf8(pair, 3), "\xF0\x9F\x92\xA1");
    const ILLUM_WCHAR lone[] = {0xD83D, 'a', 0};
    EXPECT_EQ(SlotToUtf8(lone, 3), "\xEF\xBF\xBD" "a");
    const ILLUM_WCHAR full[] = {'a', 'b', 'c'};  // no terminator: the slot's end
    EXPECT_EQ(SlotToUtf8(full, 3), "abc");
}

TEST(Format, PciLocationsReadAndWriteAsLspciDoes) {
    ILLUM_PCI_LOCATION location = {0x0A, 0x1F, 7};
    EXPECT_EQ(PciText(location), "0A:1F.7");
    struct Case {
        const char* text;
        bool ok;
        uint8_t bus, device, function;
    };
    const Case cases[] = {
        {"03:00.0", true, 3, 0, 0}, {"ff:1f.7", true, 255, 31, 7}, {"03:20.0", false, 0, 0, 0},
        {"03:00.8", false, 0, 0, 0}, {"3:00.0", false, 0, 0, 0},   {"03:00.00", false, 0, 0, 0},
        {"0x:00.0", false, 0, 0, 0}, {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ILLUM_PCI_LOCATION l = {9, 9, 9};
        EXPECT_EQ(ParsePci(c.text, &l), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(l.bus, c.bus);
            EXPECT_EQ(l.device, c.device);
            EXPECT_EQ(l.function, c.function);
        }
    }
}

TEST(Format, SwatchesAreTruecolourOnlyWhenTheTerminalSaysSo) {
    EXPECT_TRUE(WantTruecolour("truecolor", true));
    EXPECT_TRUE(WantTruecolour("24bit", true));
    EXPECT_FALSE(WantTruecolour("truecolor", false));
    EXPECT_FALSE(WantTruecolour("256color", true));
    EXPECT_FALSE(WantTruecolour(nullptr, true));
    EXPECT_EQ(Swatch(0x0080FF, false), "#FF8000");
    EXPECT_EQ(Swatch(0x0080FF, true), "\x1b[48;2;255;128;0m  \x1b[0m #FF8000");
    EXPECT_EQ(GreySwatch(50, false), "50%");
    EXPECT_EQ(GreySwatch(100, true), "\x1b[48;2;255;255;255m  \x1b[0m 100%");
}

TEST(Format, TablesLineUpWhateverTheCellsHold) {
    EXPECT_EQ(DisplayWidth("abc"), 3u);
    EXPECT_EQ(DisplayWidth("\xE2\x86\x92"), 1u);
    EXPECT_EQ(DisplayWidth(Swatch(0xFF, true)), 10u);  // two cells of block, a blank, #RRGGBB
    const std::string table = RenderTable({{"Zone", "Colour", "Mode"}, {"0", Swatch(0xFF, true), "manual"}, {"10", "-", "x"}});
    const std::string expected = "Zone  Colour      Mode\n"
                                 "0     " + Swatch(0xFF, true) + "  manual\n"
                                 "10    -           x\n";
    EXPECT_EQ(table, expected);
}

// ---- the demo's frames ------------------------------------------------------------

TEST(Demo, TheWheelGoesThroughThePrimaries) {
    EXPECT_EQ(FormatColour(HueColour(0)), "#FF0000");
    EXPECT_EQ(FormatColour(HueColour(120)), "#00FF00");
    EXPECT_EQ(FormatColour(HueColour(240)), "#0000FF");
    EXPECT_EQ(FormatColour(HueColour(60)), "#FFFF00");
    EXPECT_EQ(HueColour(360), HueColour(0));
    EXPECT_EQ(DemoHue(0, 2, 4), 180u);
    EXPECT_EQ(DemoHue(10, 0, 4), 60u);
    EXPECT_EQ(DemoHue(60, 0, 1), 0u);
}

TEST(Demo, FramesSetManualColourOrPulseTheBrightness) {
    ILLUM_ZONE_CONTROL rgbw = {};
    rgbw.zoneType = ILLUM_ZONE_TYPE_RGBW;
    rgbw.controlMode = 1;
    rgbw.white0 = 200;
    rgbw.riseMs = 40;
    const ILLUM_ZONE_CONTROL a = DemoControl(rgbw, 20, 0, 2);
    EXPECT_EQ(a.controlMode, ILLUM_CTRL_MODE_MANUAL);
    EXPECT_EQ(FormatColour(a.color0), "#00FF00");
    EXPECT_EQ(a.brightness0, 100u);
    EXPECT_EQ(a.white0, 0u);
    EXPECT_EQ(a.riseMs, 40u);  // not carried in manual mode: left as it was

    ILLUM_ZONE_CONTROL single = {};
    single.zoneType = ILLUM_ZONE_TYPE_SINGLE_COLOR;
    single.color0 = 0x123456;
    uint32_t highest = 0, lowest = 100;
    for (uint32_t f = 0; f < 34; ++f) {
        const ILLUM_ZONE_CONTROL s = DemoControl(single, f, 0, 1);
        EXPECT_EQ(s.color0, 0x123456u);
        EXPECT_LE(s.brightness0, 100u);
        highest = std::max(highest, s.brightness0);
        lowest = std::min(lowest, s.brightness0);
        EXPECT_EQ(DemoBrightness(f, 0, 1), DemoBrightness(f + 34, 0, 1));
    }
    EXPECT_EQ(highest, 100u);
    EXPECT_EQ(lowest, 0u);
}

}  // namespace
}  // namespace kx::tool
