// What `kxillum set` changes in one zone: the options, each checked for its
// range, then checked together against the zone's type and resulting mode,
// before anything is written. Unspecified fields keep the zone's values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "KxIllumLib.h"
#include "host/ZoneControlJson.h"

namespace kx::tool {

struct ZoneEdit {
    bool hasMode = false;
    uint32_t mode = 0;
    bool has[kZoneValueFieldCount] = {};
    uint32_t value[kZoneValueFieldCount] = {};

    bool Empty() const;
};

// The cycle a zone gets when it becomes piecewise with every time at 0 (the
// page's own: hold A, fall, hold B, rise).
constexpr uint32_t kCycleDefaultHoldAMs = 600, kCycleDefaultFallMs = 1200, kCycleDefaultHoldBMs = 400,
                   kCycleDefaultRiseMs = 1200;

// "--mode": manual, piecewise or breathing (piecewise). The error names the option and the value.
bool SetEditMode(ZoneEdit* edit, const std::string& text, std::string* error);
// The option of field `index` of ZoneValueFields(), e.g. "--brightness 150:
// out of range 0-100 (percent)".
bool SetEditValue(ZoneEdit* edit, size_t index, const std::string& text, std::string* error);

// Applies the edit to the zone's current control (as read). Refuses, leaving
// the record unchanged, a field that the resulting (mode, type) pair does not
// carry: "--white: a manual RGB zone has no white". A piecewise result with
// every time at 0 gets the default cycle above.
bool ApplyZoneEdit(const ZoneEdit& edit, ILLUM_ZONE_CONTROL* control, std::string* error);

// Brightness 0 at every end point the zone's pair carries; the rest stays.
void TurnOff(ILLUM_ZONE_CONTROL* control);

}  // namespace kx::tool
