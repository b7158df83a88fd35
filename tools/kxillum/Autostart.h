// Starting the lighting service at logon: on Windows a value under the user's
// Run key, elsewhere an XDG autostart entry. We only ever remove what we
// wrote, and we say whether what is installed starts this executable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kx::tool {

// What the entry starts, after the executable.
constexpr const char* kAutostartArguments = "serve --apply-default --quiet";

enum class AutostartState : uint8_t {
    Absent,   // nothing under our name
    Ours,     // an entry we wrote; `target` is the executable it starts
    Foreign,  // something under our name that we did not write: never changed
};

struct AutostartEntry {
    AutostartState state = AutostartState::Absent;
    std::string location;  // the file, or the registry key and value name
    std::string target;    // executable of an entry of ours
    std::string command;   // the command line as stored (ours or foreign)
    std::string fault;     // ours: why a launcher would not start it; empty when it would
};

// Installs (or points again at `executable`) our entry; a foreign entry is
// left alone and refused.
bool EnableAutostart(const std::string& executable, AutostartEntry* entry, std::string* error);
// Removes our entry, whatever executable it names; a foreign one is refused.
bool DisableAutostart(AutostartEntry* entry, std::string* error);

// The part that differs by OS: tools/kxillum/posix/Autostart.cpp (the desktop
// entry), tools/kxillum/win32/Autostart.cpp (the Run value).
// The executable of this process, absolute; empty when it cannot be had.
std::string ThisExecutable();
// Reads what is installed now.
bool QueryAutostart(AutostartEntry* entry, std::string* error);
// What a foreign entry is called in the refusal: "an entry", "a value".
const char* AutostartEntryNoun();
// Writes our entry over whatever of ours is there (the caller refused a foreign one).
bool WriteAutostartEntry(const std::string& executable, const AutostartEntry& entry, std::string* error);
// Removes our entry, which the caller found there.
bool RemoveAutostartEntry(const AutostartEntry& entry, std::string* error);

// The pieces above, as plain text (tested on every platform).
// One argument of a desktop entry's Exec key, quoted where it must be.
std::string DesktopExecArgument(std::string_view argument);
// The whole kxillum.desktop that starts `executable`.
std::string AutostartDesktopEntry(const std::string& executable);
// Whether `text` is an entry we wrote; *executable is the program it starts,
// *fault why a launcher would not start it (empty when it would).
bool ParseOurDesktopEntry(std::string_view text, std::string* executable, std::string* command, std::string* fault);
// The Run value's data: the executable quoted, then the arguments.
std::string RunValueCommand(const std::string& executable);
bool ParseOurRunValue(std::string_view command, std::string* executable);
// Whether a path names what a desktop entry's Exec can start (UTF-8, no control characters but \n and \t).
bool CanStartFromDesktopEntry(std::string_view path, std::string* error);
// Whether two paths name the same executable as this platform compares names.
bool SameExecutable(std::string_view a, std::string_view b);

}  // namespace kx::tool
