// autostart on | off | status: the logon entry that starts the service with
// the default profile.
#include "tools/kxillum/Autostart.h"
#include "tools/kxillum/Commands.h"

namespace kx::tool {

AutostartResult RunAutostart(Diagnostics& diagnostics, AutostartResult::Action action, const LogonOptions& options) {
    AutostartResult result;
    result.action = action;
    const std::string tool = ThisExecutable();
    result.executable = tool.empty() ? tool : LogonProgram(tool);
    result.log = LogonLogFile();
    std::string error;
    if (!QueryAutostart(&result.entry, &error)) throw Failure{kExitFile, "autostart: " + error};
    const AutostartEntry before = result.entry;
    bool done = true;
    switch (action) {
    case AutostartResult::Action::Status:
        return result;
    case AutostartResult::Action::On:
        if (result.executable.empty()) throw Failure{kExitFailed, "autostart on: the path of this executable cannot be had"};
        done = EnableAutostart(result.executable, options, &result.entry, &error);
        break;
    case AutostartResult::Action::Off:
        done = DisableAutostart(&result.entry, &error);
        break;
    }
    const char* name = action == AutostartResult::Action::On ? "autostart on: " : "autostart off: ";
    if (!done) {
        diagnostics.failures.push_back({kExitFile, name + error});
        // What is installed stays in the result, so --json still says what is there.
        if (!QueryAutostart(&result.entry, &error)) result.entry = before;
        return result;
    }
    if (action == AutostartResult::Action::Off) result.entry = AutostartEntry{AutostartState::Absent, before.location, {}, {}, {}};
    result.changed = before.state != result.entry.state || before.command != result.entry.command;
    return result;
}

}  // namespace kx::tool
