// The mapping table: what each mode writes into each kind of zone, how
// another host's settings read back, which client edits are refused.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "host/openrgb/Mapping.h"

namespace kx::openrgb {
namespace {

// One board with a zone of each type.
BoardFacts FourZoneBoard() {
    BoardFacts b;
    b.adapter = 2;
    b.description = "NVIDIA GeForce RTX 4070";
    b.driverVersion = "31.0.15.3758";
    b.pci = {5, 0, 0};
    b.vendorId = 0x10DE;
    b.deviceId = 0x2786;
    b.subsysVendorId = 0x1458;
    b.subsysDeviceId = 0x40F1;
    b.zoneCount = 4;
    // The tests address zones by this order: 0 is RGB, 1 is RGBW, 2 has a single colour and 3 a
    // fixed one. Zones 2 and 3 have no colour to set, so their light is expressed through
    // brightness alone.
    const uint32_t types[] = {ILLUM_ZONE_TYPE_RGB, ILLUM_ZONE_TYPE_RGBW, ILLUM_ZONE_TYPE_SINGLE_COLOR,
                              ILLUM_ZONE_TYPE_COLOR_FIXED};
    // The location is the index plus 10, which keeps the two apart in a zone's name: zone 1 is at
    // location 11.
    for (uint32_t z = 0; z < 4; ++z) b.zones[z] = {0, 0, z + 10, types[z]};
    return b;
}

// Every zone of the board written under the view, starting from `start`.
std::vector<ILLUM_ZONE_CONTROL> Write(const BoardFacts& b, const LightingView& v, ILLUM_ZONE_CONTROL start = {}) {
    // Each zone starts from the same stored control, so a field that the mode does not set shows
    // up unchanged in the result. Entry z of the result belongs to zone z.
    std::vector<ILLUM_ZONE_CONTROL> out;
    for (uint32_t z = 0; z < b.zoneCount; ++z) out.push_back(ZoneControlFor(start, b.zones[z].zoneType, v, z));
    return out;
}

// The control mode stays at zero, which reads back as a zone that does not cycle. Tests that need
// a cycling zone set controlMode and the times afterwards.
ILLUM_ZONE_CONTROL Manual(int32_t zone, uint32_t type, uint32_t colour, uint32_t brightness) {
    ILLUM_ZONE_CONTROL c = {};
    c.zoneIndex = zone;
    c.zoneType = type;
    c.color0 = colour;
    c.brightness0 = brightness;
    return c;
}

// Fields other than the kind keep the defaults of Request, so a caller sets what its kind of edit
// reads.
Request Edit(RequestKind kind) {
    Request r;
    r.kind = kind;
    return r;
}

// Builds an update mode request as a client would send it, with the colour mode taken from the
// mode table. Modes outside the table, such as -1 and 7, keep the default colour mode, so ModeAt
// is not asked for an entry that does not exist.
Request ModeEdit(int32_t mode, uint32_t speed, uint32_t brightness, std::vector<uint32_t> colours) {
    Request r = Edit(RequestKind::UpdateMode);
    r.mode = mode;
    r.modeFields.speed = speed;
    r.modeFields.brightness = brightness;
    // Set whatever the protocol. ApplyEdit gets the version separately and has to ignore the
    // brightness below version 3 by itself, as the protocol 2 case with brightness 101 expects.
    r.modeFields.hasBrightness = true;
    // The count is the full number asked for, while the copy below stops at kMaxModeColours. A
    // request for too many colours can thus be built without writing past the array, and ApplyEdit
    // sees the excessive count.
    r.modeFields.colourCount = static_cast<uint32_t>(colours.size());
    for (size_t i = 0; i < colours.size() && i < kMaxModeColours; ++i) r.modeFields.colours[i] = colours[i];
    // The colour mode the controller data offers, as clients send it back.
    if (mode >= 0 && static_cast<uint32_t>(mode) < kModeCount) r.modeFields.colorMode = ModeAt(static_cast<uint32_t>(mode)).colorMode;
    return r;
}

// Replaces the colour mode that ModeEdit filled in, so it has to wrap the ModeEdit call. The
// request is taken by value and returned, which lets these helpers nest.
Request WithColourMode(Request r, uint32_t colourMode) {
    r.modeFields.colorMode = colourMode;
    return r;
}

Request Towards(Request r, uint32_t direction) {
    r.modeFields.direction = direction;
    return r;
}

// Changes the kind alone; the mode fields stay as an update mode request has them.
Request Saved(Request r) {
    r.kind = RequestKind::SaveMode;
    return r;
}

TEST(Mapping, EachModeOnEachZoneType) {
    const BoardFacts b = FourZoneBoard();
    // Values that no mode here sets. They should come through each write, which shows that
    // ZoneControlFor edits the stored control instead of building a new one.
    ILLUM_ZONE_CONTROL stored = {};
    stored.white0 = 77;
    stored.white1 = 33;
    stored.cycleKind = 5;
    stored.groupCount = 3;
    stored.groupIdleMs = 100;
    stored.phaseOffsetMs = 20;

    LightingView direct;
    direct.mode = kModeDirect;
    direct.brightness = 60;
    // Red is the low byte: 0x0000FF is red and 0xFF0000 blue. The dark red's largest component is
    // 128, so zone 2 gets 128 * 60 / 255, about 30.
    direct.leds = {0x0000FF, 0x00FF00, 0x000080, 0xFFFFFF};  // red, green, dark red, white
    auto c = Write(b, direct, stored);
    EXPECT_EQ(c[0].controlMode, ILLUM_CTRL_MODE_MANUAL);
    EXPECT_EQ(c[0].color0, 0x0000FFu);
    EXPECT_EQ(c[0].brightness0, 60u);
    EXPECT_EQ(c[1].white0, 77u) << "RGBW keeps its white";
    EXPECT_EQ(c[2].brightness0, 30u) << "no colour: value 128 of 255 at 60%";
    EXPECT_EQ(c[3].brightness0, 60u) << "no colour: value 255 at 60%";

    // A copy of the Direct view with just the mode changed, so the colours are still there to be
    // written beside a brightness of zero.
    LightingView off = direct;
    off.mode = kModeOff;
    c = Write(b, off, stored);
    for (const auto& z : c) EXPECT_EQ(z.brightness0, 0u);
    EXPECT_EQ(c[0].color0, 0x0000FFu) << "Off keeps the colour for when the light comes back";

    LightingView one;
    one.mode = kModeBreathing;
    one.speed = 37;
    one.brightness = 80;
    one.modeColourCount = 1;
    // With a colour count of 1 the second slot is not used: color1 repeats the blue instead of
    // taking the 0.
    one.modeColours = {0xFF0000, 0};  // blue
    c = Write(b, one, stored);
    EXPECT_EQ(c[0].controlMode, ILLUM_CTRL_MODE_PIECEWISE_LINEAR);
    EXPECT_EQ(c[0].color0, 0xFF0000u);
    EXPECT_EQ(c[0].color1, 0xFF0000u);
    EXPECT_EQ(c[0].brightness0, 80u);
    EXPECT_EQ(c[0].brightness1, 0u) << "one colour breathes to dark";
    // Speed 37 gives a period of 4150 ms. It is split into 1660 ms each for rise and fall and 415
    // ms for each of the two holds, which add up to the whole period without a rounding loss.
    EXPECT_EQ(c[0].riseMs + c[0].fallMs + c[0].timeAMs + c[0].timeBMs, 6000u - 50u * 37u);
    EXPECT_EQ(c[0].riseMs, c[0].fallMs);
    EXPECT_EQ(c[1].white0, 77u);
    EXPECT_EQ(c[1].white1, 33u);
    // Blue has a component of 255, so a zone without colour breathes up to the full 80.
    EXPECT_EQ(c[2].brightness0, 80u);
    EXPECT_EQ(c[2].brightness1, 0u);
    for (const auto& z : c) {
        EXPECT_EQ(z.cycleKind, 5u) << "the cycle's kind and grouping are the board's";
        EXPECT_EQ(z.groupCount, 3u);
        EXPECT_EQ(z.groupIdleMs, 100u);
        EXPECT_EQ(z.phaseOffsetMs, 20u);
    }
}

TEST(Mapping, ReadsBackWhatItWrites) {
    const BoardFacts b = FourZoneBoard();
    std::vector<LightingView> views;
    LightingView direct;
    direct.brightness = 100;
    direct.leds = {0x123456, 0xABCDEF, 0xFFFFFF, 0x000000};
    views.push_back(direct);
    // One step of speed is 50 ms of period, and such periods divide evenly into the two fifths and
    // tenths of the cycle. Speed 1 gives 5950 ms, or 2380 + 2380 + 595 + 595, so even neighbouring
    // speeds read back exactly.
    for (uint32_t speed : {0u, 1u, 37u, 99u, 100u}) {
        LightingView two;
        two.mode = kModeBreathing;
        two.speed = speed;
        two.brightness = 70;
        two.modeColourCount = 2;
        two.modeColours = {0x0000FF, 0x00FF00};
        views.push_back(two);
    }
    LightingView off;
    off.mode = kModeOff;
    off.leds = {0x0000FF, 0x00FF00, 0, 0};
    views.push_back(off);
    for (const LightingView& v : views) {
        const auto c = Write(b, v);
        const LightingView back = ViewOfControls(b, c.data());
        EXPECT_EQ(back.mode, v.mode);
        // Off writes a brightness of zero to each zone, so the level set before cannot be
        // recovered from the controls. The view reads back as 100 instead.
        EXPECT_EQ(back.brightness, v.mode == kModeOff ? 100u : v.brightness);
        if (v.mode == kModeBreathing) {
            EXPECT_EQ(back.speed, v.speed);
            EXPECT_EQ(back.modeColourCount, 2u);
            EXPECT_EQ(back.modeColours, v.modeColours);
        }
        // While breathing, the LEDs show the first mode colour. Zones 2 and 3 are not compared,
        // because they store a brightness and no colour.
        EXPECT_EQ(back.leds[0], v.mode == kModeBreathing ? v.modeColours[0] : v.leds[0]);
        EXPECT_EQ(back.leds[1], v.mode == kModeBreathing ? v.modeColours[0] : v.leds[1]);
    }
}

TEST(Mapping, AnotherHostsSettingsReadAsTheNearestMode) {
    const BoardFacts b = FourZoneBoard();
    // Two colour zones with different brightness and two zones without colour. The view has one
    // brightness for all, so reading back has to pick one and express the other zones relative to
    // it.
    std::vector<ILLUM_ZONE_CONTROL> c = {Manual(0, ILLUM_ZONE_TYPE_RGB, 0x0080FF, 40),
                                         Manual(1, ILLUM_ZONE_TYPE_RGBW, 0x00FF00, 75),
                                         Manual(2, ILLUM_ZONE_TYPE_SINGLE_COLOR, 0, 75),
                                         Manual(3, ILLUM_ZONE_TYPE_COLOR_FIXED, 0, 0)};
    LightingView v = ViewOfControls(b, c.data());
    EXPECT_EQ(v.mode, kModeDirect);
    // The larger of 40 and 75. For zone 2 this means 75 of 75, a full 255 per component; zone 3 at
    // 0 becomes black.
    EXPECT_EQ(v.brightness, 75u) << "the brightest colour zone";
    EXPECT_EQ(v.leds[2], 0xFFFFFFu) << "75% at a mode brightness of 75%: full grey";
    EXPECT_EQ(v.leds[3], 0u);

    // A single cycling zone is enough for Breathing. Rise and fall make a period of 2000 ms, and
    // (6000 - 2000) / 50 is speed 80.
    c[3].controlMode = ILLUM_CTRL_MODE_PIECEWISE_LINEAR;
    c[3].brightness0 = 100;
    c[3].riseMs = 1000;
    c[3].fallMs = 1000;
    EXPECT_EQ(ViewOfControls(b, c.data()).mode, kModeBreathing) << "any zone cycling";
    EXPECT_EQ(ViewOfControls(b, c.data()).speed, 80u);

    // Rebuilding the controls through Manual also clears the cycling mode and the times set on
    // zone 3, so darkness is what decides here.
    for (auto& z : c) z = Manual(z.zoneIndex, z.zoneType, z.color0, 0);
    EXPECT_EQ(ViewOfControls(b, c.data()).mode, kModeOff) << "every zone dark";
}

TEST(Mapping, EditsAndWhatTheyWrite) {
    // The expected zones are a bit mask with bit z for zone z: 0xF is all four, 0x8 is zone 3 and
    // 0x4 is zone 2. The expected mode is the one after the edit, which for a refused edit is the
    // Direct it started from.
    struct Case {
        const char* name;
        Request request;
        uint32_t version;
        bool ok;
        uint32_t zones;
        uint32_t mode;
    };
    Request leds = Edit(RequestKind::UpdateLeds);
    leds.colourCount = 9;  // more colours than LEDs: the extra ones go nowhere
    for (uint32_t i = 0; i < 9; ++i) leds.colours[i] = 0x10 + i;
    Request oneLed = Edit(RequestKind::UpdateLeds);
    oneLed.colourCount = 1;
    oneLed.colours[0] = 0xFF;
    Request sameLeds = Edit(RequestKind::UpdateLeds);
    // An accepted edit that changes nothing gives an empty mask, so the return value and the mask
    // have to be read separately.
    sameLeds.colourCount = 4;  // the colours the LEDs already have (the view starts black)
    Request zone = Edit(RequestKind::UpdateZoneLeds);
    zone.zone = 3;
    zone.colourCount = 1;
    zone.colours[0] = 0xFF00;
    Request zoneOut = zone;
    // Zones count from 0, so 4 is the first index past the end.
    zoneOut.zone = 4;
    Request single = Edit(RequestKind::UpdateSingleLed);
    single.led = 2;
    single.colours[0] = 0xFF0000;
    Request singleOut = single;
    // The LED index is signed, so a check against the upper bound alone would let -1 through.
    singleOut.led = -1;
    // The numbers given to ModeEdit are positions in the mode table: 0 Direct, 1 Static, 2
    // Breathing, 3 Off, 4 Spectrum Cycle, 5 Rainbow Wave, 6 Color Cycle. A mode edit has to bring
    // the colour mode that the table offers for that mode and a colour count within its limits,
    // two to eight for Color Cycle. Direction 2 is refused for Rainbow Wave but ignored by
    // Spectrum Cycle, which has no direction. Save mode is accepted from protocol 3 on.
    const std::vector<Case> cases = {
        {"update LEDs, all", leds, 4, true, 0xF, kModeDirect},
        {"update LEDs, one", oneLed, 4, true, 0x1, kModeDirect},
        {"update LEDs, every colour as it is", sameLeds, 4, true, 0, kModeDirect},
        {"zone LEDs", zone, 4, true, 0x8, kModeDirect},
        {"zone LEDs, zone 4 of 4", zoneOut, 4, false, 0, kModeDirect},
        {"single LED", single, 4, true, 0x4, kModeDirect},
        {"single LED -1", singleOut, 4, false, 0, kModeDirect},
        {"custom mode, already Direct", Edit(RequestKind::SetCustomMode), 4, true, 0, kModeDirect},
        {"Direct at 100%, as shown", ModeEdit(0, 0, 100, {}), 4, true, 0, kModeDirect},
        {"Direct at 40%", ModeEdit(0, 0, 40, {}), 4, true, 0xF, kModeDirect},
        {"Static", ModeEdit(1, 0, 50, {0xFF}), 4, true, 0xF, kModeStatic},
        {"Static with two colours", ModeEdit(1, 0, 50, {1, 2}), 4, false, 0, kModeDirect},
        {"Static with per-LED colours", WithColourMode(ModeEdit(1, 0, 50, {0xFF}), kColourModePerLed), 4, false, 0,
         kModeDirect},
        {"Breathing without a colour", ModeEdit(2, 50, 50, {}), 4, false, 0, kModeDirect},
        {"Breathing at speed 101", ModeEdit(2, 101, 50, {1}), 4, false, 0, kModeDirect},
        {"Breathing at brightness 101", ModeEdit(2, 50, 101, {1}), 4, false, 0, kModeDirect},
        {"Breathing at brightness 101 on protocol 2: no brightness read", ModeEdit(2, 50, 101, {1}), 2, true, 0xF, kModeBreathing},
        {"Breathing with random colours", WithColourMode(ModeEdit(2, 50, 50, {1}), kColourModeRandom), 4, false, 0,
         kModeDirect},
        {"Breathing with no colour mode", WithColourMode(ModeEdit(2, 50, 50, {1}), kColourModeNone), 4, false, 0,
         kModeDirect},
        {"Breathing with colour mode 9", WithColourMode(ModeEdit(2, 50, 50, {1}), 9), 4, false, 0, kModeDirect},
        {"Direct with mode-specific colours", WithColourMode(ModeEdit(0, 0, 40, {}), kColourModeSpecific), 4, false, 0,
         kModeDirect},
        {"Spectrum Cycle", ModeEdit(4, 50, 80, {}), 4, true, 0xF, kModeSpectrumCycle},
        {"Spectrum Cycle at speed 101", ModeEdit(4, 101, 80, {}), 4, false, 0, kModeDirect},
        {"Spectrum Cycle with a mode colour", WithColourMode(ModeEdit(4, 50, 80, {1}), kColourModeSpecific), 4, false,
         0, kModeDirect},
        {"Rainbow Wave to the right", Towards(ModeEdit(5, 50, 80, {}), kDirectionRight), 4, true, 0xF, kModeRainbowWave},
        {"Rainbow Wave to the left", Towards(ModeEdit(5, 50, 80, {}), kDirectionLeft), 4, true, 0xF, kModeRainbowWave},
        {"Rainbow Wave upwards", Towards(ModeEdit(5, 50, 80, {}), 2), 4, false, 0, kModeDirect},
        {"Spectrum Cycle ignores a direction", Towards(ModeEdit(4, 50, 80, {}), 2), 4, true, 0xF, kModeSpectrumCycle},
        {"Color Cycle of two", ModeEdit(6, 50, 80, {1, 2}), 4, true, 0xF, kModeColorCycle},
        {"Color Cycle of eight", ModeEdit(6, 50, 80, {1, 2, 3, 4, 5, 6, 7, 8}), 4, true, 0xF, kModeColorCycle},
        {"Color Cycle of one", ModeEdit(6, 50, 80, {1}), 4, false, 0, kModeDirect},
        {"Color Cycle of nine", ModeEdit(6, 50, 80, {1, 2, 3, 4, 5, 6, 7, 8, 9}), 4, false, 0, kModeDirect},
        {"mode 7", ModeEdit(7, 0, 0, {}), 4, false, 0, kModeDirect},
        {"mode -1", ModeEdit(-1, 0, 0, {}), 4, false, 0, kModeDirect},
        {"Off", ModeEdit(3, 0, 0, {}), 4, true, 0xF, kModeOff},
        {"Off with per-LED colours", WithColourMode(ModeEdit(3, 0, 0, {}), kColourModePerLed), 4, false, 0, kModeDirect},
        {"save mode Static on protocol 3", Saved(ModeEdit(1, 0, 50, {0xFF})), 3, true, 0xF, kModeStatic},
        {"save mode on protocol 2, before it existed", Saved(ModeEdit(1, 0, 50, {0xFF})), 2, false, 0, kModeDirect},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh view. With a shared one, an accepted edit would change what the
        // next case counts as a difference.
        LightingView view;  // Direct at 100%
        const LightingView before = view;
        uint32_t zones = 0;
        std::string why;
        // The third argument is the board's zone count, which with one LED per zone is the limit
        // for LED indexes as well.
        EXPECT_EQ(ApplyEdit(c.request, c.version, 4, &view, &zones, &why), c.ok) << c.name << ": " << why;
        EXPECT_EQ(zones, c.zones) << c.name;
        EXPECT_EQ(view.mode, c.mode) << c.name;
        if (!c.ok) {
            // The whole view is compared, not just the mode. ApplyEdit therefore has to finish its
            // checks before it stores anything, or work on a copy.
            EXPECT_EQ(view, before) << c.name << ": a refused edit changes nothing";
            EXPECT_FALSE(why.empty()) << c.name;
        }
    }
}

TEST(Mapping, LedColoursChangeNoMode) {
    const BoardFacts b = FourZoneBoard();
    LightingView view;
    view.mode = kModeBreathing;
    view.brightness = 30;
    view.modeColours = {0xFF0000, 0};
    Request single = Edit(RequestKind::UpdateSingleLed);
    single.led = 1;
    single.colours[0] = 0x00FF00;
    uint32_t zones = 0;
    std::string why;
    for (uint32_t mode : {kModeStatic, kModeBreathing, kModeOff}) {
        // A copy per mode, so the LED colour stored in one round does not carry over into the
        // next.
        LightingView v = view;
        v.mode = mode;
        ASSERT_TRUE(ApplyEdit(single, 4, 4, &v, &zones, &why));
        EXPECT_EQ(v.mode, mode) << "an LED update changes no mode";
        EXPECT_EQ(v.brightness, 30u);
        EXPECT_EQ(zones, 0u) << "the mode shows no per-LED colours: nothing to write";
        EXPECT_EQ(v.leds[1], 0x00FF00u) << "the colour is kept";
    }

    // Back to Direct, the kept colours show.
    ASSERT_TRUE(ApplyEdit(single, 4, 4, &view, &zones, &why));
    // Custom mode leads to Direct. All four zones are written, since each has to switch from the
    // mode's colours to its own LED colour.
    ASSERT_TRUE(ApplyEdit(Edit(RequestKind::SetCustomMode), 4, 4, &view, &zones, &why));
    EXPECT_EQ(view.mode, kModeDirect);
    EXPECT_EQ(zones, 0xFu);
    // The green was stored while Breathing was showing, and it reaches zone 1 now that Direct
    // shows LED colours.
    EXPECT_EQ(ZoneControlFor({}, b.zones[1].zoneType, view, 1).color0, 0x00FF00u);

    ASSERT_TRUE(ApplyEdit(ModeEdit(0, 0, 40, {}), 3, 4, &view, &zones, &why));
    // The LED goes from green to red. Sending the stored green again would give an empty mask, so
    // the new colour is needed for bit 1 to be set.
    single.colours[0] = 0x0000FF;
    ASSERT_TRUE(ApplyEdit(single, 4, 4, &view, &zones, &why));
    EXPECT_EQ(view.brightness, 40u) << "Direct keeps its brightness";
    EXPECT_EQ(zones, 0x2u) << "only the LED that changed";
}

TEST(Mapping, BreathingWithOneColourOrTheSameTwiceGoesToDark) {
    const BoardFacts b = FourZoneBoard();
    struct Case {
        const char* name;
        std::vector<uint32_t> colours;
        uint32_t colourB, brightnessB;
    };
    // Two equal colours have to be treated as one. Fading between them at the same brightness
    // would look like steady light, so the second half drops to brightness 0 instead. With two
    // different colours both ends keep the 80.
    const std::vector<Case> cases = {
        {"one colour", {0x0000FF}, 0x0000FF, 0},
        {"the same colour twice, as clients fill colors_max", {0x0000FF, 0x0000FF}, 0x0000FF, 0},
        {"two colours", {0x0000FF, 0x00FF00}, 0x00FF00, 80},
    };
    for (const Case& c : cases) {
        LightingView view;
        uint32_t zones = 0;
        std::string why;
        ASSERT_TRUE(ApplyEdit(ModeEdit(kModeBreathing, 40, 80, c.colours), 4, 4, &view, &zones, &why)) << c.name;
        const ILLUM_ZONE_CONTROL z = ZoneControlFor({}, ILLUM_ZONE_TYPE_RGB, view, 0);
        EXPECT_EQ(z.controlMode, ILLUM_CTRL_MODE_PIECEWISE_LINEAR) << c.name;
        EXPECT_EQ(z.color0, 0x0000FFu) << c.name;
        EXPECT_EQ(z.brightness0, 80u) << c.name;
        EXPECT_EQ(z.color1, c.colourB) << c.name;
        EXPECT_EQ(z.brightness1, c.brightnessB) << c.name;
        // Speed 40 gives 4000 ms: 1600 each for rise and fall, 400 for each hold.
        const uint32_t period = 6000 - 50 * 40;
        EXPECT_EQ(z.riseMs, period * 2 / 5) << c.name;
        EXPECT_EQ(z.fallMs, period * 2 / 5) << c.name;
        EXPECT_EQ(z.timeAMs, period / 10) << c.name;
        EXPECT_EQ(z.timeBMs, period / 10) << c.name;
        // What reads back is what the client set: the same mode, sent again, writes nothing.
        const std::vector<ILLUM_ZONE_CONTROL> written = Write(b, view);
        // The controls read back as one colour at this point, whichever way it was sent. A client
        // that repeats the colour twice must compare equal to that, or each resend would be
        // written again.
        LightingView back = ViewOfControls(b, written.data());
        ASSERT_TRUE(ApplyEdit(ModeEdit(kModeBreathing, 40, 80, c.colours), 4, 4, &back, &zones, &why)) << c.name;
        EXPECT_EQ(zones, 0u) << c.name;
    }
}

// The mode as controller data shows it, sent back as update mode (what a
// client does after a profile load).
Request ShownMode(const BoardFacts& b, const LightingView& view) {
    const ControllerDesc c = DescribeController(b, view);
    // Through at(), an active mode that is negative or too large throws and fails the test,
    // instead of reading outside the list.
    const ModeDesc& m = c.modes.at(static_cast<size_t>(c.activeMode));
    // The direction is not copied from the view, so this suits modes without one, such as the
    // Breathing, Direct and Off views it is used with.
    Request r = ModeEdit(c.activeMode, m.speed, m.brightness, m.colours);
    r.modeFields.colorMode = m.colorMode;
    return r;
}

TEST(Mapping, TheModeAClientWasShownWritesNothing) {
    const BoardFacts b = FourZoneBoard();
    // A profile's lighting: per-zone cycles and brightness the modes cannot say.
    std::vector<ILLUM_ZONE_CONTROL> cycling = {Manual(0, ILLUM_ZONE_TYPE_RGB, 0x0080FF, 40),
                                               Manual(1, ILLUM_ZONE_TYPE_RGBW, 0x00FF00, 200),
                                               Manual(2, ILLUM_ZONE_TYPE_SINGLE_COLOR, 0, 75),
                                               Manual(3, ILLUM_ZONE_TYPE_COLOR_FIXED, 0, 10)};
    // Rise and fall add up to 1533 ms. No whole speed gives that period: 1550 is speed 89 and 1500
    // is speed 90. Writing the mode back would therefore alter the cycle, which is why an
    // unchanged mode must lead to no write.
    cycling[1].controlMode = ILLUM_CTRL_MODE_PIECEWISE_LINEAR;
    cycling[1].color1 = 0x0000FF;
    cycling[1].brightness1 = 7;
    cycling[1].riseMs = 333;
    cycling[1].fallMs = 1200;
    // Brightness 150 lies above the range a mode offers. The client is shown 100 and sends 100
    // back, and ApplyEdit has to see that as unchanged rather than as a change from 150.
    std::vector<ILLUM_ZONE_CONTROL> direct = {Manual(0, ILLUM_ZONE_TYPE_RGB, 0x0080FF, 40),
                                              Manual(1, ILLUM_ZONE_TYPE_RGBW, 0x00FF00, 150),
                                              Manual(2, ILLUM_ZONE_TYPE_SINGLE_COLOR, 0, 75),
                                              Manual(3, ILLUM_ZONE_TYPE_COLOR_FIXED, 0, 10)};
    // The same zones without light, which read back as Off.
    std::vector<ILLUM_ZONE_CONTROL> dark = direct;
    for (auto& z : dark) z.brightness0 = 0;
    for (const auto* controls : {&cycling, &direct, &dark}) {
        LightingView view = ViewOfControls(b, controls->data());
        const LightingView before = view;
        // Protocol 2 carries no brightness and protocols 3 and 4 do; the edit has to count as
        // unchanged either way. The view is reused between rounds, which works because each round
        // must leave it as it was.
        for (uint32_t version : {2u, 3u, 4u}) {
            // Starts with bits set, so the zero expected below has to be stored by ApplyEdit even
            // when there is nothing to write.
            uint32_t zones = 0xFFFF;
            std::string why;
            ASSERT_TRUE(ApplyEdit(ShownMode(b, view), version, 4, &view, &zones, &why)) << why;
            EXPECT_EQ(zones, 0u) << "mode " << before.mode << ", protocol " << version;
            EXPECT_EQ(view, before);
        }
        // Anything else the client changes is written.
        Request slower = ShownMode(b, view);
        slower.modeFields.speed = 3;
        slower.modeFields.brightness = 60;
        uint32_t zones = 0;
        std::string why;
        ASSERT_TRUE(ApplyEdit(slower, 4, 4, &view, &zones, &why));
        // Off shows neither speed nor brightness, so changing them writes nothing. For Direct the
        // new brightness is enough to write each zone.
        EXPECT_EQ(zones, view.mode == kModeOff ? 0u : 0xFu) << "mode " << before.mode;
    }
}

TEST(Mapping, AModesBrightnessStaysInItsRange) {
    const BoardFacts b = FourZoneBoard();
    LightingView view;
    view.mode = kModeStatic;
    // A view can hold more than 100 when it was read from the board's own settings. The
    // description limits the value to the maximum it announces, while the view keeps the 200.
    view.brightness = 200;
    view.modeColourCount = 1;
    view.modeColours = {0x0000FF, 0};
    const ControllerDesc c = DescribeController(b, view);
    const ModeDesc& shown = c.modes.at(static_cast<size_t>(c.activeMode));
    EXPECT_EQ(shown.brightnessMax, 100u);
    EXPECT_EQ(shown.brightness, 100u);
}

TEST(Mapping, TheControllerAClientSees) {
    const BoardFacts b = FourZoneBoard();
    LightingView view;
    view.mode = kModeBreathing;
    view.speed = 20;
    view.brightness = 90;
    view.modeColourCount = 2;
    view.modeColours = {0x0000FF, 0xFF0000};
    const ControllerDesc c = DescribeController(b, view);
    EXPECT_EQ(c.type, kDeviceTypeGpu);
    EXPECT_EQ(c.name, "NVIDIA GeForce RTX 4070");
    EXPECT_EQ(c.vendor, "NVIDIA");
    EXPECT_EQ(c.version, "31.0.15.3758");
    // Built from the board's numbers in hex: vendor and device, then the subsystem's vendor and
    // device, then bus, device and function. The PCI part tells two boards of the same model
    // apart.
    EXPECT_EQ(c.serial, "10DE:2786 1458:40F1 05:00.0");
    EXPECT_EQ(c.location, "PCI 05:00.0");
    ASSERT_EQ(c.zones.size(), 4u);
    EXPECT_EQ(c.zones[1].name, "Zone 1 (RGBW, location 11)");
    EXPECT_EQ(c.zones[3].ledsCount, 1u);
    EXPECT_EQ(c.leds.size(), 4u);
    EXPECT_EQ(c.colours.size(), 4u);
    ASSERT_EQ(c.modes.size(), kModeCount);
    // The active mode is an index into the list of modes, so the order of that list has to match
    // the kMode constants.
    EXPECT_EQ(c.activeMode, 2);
    EXPECT_EQ(c.modes[2].name, "Breathing");
    EXPECT_EQ(c.modes[2].speed, 20u);
    EXPECT_EQ(c.modes[2].brightness, 90u);
    EXPECT_EQ(c.modes[2].colours, (std::vector<uint32_t>{0x0000FF, 0xFF0000}));
    // The view holds two mode colours, but Static takes one. The list offered is sized by the mode
    // it belongs to, not by the running one.
    EXPECT_EQ(c.modes[1].colours.size(), 1u) << "Static offers its one colour while another mode runs";
    EXPECT_TRUE(c.modes[0].colours.empty()) << "Direct's colours are the LEDs'";
}

// The effect modes: what each asks of the effect and how a running effect
// reads back, the speed as a period, and a zone without colour under one.
TEST(Mapping, EffectModesAskForTheirEffectAndReadBackAsShown) {
    // Equal steps of speed divide the period by equal factors. Speed 50 lies at the geometric
    // middle of 120000 and 2000, which is 15492 ms, where a linear scale would give 61000.
    const struct {
        uint32_t speed, period;
    } speeds[] = {{0, 120000}, {100, 2000}, {50, 15492}, {25, 43116}};
    for (const auto& c : speeds) EXPECT_EQ(EffectPeriodOfSpeed(c.speed), c.period) << "speed " << c.speed;
    for (uint32_t speed = 0; speed <= kSpeedMax; ++speed)
        EXPECT_EQ(EffectSpeedOfPeriod(EffectPeriodOfSpeed(speed)), speed) << "every speed reads back";
    // Periods outside the scale are held at its ends, so an effect started elsewhere still shows a
    // speed within the offered range.
    EXPECT_EQ(EffectSpeedOfPeriod(1000), kSpeedMax) << "faster than the fastest";
    EXPECT_EQ(EffectSpeedOfPeriod(600000), kSpeedMin) << "slower than the slowest";

    LightingView view;
    EXPECT_FALSE(EffectOfView(view)) << "Direct is no effect";
    uint32_t zones = 0;
    std::string why;
    ASSERT_TRUE(ApplyEdit(ModeEdit(6, 100, 40, {0x0000FF, 0x00FF00, 0xFF0000}), 4, 4, &view, &zones, &why)) << why;
    std::optional<kx::Effect> e = EffectOfView(view);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, kx::EffectKind::ColorCycle);
    EXPECT_EQ(e->periodMs, 2000u);
    EXPECT_EQ(e->brightness, 40u);
    ASSERT_EQ(e->colourCount, 3u);
    EXPECT_EQ(e->colours[2], 0xFF0000u);

    // The view still holds the three colours of the cycle before. The wave takes none, so the edit
    // must not let the old count through to the effect.
    ASSERT_TRUE(ApplyEdit(Towards(ModeEdit(5, 0, 90, {}), kDirectionLeft), 4, 4, &view, &zones, &why)) << why;
    e = EffectOfView(view);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, kx::EffectKind::RainbowWave);
    EXPECT_TRUE(e->reverse) << "left runs back from the last zone";
    EXPECT_EQ(e->colourCount, 0u);

    // A running effect (started from the page, say) shows as its mode, and sent back unchanged writes nothing.
    kx::Effect wave;
    // The effect's reverse flag is left at its default, which shows as the direction to the right.
    wave.kind = kx::EffectKind::RainbowWave;
    wave.periodMs = 10000;
    wave.brightness = 70;
    LightingView shown;
    ShowEffect(wave, &shown);
    EXPECT_EQ(shown.mode, kModeRainbowWave);
    EXPECT_EQ(shown.speed, EffectSpeedOfPeriod(10000));
    EXPECT_EQ(shown.direction, kDirectionRight);
    const ControllerDesc d = DescribeController(FourZoneBoard(), shown);
    ASSERT_EQ(d.modes.size(), 7u);
    EXPECT_EQ(d.activeMode, static_cast<int32_t>(kModeRainbowWave));
    EXPECT_EQ(d.modes[5].name, "Rainbow Wave");
    EXPECT_EQ(d.modes[5].speed, shown.speed);
    EXPECT_EQ(d.modes[5].brightness, 70u);
    // Masking and comparing with the whole constant requires each of its bits, where a plain
    // non-zero test would accept one of several.
    EXPECT_EQ(d.modes[5].flags & kModeFlagHasDirectionLr, kModeFlagHasDirectionLr);
    EXPECT_EQ(d.modes[4].name, "Spectrum Cycle");
    EXPECT_EQ(d.modes[6].name, "Color Cycle");
    EXPECT_EQ(d.modes[6].colorsMin, 2u);
    EXPECT_EQ(d.modes[6].colorsMax, 8u);
    // The edits go to a copy, so the speed sent back below stays the one that was shown.
    LightingView next = shown;
    ASSERT_TRUE(ApplyEdit(Towards(ModeEdit(5, shown.speed, 70, {}), kDirectionRight), 4, 4, &next, &zones, &why));
    EXPECT_EQ(zones, 0u) << "the mode shown, sent back, writes nothing";
    // Speed and brightness are the same as before, so the direction alone has to count as a
    // change. All zones are written because the wave runs across the whole board.
    ASSERT_TRUE(ApplyEdit(Towards(ModeEdit(5, shown.speed, 70, {}), kDirectionLeft), 4, 4, &next, &zones, &why));
    EXPECT_EQ(zones, 0xFu) << "another direction is another wave";

    // LED updates under an effect change no mode and write nothing.
    Request leds = Edit(RequestKind::UpdateLeds);
    leds.colourCount = 1;
    leds.colours[0] = 0x123456;
    // The colour differs from the LED's, so the empty mask comes from the running effect and not
    // from an unchanged colour.
    ASSERT_TRUE(ApplyEdit(leds, 4, 4, &next, &zones, &why));
    EXPECT_EQ(zones, 0u);
    EXPECT_EQ(next.mode, kModeRainbowWave);
}

TEST(Mapping, AZoneWithoutColourTakesTheEffectsValueAsItsBrightness) {
    // A colour cycle between red and dark red: the value of the colour, at the effect's brightness.
    kx::Effect e;
    e.kind = kx::EffectKind::ColorCycle;
    // Two colours share the 2000 ms, so the first is reached at 0 ms and the second, dark red, at
    // 1000 ms.
    e.periodMs = 2000;
    e.brightness = 60;
    e.colourCount = 2;
    e.colours = {0x0000FF, 0x000080};
    const BoardFacts b = FourZoneBoard();
    // The zones without colour expect a colour of 0 and carry the light in their brightness: 255
    // gives the full 60, and 128 * 60 / 255 gives about 30. Zones with colour keep 60 throughout,
    // as there the colour itself gets darker.
    const struct {
        std::chrono::milliseconds at;
        uint32_t zone, colour, brightness;
    } cases[] = {
        {std::chrono::milliseconds(0), 0, 0x0000FF, 60},     // RGB: the colour at the effect's brightness
        {std::chrono::milliseconds(1000), 1, 0x000080, 60},  // RGBW likewise
        {std::chrono::milliseconds(0), 2, 0, 60},            // SINGLE_COLOR: value 255 at 60 %
        {std::chrono::milliseconds(1000), 2, 0, 30},         // value 128 at 60 %
        {std::chrono::milliseconds(1000), 3, 0, 30},         // COLOR_FIXED likewise
    };
    for (const auto& c : cases) {
        // The position in the effect is the zone's index out of four. In a colour cycle it makes
        // no difference: zones 2 and 3 have the same light at 1000 ms.
        const kx::EffectLight light = kx::EffectAt(e, {c.zone, 4}, c.at);
        ILLUM_ZONE_CONTROL before = {};
        before.zoneType = b.zones[c.zone].zoneType;
        before.white0 = 9;
        // The control from before is passed in so that the white component survives. EffectAt
        // works out colour and brightness without knowing the zone type, and ManualControl turns
        // them into what that type can show.
        const ILLUM_ZONE_CONTROL z = ManualControl(before, before.zoneType, light.colour, light.brightness);
        EXPECT_EQ(z.controlMode, ILLUM_CTRL_MODE_MANUAL);
        EXPECT_EQ(z.color0, c.colour) << "zone " << c.zone;
        EXPECT_EQ(z.brightness0, c.brightness) << "zone " << c.zone;
        EXPECT_EQ(z.white0, 9u) << "the white component keeps its value";
    }
}

}  // namespace
}  // namespace kx::openrgb
