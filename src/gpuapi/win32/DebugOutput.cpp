// The GPU API provider's debugger output on Windows: shown in a debugger, to
// no user, written to no file.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "src/gpuapi/GpuProvider.h"

namespace kx {

void GpuDebugOutput(const wchar_t* line) noexcept { ::OutputDebugStringW(line); }

}  // namespace kx
