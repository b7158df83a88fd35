#include "tools/kxillum/RigOptions.h"

#include <cstdlib>

#include <CLI/CLI.hpp>

#include "tools/kxillum/Rig.h"

namespace kx::tool {

void AddRigOptions(CLI::App& app, RigOptions* rig) {
    app.add_option("--rig", rig->file, "The simulated rig to drive, a JSON file (sets KXILLUM_RIG for this run)");
    CLI::App* group = app.add_subcommand("rig", "The simulated rig's persisted lighting state");
    group->require_subcommand(1);
    rig->reset = group->add_subcommand("reset", "Forget the persisted state: the rig starts again from its rig file");
    rig->info = group->add_subcommand("info", "Which rig is driven and where its state is kept");
}

void UseRigForService(const RigOptions& rig) { UseRig(rig.file, true); }

bool RunRigCommand(const RigOptions& rig, Result* result) {
    // The rig commands touch only the state file, so a rig file that does not parse can still be reset.
    const bool rigCommand = rig.reset->parsed() || rig.info->parsed();
    UseRig(rig.file, !rigCommand);
    if (rig.reset->parsed()) *result = RunRigReset();
    else if (rig.info->parsed()) *result = RunRigInfo();
    return rigCommand;
}

std::string RigLine() {
    const char* rig = std::getenv("KXILLUM_RIG");
    return rig != nullptr && *rig != 0 ? "\n  the simulated machine is the rig " + std::string(rig) : std::string();
}

}  // namespace kx::tool
