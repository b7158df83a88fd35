// The diagnostic hook of the lighting operations: a wide format string with one
// %d and the GPU API status. On Windows the line goes to the debugger
// (OutputDebugStringW); it is never shown to a user and never written to a file.
#pragma once

#include <cstdint>

namespace kx {

void DiagLog(const wchar_t* format, int32_t status) noexcept;

}  // namespace kx
