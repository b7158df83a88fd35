/*
 * Computes the colour and brightness an effect shows at one place and moment, and converts effects
 * to and from JSON. EffectAt depends on its arguments alone: elapsed time becomes a phase, and the
 * phase becomes a hue or a blend of the listed colours. Nothing is remembered between ticks, so
 * calls may skip or repeat moments. EffectFromJson passes its result through CheckEffect before
 * handing it out, while EffectAt clamps what it needs itself and so also copes with an unchecked
 * effect.
 */
#include "host/Effect.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "host/JsonRead.h"
#include "host/ZoneControlJson.h"

namespace kx {

namespace {

using Json = nlohmann::ordered_json;

// With a turn of 2^32, the wrap of 32-bit unsigned arithmetic is the wrap from the end of a turn
// to its start.
constexpr uint64_t kTurn = uint64_t{1} << 32;

struct KindRow {
    EffectKind kind;
    const char* display;
    const char* key;
};
// Rows are found by search, so their order is free. Each kind counted in kEffectKindCount needs
// its row: a missing one would leave null names here, which ParseEffectKey would then compare
// with.
constexpr KindRow kKinds[kEffectKindCount] = {
    {EffectKind::SpectrumCycle, "Spectrum Cycle", "spectrumCycle"},
    {EffectKind::RainbowWave, "Rainbow Wave", "rainbowWave"},
    {EffectKind::ColorCycle, "Color Cycle", "colorCycle"},
};

uint32_t Red(uint32_t word) { return word & 0xFF; }
uint32_t Green(uint32_t word) { return (word >> 8) & 0xFF; }
uint32_t Blue(uint32_t word) { return (word >> 16) & 0xFF; }
uint32_t Word(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

// How far through its turn the effect is: 2^32 is one turn. Taken from the
// time since the start, so no pacing or late tick makes it drift.
uint32_t Phase(std::chrono::microseconds since, uint32_t periodMs) {
    // At least 1 ms, so the remainder and the division below never divide by zero.
    const int64_t period = static_cast<int64_t>(std::max<uint32_t>(periodMs, 1)) * 1000;
    int64_t into = since.count() % period;
    // The remainder takes the sign of the time, so a moment 1 ms before the start of a 4000 ms
    // turn becomes 3999 ms into it.
    if (into < 0) into += period;
    // One second into a four-second turn gives 2^30, a quarter. The shift fits 64 bits while the
    // time into the turn is below 2^32 microseconds, about 71 minutes; a longer period limit would
    // need other arithmetic.
    return static_cast<uint32_t>((static_cast<uint64_t>(into) << 32) / static_cast<uint64_t>(period));
}

// One colour channel `w` of the way (0 to 2^16) from a to b.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t w) {
    // The 32768 rounds to nearest: halfway from 0 to 255 gives 128. With channels up to 255 the
    // sum stays within 32 bits.
    return (a * (65536 - w) + b * w + 32768) >> 16;
}

// A colour cycle: each colour held for the first half of its share of the turn, then faded into the next.
uint32_t CycleColour(const Effect& e, uint32_t phase) {
    // The clamp keeps the index inside the colour array and the modulo below away from zero.
    const uint32_t n = std::clamp<uint32_t>(e.colourCount, 1, kEffectColoursMax);
    // The high half of the product is the colour's index, below n, and the low half is how far its
    // share has run. With three colours at half a turn the product is 1.5 * 2^32: index 1, halfway
    // through, where its fade begins.
    const uint64_t x = static_cast<uint64_t>(phase) * n;
    const uint32_t index = static_cast<uint32_t>(x >> 32);
    const uint32_t within = static_cast<uint32_t>(x & 0xFFFFFFFFu);
    const uint32_t a = e.colours[index] & 0xFFFFFF;
    if (within < (1u << 31)) return a;
    // The modulo makes the last colour fade back into the first.
    const uint32_t b = e.colours[(index + 1) % n] & 0xFFFFFF;
    const uint32_t w = (within - (1u << 31)) >> 15;  // 0 to 2^16
    return Word(Mix(Red(a), Red(b), w), Mix(Green(a), Green(b), w), Mix(Blue(a), Blue(b), w));
}

std::string Range(uint32_t lo, uint32_t hi) { return std::to_string(lo) + "-" + std::to_string(hi); }

}  // namespace

// A quarter turn, 2^30, lands on step 383 of 1530: sector 1, 128 steps in, so red has fallen to
// 127, green is 255 and blue 0.
uint32_t HueColour(uint32_t hue) noexcept {
    // Six sectors of 255 steps each, one channel rising or falling in each; to the nearest step.
    uint32_t x = static_cast<uint32_t>((static_cast<uint64_t>(hue) * 6 * 255 + (kTurn >> 1)) >> 32);
    // Rounding can carry the very end of the turn to step 1530, which is the red of step 0 again.
    if (x >= 6 * 255) x -= 6 * 255;
    const uint32_t f = x % 255, up = f, down = 255 - f;
    switch (x / 255) {
    case 0: return Word(255, up, 0);
    case 1: return Word(down, 255, 0);
    case 2: return Word(0, 255, up);
    case 3: return Word(0, down, 255);
    case 4: return Word(up, 0, 255);
    default: return Word(255, 0, down);
    }
}

std::optional<double> HueDegrees(uint32_t colour) noexcept {
    const double r = Red(colour), g = Green(colour), b = Blue(colour);
    const double hi = std::max({r, g, b}), lo = std::min({r, g, b});
    // A grey has no hue, and its zero spread would be the divisor below.
    if (hi == lo) return std::nullopt;
    const double d = hi - lo;
    double h = 0;
    if (hi == r)
        h = std::fmod((g - b) / d, 6.0);
    else if (hi == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    h *= 60;
    // fmod keeps the sign, so hues between magenta and red come out negative: full red and blue
    // without green give -60, returned as 300.
    return h < 0 ? h + 360 : h;
}

EffectLight EffectAt(const Effect& e, EffectPlace place, std::chrono::microseconds since) noexcept {
    const uint32_t phase = Phase(since, e.periodMs);
    const uint32_t brightness = std::min<uint32_t>(e.brightness, 100);
    switch (e.kind) {
    case EffectKind::SpectrumCycle: return {HueColour(phase), brightness};
    case EffectKind::RainbowWave: {
        // One rainbow across the places: a place shows the hue its neighbour before it showed a little earlier.
        const uint32_t count = std::max<uint32_t>(place.count, 1);
        // The remainder keeps the offset below one turn, so it fits 32 bits. Of four places, place
        // 1 is 2^30 away from place 0, a quarter turn.
        const uint32_t offset = static_cast<uint32_t>(static_cast<uint64_t>(place.position % count) * kTurn / count);
        // Sum and difference wrap on purpose: phase 0 less a quarter turn is three quarters of a
        // turn.
        return {HueColour(e.reverse ? phase + offset : phase - offset), brightness};
    }
    case EffectKind::ColorCycle: return {CycleColour(e, phase), brightness};
    }
    // Reached when kind holds a value outside the three cases.
    return {};
}

const char* EffectDisplayName(EffectKind kind) noexcept {
    for (const KindRow& k : kKinds)
        if (k.kind == kind) return k.display;
    return "effect";
}

const char* EffectKey(EffectKind kind) noexcept {
    for (const KindRow& k : kKinds)
        if (k.kind == kind) return k.key;
    return "effect";
}

std::optional<EffectKind> ParseEffectKey(std::string_view key) noexcept {
    for (const KindRow& k : kKinds)
        if (key == k.key) return k.kind;
    return std::nullopt;
}

// Stops at the first rule broken and describes that one; why is left alone when the effect passes.
bool CheckEffect(const Effect& e, std::string* why) {
    if (e.periodMs < kEffectPeriodMinMs || e.periodMs > kEffectPeriodMaxMs) {
        *why = "periodMs: " + std::to_string(e.periodMs) + " is out of range " + Range(kEffectPeriodMinMs, kEffectPeriodMaxMs);
        return false;
    }
    if (e.brightness > 100) {
        *why = "brightness: " + std::to_string(e.brightness) + " is out of range 0-100 (percent)";
        return false;
    }
    const bool colours = e.kind == EffectKind::ColorCycle;
    if (colours && (e.colourCount < kEffectColoursMin || e.colourCount > kEffectColoursMax)) {
        *why = "colors: " + std::to_string(e.colourCount) + " colours, a colour cycle takes " +
               Range(kEffectColoursMin, kEffectColoursMax);
        return false;
    }
    // Colours on a kind that ignores them are refused, not dropped.
    if (!colours && e.colourCount != 0) {
        *why = std::string("colors: a ") + EffectDisplayName(e.kind) + " takes no colours";
        return false;
    }
    return true;
}

Json EffectToJson(const Effect& e, bool sync) {
    Json out = {{"effect", EffectKey(e.kind)}, {"periodMs", e.periodMs}, {"brightness", e.brightness}};
    // Colours and direction are written just for the kind that takes them, because EffectFromJson
    // refuses those keys on the others.
    if (e.kind == EffectKind::ColorCycle) {
        Json colours = Json::array();
        // The second bound protects the array when the effect has not been through CheckEffect.
        for (uint32_t i = 0; i < e.colourCount && i < kEffectColoursMax; ++i) colours.push_back(FormatColour(e.colours[i]));
        out["colors"] = colours;
    }
    if (e.kind == EffectKind::RainbowWave) out["reverse"] = e.reverse;
    out["sync"] = sync;
    return out;
}

// Fills local values and copies them out at the very end, so a failure leaves both outputs as they
// were. Apart from the effect's name and a colour cycle's colours, an absent key keeps its
// default.
bool EffectFromJson(const Json& object, Effect* effect, bool* sync, std::string* why) {
    if (!object.is_object()) {
        *why = "an effect is an object";
        return false;
    }
    Effect e;
    bool inStep = false;
    const auto number = [&](const char* key, uint32_t* out) {
        auto it = object.find(key);
        if (it == object.end()) return true;
        // The range is tested in 64 bits before narrowing, so a number too large is reported, not
        // cut down to one that might pass.
        if (!it->is_number_unsigned() || it->get<uint64_t>() > 0xFFFFFFFFu) {
            *why = std::string(key) + ": " + DescribeJsonValue(*it) + " is not a whole number";
            return false;
        }
        *out = it->get<uint32_t>();
        return true;
    };
    auto kind = object.find("effect");
    if (kind == object.end()) {
        *why = "effect: missing (spectrumCycle, rainbowWave, colorCycle)";
        return false;
    }
    // The kind has to be known before the other keys are looked at, since it decides which of them
    // are allowed.
    const std::optional<EffectKind> k = kind->is_string() ? ParseEffectKey(kind->get<std::string>()) : std::nullopt;
    if (!k) {
        *why = "effect: " + DescribeJsonValue(*kind) + " is not an effect (spectrumCycle, rainbowWave, colorCycle)";
        return false;
    }
    e.kind = *k;
    // An unknown or misspelt key is an error, so it cannot silently leave a default in force.
    // "comment" is accepted with any value and dropped.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string& key = it.key();
        const bool known = key == "effect" || key == "periodMs" || key == "brightness" || key == "sync" || key == "comment" ||
                           (key == "colors" && e.kind == EffectKind::ColorCycle) ||
                           (key == "reverse" && e.kind == EffectKind::RainbowWave);
        if (!known) {
            *why = DescribeJsonKey(key) + ": not a key of a " + EffectDisplayName(e.kind);
            return false;
        }
    }
    if (!number("periodMs", &e.periodMs) || !number("brightness", &e.brightness)) return false;
    for (const char* key : {"reverse", "sync"}) {
        auto it = object.find(key);
        if (it == object.end()) continue;
        if (!it->is_boolean()) {
            *why = std::string(key) + ": " + DescribeJsonValue(*it) + " is not true or false";
            return false;
        }
        (std::string_view(key) == "reverse" ? e.reverse : inStep) = it->get<bool>();
    }
    if (e.kind == EffectKind::ColorCycle) {
        auto it = object.find("colors");
        if (it == object.end() || !it->is_array()) {
            *why = "colors: a colour cycle takes a list of " + Range(kEffectColoursMin, kEffectColoursMax) + " colours";
            return false;
        }
        // This must precede the loop, which writes into the colour array by index. Too short a
        // list is left to CheckEffect.
        if (it->size() > kEffectColoursMax) {
            *why = "colors: " + std::to_string(it->size()) + " colours, a colour cycle takes " +
                   Range(kEffectColoursMin, kEffectColoursMax);
            return false;
        }
        for (size_t i = 0; i < it->size(); ++i) {
            const Json& c = (*it)[i];
            if (!c.is_string() || !ParseColour(c.get<std::string>(), &e.colours[i])) {
                *why = "colors[" + std::to_string(i) + "]: " + DescribeJsonValue(c) +
                       " is not a colour (RRGGBB, #RRGGBB or a colour name)";
                return false;
            }
        }
        e.colourCount = static_cast<uint32_t>(it->size());
    }
    // The steps above check types and keys; the limits on period, brightness and the smallest
    // number of colours are applied here.
    if (!CheckEffect(e, why)) return false;
    *effect = e;
    *sync = inStep;
    return true;
}

}  // namespace kx
