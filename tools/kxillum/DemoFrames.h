// The frames of `kxillum demo`: a colour wheel turning through every zone of
// every NVIDIA adapter, zones spread around it; brightness-only zones pulse.
#pragma once

#include <cstdint>

#include "KxIllumLib.h"

namespace kx::tool {

// Full-saturation colour word of a hue in degrees (0 red, 120 green, 240 blue).
uint32_t HueColour(uint32_t degrees);

// Zone `ordinal` of `count` at frame `frame`: the wheel turns 6 degrees a frame.
uint32_t DemoHue(uint32_t frame, uint32_t ordinal, uint32_t count);
// A triangle wave 0-100-0 over 34 frames, zones offset like their hues.
uint32_t DemoBrightness(uint32_t frame, uint32_t ordinal, uint32_t count);

// The zone's control for a frame: manual mode; colour zones at the frame's
// colour, full brightness and white 0; brightness-only zones at the pulse.
ILLUM_ZONE_CONTROL DemoControl(const ILLUM_ZONE_CONTROL& current, uint32_t frame, uint32_t ordinal, uint32_t count);

}  // namespace kx::tool
