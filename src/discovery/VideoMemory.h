// The video memory of one inventory adapter, from the management
// instrumentation's video-controller objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "KxIllumLib.h"
#include "src/discovery/Platform.h"

namespace kx {

// "VEN_%04X&DEV_%04X&SUBSYS_%04X%04X" with upper-case digits: 33 units.
constexpr size_t kMemoryPatternLength = 33;

// Writes the search pattern of adapter `adapterIndex`'s four IDs into
// `pattern` (kMemoryPatternLength units and a terminator).
void BuildMemoryPattern(const ILLUM_VGA_INFO& info, int32_t adapterIndex,
                        WChar (&pattern)[kMemoryPatternLength + 1]) noexcept;

// Sets *sizeMB to 0, fetches one batch of video controllers and takes the
// first object whose PNPDeviceID contains the adapter's pattern and whose
// AdapterRAM gives a non-zero size: bytes / 1 MiB raised to a multiple of 4.
// 0 when such a size was found, ILLUM_ERR_NOT_SUPPORTED otherwise (including an
// adapter index outside the record or a null pointer).
uint32_t QueryVideoMemory(DiscoveryPlatform& platform, int32_t adapterIndex, const ILLUM_VGA_INFO* info,
                          uint32_t* sizeMB) noexcept;

}  // namespace kx
