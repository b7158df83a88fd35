#include "tools/kxillum/ZoneEdit.h"

#include "host/DarkZones.h"
#include "tools/kxillum/Arguments.h"

namespace kx::tool {

bool ZoneEdit::Empty() const {
    if (hasMode) return false;
    for (bool h : has)
        if (h) return false;
    return true;
}

bool SetEditMode(ZoneEdit* edit, const std::string& text, std::string* error) {
    uint32_t mode = 0;
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // "breathing" is what the page and the SDK clients call the piecewise cycle.
    if (lower == "breathing") {
        mode = ILLUM_CTRL_MODE_PIECEWISE_LINEAR;
    } else if (!ParseControlMode(text, &mode) || mode > ILLUM_CTRL_MODE_PIECEWISE_LINEAR) {
        *error = "--mode " + ArgumentText(text) + ": not a mode (manual, piecewise or breathing)";
        return false;
    }
    edit->hasMode = true;
    edit->mode = mode;
    return true;
}

bool SetEditValue(ZoneEdit* edit, size_t index, const std::string& text, std::string* error) {
    const ZoneValueField& field = ZoneValueFields()[index];
    std::string why;
    uint32_t value = 0;
    if (!ParseZoneValue(field, text, &value, &why)) {
        *error = std::string(field.option) + " " + ArgumentText(text) + ": " + why;
        return false;
    }
    edit->has[index] = true;
    edit->value[index] = value;
    return true;
}

bool ApplyZoneEdit(const ZoneEdit& edit, ILLUM_ZONE_CONTROL* control, std::string* error) {
    const uint32_t mode = edit.hasMode ? edit.mode : control->controlMode;
    const uint32_t type = control->zoneType;
    const bool hasColour = type == ILLUM_ZONE_TYPE_RGB || type == ILLUM_ZONE_TYPE_RGBW;
    for (size_t i = 0; i < kZoneValueFieldCount; ++i) {
        if (!edit.has[i]) continue;
        const ZoneValueField& field = ZoneValueFields()[i];
        if (ZoneFieldCarried(field, mode, type)) continue;
        *error = std::string(field.option) + ": a " + ControlModeText(mode) + " " + ZoneTypeText(type) +
                 " zone has no " + field.label;
        // Say what would carry it.
        if (mode != ILLUM_CTRL_MODE_PIECEWISE_LINEAR && ZoneFieldCarried(field, ILLUM_CTRL_MODE_PIECEWISE_LINEAR, type))
            *error += " (it belongs to --mode piecewise)";
        else if (field.kind == ZoneValueKind::Colour && !hasColour)
            *error += " (this zone has brightness only)";
        else if (field.member == &ILLUM_ZONE_CONTROL::white0 || field.member == &ILLUM_ZONE_CONTROL::white1)
            *error += " (white is for RGBW zones)";
        return false;
    }
    control->controlMode = mode;
    for (size_t i = 0; i < kZoneValueFieldCount; ++i)
        if (edit.has[i]) control->*ZoneValueFields()[i].member = edit.value[i];
    // A cycle with every time at 0 would not move: it gets the page's times.
    if (mode == ILLUM_CTRL_MODE_PIECEWISE_LINEAR && control->riseMs == 0 && control->fallMs == 0 &&
        control->timeAMs == 0 && control->timeBMs == 0) {
        control->timeAMs = kCycleDefaultHoldAMs;
        control->fallMs = kCycleDefaultFallMs;
        control->timeBMs = kCycleDefaultHoldBMs;
        control->riseMs = kCycleDefaultRiseMs;
    }
    return true;
}

void TurnOff(ILLUM_ZONE_CONTROL* control) { kx::Darken(control); }

}  // namespace kx::tool
