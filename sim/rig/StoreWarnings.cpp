#include "sim/rig/StoreWarnings.h"

#include <cstdarg>
#include <cstdio>

namespace kx::sim {

void CStoreWarnings::Reset() noexcept {
    for (bool& warned : m_warned) warned = false;
}

void CStoreWarnings::Warn(Topic topic, const char* fmt, ...) noexcept {
    bool& once = m_warned[static_cast<int>(topic)];
    if (once) return;
    once = true;
    char line[8400];
    int n = std::snprintf(line, sizeof line, "KxIllumLib: ");
    va_list args;
    va_start(args, fmt);
    n += std::vsnprintf(line + n, sizeof line - static_cast<size_t>(n) - 1, fmt, args);
    va_end(args);
    if (n > static_cast<int>(sizeof line) - 2) n = static_cast<int>(sizeof line) - 2;
    line[n++] = '\n';
    line[n] = 0;
    std::fputs(line, stderr);  // one write, so lines of several processes do not mix
}

}  // namespace kx::sim
