// What the service's lighting side calls and reports: the exports behind an
// interface (the real ones, or a fake in tests), the result of a call that
// failed, and the clock's types. Nothing here reads a clock: the time comes in
// from outside, so the lighting side runs on a fake one in tests and fuzzing.
#pragma once

#include <chrono>
#include <cstdint>

#include "KxIllumLib.h"

namespace kx::service {

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;

// The exports the service calls.
class ILibrary {
public:
    virtual ~ILibrary() = default;
    virtual uint32_t Init() = 0;
    virtual uint32_t Free() = 0;
    virtual uint32_t VgaInfo(ILLUM_VGA_INFO* info) = 0;
    virtual uint32_t ZonesInfo(int32_t adapter, ILLUM_ZONES_INFO* info) = 0;
    virtual uint32_t GetControl(int32_t adapter, ILLUM_ZONE_CONTROL* control) = 0;
    virtual uint32_t SetControl(int32_t adapter, const ILLUM_ZONE_CONTROL* control) = 0;
};

// A library call that failed (code and export), or none.
struct CallResult {
    uint32_t code = ILLUM_OK;
    const char* call = nullptr;
    bool Ok() const { return code == ILLUM_OK && call == nullptr; }
};

}  // namespace kx::service
