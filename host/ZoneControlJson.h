// One zone's control in JSON, as rig files give a zone's initial control and
// kxillum profiles save it: {"mode": "manual", "color0": "#FF0000",
// "brightness0": 100}. The keys are ILLUM_ZONE_CONTROL's member names, so a
// zone saved in a profile can be pasted into a rig and back. Also the value
// rules the tool checks before a write: ranges, and which (mode, type) pair
// carries which field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "KxIllumLib.h"

namespace kx {

enum class ZoneValueKind : uint8_t {
    Colour,   // colour word, written as "#RRGGBB"
    Percent,  // brightness, 0-100
    Byte,     // white component, group count: 0-255
    Code,     // cycle kind: any 32-bit value, the GPU API's own code
    Millis,   // times: 0-65535 ms
};

struct ZoneValueField {
    const char* name;    // JSON key: the record member's name
    const char* option;  // kxillum set's option
    const char* label;   // for people: "brightness B"
    uint32_t ILLUM_ZONE_CONTROL::*member;
    ZoneValueKind kind;
};

// The fourteen value fields, in record order (color0 to phaseOffsetMs).
constexpr size_t kZoneValueFieldCount = 14;
const ZoneValueField* ZoneValueFields() noexcept;
const ZoneValueField* FindZoneValueField(std::string_view name) noexcept;  // by JSON key

// Which range a value is checked against: what a person sets (a brightness is
// a percentage), or what a board holds and another host may have written (a
// brightness is the byte the GPU's zone entry stores). A profile saves what
// the board holds, so it is read back with the second.
enum class ZoneValueRange : uint8_t { Settable, Stored };

uint32_t ZoneValueMax(ZoneValueKind kind, ZoneValueRange range = ZoneValueRange::Settable) noexcept;
// "0-100 (percent)"
const char* ZoneValueRangeText(ZoneValueKind kind, ZoneValueRange range = ZoneValueRange::Settable) noexcept;

// Whether a (mode, type) pair carries the field; no pair outside modes 0-1
// and types 1-4 carries any.
bool ZoneFieldCarried(const ZoneValueField& field, uint32_t mode, uint32_t type) noexcept;

// "RGB", "COLOR_FIXED", "RGBW", "SINGLE_COLOR"; null for other codes.
const char* ZoneTypeName(uint32_t type) noexcept;
bool ParseZoneType(std::string_view text, uint32_t* type) noexcept;  // a name or a number
// "manual", "piecewise"; null for other codes.
const char* ControlModeName(uint32_t mode) noexcept;
bool ParseControlMode(std::string_view text, uint32_t* mode) noexcept;  // also "piecewise-linear"
// A name where there is one, else the number.
std::string ZoneTypeText(uint32_t type);
std::string ControlModeText(uint32_t mode);

// Colours: "RRGGBB", "#RRGGBB" or one of the names; into a colour word
// (red | green << 8 | blue << 16).
struct NamedColour {
    const char* name;
    uint32_t rgb;  // 0xRRGGBB
};
constexpr size_t kNamedColourCount = 12;
const NamedColour* NamedColours() noexcept;
bool ParseColour(std::string_view text, uint32_t* word) noexcept;
std::string FormatColour(uint32_t word);  // "#RRGGBB"
constexpr uint32_t ColourWord(uint32_t rgb) noexcept {
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}
constexpr uint32_t ColourRgb(uint32_t word) noexcept { return ColourWord(word & 0xFFFFFF); }

// A decimal number or 0x-prefixed hexadecimal, no sign, no blanks.
bool ParseUnsigned(std::string_view text, uint64_t* value) noexcept;

// Parses one field's value from its text form (colour or number) and checks
// its range; on failure *error says what is wrong, naming neither the field
// nor the value ("out of range 0-100 (percent)").
bool ParseZoneValue(const ZoneValueField& field, std::string_view text, uint32_t* value, std::string* error);

// The control's mode and the fields that its (mode, zoneType) pair carries.
nlohmann::ordered_json ZoneControlToJson(const ILLUM_ZONE_CONTROL& control);

// Reads a control object onto `control` for a zone of `zoneType`: "mode"
// (optional: the record's mode stays) and value fields, each in `range` and
// carried by the resulting pair; unknown keys are refused. Fields not given
// keep the record's values. On failure the record is unchanged and *error
// names the key ("brightness0: 150 is out of range 0-100 (percent)"), never
// quoting more of a value than DescribeJsonValue does.
bool ZoneControlFromJson(const nlohmann::ordered_json& object, uint32_t zoneType, ILLUM_ZONE_CONTROL* control,
                         std::string* error, ZoneValueRange range = ZoneValueRange::Settable);

}  // namespace kx
