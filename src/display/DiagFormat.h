// The line that DiagLog hands to the debugger output, formatted without the C
// library's printf family (no locale, no heap): "%d" becomes the status in
// decimal, "%%" a single '%', everything else is copied; a '\n' ends the line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/gpuapi/GpuProvider.h"  // kDiagLineCapacity

namespace kx {

// Writes the line into `out` (room for `capacity` units, terminator included)
// and returns the units written before the terminator. A line too long is cut,
// keeping its final '\n'; a null format gives an empty line; capacity 0 writes
// nothing.
size_t FormatDiagLine(wchar_t* out, size_t capacity, const wchar_t* format, int32_t status) noexcept;

}  // namespace kx
