#include "tools/kxillum/Autostart.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kx::tool {

namespace {

// The line that tells an entry of ours from one a user or another program
// put under the same name.
constexpr const char* kMarker = "X-KxIllum-Autostart=1";

// The form of an entry whose program path GLib would refuse (AutostartDesktopEntry).
constexpr const char* kShell = "/bin/sh";
// Without options the script of the first kxillum that wrote it; with them, they follow the path.
std::string ShellScript(bool withOptions) {
    return std::string("exec \"$0\" ") + kAutostartArguments + (withOptions ? " \"$@\"" : "");
}

// What the desktop entry starts after the program: kAutostartArguments, then the options.
std::vector<std::string> ServeArguments(const LogonOptions& options) {
    std::vector<std::string> out = {"serve", "--apply-default", "--quiet"};
    for (std::string& a : LogonArguments(options, ServeLogonDefaults())) out.push_back(std::move(a));
    return out;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
    if (text.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (Lower(text[text.size() - tail.size() + i]) != Lower(tail[i])) return false;
    return true;
}

// "C:\..." or "\\server\share\...": what Windows starts without a search.
bool IsAbsoluteWindowsPath(std::string_view path) {
    const bool drive = path.size() > 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    return drive || (path.size() > 2 && path[0] == '\\' && path[1] == '\\');
}

// Undoes the string escapes and then the quoting of an Exec value, into its
// arguments; false when the value is not well formed.
bool SplitExec(std::string_view value, std::vector<std::string>* arguments) {
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
        const char next = i + 1 < value.size() ? value[i + 1] : '\0';
        if (value[i] != '\\' || std::strchr("\\snrt", next) == nullptr || next == '\0') {
            unescaped += value[i];
            continue;
        }
        unescaped += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : '\\';
        ++i;
    }
    // The launcher expands field codes before it splits; ours hold only "%%".
    for (size_t at = unescaped.find("%%"); at != std::string::npos; at = unescaped.find("%%", at + 1))
        unescaped.erase(at, 1);
    arguments->clear();
    std::string current;
    bool inArgument = false, quoted = false;
    for (size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (quoted) {
            if (c == '\\' && i + 1 < unescaped.size()) {
                current += unescaped[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == ' ') {
            if (inArgument) arguments->push_back(current);
            current.clear();
            inArgument = false;
        } else if (c == '"') {
            quoted = inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (quoted) return false;
    if (inArgument) arguments->push_back(current);
    return !arguments->empty();
}

}  // namespace

std::string DesktopExecArgument(std::string_view argument) {
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    const bool mustQuote = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
    std::string quoted;
    if (mustQuote) quoted += '"';
    for (const char c : argument) {
        if (mustQuote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        // A lone '%' starts a field code that the launcher would expand.
        if (c == '%') quoted += '%';
        quoted += c;
    }
    if (mustQuote) quoted += '"';
    // The string escapes apply on top of the quoting.
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') value += "\\\\";
        else if (c == '\n') value += "\\n";
        else if (c == '\t') value += "\\t";
        else if (c == '\r') value += "\\r";
        else value += c;
    }
    return value;
}

std::string AutostartDesktopEntry(const std::string& executable, const LogonOptions& options) {
    // GLib checks that an Exec's program exists before it expands "%%", so it
    // refuses a program whose path holds a '%'. Such a path goes to sh as an
    // argument instead, where the expansion reaches it; the options after it.
    const std::vector<std::string> optionArgs = LogonArguments(options, ServeLogonDefaults());
    std::string exec;
    if (executable.find('%') == std::string::npos) {
        exec = DesktopExecArgument(executable);
        for (const std::string& a : ServeArguments(options)) exec += " " + DesktopExecArgument(a);
    } else {
        exec = DesktopExecArgument(kShell) + " -c " + DesktopExecArgument(ShellScript(!optionArgs.empty())) + " " +
               DesktopExecArgument(executable);
        for (const std::string& a : optionArgs) exec += " " + DesktopExecArgument(a);
    }
    return std::string("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=KxIllum lighting service\n"
                       "Comment=Restores the default lighting profile and serves the lighting to OpenRGB clients\n"
                       "Exec=") +
           exec +
           "\n"
           "Terminal=false\n" +
           kMarker + "\n";
}

bool ParseOurDesktopEntry(std::string_view text, std::string* executable, std::string* command, std::string* fault,
                          LogonOptions* options) {
    bool marked = false;
    std::string exec;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == kMarker) marked = true;
        if (line.rfind("Exec=", 0) == 0) exec = std::string(line.substr(5));
        start = end + 1;
    }
    *command = exec;
    fault->clear();
    std::vector<std::string> arguments;
    if (!marked || !SplitExec(exec, &arguments)) return false;
    // Ours only with the words `on` writes: options it takes, each once, in its order.
    const auto optionsOf = [&](size_t from, LogonOptions* out) {
        const std::vector<std::string> rest(arguments.begin() + static_cast<std::ptrdiff_t>(from), arguments.end());
        std::string error;
        return ParseLogonArguments(rest, out, &error, ServeLogonDefaults()) &&
               LogonArguments(*out, ServeLogonDefaults()) == rest;
    };
    LogonOptions found;
    const bool viaShell = arguments.size() >= 4 && arguments[0] == kShell && arguments[1] == "-c" &&
                          arguments[2] == ShellScript(arguments.size() > 4);
    if (viaShell) {
        if (!optionsOf(4, &found)) return false;
        *executable = arguments[3];
    } else {
        const std::vector<std::string> fixed = ServeArguments(ServeLogonDefaults());
        if (arguments.size() < 1 + fixed.size() || !std::equal(fixed.begin(), fixed.end(), arguments.begin() + 1) ||
            !optionsOf(1 + fixed.size(), &found))
            return false;
        *executable = arguments.front();
        if (executable->find('%') != std::string::npos)
            *fault = "GLib's launchers refuse an Exec whose program path holds a '%'";
    }
    if (options != nullptr) *options = std::move(found);
    return true;
}

bool ParseLogonArguments(const std::vector<std::string>& args, LogonOptions* options, std::string* error,
                         const LogonOptions& defaults) {
    LogonOptions out = defaults;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--no-http") {
            out.http.clear();
            continue;
        }
        std::string* value = a == "--listen" ? &out.listen : a == "--http" ? &out.http : a == "--profiles" ? &out.profiles
                                                                                                          : nullptr;
        if (value == nullptr) {
            *error = "unknown argument \"" + a.substr(0, 40) + "\" (known: --listen, --http, --no-http, --profiles)";
            return false;
        }
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            *error = a + " needs a value";
            return false;
        }
        *value = args[++i];
    }
    *options = std::move(out);
    return true;
}

std::vector<std::string> LogonArguments(const LogonOptions& options, const LogonOptions& defaults) {
    std::vector<std::string> out;
    if (options.listen != defaults.listen) out.insert(out.end(), {"--listen", options.listen});
    if (options.http != defaults.http) {
        if (options.http.empty()) out.push_back("--no-http");
        else out.insert(out.end(), {"--http", options.http});
    }
    if (options.profiles != defaults.profiles) out.insert(out.end(), {"--profiles", options.profiles});
    return out;
}

namespace {

// One argument as CommandLineToArgvW reads it back: quoted when it holds a
// blank or a quote, backslashes doubled only before a quote.
std::string WindowsArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        out.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
        slashes = 0;
        out += c;
    }
    out.append(2 * slashes, '\\');
    return out + "\"";
}

// The arguments after the program, by CommandLineToArgvW's rules.
std::vector<std::string> SplitWindowsArguments(std::string_view text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= text.size()) break;
        std::string current;
        bool quoted = false;
        for (; i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t')); ++i) {
            size_t slashes = 0;
            while (i < text.size() && text[i] == '\\') ++slashes, ++i;
            if (i < text.size() && text[i] == '"') {
                current.append(slashes / 2, '\\');
                if (slashes % 2 == 1) current += '"';
                else quoted = !quoted;
            } else {
                current.append(slashes, '\\');
                if (i >= text.size()) break;
                if (!quoted && (text[i] == ' ' || text[i] == '\t')) break;
                current += text[i];
            }
        }
        out.push_back(std::move(current));
    }
    return out;
}

std::string_view FileName(std::string_view path) {
    const size_t at = path.find_last_of("\\/");
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

}  // namespace

std::string RunValueCommand(const std::string& executable, const LogonOptions& options) {
    // Windows paths cannot hold '"', so quoting the whole path is enough.
    std::string command = "\"" + executable + "\"";
    for (const std::string& a : LogonArguments(options)) command += " " + WindowsArgument(a);
    return command;
}

bool ParseOurRunValue(std::string_view command, std::string* executable, bool* oldForm) {
    // No marker fits in a Run value, so ours is the shape `on` writes: our
    // value name holding a quoted absolute .exe and arguments of ours. The old
    // form's program is not checked by name: a renamed kxillum.exe is still ours.
    if (command.size() < 2 || command[0] != '"') return false;
    const size_t close = command.find('"', 1);
    if (close == std::string_view::npos) return false;
    const std::string_view path = command.substr(1, close - 1);
    if (!IsAbsoluteWindowsPath(path) || !EndsWithNoCase(path, ".exe")) return false;
    const std::string_view rest = command.substr(close + 1);
    const bool old = rest == std::string(" ") + kAutostartArguments;
    if (!old) {
        LogonOptions options;
        std::string error;
        if (!EndsWithNoCase(FileName(path), "kxillumw.exe") || FileName(path).size() != 12) return false;
        if (!rest.empty() && rest[0] != ' ') return false;
        if (!ParseLogonArguments(SplitWindowsArguments(rest), &options, &error)) return false;
        // Only what `on` writes: the same options written again give the same text.
        if (RunValueCommand(std::string(path), options) != command) return false;
    }
    *executable = std::string(path);
    if (oldForm != nullptr) *oldForm = old;
    return true;
}

bool CanStartFromDesktopEntry(std::string_view path, std::string* error) {
    // A desktop entry is UTF-8 text without control characters; \n and \t have escapes.
    for (size_t i = 0; i < path.size();) {
        const auto c = static_cast<unsigned char>(path[i]);
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        bool ok = n != 0 && i + n <= path.size() && (n != 2 || c >= 0xC2);
        for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(path[i + k]) & 0xC0) == 0x80;
        if (ok && n == 1) ok = (c >= 0x20 && c != 0x7F) || c == '\n' || c == '\t';
        if (!ok) {
            *error = "the path of this executable is not UTF-8 text a desktop entry can hold; move kxillum elsewhere";
            return false;
        }
        i += n;
    }
    return true;
}

bool EnableAutostart(const std::string& executable, const LogonOptions& options, AutostartEntry* entry,
                     std::string* error) {
    if (!QueryAutostart(entry, error)) return false;
    if (entry->state == AutostartState::Foreign) {
        *error = entry->location + ": " + AutostartEntryNoun() + " kxillum did not write is there; it is left alone";
        return false;
    }
    if (!WriteAutostartEntry(executable, options, *entry, error) || !QueryAutostart(entry, error)) return false;
    // Read back as a launcher reads it: `on` never says done for an entry that would not start this executable.
    if (entry->state != AutostartState::Ours || !entry->fault.empty() || !SameExecutable(entry->target, executable)) {
        *error = entry->location + ": the entry written does not start " + executable +
                 (entry->fault.empty() ? std::string() : ": " + entry->fault);
        return false;
    }
    return true;
}

bool DisableAutostart(AutostartEntry* entry, std::string* error) {
    if (!QueryAutostart(entry, error)) return false;
    if (entry->state == AutostartState::Foreign) {
        *error = entry->location + ": " + AutostartEntryNoun() + " kxillum did not write is there; it is left alone";
        return false;
    }
    return entry->state == AutostartState::Absent || RemoveAutostartEntry(*entry, error);
}

}  // namespace kx::tool
