// How KxIllum's boards look to OpenRGB clients, in one place: each NVIDIA
// adapter is one controller of type GPU, each lighting zone one zone with one
// LED, four modes (the table in Mapping.cpp) that translate to and from
// the zones' controls, and three more that are the service's effects. Pure: the caller reads the library and hands the
// records in; what to write comes back as records.
//
// The mapping, as the README gives it:
//
//   controller   type GPU; name = the adapter's description; vendor "NVIDIA";
//                description "KxIllumLib adapter N"; version = driver version;
//                serial = "VVVV:DDDD SSSS:SSSS BB:DD.F" (vendor:device,
//                subsystem IDs, PCI location: identical boards differ);
//                location = "PCI BB:DD.F"
//   zone         one per lighting zone, type single, one LED (resize: no-op);
//                named "Zone N (TYPE, location L)"; LED N is zone N
//   Direct       per-LED colours, manual control: the LED's colour at the
//                mode's brightness
//   Static       one mode colour for every zone, manual control
//   Breathing    the piecewise-linear cycle. One colour, or two equal ones
//                (clients fill the mode's two colours with one), breathes to
//                dark: A the colour at the mode's brightness, B the same colour
//                at 0 %. Two different colours breathe between them, both at the
//                mode's brightness. Speed 0-100 maps to a period of
//                6000 - 50 * speed ms (rise and fall 2/5 each, hold A and B
//                1/10 each); cycle kind, group count, group idle and phase
//                offset keep their stored values
//   Off          manual control at brightness 0, colours kept
//   Spectrum Cycle, Rainbow Wave, Color Cycle
//                the service's effects (host/Effect.h), drawn frame by frame:
//                speed 0-100 maps to a period of 120 s x 60^(-speed/100)
//                (120 s to 2 s); brightness; Rainbow Wave's direction right
//                runs from zone 0 on, left back; Color Cycle's 2-8 colours. A
//                mode change to Direct, Static, Breathing or Off stops the effect
//   every mode   can be saved (MANUAL_SAVE): save mode, from protocol 3,
//                keeps the lighting as the default profile
//   LED updates  set the LEDs' colours and change no mode: in Direct a changed
//                LED is written at once; in any other mode (an effect's too) the
//                colours are kept and show when the controller is Direct again
//   update mode  a colour mode the mode's flags allow; the mode the client was
//                shown, sent back, writes nothing (the boards keep per-zone
//                cycles and brightness, as after a profile load)
//   brightness   the mode's brightness (protocol 3 and later; 100 before) is
//                the zones' brightness in percent
//   no colour    a SINGLE_COLOR or COLOR_FIXED zone takes the colour's value
//                (its largest component) scaled by the mode's brightness as
//                its brightness; reads back as grey
//   RGBW         the white component keeps its stored value
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "KxIllumLib.h"
#include "host/Effect.h"
#include "host/openrgb/Protocol.h"

namespace kx::openrgb {

enum ModeIndex : uint32_t {
    kModeDirect = 0,
    kModeStatic = 1,
    kModeBreathing = 2,
    kModeOff = 3,
    kModeSpectrumCycle = 4,
    kModeRainbowWave = 5,
    kModeColorCycle = 6,
};
constexpr uint32_t kModeCount = 7;
constexpr uint32_t kSpeedMin = 0, kSpeedMax = 100, kSpeedDefault = 50;

struct ModeRow {
    const char* name;
    uint32_t flags;
    uint32_t colorMode;
    uint32_t colorsMin, colorsMax;
    bool speed;       // carries a speed (kSpeedMin-kSpeedMax)
    bool brightness;  // carries a brightness (0-100)
    bool direction;   // carries a direction (left, right)
};
const ModeRow& ModeAt(uint32_t index) noexcept;  // index < kModeCount

// A board as the library describes it, its texts already UTF-8.
struct BoardFacts {
    int32_t adapter = 0;
    std::string description;
    std::string driverVersion;
    ILLUM_PCI_LOCATION pci = {};
    uint16_t vendorId = 0, deviceId = 0, subsysVendorId = 0, subsysDeviceId = 0;
    uint32_t zoneCount = 0;  // at most kMaxZones
    std::array<ILLUM_ZONE_INFO, kMaxZones> zones = {};
};

// One controller's lighting as clients see and set it.
struct LightingView {
    uint32_t mode = kModeDirect;
    uint32_t speed = kSpeedDefault;
    uint32_t brightness = 100;
    uint32_t modeColourCount = 1;
    std::array<uint32_t, kMaxModeColours> modeColours = {};  // colour words
    uint32_t direction = kDirectionRight;
    std::array<uint32_t, kMaxZones> leds = {};  // LED i is zone i
    bool operator==(const LightingView&) const = default;
};

ControllerDesc DescribeController(const BoardFacts& board, const LightingView& view);

// The effect a view's mode asks for (none for Direct, Static, Breathing, Off),
// and a view that shows an effect running (its mode, speed, brightness, colours, direction).
std::optional<kx::Effect> EffectOfView(const LightingView& view);
void ShowEffect(const kx::Effect& effect, LightingView* view);
// Speed 0-100 and an effect's period: 120 s at 0, 2 s at 100, each step the same ratio.
uint32_t EffectPeriodOfSpeed(uint32_t speed);
uint32_t EffectSpeedOfPeriod(uint32_t periodMs);

// The record to write for `zone` under `view`, built on the zone's current
// control (so the fields the view does not set keep their values).
ILLUM_ZONE_CONTROL ZoneControlFor(const ILLUM_ZONE_CONTROL& current, uint32_t zoneType, const LightingView& view,
                                  uint32_t zone);

// The manual record every mode and effect lights a zone with, built on the
// zone's current control: a colour zone the colour at `brightness`, a zone
// without colour the colour's value scaled by `brightness` as its brightness.
ILLUM_ZONE_CONTROL ManualControl(const ILLUM_ZONE_CONTROL& current, uint32_t zoneType, uint32_t colour,
                                 uint32_t brightness) noexcept;

// The view that the zones' controls show: how a board that another host set
// reads back. `controls` has board.zoneCount entries.
LightingView ViewOfControls(const BoardFacts& board, const ILLUM_ZONE_CONTROL* controls);

// The fields that the control's (mode, type) pair carries, every other one 0:
// two records that light a zone alike compare equal.
ILLUM_ZONE_CONTROL Canonical(const ILLUM_ZONE_CONTROL& control);
bool SameLighting(const ILLUM_ZONE_CONTROL& a, const ILLUM_ZONE_CONTROL& b);

// A client's edit of one controller (update LEDs, zone LEDs, single LED, set
// custom mode, update mode, save mode) applied to its view. On success
// *zones holds the zones to write (bit i: zone i; none when the edit changes
// nothing the boards show); on refusal the view is unchanged and *why says
// what is wrong ("LED 5 of 2").
bool ApplyEdit(const Request& request, uint32_t protocolVersion, uint32_t zoneCount, LightingView* view,
               uint32_t* zones, std::string* why);

}  // namespace kx::openrgb
