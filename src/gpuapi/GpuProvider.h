// The GPU API provider seam: what a backend gives the core on the GPU API's
// side. One of the two seams (the other, the discovery platform, is
// src/discovery/Platform.h); a backend defines every slot of both, and the
// top-level CMakeLists.txt picks the one backend that the library links:
//   kxillum_win32        src/gpuapi/win32 (nvapi64.dll from System32, OutputDebugStringW)
//   kxillum_rig_backend  sim/rig/RigBackend.cpp (the simulated GPUs of the rig; no debugger)
//   kxillum_sim_seams    sim/SimSeams.cpp (the process-wide simulated GPUs; lines recorded for tests)
// Only the core calls these, never a host; none may throw or touch the heap.
#pragma once

#include <cstddef>

#include "src/gpuapi/NvApiTypes.h"

namespace kx {

// The longest line the debugger output is handed, terminator included: the
// stack buffer DiagLog formats into, and what a backend that keeps a line holds.
constexpr size_t kDiagLineCapacity = 256;

// nvapi_QueryInterface of the platform's GPU API library: the entry of one
// operation by its interface ID (kNvInterfaceIds), null for an ID it does not
// serve. Null itself when the library cannot be had: the binding then answers
// kNvLibraryNotFound for every operation. Asked at each initialisation until
// it answers; whatever it loaded stays loaded for the life of the process.
NvQueryInterfaceFn DefaultGpuProvider() noexcept;

// The debugger output: one finished line (terminated, ending in '\n') that
// DiagLog formatted about a failed GPU API call. Shown to no user and written
// to no file; a platform without a debugger drops it.
void GpuDebugOutput(const wchar_t* line) noexcept;

}  // namespace kx
