// What the library last sent to the (simulated) debugger: the GPU API
// provider's debugger output of the in-process seams (sim/SimSeams.cpp) keeps
// the last line here, so that tests can read what DiagLog produced.
#pragma once

#include <cstdint>

#include "src/gpuapi/GpuProvider.h"

namespace kx::sim {

struct DebugLine {
    wchar_t text[kDiagLineCapacity] = {};  // the line as the library finished it, '\n' included
    uint32_t count = 0;                    // lines sent since the last reset
};

DebugLine& LastDebugLine() noexcept;
inline void ResetDebugLine() noexcept { LastDebugLine() = DebugLine{}; }

// Keeps `line` (cut to the buffer, terminated) and counts it.
void RecordDebugLine(const wchar_t* line) noexcept;

}  // namespace kx::sim
