// kxillum.exe serve under Wine, driven from the Linux side: this program
// stands up the machine of the kxillum.exe tests (NvidiaMachine.h: two NVIDIA
// boards and an AMD one) with a default profile, starts `kxillum.exe serve
// --listen 127.0.0.1:0 --http 127.0.0.1:0 --apply-default --allow 127.0.0.2`
// beside it, writes
// the two ports it names (the SDK protocol's, the page's) to the file
// KXTEST_SERVE_PORT_FILE names, waits until the file
// KXTEST_SERVE_DONE_FILE names appears (the OpenRGB client on the Linux side
// has run), then stops the service with Ctrl-C and checks that it ends with
// exit code 0 (where Wine's console carries the event at all). In between, the
// command line reaches the service through its runtime file. The service
// keeps its profiles in a folder whose name is not ASCII, given on its
// command line, and its stderr goes to serve.log: both in the folder
// KXTEST_SERVE_SIGNALS names, where the client reads them.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/windows/WinCheck.h"
#include "tests/windows/cli/NvidiaMachine.h"
#include "tests/windows/cli/ToolRun.h"
#include "tests/windows/nvapi/SimNvApiControl.h"

using namespace kxtest;

namespace {

std::wstring Variable(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD n = ::GetEnvironmentVariableW(name, value, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(value, n) : std::wstring();
}

bool FileExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The service's next stdout line, read through a pipe.
std::string NextLine(HANDLE pipe, DWORD timeoutMs) {
    std::string line;
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < timeoutMs) {
        DWORD available = 0;
        if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) break;
        if (available == 0) {
            ::Sleep(20);
            continue;
        }
        char ch = 0;
        DWORD got = 0;
        if (!::ReadFile(pipe, &ch, 1, &got, nullptr) || got == 0) break;
        if (ch == '\n') return line;
        if (ch != '\r') line += ch;
    }
    return line;
}

// Zone 0 of adapter 0, as another process reads it.
std::string Colour0() {
    const nlohmann::json doc = ToolJson(RunTool(L"--json get 0 0"));
    return doc.is_object() && doc["control"].is_object() ? doc["control"].value("color0", std::string()) : std::string();
}

// The running service found through %LOCALAPPDATA%\KxIllum\service.json: an effect
// starts there and draws, lights off stops it, on brings it back, effect off ends it.
void CommandLineReachesTheService() {
    CToolRun r = RunTool(L"effect rainbow-wave 0 --period 2");
    KX_CHECK_EQ(r.exit, 0u);
    KX_CHECK(Contains(r.out, "Rainbow Wave on adapter 0"));
    const auto changes = [] {
        const std::string first = Colour0();
        for (int i = 0; i < 200; ++i) {
            ::Sleep(50);
            if (Colour0() != first) return true;
        }
        return false;
    };
    KX_CHECK(changes());
    r = RunTool(L"off 0");
    KX_CHECK_EQ(r.exit, 0u);
    KX_CHECK(Contains(r.out, "adapter 0 zone 0 (RGB): off"));
    KX_CHECK(Contains(r.out, "the running service"));
    r = RunTool(L"on");
    KX_CHECK_EQ(r.exit, 0u);
    KX_CHECK(changes());
    r = RunTool(L"effect off 0");
    KX_CHECK_EQ(r.exit, 0u);
    r = RunTool(L"effect rainbow-wave 9");
    KX_CHECK_EQ(r.exit, 2u);
    KX_CHECK(Contains(r.err, "adapter 9 is not a board"));
}

}  // namespace

KX_TEST(ServeDrivesTheBoardsForAClientOnTheLinuxSide) {
    const std::wstring portFile = Variable(L"KXTEST_SERVE_PORT_FILE");
    const std::wstring doneFile = Variable(L"KXTEST_SERVE_DONE_FILE");
    const std::wstring signals = Variable(L"KXTEST_SERVE_SIGNALS");
    KX_REQUIRE(!portFile.empty() && !doneFile.empty() && !signals.empty());
    // Outside the ANSI code page: the folder is found only if the service takes its command line as given.
    const std::wstring profiles = signals + L"\\profils \u00e9t\u00e9 \u540d";
    const std::wstring logFile = signals + L"\\serve.log";
    KX_NVIDIA_MACHINE(machine);
    // The boards' state shared by the tool's processes and the service's, and a
    // default profile of this test's own, which the service applies before serving.
    CEnvironmentFile state(kSimStateVariable, L"serve-nvapi.state");
    KX_REQUIRE(state.Ok());
    const std::wstring appData = Beside(L"serve-appdata");
    ::CreateDirectoryW(appData.c_str(), nullptr);
    KX_REQUIRE(::SetEnvironmentVariableW(L"APPDATA", appData.c_str()));
    KX_REQUIRE(RunTool(L"set 0 0 --color 008080 --brightness 100").exit == 0);
    KX_REQUIRE(RunTool(L"save --default").exit == 0);
    KX_REQUIRE(RunTool(L"set 0 0 --color FF0000").exit == 0);

    // Ctrl-C travels through a console: the service shares this program's,
    // made here when Wine started it without one.
    if (::GetConsoleWindow() == nullptr && !::AllocConsole()) std::printf("    AllocConsole: error %lu\n", ::GetLastError());
    ::SetConsoleCtrlHandler(nullptr, TRUE);  // this program lets the Ctrl-C pass
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readOut = nullptr, writeOut = nullptr;
    KX_REQUIRE(::CreatePipe(&readOut, &writeOut, &inherit, 0));
    ::SetHandleInformation(readOut, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeOut;
    HANDLE log = ::CreateFileW(logFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    KX_REQUIRE(log != INVALID_HANDLE_VALUE);
    startup.hStdError = log;
    const std::wstring exe = Beside(L"kxillum.exe");
    std::wstring command = L"\"" + exe +
                           L"\" serve --listen 127.0.0.1:0 --http 127.0.0.1:0 --apply-default --allow 127.0.0.2 --profiles \"" +
                           profiles + L"\"";
    PROCESS_INFORMATION process{};
    KX_REQUIRE(::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &process));
    ::CloseHandle(writeOut);
    ::CloseHandle(log);

    const std::string first = NextLine(readOut, 30000);
    const std::string page = NextLine(readOut, 10000);
    std::printf("    service: %s\n    service: %s\n", first.c_str(), page.c_str());
    KX_CHECK(first.find("2 controllers") != std::string::npos);
    const size_t at = first.find("127.0.0.1:");
    const size_t pageAt = page.find("page at http://127.0.0.1:");
    KX_CHECK(at != std::string::npos);
    KX_CHECK(pageAt != std::string::npos);
    if (at != std::string::npos && pageAt != std::string::npos) {
        const std::string port = std::to_string(std::atoi(first.c_str() + at + 10)) + " " +
                                 std::to_string(std::atoi(page.c_str() + pageAt + 25));
        const HANDLE out = ::CreateFileW(portFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        ::WriteFile(out, port.data(), static_cast<DWORD>(port.size()), &written, nullptr);
        ::CloseHandle(out);
        // The client on the Linux side runs now; it leaves the done file behind.
        for (int i = 0; i < 1800 && !FileExists(doneFile); ++i) ::Sleep(50);
        KX_CHECK(FileExists(doneFile));
        CommandLineReachesTheService();
    }

    // Wine without a display gives console programs a console that carries no
    // control events (GenerateConsoleCtrlEvent fails with error 12); there the
    // clean stop cannot be seen and the service is ended. Where the event goes
    // out, the service must stop on it with exit code 0.
    const bool delivered = ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    if (!delivered) std::printf("    GenerateConsoleCtrlEvent: error %lu: the clean stop is not checked here\n", ::GetLastError());
    DWORD code = 0xFFFFFFFF;
    const bool ended = delivered && ::WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
    if (!ended) ::TerminateProcess(process.hProcess, 99);
    ::GetExitCodeProcess(process.hProcess, &code);
    std::printf("    service ended: %s, exit %lu\n", ended ? "on Ctrl-C" : "terminated", static_cast<unsigned long>(code));
    if (delivered) {
        KX_CHECK(ended);
        KX_CHECK_EQ(code, 0ul);
    }
    // Stopped cleanly, it removed its runtime file; terminated, it left one naming a process that is gone.
    const CToolRun after = RunTool(L"effect off");
    KX_CHECK_EQ(after.exit, 5u);
    KX_CHECK(Contains(after.err, "no kxillum service runs"));
    if (!ended) KX_CHECK(Contains(after.err, "ended without removing it"));
    ::CloseHandle(readOut);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
}

int main(int argc, char** argv) { return kx::wincheck::RunAll(argc, argv); }
