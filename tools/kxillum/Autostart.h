// Starting the lighting service at logon: on Windows a value under the user's
// Run key, elsewhere an XDG autostart entry. We only ever remove what we
// wrote, and we say whether what is installed starts this executable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx::tool {

// What the entry starts, after the executable: the console program's service
// (the desktop entry; on Windows the old form, still recognised as ours).
constexpr const char* kAutostartArguments = "serve --apply-default --quiet";

// The options the logon entry passes on, to the windowless program (Windows)
// or to `serve` (the desktop entry): --listen ADDRESS:PORT, --http
// [ADDRESS:]PORT, --no-http, --profiles FOLDER. The initial values are the
// windowless program's defaults.
struct LogonOptions {
    std::string listen = "127.0.0.1:6742";
    std::string http = "6743";  // the page by default; empty (--no-http): none
    std::string profiles;       // empty: the user's profiles folder
};
// `serve`'s defaults, which the desktop entry's options differ from: no page.
inline LogonOptions ServeLogonDefaults() {
    LogonOptions options;
    options.http.clear();
    return options;
}
// The defaults of the program this platform's logon entry starts (per OS).
LogonOptions LogonDefaults();
// Starting from `defaults`; false with *error for anything else (an unknown
// argument, a value missing).
bool ParseLogonArguments(const std::vector<std::string>& args, LogonOptions* options, std::string* error,
                         const LogonOptions& defaults = {});
// The options as arguments again, only those that differ from `defaults`.
std::vector<std::string> LogonArguments(const LogonOptions& options, const LogonOptions& defaults = {});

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
    bool oldForm = false;  // Windows: ours, written for the console program (`kxillum.exe serve ...`)
};

// Installs (or points again at `executable`, with `options`) our entry; a
// foreign entry is left alone and refused. An entry of the old form is replaced.
bool EnableAutostart(const std::string& executable, const LogonOptions& options, AutostartEntry* entry,
                     std::string* error);
// Removes our entry, whatever executable it names; a foreign one is refused.
bool DisableAutostart(AutostartEntry* entry, std::string* error);

// The part that differs by OS: tools/kxillum/posix/Autostart.cpp (the desktop
// entry), tools/kxillum/win32/Autostart.cpp (the Run value).
// The executable of this process, absolute; empty when it cannot be had.
std::string ThisExecutable();
// What the logon entry starts for the program `tool` (kxillum or kxillumw):
// on Windows the windowless kxillumw.exe in the same folder, elsewhere `tool`.
std::string LogonProgram(const std::string& tool);
// Where the program the entry starts keeps its lines (the windowless program's
// log on Windows); empty when it keeps none.
std::string LogonLogFile();
// Reads what is installed now.
bool QueryAutostart(AutostartEntry* entry, std::string* error);
// What a foreign entry is called in the refusal: "an entry", "a value".
const char* AutostartEntryNoun();
// Writes our entry over whatever of ours is there (the caller refused a foreign one).
bool WriteAutostartEntry(const std::string& executable, const LogonOptions& options, const AutostartEntry& entry,
                         std::string* error);
// Removes our entry, which the caller found there.
bool RemoveAutostartEntry(const AutostartEntry& entry, std::string* error);

// The pieces above, as plain text (tested on every platform).
// One argument of a desktop entry's Exec key, quoted where it must be.
std::string DesktopExecArgument(std::string_view argument);
// The whole kxillum.desktop that starts `executable` with kAutostartArguments and `options`.
std::string AutostartDesktopEntry(const std::string& executable, const LogonOptions& options = ServeLogonDefaults());
// Whether `text` is an entry we wrote (our mark, and just the arguments `on`
// writes); *executable is the program it starts, *fault why a launcher would
// not start it (empty when it would), *options what it passes on.
bool ParseOurDesktopEntry(std::string_view text, std::string* executable, std::string* command, std::string* fault,
                          LogonOptions* options = nullptr);
// The Run value's data: the windowless program quoted, then its options
// (quoted where CommandLineToArgvW needs it).
std::string RunValueCommand(const std::string& executable, const LogonOptions& options = {});
// Whether `command` is a Run value we wrote: the windowless program (a file
// named kxillumw.exe) with options it takes, or the old form, any program
// with exactly kAutostartArguments (*oldForm then true).
bool ParseOurRunValue(std::string_view command, std::string* executable, bool* oldForm = nullptr);
// Whether a path names what a desktop entry's Exec can start (UTF-8, no control characters but \n and \t).
bool CanStartFromDesktopEntry(std::string_view path, std::string* error);
// Whether two paths name the same executable as this platform compares names.
bool SameExecutable(std::string_view a, std::string_view b);

}  // namespace kx::tool
