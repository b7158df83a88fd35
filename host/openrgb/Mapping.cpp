/*
 * Translates between three forms of a controller's lighting: the view that clients see and edit,
 * the control records of its zones, and the service's effects. ApplyEdit checks a client's request
 * against the mode table, updates the view and hands back a bit mask of zones; ZoneControlFor then
 * builds a zone's record from that view, while EffectOfView gives the effect when the mode is one
 * of the animated ones. ViewOfControls and ShowEffect go the other way, and DescribeController
 * turns a view into what a client is sent. No state is kept between calls: the view carries
 * everything, and the constant tables tie the functions together.
 */
#include "host/openrgb/Mapping.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "host/AdapterText.h"
#include "host/PrintableText.h"
#include "host/ZoneControlJson.h"

namespace kx::openrgb {

namespace {

// The modes, in the order clients index them. Every mode can be saved: the
// boards come back from sleep and power-on at their own lighting, and save
// mode keeps the current lighting as the default profile.
constexpr uint32_t kSaved = kModeFlagManualSave;
constexpr uint32_t kEffectFlags = kModeFlagHasSpeed | kModeFlagHasBrightness | kSaved;
// A row's position is its ModeIndex value, so rows and enum must be reordered together. The flags
// tell clients what a mode offers, while the three trailing bools (speed, brightness, direction)
// steer the checks and copies in this code; the two have to agree, or a client is offered a
// setting that ApplyEdit drops.
constexpr ModeRow kModes[kModeCount] = {
    {"Direct", kModeFlagHasPerLedColour | kModeFlagHasBrightness | kSaved, kColourModePerLed, 0, 0, false, true, false},
    {"Static", kModeFlagHasModeColour | kModeFlagHasBrightness | kSaved, kColourModeSpecific, 1, 1, false, true, false},
    {"Breathing", kModeFlagHasSpeed | kModeFlagHasModeColour | kModeFlagHasBrightness | kSaved, kColourModeSpecific, 1,
     2, true, true, false},
    {"Off", kSaved, kColourModeNone, 0, 0, false, false, false},
    // The service's effects, drawn frame by frame through the pacing.
    {"Spectrum Cycle", kEffectFlags, kColourModeNone, 0, 0, true, true, false},
    {"Rainbow Wave", kEffectFlags | kModeFlagHasDirectionLr, kColourModeNone, 0, 0, true, true, true},
    {"Color Cycle", kEffectFlags | kModeFlagHasModeColour, kColourModeSpecific, kx::kEffectColoursMin,
     kx::kEffectColoursMax, true, true, false},
};
// DescribeController copies up to colorsMax entries out of a view's modeColours array, which has
// kMaxModeColours places; a larger effect limit would let that copy run past the array.
static_assert(kx::kEffectColoursMax <= kMaxModeColours);

// The effect of each effect mode.
struct EffectModeRow {
    uint32_t mode;
    kx::EffectKind kind;
};
// Searched by mode in EffectOfView and by kind in ShowEffect, so a mode and a kind may each appear
// once. An effect mode without a row here would yield no effect and could not be shown.
constexpr EffectModeRow kEffectModes[] = {{kModeSpectrumCycle, kx::EffectKind::SpectrumCycle},
                                          {kModeRainbowWave, kx::EffectKind::RainbowWave},
                                          {kModeColorCycle, kx::EffectKind::ColorCycle}};

// Doubles, because the ratio of the two (1/60) is the base of the power and the logarithm below;
// integer division would make it 0.
constexpr double kSlowestPeriod = 120000, kFastestPeriod = 2000;  // ms, at speed 0 and 100

// The first protocol that has save mode.
constexpr uint32_t kSaveModeSince = 3;

// Breathing's period falls in a straight line, unlike the effects' periods: speed 0 gives 6000 ms,
// speed 50 gives 3500 ms and speed 100 gives 1000 ms.
constexpr uint32_t kPeriodAtSpeedZero = 6000;  // ms
constexpr uint32_t kPeriodStep = 50;           // ms less per speed step

bool HasColour(uint32_t type) { return type == ILLUM_ZONE_TYPE_RGB || type == ILLUM_ZONE_TYPE_RGBW; }

// Colour words hold red in the lowest byte, then green, then blue. The top byte is no part of the
// colour, which is why comparisons in this code mask with 0xFFFFFF.
uint32_t Red(uint32_t word) { return word & 0xFF; }
uint32_t Green(uint32_t word) { return (word >> 8) & 0xFF; }
uint32_t Blue(uint32_t word) { return (word >> 16) & 0xFF; }
uint32_t Value(uint32_t word) { return std::max({Red(word), Green(word), Blue(word)}); }
// Expects v in 0-255; a larger value would spill into the next component.
uint32_t Grey(uint32_t v) { return v | v << 8 | v << 16; }

// A colour value 0-255 at a brightness 0-100 as a zone brightness 0-100, and back.
uint32_t PercentOf(uint32_t value, uint32_t brightness) { return (value * brightness + 127) / 255; }
// Rounds to nearest and stops at 255, which is reached when percent is above brightness. With 30 %
// at brightness 60 the value is (7650 + 30) / 60 = 128, and PercentOf(128, 60) gives 30 again.
// Brightness 0 has no inverse, so it reads as black instead of dividing by zero.
uint32_t ValueOf(uint32_t percent, uint32_t brightness) {
    if (brightness == 0) return 0;
    return std::min<uint32_t>(255, (percent * 255 + brightness / 2) / brightness);
}

void SetManual(ILLUM_ZONE_CONTROL* c, uint32_t type, uint32_t colour, uint32_t brightness) {
    *c = ManualControl(*c, type, colour, brightness);
}

// The second colour counts when it is present and differs in its 24 colour bits; two words that
// differ in the top byte alone are one colour.
bool BreathesBetween(const LightingView& view) {
    return view.modeColourCount >= 2 && (view.modeColours[0] & 0xFFFFFF) != (view.modeColours[1] & 0xFFFFFF);
}

// Whether `next` sets the mode the client was shown in `shown`, as controller
// data shows it: same mode, and the speed, brightness (when the client could
// send one) and colours that the mode carries. Two equal colours are one.
bool SameModeAsShown(const LightingView& shown, const LightingView& next, bool brightnessSent) {
    // The range test also guards the table lookup that follows.
    if (shown.mode != next.mode || next.mode >= kModeCount) return false;
    const ModeRow& row = kModes[next.mode];
    if (row.speed && shown.speed != next.speed) return false;
    if (row.brightness && brightnessSent && std::min<uint32_t>(shown.brightness, 100) != next.brightness) return false;
    if (row.direction && shown.direction != next.direction) return false;
    if (row.colorMode != kColourModeSpecific) return true;
    // Modes with longer colour lists compare count, order and colours exactly, since a repeated
    // colour is a step of its own in the list.
    if (row.colorsMax > 2) {
        if (shown.modeColourCount != next.modeColourCount) return false;
        for (uint32_t i = 0; i < next.modeColourCount && i < kMaxModeColours; ++i)
            if ((shown.modeColours[i] & 0xFFFFFF) != (next.modeColours[i] & 0xFFFFFF)) return false;
        return true;
    }
    // Static and Breathing reduce to a pair, the second place repeating the first when there is no
    // distinct second colour. Breathing shown with {red} and sent back as {red, red} thus gives
    // the same pair on both sides.
    const auto colours = [](const LightingView& v) {
        const uint32_t a = v.modeColours[0] & 0xFFFFFF;
        return std::pair<uint32_t, uint32_t>{a, BreathesBetween(v) ? v.modeColours[1] & 0xFFFFFF : a};
    };
    return colours(shown) == colours(next);
}

// Whether a client's colour mode is one the mode's flags allow (none for a mode without colours).
bool ColourModeAllowed(const ModeRow& row, uint32_t colourMode) {
    switch (colourMode) {
    case kColourModePerLed: return (row.flags & kModeFlagHasPerLedColour) != 0;
    case kColourModeSpecific: return (row.flags & kModeFlagHasModeColour) != 0;
    case kColourModeRandom: return (row.flags & kModeFlagHasRandomColour) != 0;
    case kColourModeNone:
        return (row.flags & (kModeFlagHasPerLedColour | kModeFlagHasModeColour | kModeFlagHasRandomColour)) == 0;
    default: return false;
    }
}

// Indexed by the colour mode's number, so the order of the names must follow those numbers. Used
// for refusal texts, where the number comes from the client and may lie past the end.
const char* ColourModeName(uint32_t colourMode) {
    static const char* const kNames[] = {"none", "per-LED", "mode-specific", "random"};
    return colourMode < std::size(kNames) ? kNames[colourMode] : "unknown";
}

// Inverse of the period formula in ZoneControlFor, rounded to the nearest step: 3470 ms gives
// (2530 + 25) / 50 = 51. The early return keeps the unsigned subtraction from wrapping on long
// periods, and periods under 1000 ms, which another host may have set, stop at speed 100.
uint32_t SpeedOfPeriod(uint32_t period) {
    if (period >= kPeriodAtSpeedZero) return kSpeedMin;
    const uint32_t speed = (kPeriodAtSpeedZero - period + kPeriodStep / 2) / kPeriodStep;
    return std::min(speed, kSpeedMax);
}

std::string ZoneName(uint32_t zone, uint32_t type, uint32_t location) {
    return "Zone " + std::to_string(zone) + " (" + ZoneTypeText(type) + ", location " + std::to_string(location) + ")";
}

}  // namespace

// Starts from a copy, so fields not set here, such as the white component of an RGBW zone, keep
// their values. A colour zone takes the brightness as given, without a cap. A zone without colour
// folds both into one number: a largest component of 128 at brightness 50 becomes (6400 + 127) /
// 255 = 25.
ILLUM_ZONE_CONTROL ManualControl(const ILLUM_ZONE_CONTROL& current, uint32_t zoneType, uint32_t colour,
                                 uint32_t brightness) noexcept {
    ILLUM_ZONE_CONTROL c = current;
    c.controlMode = ILLUM_CTRL_MODE_MANUAL;
    if (HasColour(zoneType)) {
        c.color0 = colour & 0xFFFFFF;
        c.brightness0 = brightness;
    } else {
        c.brightness0 = PercentOf(Value(colour), brightness);
    }
    return c;
}

// An index out of range gives the Direct row, so the reference is valid for any argument.
const ModeRow& ModeAt(uint32_t index) noexcept { return kModes[index < kModeCount ? index : 0]; }

ControllerDesc DescribeController(const BoardFacts& board, const LightingView& view) {
    ControllerDesc c;
    c.type = kDeviceTypeGpu;
    c.name = board.description;
    c.vendor = "NVIDIA";
    c.description = "KxIllumLib adapter " + std::to_string(board.adapter);
    c.version = board.driverVersion;
    // The IDs alone are the same for two boards of one model; with the slot the
    // serial tells them apart and stays when adapters are renumbered.
    c.serial = IdPairText(board.vendorId, board.deviceId) + " " + IdPairText(board.subsysVendorId, board.subsysDeviceId) +
               " " + PciText(board.pci);
    c.location = "PCI " + PciText(board.pci);
    // A view with an unknown mode is reported as Direct, yet no row below then counts as active,
    // so the modes show their default settings.
    c.activeMode = static_cast<int32_t>(view.mode < kModeCount ? view.mode : kModeDirect);
    const uint32_t count = std::min(board.zoneCount, kMaxZones);
    for (uint32_t i = 0; i < kModeCount; ++i) {
        const ModeRow& row = kModes[i];
        const bool active = i == view.mode;
        ModeDesc m;
        m.name = row.name;
        m.value = static_cast<int32_t>(i);
        m.flags = row.flags;
        if (row.speed) {
            m.speedMin = kSpeedMin;
            m.speedMax = kSpeedMax;
            // The view holds settings for one mode at a time; the others are offered with
            // defaults, so that a client switching to them starts from values ApplyEdit accepts.
            m.speed = active ? view.speed : kSpeedDefault;
        }
        if (row.direction) m.direction = active ? view.direction : kDirectionRight;
        if (row.brightness) {
            m.brightnessMax = 100;
            m.brightness = active ? std::min<uint32_t>(view.brightness, m.brightnessMax) : 100;  // a board may hold up to 255
        }
        m.colorsMin = row.colorsMin;
        m.colorsMax = row.colorsMax;
        m.colorMode = row.colorMode;
        if (row.colorMode == kColourModeSpecific) {
            if (active) {
                // The smaller of the two counts bounds the copy. Breathing with one colour is sent
                // with one, although the mode takes two.
                m.colours.assign(view.modeColours.begin(), view.modeColours.begin() + std::min(view.modeColourCount, row.colorsMax));
            } else {
                // An inactive mode is filled with its smallest permitted number of colours, each
                // the first LED's, or black on a board without zones.
                m.colours.assign(row.colorsMin, count > 0 ? view.leds[0] : 0);
            }
        }
        c.modes.push_back(std::move(m));
    }
    // Zones, LEDs and colours grow in step, which keeps the rule that LED z is zone z and makes
    // the lists equally long.
    for (uint32_t z = 0; z < count; ++z) {
        const std::string name = ZoneName(z, board.zones[z].zoneType, board.zones[z].location);
        c.zones.push_back({name, kZoneTypeSingle, 1, 1, 1});
        c.leds.push_back({name, z});
        c.colours.push_back(view.leds[z] & 0xFFFFFF);
    }
    return c;
}

// Geometric, so a speed step changes the period by the same factor at either end: speed 50 gives
// 120000 / sqrt(60), about 15492 ms, not the midpoint of 61000. A speed above 100 counts as 100.
uint32_t EffectPeriodOfSpeed(uint32_t speed) {
    const double at = static_cast<double>(std::min(speed, kSpeedMax)) / kSpeedMax;
    return static_cast<uint32_t>(std::lround(kSlowestPeriod * std::pow(kFastestPeriod / kSlowestPeriod, at)));
}

// Solves the formula of EffectPeriodOfSpeed for the speed. The clamp bounds the result to 0-100
// and keeps a period of 0 away from the logarithm. Neighbouring speeds lie more than 80 ms apart,
// so rounding to whole milliseconds still brings back the speed a period came from.
uint32_t EffectSpeedOfPeriod(uint32_t periodMs) {
    const double p = std::clamp<double>(periodMs, kFastestPeriod, kSlowestPeriod);
    const double at = std::log(p / kSlowestPeriod) / std::log(kFastestPeriod / kSlowestPeriod);
    return static_cast<uint32_t>(std::lround(at * kSpeedMax));
}

std::optional<kx::Effect> EffectOfView(const LightingView& view) {
    for (const EffectModeRow& r : kEffectModes) {
        if (r.mode != view.mode) continue;
        kx::Effect e;
        e.kind = r.kind;
        e.periodMs = EffectPeriodOfSpeed(view.speed);
        e.brightness = std::min<uint32_t>(view.brightness, 100);
        if (r.kind == kx::EffectKind::ColorCycle) {
            // The cap bounds the loop below, as a view's count is a plain number that nothing ties
            // to the array.
            e.colourCount = std::min<uint32_t>(view.modeColourCount, kx::kEffectColoursMax);
            for (uint32_t i = 0; i < e.colourCount; ++i) e.colours[i] = view.modeColours[i] & 0xFFFFFF;
        }
        // Direction is looked at for Rainbow Wave alone; a view keeps the last direction through
        // other modes, and it must not turn them round.
        e.reverse = r.kind == kx::EffectKind::RainbowWave && view.direction == kDirectionLeft;
        return e;
    }
    return std::nullopt;
}

// Counterpart of EffectOfView. The LED colours are left as they are, so they are still there when
// the controller returns to Direct, and an effect kind without a row leaves the view unchanged.
void ShowEffect(const kx::Effect& effect, LightingView* view) {
    for (const EffectModeRow& r : kEffectModes) {
        if (r.kind != effect.kind) continue;
        view->mode = r.mode;
        view->speed = EffectSpeedOfPeriod(effect.periodMs);
        view->brightness = effect.brightness;
        view->direction = effect.reverse ? kDirectionLeft : kDirectionRight;
        if (r.kind == kx::EffectKind::ColorCycle) {
            view->modeColourCount = effect.colourCount;
            // Cleared first because views compare with the whole array: colours left over past the
            // count would make two equal views differ.
            view->modeColours = {};
            for (uint32_t i = 0; i < effect.colourCount && i < kMaxModeColours; ++i) view->modeColours[i] = effect.colours[i];
        }
    }
}

ILLUM_ZONE_CONTROL ZoneControlFor(const ILLUM_ZONE_CONTROL& current, uint32_t zoneType, const LightingView& view,
                                  uint32_t zone) {
    ILLUM_ZONE_CONTROL c = current;
    c.zoneIndex = static_cast<int32_t>(zone);
    c.zoneType = zoneType;
    // A zone past the limit takes black instead of reading beyond the array.
    const uint32_t led = zone < kMaxZones ? view.leds[zone] : 0;
    switch (view.mode) {
    case kModeStatic: SetManual(&c, zoneType, view.modeColours[0], view.brightness); break;
    // Brightness 0 makes the zone dark while the record still carries the LED's colour, which
    // ViewOfControls can read back from a colour zone.
    case kModeOff: SetManual(&c, zoneType, led, 0); break;
    case kModeBreathing: {
        // One colour, or the same colour twice (what clients send to fill the
        // mode's colours), breathes to dark; two colours breathe between them.
        const bool two = BreathesBetween(view);
        const uint32_t a = view.modeColours[0] & 0xFFFFFF;
        const uint32_t b = two ? view.modeColours[1] & 0xFFFFFF : a;
        const uint32_t levelA = view.brightness;
        // With one colour, the second end of the cycle is the same colour at level 0, so a colour
        // zone fades without shifting hue.
        const uint32_t levelB = two ? view.brightness : 0;
        c.controlMode = ILLUM_CTRL_MODE_PIECEWISE_LINEAR;
        if (HasColour(zoneType)) {
            c.color0 = a;
            c.color1 = b;
            c.brightness0 = levelA;
            c.brightness1 = levelB;
        } else {
            c.brightness0 = PercentOf(Value(a), levelA);
            c.brightness1 = PercentOf(Value(b), levelB);
        }
        // Capped before the multiplication: from speed 121 on, the unsigned subtraction below
        // would wrap to a huge period.
        const uint32_t speed = std::min(view.speed, kSpeedMax);
        const uint32_t period = kPeriodAtSpeedZero - kPeriodStep * speed;
        // Two ramps of 2/5 and two holds of 1/10 fill the period. Periods are multiples of 50, so
        // nothing is lost in the divisions: speed 50 gives 3500 ms as 1400 + 1400 + 350 + 350,
        // which SpeedOfPeriod reads back as 50.
        c.riseMs = c.fallMs = period * 2 / 5;
        c.timeAMs = c.timeBMs = period / 10;
        break;
    }
    // Direct, and the effect modes as well: for those the record holds the LED's stored colour,
    // not a frame of the effect.
    default: SetManual(&c, zoneType, led, view.brightness); break;
    }
    return c;
}

LightingView ViewOfControls(const BoardFacts& board, const ILLUM_ZONE_CONTROL* controls) {
    LightingView view;
    const uint32_t count = std::min(board.zoneCount, kMaxZones);
    int32_t cycling = -1;
    // Off needs at least one zone, and all of them at 0; a board without zones reads as Direct.
    bool dark = count > 0;
    uint32_t colourBrightness = 0;
    bool anyColour = false;
    for (uint32_t z = 0; z < count; ++z) {
        const ILLUM_ZONE_CONTROL& c = controls[z];
        // The first cycling zone speaks for the whole board, even when other zones are manual,
        // because a view has room for one mode.
        if (c.controlMode == ILLUM_CTRL_MODE_PIECEWISE_LINEAR && cycling < 0) cycling = static_cast<int32_t>(z);
        if (c.brightness0 != 0) dark = false;
        if (HasColour(board.zones[z].zoneType)) {
            anyColour = true;
            // The view has one brightness for the board, so the brightest colour zone sets it;
            // dimmer zones show their colour without the difference in level.
            colourBrightness = std::max(colourBrightness, c.brightness0);
        }
    }
    if (cycling >= 0) {
        const ILLUM_ZONE_CONTROL& c = controls[cycling];
        view.mode = kModeBreathing;
        view.speed = SpeedOfPeriod(c.riseMs + c.fallMs + c.timeAMs + c.timeBMs);
        uint32_t a = 0, b = 0, levelA = 100, levelB = 100;
        if (HasColour(board.zones[cycling].zoneType)) {
            a = c.color0;
            b = c.color1;
            levelA = c.brightness0;
            levelB = c.brightness1;
        } else {
            // A zone without colour has two levels and no colours, so its levels become greys at
            // full brightness: 40 % reads as 102, or 0x666666. A dark second end sets levelB to 0,
            // which marks the fade to dark for the test below.
            a = Grey(ValueOf(c.brightness0, 100));
            b = Grey(ValueOf(c.brightness1, 100));
            levelB = c.brightness1 == 0 ? 0 : 100;
        }
        // Undoes the one-colour case of ZoneControlFor: the second end is dark and has the same
        // colour. For a zone without colour the greys differ by construction, so the dark end is
        // enough. A colour zone with a dark end of another colour still reads as two colours.
        const bool one = levelB == 0 && (a == b || !HasColour(board.zones[cycling].zoneType));
        view.modeColourCount = one ? 1 : 2;
        view.modeColours = {a, one ? 0 : b};
        view.brightness = one ? levelA : std::max(levelA, levelB);
    } else if (dark) {
        view.mode = kModeOff;
    } else {
        view.mode = kModeDirect;
        // Without a colour zone there is no separate brightness to read, so the level goes wholly
        // into the LED's grey.
        view.brightness = anyColour ? colourBrightness : 100;
    }
    // Greys are worked out against the brightness the view reports, so that PercentOf at that same
    // brightness leads back to the level the zone holds.
    const uint32_t scale = view.mode == kModeOff ? 100 : view.brightness;
    for (uint32_t z = 0; z < count; ++z) {
        const ILLUM_ZONE_CONTROL& c = controls[z];
        view.leds[z] = HasColour(board.zones[z].zoneType) ? (c.color0 & 0xFFFFFF) : Grey(ValueOf(c.brightness0, scale));
    }
    if (view.mode != kModeBreathing) {
        // A manual record holds no mode colours, so the first LED's colour fills the place, or
        // black when there are no zones.
        view.modeColourCount = 1;
        view.modeColours = {count > 0 ? view.leds[0] : 0, 0};
    }
    return view;
}

ILLUM_ZONE_CONTROL Canonical(const ILLUM_ZONE_CONTROL& control) {
    ILLUM_ZONE_CONTROL out = {};
    out.zoneIndex = control.zoneIndex;
    out.controlMode = control.controlMode;
    out.zoneType = control.zoneType;
    for (size_t i = 0; i < kZoneValueFieldCount; ++i) {
        const ZoneValueField& f = ZoneValueFields()[i];
        // Skipped fields stay at the 0 that `out` started with, so leftovers from an earlier
        // control mode do not reach a comparison.
        if (!ZoneFieldCarried(f, control.controlMode, control.zoneType)) continue;
        uint32_t v = control.*f.member;
        // What the board holds of each field: colours 24 bits, bytes 8, times 16.
        switch (f.kind) {
        case ZoneValueKind::Colour: v &= 0xFFFFFF; break;
        case ZoneValueKind::Percent:
        case ZoneValueKind::Byte: v &= 0xFF; break;
        case ZoneValueKind::Millis: v &= 0xFFFF; break;
        case ZoneValueKind::Code: break;
        }
        out.*f.member = v;
    }
    return out;
}

// Both sides are reduced first, so the loop can compare the full field table without asking which
// fields count. The zone index is left out: records of two different zones can be the same
// lighting.
bool SameLighting(const ILLUM_ZONE_CONTROL& a, const ILLUM_ZONE_CONTROL& b) {
    const ILLUM_ZONE_CONTROL x = Canonical(a), y = Canonical(b);
    if (x.controlMode != y.controlMode || x.zoneType != y.zoneType) return false;
    for (size_t i = 0; i < kZoneValueFieldCount; ++i) {
        const ZoneValueField& f = ZoneValueFields()[i];
        if (x.*f.member != y.*f.member) return false;
    }
    return true;
}

bool ApplyEdit(const Request& request, uint32_t protocolVersion, uint32_t zoneCount, LightingView* view,
               uint32_t* zones, std::string* why) {
    zoneCount = std::min(zoneCount, kMaxZones);
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. Two zones give (1 << 2)
    // - 1 = 3, bits 0 and 1.
    const uint32_t all = zoneCount >= 32 ? 0xFFFFFFFFu : (1u << zoneCount) - 1;
    // Edits go into this copy, so a refusal at any later check leaves the caller's view as it was,
    // even after some fields have been set.
    LightingView next = *view;
    uint32_t mask = 0;
    // LED colours change no mode: in Direct the LEDs whose colour changed are
    // written; in any other mode the colours are kept for when Direct comes back.
    auto setLed = [&](uint32_t led, uint32_t colour) {
        // An LED sent with the colour it already has sets no bit, so a client that resends its
        // full list causes writes just for the LEDs that changed. The index must be below
        // zoneCount, which the callers below check or cap.
        if ((next.leds[led] & 0xFFFFFF) == (colour & 0xFFFFFF)) return;
        next.leds[led] = colour;
        if (next.mode == kModeDirect) mask |= 1u << led;
    };
    switch (request.kind) {
    case RequestKind::UpdateLeds: {
        // Surplus colours are ignored, and a short list leaves the remaining LEDs alone.
        const uint32_t n = std::min(request.colourCount, zoneCount);
        for (uint32_t i = 0; i < n; ++i) setLed(i, request.colours[i]);
        break;
    }
    case RequestKind::UpdateZoneLeds:
        if (request.zone < 0 || static_cast<uint32_t>(request.zone) >= zoneCount) {
            *why = "zone " + std::to_string(request.zone) + " of " + std::to_string(zoneCount);
            return false;
        }
        // A zone has a single LED, so the first colour is the one used. An empty list is accepted
        // and changes nothing.
        if (request.colourCount > 0) setLed(static_cast<uint32_t>(request.zone), request.colours[0]);
        break;
    case RequestKind::UpdateSingleLed:
        if (request.led < 0 || static_cast<uint32_t>(request.led) >= zoneCount) {
            *why = "LED " + std::to_string(request.led) + " of " + std::to_string(zoneCount);
            return false;
        }
        setLed(static_cast<uint32_t>(request.led), request.colours[0]);
        break;
    case RequestKind::SetCustomMode:
        // Already Direct: the LEDs show what they show.
        if (next.mode != kModeDirect) {
            // Leaving another mode brings back the stored LED colours at full brightness. All
            // zones are written, because their records still hold the old mode even where no LED
            // colour changed.
            next.mode = kModeDirect;
            next.brightness = 100;
            mask = all;
        }
        break;
    case RequestKind::UpdateMode:
    case RequestKind::SaveMode: {
        if (request.kind == RequestKind::SaveMode && protocolVersion < kSaveModeSince) {
            *why = "save mode needs protocol " + std::to_string(kSaveModeSince) + " or later (this connection speaks " +
                   std::to_string(protocolVersion) + ")";
            return false;
        }
        if (request.mode < 0 || static_cast<uint32_t>(request.mode) >= kModeCount) {
            *why = "mode " + std::to_string(request.mode) + " does not exist (0-" + std::to_string(kModeCount - 1) + ")";
            return false;
        }
        const ModeRow& row = kModes[request.mode];
        const ModeFields& f = request.modeFields;
        // Checks run before the row's fields are used, and the first failure is the one reported.
        // Colour mode comes first because it decides whether a colour list is expected.
        if (!ColourModeAllowed(row, f.colorMode)) {
            *why = std::string(row.name) + ": colour mode " + std::to_string(f.colorMode) + " (" +
                   ColourModeName(f.colorMode) + ") is not one of the mode's; it takes " + ColourModeName(row.colorMode);
            return false;
        }
        if (row.speed && (f.speed < kSpeedMin || f.speed > kSpeedMax)) {
            *why = std::string(row.name) + ": speed " + std::to_string(f.speed) + " out of range " +
                   std::to_string(kSpeedMin) + "-" + std::to_string(kSpeedMax);
            return false;
        }
        // A brightness counts when the mode has one, the protocol carries one and the packet held
        // one; otherwise it is neither checked nor compared with what was shown.
        const bool brightness = row.brightness && protocolVersion >= 3 && f.hasBrightness;
        if (brightness && f.brightness > 100) {
            *why = std::string(row.name) + ": brightness " + std::to_string(f.brightness) + " out of range 0-100";
            return false;
        }
        if (row.colorMode == kColourModeSpecific && (f.colourCount < row.colorsMin || f.colourCount > row.colorsMax)) {
            *why = std::string(row.name) + ": " + std::to_string(f.colourCount) + " colours, it takes " +
                   std::to_string(row.colorsMin) + "-" + std::to_string(row.colorsMax);
            return false;
        }
        next.mode = static_cast<uint32_t>(request.mode);
        // Protocols before 3 carry no brightness: the mode shows at full brightness.
        if (row.brightness) next.brightness = brightness ? f.brightness : 100;
        if (row.speed) next.speed = f.speed;
        if (row.direction && f.direction > kDirectionRight) {
            *why = std::string(row.name) + ": direction " + std::to_string(f.direction) + " is not left (0) or right (1)";
            return false;
        }
        if (row.direction) next.direction = f.direction;
        if (row.colorMode == kColourModeSpecific) {
            next.modeColourCount = f.colourCount;
            next.modeColours = {};
            for (uint32_t i = 0; i < f.colourCount && i < kMaxModeColours; ++i) next.modeColours[i] = f.colours[i];
        }
        // The mode the client was shown, sent back (as a client does after a
        // profile load), writes nothing: the boards keep what they hold, per-zone
        // cycles and brightness included.
        if (SameModeAsShown(*view, next, brightness)) {
            *zones = 0;
            return true;
        }
        // A changed mode touches all zones, since the view's mode, brightness and colours apply to
        // the whole controller.
        mask = all;
        break;
    }
    default:
        *why = "not an edit of a controller";
        return false;
    }
    *view = next;
    *zones = mask;
    return true;
}

}  // namespace kx::openrgb
