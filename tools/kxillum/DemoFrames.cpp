#include "tools/kxillum/DemoFrames.h"

#include "host/ZoneControlJson.h"

namespace kx::tool {

namespace {

constexpr uint32_t kDegreesPerFrame = 6;
constexpr uint32_t kPulseFrames = 34;  // up in 17 frames, down in 17

}  // namespace

uint32_t HueColour(uint32_t degrees) {
    degrees %= 360;
    const uint32_t sector = degrees / 60;
    const uint32_t rise = (degrees % 60) * 255 / 60;  // 0-251 across the sector
    const uint32_t fall = 255 - rise;
    uint32_t r = 0, g = 0, b = 0;
    switch (sector) {
    case 0: r = 255, g = rise; break;
    case 1: r = fall, g = 255; break;
    case 2: g = 255, b = rise; break;
    case 3: g = fall, b = 255; break;
    case 4: r = rise, b = 255; break;
    default: r = 255, b = fall; break;
    }
    return ColourWord(r << 16 | g << 8 | b);
}

uint32_t DemoHue(uint32_t frame, uint32_t ordinal, uint32_t count) {
    const uint32_t spread = count == 0 ? 0 : ordinal * 360 / count;
    return (frame * kDegreesPerFrame + spread) % 360;
}

uint32_t DemoBrightness(uint32_t frame, uint32_t ordinal, uint32_t count) {
    const uint32_t offset = count == 0 ? 0 : ordinal * kPulseFrames / count;
    const uint32_t t = (frame + offset) % kPulseFrames;
    const uint32_t half = kPulseFrames / 2;
    const uint32_t up = t <= half ? t : kPulseFrames - t;
    return up * 100 / half;
}

ILLUM_ZONE_CONTROL DemoControl(const ILLUM_ZONE_CONTROL& current, uint32_t frame, uint32_t ordinal, uint32_t count) {
    ILLUM_ZONE_CONTROL next = current;
    next.controlMode = ILLUM_CTRL_MODE_MANUAL;
    const bool colour = current.zoneType == ILLUM_ZONE_TYPE_RGB || current.zoneType == ILLUM_ZONE_TYPE_RGBW;
    if (colour) {
        next.color0 = HueColour(DemoHue(frame, ordinal, count));
        next.brightness0 = 100;
        next.white0 = 0;
    } else {
        next.brightness0 = DemoBrightness(frame, ordinal, count);
    }
    return next;
}

}  // namespace kx::tool
