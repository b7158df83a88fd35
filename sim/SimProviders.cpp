// The simulator standing where the hardware would on non-Windows builds: the
// GPU API provider and the debugger output of DiagLog.
#include "display/DiagLog.h"
#include "gpuapi/GpuApi.h"
#include "sim/SimDebugOutput.h"
#include "sim/SimGpu.h"

namespace kx {

NvQueryInterfaceFn DefaultGpuProvider() noexcept { return &sim::QueryInterface; }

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
