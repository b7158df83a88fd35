// The debugger output of DiagLog on non-Windows builds. The two seams over the
// simulator are in sim/rig: GlobalSeams.cpp for in-process tests,
// RigSession.cpp for the shared library.
#include "src/display/DiagLog.h"
#include "src/gpuapi/GpuApi.h"
#include "sim/SimDebugOutput.h"
#include "sim/SimGpu.h"

namespace kx {

void DiagLog(const wchar_t* format, int32_t status) noexcept {
    sim::DebugLine& line = sim::LastDebugLine();
    line.format = format;
    line.status = status;
    ++line.count;
}

}  // namespace kx

namespace kx::sim {

DebugLine& LastDebugLine() noexcept {
    static DebugLine line;
    return line;
}

}  // namespace kx::sim
