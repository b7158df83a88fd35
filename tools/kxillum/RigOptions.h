// The simulated rig on the command line, where the library drives one (every
// OS but Windows): --rig FILE, `rig reset` and `rig info`. On Windows there
// is no rig: nothing is added and nothing is run (tools/kxillum/win32/).
#pragma once

#include <string>

#include "tools/kxillum/Result.h"

namespace CLI {
class App;
}

namespace kx::tool {

struct RigOptions {
    std::string file;           // --rig
    CLI::App* reset = nullptr;  // `rig reset`, once added
    CLI::App* info = nullptr;   // `rig info`
};

// Adds --rig to `app` and the `rig` command group.
void AddRigOptions(CLI::App& app, RigOptions* rig);
// For `serve`: the rig that --rig or KXILLUM_RIG names, checked. Throws a
// Failure (exit 3) for a rig that cannot be used.
void UseRigForService(const RigOptions& rig);
// Before any other command touches the library: the rig for this run (a rig
// command, which touches only the state file, takes one that does not
// parse); then a rig command's result in *result, and true when it was one.
bool RunRigCommand(const RigOptions& rig, Result* result);
// For a failed init's message: the line that names the rig, or empty.
std::string RigLine();

}  // namespace kx::tool
