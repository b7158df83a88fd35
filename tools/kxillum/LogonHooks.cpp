/*
 * Reports and switches the logon entry through three hooks, query, on and off, which share one
 * closing step. That step reads the entry back after the attempt and turns it into a status with
 * LogonStatusOf, so the caller sees what is there whether the change succeeded or not. The hooks
 * hold copies of the program path and the options, so they stay usable after MakeLogonHooks
 * returns.
 */
#include "tools/kxillum/LogonHooks.h"

namespace kx::tool {

service::LogonStatus LogonStatusOf(const AutostartEntry& entry, const std::string& program) {
    service::LogonStatus status;
    status.location = entry.location;
    status.command = entry.state == AutostartState::Absent ? std::string() : entry.command;
    switch (entry.state) {
    case AutostartState::Absent: status.state = service::LogonState::Off; break;
    case AutostartState::Foreign: status.state = service::LogonState::Foreign; break;
    case AutostartState::Ours:
        status.fault = entry.fault;
        // The old form is tested first, so it is reported as such whichever program it starts. An
        // empty program matches nothing and gives OtherProgram.
        status.state = entry.oldForm                                         ? service::LogonState::OldForm
                       : program.empty() || !SameExecutable(entry.target, program) ? service::LogonState::OtherProgram
                                                                              : service::LogonState::On;
        break;
    }
    return status;
}

service::LogonHooks MakeLogonHooks(const LogonOptions& options) {
    const std::string tool = ThisExecutable();
    const std::string program = tool.empty() ? tool : LogonProgram(tool);
    // What is there after a change, whether it was made or not.
    auto after = [program](bool done, service::LogonStatus* status, std::string* error) {
        AutostartEntry entry;
        std::string ignored;
        // After a failed change, error already holds the reason, so the query's own message goes
        // to ignored. If the query fails, status is left as it was and the hook returns false.
        if (QueryAutostart(&entry, done ? error : &ignored)) *status = LogonStatusOf(entry, program);
        else done = false;
        return done;
    };
    service::LogonHooks hooks;
    hooks.query = [after](service::LogonStatus* status, std::string* error) { return after(true, status, error); };
    hooks.on = [after, program, options](service::LogonStatus* status, std::string* error) {
        AutostartEntry entry;
        if (program.empty()) {
            *error = "the path of this executable cannot be had";
            return after(false, status, error);
        }
        return after(EnableAutostart(program, options, &entry, error), status, error);
    };
    hooks.off = [after](service::LogonStatus* status, std::string* error) {
        AutostartEntry entry;
        return after(DisableAutostart(&entry, error), status, error);
    };
    return hooks;
}

}  // namespace kx::tool
