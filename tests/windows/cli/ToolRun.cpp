#include "tests/windows/cli/ToolRun.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace kxtest {

namespace {

std::string ReadAll(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

HANDLE CreateCapture(const std::wstring& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The tool's streams are in text mode: lines end in CR LF on Windows.
std::string WithoutCarriageReturns(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

}  // namespace

std::wstring Beside(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

CToolRun RunProgram(const wchar_t* name, const std::wstring& arguments) { return RunProgramAt(Beside(name), arguments); }

CToolRun RunProgramAt(const std::wstring& exe, const std::wstring& arguments) {
    CToolRun run;
    // Named for this test program's process: programs of this folder that run at once must not share them.
    const std::wstring stem = L"program." + std::to_wstring(::GetCurrentProcessId());
    const std::wstring outPath = Beside((stem + L".out").c_str());
    const std::wstring errPath = Beside((stem + L".err").c_str());
    HANDLE out = CreateCapture(outPath);
    HANDLE err = CreateCapture(errPath);
    if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = out;
        startup.hStdError = err;
        std::wstring command = L"\"" + exe + L"\" " + arguments;
        PROCESS_INFORMATION process{};
        // The tool inherits this program's environment (the test WMI provider's scenario file among it).
        if (::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                             &process)) {
            DWORD code = 0;
            if (::WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0 &&
                ::GetExitCodeProcess(process.hProcess, &code))
                run.exit = code;
            ::CloseHandle(process.hThread);
            ::CloseHandle(process.hProcess);
        }
    }
    if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) ::CloseHandle(err);
    run.out = WithoutCarriageReturns(ReadAll(outPath));
    run.err = WithoutCarriageReturns(ReadAll(errPath));
    ::DeleteFileW(outPath.c_str());
    ::DeleteFileW(errPath.c_str());
    const std::wstring name = exe.substr(exe.find_last_of(L"\\/") + 1);
    std::printf("    %ls %ls: exit %lu\n%s%s", name.c_str(), arguments.c_str(), static_cast<unsigned long>(run.exit),
                run.out.c_str(), run.err.c_str());
    return run;
}

nlohmann::json ToolJson(const CToolRun& run) { return nlohmann::json::parse(run.out, nullptr, false); }

}  // namespace kxtest
