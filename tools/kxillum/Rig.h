// The simulated rig behind the Linux library (not built for Windows): the
// rig file that --rig names, and the state store that keeps its lighting
// between processes. The one part of kxillum that sees the simulator's rig
// files; it touches nothing else of the simulator.
#pragma once

#include <string>

#include "tools/kxillum/Result.h"

namespace kx::tool {

// Sets KXILLUM_RIG for this run to the file's absolute path, after checking
// (when `check`) that it is a valid rig; with no path, checks the rig that
// KXILLUM_RIG names. Throws a Failure (exit 3) for a rig that cannot be used.
void UseRig(const std::string& path, bool check);

RigResetResult RunRigReset();
RigInfoResult RunRigInfo();

}  // namespace kx::tool
