#include "src/display/DiagLog.h"

#include "src/display/DiagFormat.h"
#include "src/gpuapi/GpuProvider.h"

namespace kx {

void DiagLog(const wchar_t* format, int32_t status) noexcept {
    wchar_t line[kDiagLineCapacity];
    FormatDiagLine(line, kDiagLineCapacity, format, status);
    GpuDebugOutput(line);
}

}  // namespace kx
