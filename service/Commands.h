// What the programs that embed the service and its page share about commands:
// a command's outcome as a line for a person, and the logon entry, which the
// service cannot write itself (it lives with the tool), as hooks the embedding
// program fills.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kx::service {

// A command's outcome, as a line for a person.
struct CommandOutcome {
    bool ok = false;
    std::string text;
};
using CommandDone = std::function<void(const CommandOutcome&)>;

enum class LogonState : uint8_t {
    Off,           // no entry
    On,            // ours, in the current form, starting this program
    OldForm,       // ours, written for the console program (Windows); `on` replaces it
    OtherProgram,  // ours, starting another installation; `on` points it here
    Foreign,       // not written by us: never changed
};

struct LogonStatus {
    LogonState state = LogonState::Off;
    std::string location;  // the file, or the registry value
    std::string command;   // what the entry starts, as stored; empty when off
    std::string fault;     // ours, yet a launcher would not start it: why
};

// The logon entry for the page (the menu uses the same): each fills *status
// with what is installed once it is done, also when it fails with *error.
struct LogonHooks {
    using Call = std::function<bool(LogonStatus* status, std::string* error)>;
    Call query, on, off;
    bool Available() const { return query && on && off; }
};

}  // namespace kx::service
