// kxillum's own logic without the library: result codes by name, set's
// checks, terminal text and the demo's frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KxIllumLib.h"
#include "host/ZoneControlJson.h"
#include "tools/kxillum/Arguments.h"
#include "host/ResultText.h"
#include "tools/kxillum/DemoFrames.h"
#include "tools/kxillum/Format.h"
#include "tools/kxillum/ZoneEdit.h"

namespace kx::tool {
namespace {


// ---- result codes -------------------------------------------------------------

TEST(ResultCodes, AreNamedWithTheirNumberAndMeaning) {
    struct Case {
        // The code is looked up together with the call that returned it. ILLUM_ERR_NOT_SUPPORTED
        // appears twice in the table, and it reads differently after KxGetIllumDevicesInfo than
        // after KxInitIllumLib. A null call asks for the general meaning.
        uint32_t code;
        const char* call;
        const char* text;
    };
    // Three families share one number space: the library's own codes and 0xE0000209 are printed in
    // hex, while small system errors such as 2 and 13 are printed in decimal. The last two rows
    // cover codes with no name, which must still give a readable line with the number in it.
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
        // rfind with position 0 can match at the start of the string and nowhere else, so this is
        // a starts-with test. Text after the listed prefix can change without breaking a row.
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    }
}

// ---- the command line's numbers ---------------------------------------------------

TEST(Arguments, NumbersAreReadStrictly) {
    struct Case {
        const char* kind;  // "index", "whole" (0-10000), "seconds" (0-86400)
        std::string text;
        bool ok;
        // A double holds every int32_t and uint32_t exactly, so one column can serve all three
        // parsers and still be compared with EXPECT_EQ.
        double value;
        const char* error;
    };
    // A well-formed number that is too large must say "out of range", and anything else must say
    // what was expected: 2147483647 is the last index, and 2147483648 gets the range message.
    // Forms a lenient C conversion would take, such as " 1", "+1", "nan" and "1e3", are refused.
    // The 400 nines exceed what a double can hold, yet must still be reported as out of range,
    // with the quoted text cut short.
    const Case cases[] = {
        {"index", "0", true, 0, ""},
        {"index", "2147483647", true, 2147483647.0, ""},
        {"index", "0x1F", true, 31, ""},
        {"index", "2147483648", false, 0, "X 2147483648: out of range 0-2147483647"},
        {"index", "", false, 0, "X \"\": not an index (0, 1, 2, ...)"},
        {"index", "-1", false, 0, "X -1: not an index"},
        {"index", "+1", false, 0, "X +1: not an index"},
        {"index", " 1", false, 0, "X \" 1\": not an index"},
        {"index", "1.0", false, 0, "X 1.0: not an index"},
        {"index", "a\nb", false, 0, "X \"a\\nb\": not an index"},  // one line whatever was typed
        {"whole", "10000", true, 10000, ""},
        {"whole", "10001", false, 0, "X 10001: out of range 0-10000 (ms)"},
        {"whole", "-1", false, 0, "X -1: not a number in 0-10000 (ms)"},
        {"whole", "", false, 0, "X \"\": not a number in 0-10000 (ms)"},
        {"seconds", "0", true, 0, ""},
        {"seconds", "0.25", true, 0.25, ""},
        {"seconds", ".5", true, 0.5, ""},
        {"seconds", "86400", true, 86400, ""},
        {"seconds", "86400.5", false, 0, "X 86400.5: out of range 0-86400 (seconds)"},
        {"seconds", "nan", false, 0, "X nan: not a number of seconds (0-86400)"},
        {"seconds", "inf", false, 0, "X inf: not a number of seconds"},
        {"seconds", "-0", false, 0, "X -0: not a number of seconds"},
        {"seconds", "1e3", false, 0, "X 1e3: not a number of seconds"},
        {"seconds", "1.2.3", false, 0, "X 1.2.3: not a number of seconds"},
        {"seconds", ".", false, 0, "X .: not a number of seconds"},
        {"seconds", "", false, 0, "X \"\": not a number of seconds"},
        {"seconds", std::string(400, '9'), false, 0, "X \"9999999999999999999999999999999999999999\"...: out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.text);
        std::string error;
        double value = -1;
        bool ok = false;
        // The kinds are C strings, so they are compared by content; == would compare addresses.
        if (std::strcmp(c.kind, "index") == 0) {
            int32_t index = -1;
            ok = ParseIndexArgument("X", c.text, &index, &error);
            value = index;
        } else if (std::strcmp(c.kind, "whole") == 0) {
            uint32_t whole = 0;
            ok = ParseWholeArgument("X", c.text, 10000, "0-10000 (ms)", &whole, &error);
            value = whole;
        } else {
            ok = ParseSecondsArgument("X", c.text, 86400, &value, &error);
        }
        // The value is compared on success and the message on failure. What a parser leaves in its
        // output after a refusal is not pinned here.
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        }
    }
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
    // Messages name the command-line option and not the field, so white1 is reported as --white-b
    // and timeAMs as --hold-a. The pairs sit on either side of a limit: 4294967295 fits in 32
    // bits, while 4294967296 must be refused and not wrap to 0. Green occupies the middle byte, so
    // the #00FF00 row says nothing about byte order; the swatch test does that.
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
        {"timeAMs", "ten", false, 0, "--hold-a ten: not a number in 0-65535 (ms)"},
        {"color1", "#00FF00", true, 0x00FF00, ""},
        {"color0", "#00FF0", false, 0, "--color #00FF0: not a colour (RRGGBB, #RRGGBB or one of: black"},
    };
    for (const Case& c : cases) {
        ZoneEdit edit;
        std::string error;
        const size_t i = FieldIndex(c.field);
        EXPECT_EQ(SetEditValue(&edit, i, c.text, &error), c.ok) << c.field << " " << c.text;
        // A refused value must leave its has flag unset, because that flag marks which fields an
        // edit carries to the zone.
        EXPECT_EQ(edit.has[i], c.ok);
        if (c.ok) {
            EXPECT_EQ(edit.value[i], c.value);
        } else {
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        }
    }
}

// Setting a value checks its range without knowing the zone; whether the zone has such a field is
// decided in ApplyZoneEdit, from the zone type and the mode that will be in force after the edit.
TEST(ZoneEdits, AreRefusedWholeWhenTheZoneDoesNotCarryAField) {
    struct Case {
        uint32_t type;
        uint32_t mode;                           // the zone's current mode
        const char* setMode;                     // null: not given
        std::vector<std::pair<const char*, const char*>> values;
        const char* error;                       // "" when it applies
    };
    // The new mode counts, not the current one: a manual zone accepts riseMs when the edit also
    // sets piecewise, and a piecewise zone refuses brightness1 when the edit sets manual. In the
    // second row brightness0 is acceptable and white0 is not, so it shows whether a partly valid
    // edit leaves anything behind.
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
        // These must succeed, so that a refusal further down can come from nowhere but
        // ApplyZoneEdit.
        for (const auto& [field, text] : c.values) ASSERT_TRUE(SetEditValue(&edit, FieldIndex(field), text, &error));
        ILLUM_ZONE_CONTROL control = {};
        control.zoneType = c.type;
        control.controlMode = c.mode;
        // Nonzero starting values make an untouched field distinguishable from a cleared one. The
        // rise time also counts as a time the zone already has, so no default cycle times are
        // filled in to upset the comparison below.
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
                // Each field is reached through the member pointer in the field table, so a field
                // added to that table is checked here without further work. A field the edit does
                // not carry must keep its earlier value.
                const uint32_t expected = edit.has[i] ? edit.value[i] : before.*ZoneValueFields()[i].member;
                EXPECT_EQ(control.*ZoneValueFields()[i].member, expected) << ZoneValueFields()[i].name;
            }
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, c.error);
            // The whole struct is compared, so a field written before the refusal was found would
            // show up, as would a changed mode.
            EXPECT_EQ(std::memcmp(&control, &before, sizeof control), 0);
        }
    }
}

TEST(ZoneEdits, ModeTakesOnlyTheTwoModes) {
    ZoneEdit edit;
    std::string error;
    // Capitals are accepted, and "Breathing" is a second name for the piecewise mode. Mode numbers
    // are not accepted, as "2" shows.
    EXPECT_TRUE(SetEditMode(&edit, "Piecewise", &error));
    EXPECT_EQ(edit.mode, ILLUM_CTRL_MODE_PIECEWISE_LINEAR);
    EXPECT_TRUE(SetEditMode(&edit, "manual", &error));
    EXPECT_EQ(edit.mode, ILLUM_CTRL_MODE_MANUAL);
    EXPECT_TRUE(SetEditMode(&edit, "Breathing", &error)) << "what the page and the SDK clients call it";
    EXPECT_EQ(edit.mode, ILLUM_CTRL_MODE_PIECEWISE_LINEAR);
    EXPECT_FALSE(SetEditMode(&edit, "2", &error));
    EXPECT_EQ(error, "--mode 2: not a mode (manual, piecewise or breathing)");
    // A mode alone is enough to make an edit non-empty, even with no field value set.
    EXPECT_TRUE(ZoneEdit{}.Empty());
    EXPECT_FALSE(edit.Empty());
}

TEST(ZoneEdits, ACycleWithEveryTimeAtZeroGetsThePagesTimes) {
    ZoneEdit edit;
    std::string error;
    ASSERT_TRUE(SetEditMode(&edit, "piecewise", &error));
    // The zeroed control has all four times at 0, which is the case that gets the defaults of 600,
    // 1200, 400 and 1200 ms, 3400 ms together.
    ILLUM_ZONE_CONTROL control = {};
    control.zoneType = ILLUM_ZONE_TYPE_RGB;
    ASSERT_TRUE(ApplyZoneEdit(edit, &control, &error)) << error;
    EXPECT_EQ(control.timeAMs, 600u);
    EXPECT_EQ(control.fallMs, 1200u);
    EXPECT_EQ(control.timeBMs, 400u);
    EXPECT_EQ(control.riseMs, 1200u);
    // A time given (or one the zone has) keeps the cycle as it is.
    ILLUM_ZONE_CONTROL given = {};
    given.zoneType = ILLUM_ZONE_TYPE_RGB;
    // One nonzero time is enough to switch the defaults off: fallMs stays 0 and does not become
    // 1200.
    given.riseMs = 10;
    ASSERT_TRUE(ApplyZoneEdit(edit, &given, &error)) << error;
    EXPECT_EQ(given.riseMs, 10u);
    EXPECT_EQ(given.fallMs, 0u);
}

TEST(Arguments, AMistypedNameFindsTheNearestOne) {
    const std::vector<std::string> commands = {"list", "zones", "get", "set", "off", "demo", "save", "load", "serve"};
    // An empty result means no name is close enough to suggest. Counted in single-letter edits,
    // "lsit" is two away from both "list" and "set", so that row also pins which of them wins.
    const struct {
        const char* typed;
        const char* nearest;
    } cases[] = {
        {"lst", "list"}, {"lsit", "list"}, {"zone", "zones"}, {"sevre", "serve"}, {"laod", "load"},
        {"x", ""},       {"frobnicate", ""}, {"st", "set"},    {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(NearestName(c.typed, commands), c.nearest) << c.typed;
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
    // This copy is taken after TurnOff, so brightness1 is still 60 but brightness0 is already 0.
    // It is raised to 50 again, since otherwise the check on it would pass without TurnOff doing
    // anything.
    ILLUM_ZONE_CONTROL piecewise = manual;
    piecewise.controlMode = 1;
    piecewise.brightness0 = 50;
    TurnOff(&piecewise);
    EXPECT_EQ(piecewise.brightness0, 0u);
    EXPECT_EQ(piecewise.brightness1, 0u);
}

// ---- terminal text -------------------------------------------------------------

TEST(Format, SwatchesAreTruecolourOnlyWhenTheTerminalSaysSo) {
    EXPECT_TRUE(WantTruecolour("truecolor", true));
    EXPECT_TRUE(WantTruecolour("24bit", true));
    // The second argument can veto the colours whatever the first one says, and a null first
    // argument counts as no support.
    EXPECT_FALSE(WantTruecolour("truecolor", false));
    EXPECT_FALSE(WantTruecolour("256color", true));
    EXPECT_FALSE(WantTruecolour(nullptr, true));
    // Red is in the lowest byte: 0x0080FF has 0xFF red, 0x80 green and 0x00 blue, hence #FF8000
    // and the 255;128;0 in the escape sequence. The closing reset keeps the background from
    // running into the text.
    EXPECT_EQ(Swatch(0x0080FF, false), "#FF8000");
    EXPECT_EQ(Swatch(0x0080FF, true), "\x1b[48;2;255;128;0m  \x1b[0m #FF8000");
    EXPECT_EQ(GreySwatch(50, false), "50%");
    EXPECT_EQ(GreySwatch(100, true), "\x1b[48;2;255;255;255m  \x1b[0m 100%");
}

TEST(Format, TablesLineUpWhateverTheCellsHold) {
    EXPECT_EQ(DisplayWidth("abc"), 3u);
    // Width is counted in terminal columns, not bytes: this arrow is three bytes and one column,
    // and colour escapes take up none. Padding by byte length would push coloured rows out of
    // line.
    EXPECT_EQ(DisplayWidth("\xE2\x86\x92"), 1u);
    EXPECT_EQ(DisplayWidth(Swatch(0xFF, true)), 10u);  // two cells of block, a blank, #RRGGBB
    const std::string table = RenderTable({{"Zone", "Colour", "Mode"}, {"0", Swatch(0xFF, true), "manual"}, {"10", "-", "x"}});
    // The swatch makes the second column 10 wide, so "Colour" gets 4 blanks of padding plus the 2
    // between columns. The last column is not padded, so lines carry no trailing blanks.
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
    // Zones are spread evenly round the wheel, so zone 2 of 4 starts at 2 * 360 / 4 = 180. Each
    // frame adds 6 degrees: frame 10 gives 60, and frame 60 reaches 360, which wraps to 0.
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
    // Frame 20 for the first zone gives hue 20 * 6 = 120, which is green. The zone starts in
    // piecewise mode with white at 200, so the checks also show that the mode is switched and the
    // white is cleared.
    const ILLUM_ZONE_CONTROL a = DemoControl(rgbw, 20, 0, 2);
    EXPECT_EQ(a.controlMode, ILLUM_CTRL_MODE_MANUAL);
    EXPECT_EQ(FormatColour(a.color0), "#00FF00");
    EXPECT_EQ(a.brightness0, 100u);
    EXPECT_EQ(a.white0, 0u);
    EXPECT_EQ(a.riseMs, 40u);  // not carried in manual mode: left as it was

    ILLUM_ZONE_CONTROL single = {};
    single.zoneType = ILLUM_ZONE_TYPE_SINGLE_COLOR;
    single.color0 = 0x123456;
    // Both trackers start at the opposite extreme, so the final checks pass only if the pulse
    // really reaches 100 and 0.
    uint32_t highest = 0, lowest = 100;
    // A zone without colour pulses its brightness instead, and 34 frames make one period. The
    // comparison with frame f + 34 confirms the repeat, and color0 must survive each frame.
    // Brightness is unsigned, so a step below 0 would wrap to a huge number and fail the limit of
    // 100.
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
