// Stands in for the browser: the prefix's http open command starts it with the
// URL, and it appends that URL as a line to the file KXTEST_URL_FILE names.
#include <windows.h>

#include <string>

int main() {
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    wchar_t path[MAX_PATH] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"KXTEST_URL_FILE", path, MAX_PATH);
    if (argv == nullptr || count < 2 || n == 0 || n >= MAX_PATH) return 2;
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, nullptr, 0, nullptr, nullptr);
    std::string line(bytes > 0 ? static_cast<size_t>(bytes) : 1u, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, line.data(), bytes, nullptr, nullptr);
    line.back() = '\n';  // the terminator's place
    const HANDLE file = ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const bool ok = ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size();
    ::CloseHandle(file);
    return ok ? 0 : 1;
}
