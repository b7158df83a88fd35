// No simulated rig behind the Windows library: it reads no settings.
#include "tools/kxillum/RigOptions.h"

namespace kx::tool {

void AddRigOptions(CLI::App&, RigOptions*) {}

void UseRigForService(const RigOptions&) {}

bool RunRigCommand(const RigOptions&, Result*) { return false; }

std::string RigLine() { return {}; }

}  // namespace kx::tool
