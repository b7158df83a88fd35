// The diagnostic hook of the zone operations: a wide format string with one
// %d and the GPU API status. The line is formatted here and handed to the GPU
// API provider's debugger output (src/gpuapi/GpuProvider.h): on Windows the
// debugger sees it; it is never shown to a user and never written to a file.
#pragma once

#include <cstdint>

namespace kx {

void DiagLog(const wchar_t* format, int32_t status) noexcept;

}  // namespace kx
