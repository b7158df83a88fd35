// Lasting effects the service draws on the boards: a spectrum cycle (every
// zone one hue, turning through the colour wheel), a rainbow wave (the hue
// offset along the zones, and across the boards when they run in step) and a
// colour cycle (through 2 to 8 colours, each held, then faded into the next).
// Pure: the light of one zone as a function of the time since the effect
// started, so that the value written is the effect's at the moment it lands,
// whatever the pacing did before. No heap, no clock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kx {

enum class EffectKind : uint8_t { SpectrumCycle, RainbowWave, ColorCycle };
constexpr uint32_t kEffectKindCount = 3;

constexpr uint32_t kEffectColoursMin = 2, kEffectColoursMax = 8;  // a colour cycle's
// One turn: from a few seconds (the pacing shows each zone about 16 times a
// second on a board of two zones) to ten minutes.
constexpr uint32_t kEffectPeriodMinMs = 2000, kEffectPeriodMaxMs = 600000;
constexpr uint32_t kEffectPeriodDefaultMs = 10000;

struct Effect {
    EffectKind kind = EffectKind::SpectrumCycle;
    uint32_t periodMs = kEffectPeriodDefaultMs;
    uint32_t brightness = 100;  // percent
    uint32_t colourCount = 0;   // a colour cycle's, kEffectColoursMin-kEffectColoursMax; 0 for the others
    std::array<uint32_t, kEffectColoursMax> colours = {};  // colour words (red | green << 8 | blue << 16)
    bool reverse = false;  // a rainbow wave runs from the last zone to the first
    bool operator==(const Effect&) const = default;
};

// Where a zone sits in a rainbow wave: position `position` of `count` (its
// board's zones, or every zone of the boards in step, in PCI order).
struct EffectPlace {
    uint32_t position = 0;
    uint32_t count = 1;
};

// A zone's light: a colour at full value and the effect's brightness; a zone
// without colour takes the colour's value at that brightness (the SDK mapping's rule).
struct EffectLight {
    uint32_t colour = 0;  // colour word
    uint32_t brightness = 0;
    bool operator==(const EffectLight&) const = default;
};

EffectLight EffectAt(const Effect& effect, EffectPlace place, std::chrono::microseconds sinceStart) noexcept;

// The colour at a hue given as a fraction of a turn (2^32 is one turn), at full saturation and value.
uint32_t HueColour(uint32_t hue) noexcept;
// The hue of a colour in degrees [0, 360), for measuring what landed; nullopt for a grey.
std::optional<double> HueDegrees(uint32_t colour) noexcept;

// "Spectrum Cycle", "Rainbow Wave", "Color Cycle", as OpenRGB clients name them.
const char* EffectDisplayName(EffectKind kind) noexcept;
// "spectrumCycle", "rainbowWave", "colorCycle": the JSON's.
const char* EffectKey(EffectKind kind) noexcept;
std::optional<EffectKind> ParseEffectKey(std::string_view key) noexcept;

// Whether the fields are in their ranges for the kind; *why says what is not.
bool CheckEffect(const Effect& effect, std::string* why);

// An effect as profiles and the page hold one:
//   {"effect": "colorCycle", "periodMs": 8000, "brightness": 80,
//    "colors": ["#FF0000", "#0000FF"], "reverse": false, "sync": true}
// "colors" only for a colour cycle, "reverse" only for a rainbow wave; "sync":
// the board runs in step with the other boards that run the same effect in
// step. From JSON: "effect" is required, the rest default; unknown keys are
// refused and *why names the key ("periodMs: 100 is out of range 2000-600000").
nlohmann::ordered_json EffectToJson(const Effect& effect, bool sync);
bool EffectFromJson(const nlohmann::ordered_json& object, Effect* effect, bool* sync, std::string* why);

}  // namespace kx
