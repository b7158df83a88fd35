#include "host/ZoneControlJson.h"

#include <cctype>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "host/JsonRead.h"

namespace kx {

namespace {

enum class Carry : uint8_t {
    Always,           // every pair of modes 0-1 and types 1-4
    Colour,           // RGB and RGBW
    White,            // RGBW
    Piecewise,        // piecewise-linear, any type
    PiecewiseColour,  // piecewise-linear RGB and RGBW
    PiecewiseWhite,   // piecewise-linear RGBW
};

struct FieldRule {
    ZoneValueField field;
    Carry carry;
};

constexpr FieldRule kRules[kZoneValueFieldCount] = {
    {{"color0", "--color", "colour", &ILLUM_ZONE_CONTROL::color0, ZoneValueKind::Colour}, Carry::Colour},
    {{"color1", "--color-b", "colour B", &ILLUM_ZONE_CONTROL::color1, ZoneValueKind::Colour}, Carry::PiecewiseColour},
    {{"brightness0", "--brightness", "brightness", &ILLUM_ZONE_CONTROL::brightness0, ZoneValueKind::Percent}, Carry::Always},
    {{"brightness1", "--brightness-b", "brightness B", &ILLUM_ZONE_CONTROL::brightness1, ZoneValueKind::Percent}, Carry::Piecewise},
    {{"white0", "--white", "white", &ILLUM_ZONE_CONTROL::white0, ZoneValueKind::Byte}, Carry::White},
    {{"white1", "--white-b", "white B", &ILLUM_ZONE_CONTROL::white1, ZoneValueKind::Byte}, Carry::PiecewiseWhite},
    {{"cycleKind", "--cycle", "cycle kind", &ILLUM_ZONE_CONTROL::cycleKind, ZoneValueKind::Code}, Carry::Piecewise},
    {{"groupCount", "--group-count", "group count", &ILLUM_ZONE_CONTROL::groupCount, ZoneValueKind::Byte}, Carry::Piecewise},
    {{"riseMs", "--rise", "rise", &ILLUM_ZONE_CONTROL::riseMs, ZoneValueKind::Millis}, Carry::Piecewise},
    {{"fallMs", "--fall", "fall", &ILLUM_ZONE_CONTROL::fallMs, ZoneValueKind::Millis}, Carry::Piecewise},
    {{"timeAMs", "--hold-a", "hold A", &ILLUM_ZONE_CONTROL::timeAMs, ZoneValueKind::Millis}, Carry::Piecewise},
    {{"timeBMs", "--hold-b", "hold B", &ILLUM_ZONE_CONTROL::timeBMs, ZoneValueKind::Millis}, Carry::Piecewise},
    {{"groupIdleMs", "--idle", "group idle", &ILLUM_ZONE_CONTROL::groupIdleMs, ZoneValueKind::Millis}, Carry::Piecewise},
    {{"phaseOffsetMs", "--phase", "phase offset", &ILLUM_ZONE_CONTROL::phaseOffsetMs, ZoneValueKind::Millis}, Carry::Piecewise},
};

// The same table without the rules, for callers that only need the fields.
struct FieldTable {
    ZoneValueField fields[kZoneValueFieldCount];
    constexpr FieldTable() : fields() {
        for (size_t i = 0; i < kZoneValueFieldCount; ++i) fields[i] = kRules[i].field;
    }
};
constexpr FieldTable kFields;

constexpr NamedColour kColours[kNamedColourCount] = {
    {"black", 0x000000}, {"white", 0xFFFFFF},   {"red", 0xFF0000},     {"green", 0x00FF00},
    {"blue", 0x0000FF},  {"yellow", 0xFFFF00},  {"cyan", 0x00FFFF},    {"magenta", 0xFF00FF},
    {"orange", 0xFF8000}, {"purple", 0x8000FF}, {"pink", 0xFF40A0},    {"off", 0x000000},
};

constexpr const char* kTypeNames[] = {nullptr, "RGB", "COLOR_FIXED", "RGBW", "SINGLE_COLOR"};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const FieldRule& RuleOf(const ZoneValueField& field) {
    return kRules[static_cast<size_t>(&field - kFields.fields)];
}

std::string NumberText(uint64_t value) { return std::to_string(value); }

}  // namespace

const ZoneValueField* ZoneValueFields() noexcept { return kFields.fields; }

const ZoneValueField* FindZoneValueField(std::string_view name) noexcept {
    for (const ZoneValueField& f : kFields.fields)
        if (name == f.name) return &f;
    return nullptr;
}

uint32_t ZoneValueMax(ZoneValueKind kind, ZoneValueRange range) noexcept {
    switch (kind) {
    case ZoneValueKind::Colour: return 0xFFFFFFu;
    case ZoneValueKind::Percent: return range == ZoneValueRange::Stored ? 255u : 100u;
    case ZoneValueKind::Byte: return 255u;
    case ZoneValueKind::Code: return 0xFFFFFFFFu;
    case ZoneValueKind::Millis: return 65535u;
    }
    return 0;
}

const char* ZoneValueRangeText(ZoneValueKind kind, ZoneValueRange range) noexcept {
    switch (kind) {
    case ZoneValueKind::Colour: return "RRGGBB, #RRGGBB or a colour name";
    case ZoneValueKind::Percent: return range == ZoneValueRange::Stored ? "0-255 (as a board holds it)" : "0-100 (percent)";
    case ZoneValueKind::Byte: return "0-255";
    case ZoneValueKind::Code: return "0-4294967295";
    case ZoneValueKind::Millis: return "0-65535 (ms)";
    }
    return "";
}

bool ZoneFieldCarried(const ZoneValueField& field, uint32_t mode, uint32_t type) noexcept {
    if (mode > ILLUM_CTRL_MODE_PIECEWISE_LINEAR || type < ILLUM_ZONE_TYPE_RGB || type > ILLUM_ZONE_TYPE_SINGLE_COLOR)
        return false;
    const bool piecewise = mode == ILLUM_CTRL_MODE_PIECEWISE_LINEAR;
    const bool colour = type == ILLUM_ZONE_TYPE_RGB || type == ILLUM_ZONE_TYPE_RGBW;
    const bool white = type == ILLUM_ZONE_TYPE_RGBW;
    switch (RuleOf(field).carry) {
    case Carry::Always: return true;
    case Carry::Colour: return colour;
    case Carry::White: return white;
    case Carry::Piecewise: return piecewise;
    case Carry::PiecewiseColour: return piecewise && colour;
    case Carry::PiecewiseWhite: return piecewise && white;
    }
    return false;
}

const char* ZoneTypeName(uint32_t type) noexcept {
    return type < sizeof kTypeNames / sizeof kTypeNames[0] ? kTypeNames[type] : nullptr;
}

bool ParseZoneType(std::string_view text, uint32_t* type) noexcept {
    for (uint32_t t = 1; t < sizeof kTypeNames / sizeof kTypeNames[0]; ++t) {
        if (EqualsIgnoringCase(text, kTypeNames[t])) {
            *type = t;
            return true;
        }
    }
    uint64_t n = 0;
    if (!ParseUnsigned(text, &n) || n > 0xFFFFFFFFu) return false;
    *type = static_cast<uint32_t>(n);
    return true;
}

const char* ControlModeName(uint32_t mode) noexcept {
    if (mode == ILLUM_CTRL_MODE_MANUAL) return "manual";
    if (mode == ILLUM_CTRL_MODE_PIECEWISE_LINEAR) return "piecewise";
    return nullptr;
}

bool ParseControlMode(std::string_view text, uint32_t* mode) noexcept {
    if (EqualsIgnoringCase(text, "manual")) {
        *mode = ILLUM_CTRL_MODE_MANUAL;
        return true;
    }
    if (EqualsIgnoringCase(text, "piecewise") || EqualsIgnoringCase(text, "piecewise-linear")) {
        *mode = ILLUM_CTRL_MODE_PIECEWISE_LINEAR;
        return true;
    }
    uint64_t n = 0;
    if (!ParseUnsigned(text, &n) || n > 0xFFFFFFFFu) return false;
    *mode = static_cast<uint32_t>(n);
    return true;
}

std::string ZoneTypeText(uint32_t type) {
    const char* name = ZoneTypeName(type);
    return name ? std::string(name) : NumberText(type);
}

std::string ControlModeText(uint32_t mode) {
    const char* name = ControlModeName(mode);
    return name ? std::string(name) : NumberText(mode);
}

const NamedColour* NamedColours() noexcept { return kColours; }

bool ParseColour(std::string_view text, uint32_t* word) noexcept {
    for (const NamedColour& c : kColours) {
        if (EqualsIgnoringCase(text, c.name)) {
            *word = ColourWord(c.rgb);
            return true;
        }
    }
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6) return false;
    uint32_t rgb = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0) return false;
        rgb = rgb << 4 | static_cast<uint32_t>(d);
    }
    *word = ColourWord(rgb);
    return true;
}

std::string FormatColour(uint32_t word) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(ColourRgb(word)));
    return text;
}

bool ParseUnsigned(std::string_view text, uint64_t* value) noexcept {
    if (text.empty()) return false;
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t n = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0 || static_cast<unsigned>(d) >= base) return false;
        if (n > (UINT64_MAX - static_cast<unsigned>(d)) / base) return false;
        n = n * base + static_cast<unsigned>(d);
    }
    *value = n;
    return true;
}

bool ParseZoneValue(const ZoneValueField& field, std::string_view text, uint32_t* value, std::string* error) {
    if (field.kind == ZoneValueKind::Colour) {
        if (ParseColour(text, value)) return true;
        *error = "not a colour (RRGGBB, #RRGGBB or one of:";
        for (const NamedColour& c : kColours) *error += std::string(" ") + c.name;
        *error += ")";
        return false;
    }
    uint64_t n = 0;
    if (!ParseUnsigned(text, &n)) {
        *error = std::string("not a number in ") + ZoneValueRangeText(field.kind);
        return false;
    }
    if (n > ZoneValueMax(field.kind)) {
        *error = std::string("out of range ") + ZoneValueRangeText(field.kind);
        return false;
    }
    *value = static_cast<uint32_t>(n);
    return true;
}

nlohmann::ordered_json ZoneControlToJson(const ILLUM_ZONE_CONTROL& control) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    const char* mode = ControlModeName(control.controlMode);
    if (mode != nullptr)
        out["mode"] = mode;
    else
        out["mode"] = control.controlMode;
    for (const ZoneValueField& f : kFields.fields) {
        if (!ZoneFieldCarried(f, control.controlMode, control.zoneType)) continue;
        const uint32_t v = control.*f.member;
        if (f.kind == ZoneValueKind::Colour)
            out[f.name] = FormatColour(v);
        else
            out[f.name] = v;
    }
    return out;
}

bool ZoneControlFromJson(const nlohmann::ordered_json& object, uint32_t zoneType, ILLUM_ZONE_CONTROL* control,
                         std::string* error, ZoneValueRange range) {
    if (!object.is_object()) {
        *error = "a control must be an object";
        return false;
    }
    ILLUM_ZONE_CONTROL next = *control;
    next.zoneType = zoneType;
    if (auto it = object.find("mode"); it != object.end()) {
        uint32_t mode = 0;
        bool ok = false;
        if (it->is_string()) {
            ok = ParseControlMode(it->get<std::string>(), &mode);
        } else if (it->is_number_unsigned() && it->get<uint64_t>() <= 0xFFFFFFFFu) {
            mode = it->get<uint32_t>();
            ok = true;
        }
        if (!ok) {
            *error = "mode: " + DescribeJsonValue(*it) + " is not a mode (manual, piecewise)";
            return false;
        }
        next.controlMode = mode;
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == "mode") continue;
        const ZoneValueField* field = FindZoneValueField(it.key());
        if (field == nullptr) {
            *error = DescribeJsonKey(it.key()) + ": not a field of a zone control";
            return false;
        }
        if (!ZoneFieldCarried(*field, next.controlMode, zoneType)) {
            *error = it.key() + ": a " + ControlModeText(next.controlMode) + " " + ZoneTypeText(zoneType) +
                     " zone does not carry it";
            return false;
        }
        uint32_t value = 0;
        std::string why;
        if (field->kind == ZoneValueKind::Colour) {
            if (!it->is_string() || !ParseZoneValue(*field, it->get<std::string>(), &value, &why)) {
                *error = it.key() + ": " + DescribeJsonValue(*it) + " is " + (why.empty() ? "not a colour (\"#RRGGBB\")" : why);
                return false;
            }
        } else {
            if (!it->is_number_integer()) {
                *error = it.key() + ": " + DescribeJsonValue(*it) + " is not a whole number (" +
                         ZoneValueRangeText(field->kind, range) + ")";
                return false;
            }
            if (!it->is_number_unsigned() || it->get<uint64_t>() > ZoneValueMax(field->kind, range)) {
                *error = it.key() + ": " + DescribeJsonValue(*it) + " is out of range " + ZoneValueRangeText(field->kind, range);
                return false;
            }
            value = it->get<uint32_t>();
        }
        next.*field->member = value;
    }
    *control = next;
    return true;
}

}  // namespace kx
