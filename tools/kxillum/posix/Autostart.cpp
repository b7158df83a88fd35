// The logon entry as an XDG autostart file, $XDG_CONFIG_HOME/autostart/kxillum.desktop.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/ConfigPath.h"
#include "host/FileWrite.h"
#include "host/posix/XdgPaths.h"
#include "host/JsonRead.h"
#include "tools/kxillum/Autostart.h"

namespace kx::tool {

namespace {

std::string AutostartFolder() {
    const std::string base = XdgConfigHome();
    return base.empty() ? base : base + "/autostart";
}

}  // namespace

bool SameExecutable(std::string_view a, std::string_view b) { return a == b; }

std::string ThisExecutable() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    return std::string(path, static_cast<size_t>(n));
}

bool QueryAutostart(AutostartEntry* entry, std::string* error) {
    *entry = AutostartEntry{};
    const std::string folder = AutostartFolder();
    if (folder.empty()) {
        *error = "neither XDG_CONFIG_HOME nor HOME names an absolute folder";
        return false;
    }
    entry->location = folder + "/kxillum.desktop";
    struct stat st {};
    if (::stat(entry->location.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        entry->state = AutostartState::Foreign;
        entry->command = "(not a regular file)";
        return true;
    }
    std::string text;
    constexpr uint64_t kMaxEntry = 64 * 1024;
    switch (ReadTextFile(entry->location, kMaxEntry, &text, error)) {
        case ReadFileStatus::NotFound:
            error->clear();
            return true;
        case ReadFileStatus::Ok:
            break;
        case ReadFileStatus::TooLarge:
            entry->state = AutostartState::Foreign;
            error->clear();
            return true;
        default:
            return false;
    }
    entry->state = ParseOurDesktopEntry(text, &entry->target, &entry->command, &entry->fault) ? AutostartState::Ours
                                                                                 : AutostartState::Foreign;
    return true;
}

const char* AutostartEntryNoun() { return "an entry"; }

std::string LogonProgram(const std::string& tool) { return tool; }

LogonOptions LogonDefaults() { return ServeLogonDefaults(); }

std::string LogonLogFile() { return {}; }

bool WriteAutostartEntry(const std::string& executable, const LogonOptions& options, const AutostartEntry& entry,
                         std::string* error) {
    if (!CanStartFromDesktopEntry(executable, error)) return false;
    const size_t slash = entry.location.rfind('/');
    if (!MakeConfigFolder(entry.location.substr(0, slash), error)) return false;
    return WriteFileReplacing(entry.location, AutostartDesktopEntry(executable, options), error) == WriteFileStatus::Ok;
}

bool RemoveAutostartEntry(const AutostartEntry& entry, std::string* error) {
    if (::unlink(entry.location.c_str()) != 0) {
        *error = entry.location + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace kx::tool
