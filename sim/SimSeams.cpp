// The backend kxillum_sim_seams: both seams over the process-wide simulator
// exactly as its scripts leave it, for programs that script it in-process
// (the unit tests, the fuzz replays, the bench). The shared library links the
// rig backend (sim/rig/RigBackend.cpp) instead.
#include "src/discovery/Platform.h"
#include "src/gpuapi/GpuProvider.h"
#include "sim/SimDebugOutput.h"
#include "sim/SimGpu.h"
#include "sim/SimMachine.h"

namespace kx {

// The discovery platform seam.
DiscoveryPlatform& DefaultDiscoveryPlatform() noexcept { return sim::TheMachine(); }

// The GPU API provider seam; the debugger's lines are kept for the tests to read.
NvQueryInterfaceFn DefaultGpuProvider() noexcept { return &sim::QueryInterface; }
void GpuDebugOutput(const wchar_t* line) noexcept { sim::RecordDebugLine(line); }

}  // namespace kx
