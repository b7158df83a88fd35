#include "tools/kxillum/Autostart.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/ConfigPath.h"
#include "host/FileWrite.h"
#include "host/JsonRead.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#endif

namespace kx::tool {

namespace {

// The line that tells an entry of ours from one a user or another program
// put under the same name.
constexpr const char* kMarker = "X-KxIllum-Autostart=1";
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "KxIllum";

bool EndsWithKxillum(std::string_view path, std::string_view name) {
    if (path.size() < name.size()) return false;
    const std::string_view tail = path.substr(path.size() - name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i]) return false;
    }
    const size_t before = path.size() - name.size();
    return before == 0 || path[before - 1] == '/' || path[before - 1] == '\\';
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

#ifndef _WIN32

std::string AutostartFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/autostart";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/autostart";
    return {};
}

#else

std::wstring Wide(const std::string& text) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string Narrow(const std::wstring& text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string RegistryMessage(LSTATUS status) {
    char buffer[256];
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                     static_cast<DWORD>(status), 0, buffer, sizeof buffer, nullptr);
    std::string text(buffer, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    return text.empty() ? "error " + std::to_string(status) : text;
}

std::string RunLocation() { return std::string("HKCU\\") + kRunKey + "\\" + kRunValue; }

#endif

}  // namespace

std::string DesktopExecArgument(std::string_view argument) {
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    const bool mustQuote = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
    std::string quoted;
    if (mustQuote) quoted += '"';
    for (const char c : argument) {
        if (mustQuote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        quoted += c;
    }
    if (mustQuote) quoted += '"';
    // The string escapes apply on top of the quoting.
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') value += "\\\\";
        else if (c == '\n') value += "\\n";
        else if (c == '\t') value += "\\t";
        else value += c;
    }
    return value;
}

std::string AutostartDesktopEntry(const std::string& executable) {
    return std::string("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=KxIllum lighting service\n"
                       "Comment=Restores the default lighting profile and serves the lighting to OpenRGB clients\n"
                       "Exec=") +
           DesktopExecArgument(executable) + " " + kAutostartArguments +
           "\n"
           "Terminal=false\n" +
           kMarker + "\n";
}

bool ParseOurDesktopEntry(std::string_view text, std::string* executable, std::string* command) {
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
    std::vector<std::string> arguments;
    if (!marked || !SplitExec(exec, &arguments)) return false;
    *executable = arguments.front();
    return true;
}

std::string RunValueCommand(const std::string& executable) {
    // Windows paths cannot hold '"', so quoting the whole path is enough.
    return "\"" + executable + "\" " + kAutostartArguments;
}

bool ParseOurRunValue(std::string_view command, std::string* executable) {
    if (command.size() < 2 || command[0] != '"') return false;
    const size_t close = command.find('"', 1);
    if (close == std::string_view::npos) return false;
    const std::string_view path = command.substr(1, close - 1);
    if (command.substr(close + 1) != std::string(" ") + kAutostartArguments) return false;
    if (!EndsWithKxillum(path, "kxillum.exe")) return false;
    *executable = std::string(path);
    return true;
}

#ifndef _WIN32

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
    entry->state = ParseOurDesktopEntry(text, &entry->target, &entry->command) ? AutostartState::Ours
                                                                                 : AutostartState::Foreign;
    return true;
}

bool EnableAutostart(const std::string& executable, AutostartEntry* entry, std::string* error) {
    if (!QueryAutostart(entry, error)) return false;
    if (entry->state == AutostartState::Foreign) {
        *error = entry->location + ": an entry kxillum did not write is there; it is left alone";
        return false;
    }
    const size_t slash = entry->location.rfind('/');
    if (!MakeConfigFolder(entry->location.substr(0, slash), error)) return false;
    if (WriteFileReplacing(entry->location, AutostartDesktopEntry(executable), error) != WriteFileStatus::Ok)
        return false;
    return QueryAutostart(entry, error);
}

bool DisableAutostart(AutostartEntry* entry, std::string* error) {
    if (!QueryAutostart(entry, error)) return false;
    if (entry->state == AutostartState::Foreign) {
        *error = entry->location + ": an entry kxillum did not write is there; it is left alone";
        return false;
    }
    if (entry->state == AutostartState::Ours && ::unlink(entry->location.c_str()) != 0) {
        *error = entry->location + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

#else

std::string ThisExecutable() {
    std::wstring path(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) return {};
    path.resize(n);
    return Narrow(path);
}

bool QueryAutostart(AutostartEntry* entry, std::string* error) {
    *entry = AutostartEntry{};
    entry->location = RunLocation();
    HKEY key = nullptr;
    LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, Wide(kRunKey).c_str(), 0, KEY_QUERY_VALUE, &key);
    if (status == ERROR_FILE_NOT_FOUND) return true;
    if (status != ERROR_SUCCESS) {
        *error = entry->location + ": " + RegistryMessage(status);
        return false;
    }
    const std::wstring name = Wide(kRunValue);
    DWORD type = 0, size = 0;
    status = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) {
        ::RegCloseKey(key);
        return true;
    }
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    if (status == ERROR_SUCCESS && size <= 64 * 1024)
        status = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        *error = entry->location + ": " + RegistryMessage(status);
        return false;
    }
    data.resize(size / sizeof(wchar_t));
    while (!data.empty() && data.back() == L'\0') data.pop_back();
    entry->command = Narrow(data);
    entry->state = (type == REG_SZ && ParseOurRunValue(entry->command, &entry->target)) ? AutostartState::Ours
                                                                                         : AutostartState::Foreign;
    return true;
}

bool EnableAutostart(const std::string& executable, AutostartEntry* entry, std::string* error) {
    if (!QueryAutostart(entry, error)) return false;
    if (entry->state == AutostartState::Foreign) {
        *error = entry->location + ": a value kxillum did not write is there; it is left alone";
        return false;
    }
    HKEY key = nullptr;
    LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, Wide(kRunKey).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                       nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        const std::wstring data = Wide(RunValueCommand(executable));
        status = ::RegSetValueExW(key, Wide(kRunValue).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                  static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        *error = entry->location + ": " + RegistryMessage(status);
        return false;
    }
    return QueryAutostart(entry, error);
}

bool DisableAutostart(AutostartEntry* entry, std::string* error) {
    if (!QueryAutostart(entry, error)) return false;
    if (entry->state == AutostartState::Foreign) {
        *error = entry->location + ": a value kxillum did not write is there; it is left alone";
        return false;
    }
    if (entry->state == AutostartState::Absent) return true;
    HKEY key = nullptr;
    LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, Wide(kRunKey).c_str(), 0, KEY_SET_VALUE, &key);
    if (status == ERROR_SUCCESS) {
        status = ::RegDeleteValueW(key, Wide(kRunValue).c_str());
        ::RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        *error = entry->location + ": " + RegistryMessage(status);
        return false;
    }
    return true;
}

#endif

}  // namespace kx::tool
