// The two seams without a rig session: the process-wide simulator exactly as
// its scripts leave it, for programs that script it in-process (the unit
// tests). The shared library links the rig session (RigSession.cpp) instead.
#include "src/discovery/Platform.h"
#include "src/gpuapi/GpuApi.h"
#include "sim/SimGpu.h"
#include "sim/SimMachine.h"

namespace kx {

DiscoveryPlatform& DefaultDiscoveryPlatform() noexcept { return sim::TheMachine(); }

NvQueryInterfaceFn DefaultGpuProvider() noexcept { return &sim::QueryInterface; }

}  // namespace kx
