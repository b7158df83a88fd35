// The logon entry as the value KxIllum under HKCU\Software\Microsoft\Windows\CurrentVersion\Run.
#include "host/RuntimeFile.h"
#include "host/win32/WideText.h"
#include "host/win32/Windows.h"
#include "tools/kxillum/Autostart.h"

namespace kx::tool {

namespace {

constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kRunValue = "KxIllum";

std::string RunLocation() { return std::string("HKCU\\") + kRunKey + "\\" + kRunValue; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool SameExecutable(std::string_view a, std::string_view b) {
    // NTFS names compare without case (ASCII folding covers our paths' drive and folders well enough).
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string ThisExecutable() {
    std::wstring path(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) return {};
    path.resize(n);
    return Utf8FromWide(path);
}

bool QueryAutostart(AutostartEntry* entry, std::string* error) {
    *entry = AutostartEntry{};
    entry->location = RunLocation();
    HKEY key = nullptr;
    LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, WideFromUtf8(kRunKey).c_str(), 0, KEY_QUERY_VALUE, &key);
    if (status == ERROR_FILE_NOT_FOUND) return true;
    if (status != ERROR_SUCCESS) {
        *error = entry->location + ": " + SystemErrorText(static_cast<unsigned long>(status));
        return false;
    }
    const std::wstring name = WideFromUtf8(kRunValue);
    DWORD type = 0, size = 0;
    status = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) {
        ::RegCloseKey(key);
        return true;
    }
    // Longer than any command line Windows starts: not ours, and not read.
    constexpr DWORD kMaxData = 64 * 1024;
    if (status == ERROR_SUCCESS && size > kMaxData) {
        ::RegCloseKey(key);
        entry->state = AutostartState::Foreign;
        entry->command = "(" + std::to_string(size) + " bytes)";
        return true;
    }
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    if (status == ERROR_SUCCESS)
        status = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        *error = entry->location + ": " + SystemErrorText(static_cast<unsigned long>(status));
        return false;
    }
    data.resize(size / sizeof(wchar_t));
    while (!data.empty() && data.back() == L'\0') data.pop_back();
    entry->command = Utf8FromWide(data);
    entry->state = (type == REG_SZ && ParseOurRunValue(entry->command, &entry->target, &entry->oldForm)) ? AutostartState::Ours
                                                                                         : AutostartState::Foreign;
    return true;
}

const char* AutostartEntryNoun() { return "a value"; }

std::string LogonLogFile() {
    const std::string folder = RuntimeFolder();
    return folder.empty() ? folder : folder + "\\kxillum.log";
}

LogonOptions LogonDefaults() { return {}; }

std::string LogonProgram(const std::string& tool) {
    const size_t slash = tool.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : tool.substr(0, slash + 1) + "kxillumw.exe";
}

bool WriteAutostartEntry(const std::string& executable, const LogonOptions& options, const AutostartEntry& entry,
                         std::string* error) {
    HKEY key = nullptr;
    LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, WideFromUtf8(kRunKey).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                       nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        const std::wstring data = WideFromUtf8(RunValueCommand(executable, options));
        status = ::RegSetValueExW(key, WideFromUtf8(kRunValue).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                  static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        *error = entry.location + ": " + SystemErrorText(static_cast<unsigned long>(status));
        return false;
    }
    return true;
}

bool RemoveAutostartEntry(const AutostartEntry& entry, std::string* error) {
    HKEY key = nullptr;
    LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, WideFromUtf8(kRunKey).c_str(), 0, KEY_SET_VALUE, &key);
    if (status == ERROR_SUCCESS) {
        status = ::RegDeleteValueW(key, WideFromUtf8(kRunValue).c_str());
        ::RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        *error = entry.location + ": " + SystemErrorText(static_cast<unsigned long>(status));
        return false;
    }
    return true;
}

}  // namespace kx::tool
