#include "sim/SimDebugOutput.h"

namespace kx::sim {

DebugLine& LastDebugLine() noexcept {
    static DebugLine line;
    return line;
}

void RecordDebugLine(const wchar_t* line) noexcept {
    DebugLine& last = LastDebugLine();
    size_t n = 0;
    for (; line != nullptr && line[n] != L'\0' && n + 1 < kDiagLineCapacity; ++n) last.text[n] = line[n];
    last.text[n] = L'\0';
    ++last.count;
}

}  // namespace kx::sim
