// What the library last sent to the (simulated) debugger through DiagLog.
#pragma once

#include <cstdint>

namespace kx::sim {

struct DebugLine {
    const wchar_t* format = nullptr;  // the message as the library passed it
    int32_t status = 0;
    uint32_t count = 0;               // lines sent since the last reset
};

DebugLine& LastDebugLine() noexcept;
inline void ResetDebugLine() noexcept { LastDebugLine() = DebugLine{}; }

}  // namespace kx::sim
