// kxillumw.exe under Wine, driven as the desktop drives it: this program
// stands up the machine of the kxillum.exe tests (NvidiaMachine.h), starts
// the windowless program beside it, finds its hidden window by class name and
// posts it the menu's commands and the session's messages, and reads the
// lighting back with `kxillum.exe get` in processes of their own. The page is
// "opened" by url_recorder.exe, set as the prefix's http open command, which
// writes down the URL it was given. The tooltip is read back from the shell's
// side, from the notification area's own tooltip controls, and an SDK client
// on the Linux side (run-tray-test) connects while it is read. Waits are
// guards against a hang only.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// The tooltip control's messages and TTTOOLINFOW.
#include <commctrl.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/win32/WideText.h"
#include "tests/windows/WinCheck.h"
#include "tests/windows/cli/NvidiaMachine.h"
#include "tests/windows/cli/ToolRun.h"
#include "tests/windows/nvapi/SimNvApiControl.h"
#include "tools/kxillumw/Tray.h"

using namespace kxtest;
using Json = nlohmann::json;

namespace {

constexpr DWORD kGuardMs = 30000;

std::string ReadWhole(const std::wstring& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    ::CloseHandle(file);
    return text;
}

// Polls `done` until it holds or the guard runs out.
bool WaitFor(const std::function<bool()>& done, DWORD ms = kGuardMs) {
    const DWORD start = ::GetTickCount();
    while (!done()) {
        if (::GetTickCount() - start > ms) return false;
        ::Sleep(50);
    }
    return true;
}

// The folders the program's user has, made fresh beside this program.
struct CUserFolders {
    std::wstring appData = Beside(L"tray-appdata");
    std::wstring localAppData = Beside(L"tray-localappdata");
    CUserFolders() {
        for (const std::wstring& f : {appData, localAppData}) ::CreateDirectoryW(f.c_str(), nullptr);
        ::CreateDirectoryW((appData + L"\\KxIllum").c_str(), nullptr);
        ::CreateDirectoryW((appData + L"\\KxIllum\\profiles").c_str(), nullptr);
        ::SetEnvironmentVariableW(L"APPDATA", appData.c_str());
        ::SetEnvironmentVariableW(L"LOCALAPPDATA", localAppData.c_str());
    }
    std::wstring RuntimeFile() const { return localAppData + L"\\KxIllum\\service.json"; }
    std::wstring LogFile() const { return localAppData + L"\\KxIllum\\kxillum.log"; }
};

struct CProgram {
    PROCESS_INFORMATION process{};
    bool started = false;
    explicit CProgram(const std::wstring& arguments) {
        const std::wstring exe = Beside(L"kxillumw.exe");
        std::wstring command = L"\"" + exe + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started = ::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &process) != FALSE;
    }
    ~CProgram() {
        if (!started) return;
        if (::WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(process.hProcess, 99);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    bool Running() const { return started && ::WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT; }
    // The exit code once it ended within the guard; 0xFFFFFFFF otherwise.
    DWORD Exit(DWORD ms = kGuardMs) const {
        DWORD code = 0xFFFFFFFF;
        if (started && ::WaitForSingleObject(process.hProcess, ms) == WAIT_OBJECT_0) ::GetExitCodeProcess(process.hProcess, &code);
        return code;
    }
};

HWND FindTray() {
    HWND window = nullptr;
    WaitFor([&] { return (window = ::FindWindowW(kx::tray::kWindowClass, nullptr)) != nullptr; });
    return window;
}

uint16_t PortOf(const std::string& address) {
    const size_t colon = address.rfind(':');
    return colon == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(address.c_str() + colon + 1));
}

// The SDK protocol's controller count, asked as any client asks it; -1 when there is no answer.
int ControllerCount(uint16_t port) {
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return -1;
    DWORD timeout = 10000;
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int count = -1;
    const unsigned char request[16] = {'O', 'R', 'G', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // REQUEST_CONTROLLER_COUNT
    unsigned char reply[20] = {};
    int got = 0;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 &&
        ::send(s, reinterpret_cast<const char*>(request), sizeof request, 0) == sizeof request) {
        for (int n = 0; got < 20 && (n = ::recv(s, reinterpret_cast<char*>(reply) + got, 20 - got, 0)) > 0;) got += n;
        if (got == 20 && reply[0] == 'O' && reply[3] == 'B') count = reply[16] | reply[17] << 8;
    }
    ::closesocket(s);
    return count;
}

// Zone 0 of adapter 0 as `get` reads it in a process of its own.
Json Zone00() {
    const CToolRun run = RunTool(L"--json get 0 0");
    const Json doc = ToolJson(run);
    return run.exit == 0 && doc.is_object() && doc.contains("control") ? doc["control"] : Json();
}

bool ZoneIs(const char* colour, int brightness) {
    return WaitFor([&] {
        const Json z = Zone00();
        return z.is_object() && z.value("color0", "") == colour && z.value("brightness0", -1) == brightness;
    });
}

// The prefix's http open command, pointed at the recorder for the owner's life.
class CUrlRecorder {
public:
    CUrlRecorder() : m_file(Beside(L"opened-urls.txt")) {
        ::SetEnvironmentVariableW(L"KXTEST_URL_FILE", m_file.c_str());
        const std::wstring command = L"\"" + Beside(L"url_recorder.exe") + L"\" \"%1\"";
        HKEY key = nullptr;
        m_ok = ::RegCreateKeyExW(HKEY_CLASSES_ROOT, L"http\\shell\\open\\command", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &key, nullptr) == ERROR_SUCCESS;
        if (!m_ok) return;
        DWORD size = sizeof m_old;
        m_hadOld = ::RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(m_old), &size) == ERROR_SUCCESS;
        m_ok = ::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        ::RegCloseKey(key);
        // Wine's shell asks DDE first when the class names a server: none here.
        ::RegDeleteTreeW(HKEY_CLASSES_ROOT, L"http\\shell\\open\\ddeexec");
    }
    ~CUrlRecorder() {
        HKEY key = nullptr;
        if (m_hadOld && ::RegOpenKeyExW(HKEY_CLASSES_ROOT, L"http\\shell\\open\\command", 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            ::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(m_old),
                             static_cast<DWORD>((wcslen(m_old) + 1) * sizeof(wchar_t)));
            ::RegCloseKey(key);
        }
        ::DeleteFileW(m_file.c_str());
    }
    bool Ok() const { return m_ok; }
    void Clear() { ::DeleteFileW(m_file.c_str()); }
    // Waits for the recorder's line: the URL it was started with.
    std::string Next() {
        std::string text;
        WaitFor([&] { return !(text = ReadWhole(m_file)).empty() && text.back() == '\n'; });
        Clear();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }

private:
    std::wstring m_file;
    wchar_t m_old[1024] = {};
    bool m_hadOld = false;
    bool m_ok = false;
};

// What the notification area shows for its icons, read from its side as any
// program can: its process (the one with the taskbar's window, Shell_TrayWnd)
// holds standard tooltip controls, a tool for each icon; the tools shown at a
// position (TTF_TRACK) are the balloons, the others what hovering shows. The
// controls' messages take pointers into their own process, so the TTTOOLINFOW
// and the text's buffer live there for the call.
struct CShellTips {
    std::vector<std::string> hover;
    std::vector<std::string> balloons;
};

CShellTips ReadShellTips() {
    CShellTips tips;
    DWORD shell = 0;
    if (HWND taskbar = ::FindWindowW(L"Shell_TrayWnd", nullptr)) ::GetWindowThreadProcessId(taskbar, &shell);
    if (shell == 0) return tips;
    struct CFind {
        DWORD process;
        std::vector<HWND> controls;
    } find{shell, {}};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* f = reinterpret_cast<CFind*>(param);
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            wchar_t name[64] = {};
            if (process == f->process && ::GetClassNameW(window, name, 64) > 0 && wcscmp(name, TOOLTIPS_CLASSW) == 0)
                f->controls.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    const HANDLE process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, shell);
    if (process == nullptr) return tips;
    constexpr size_t kTextAt = (sizeof(TTTOOLINFOW) + 15) & ~size_t{15};
    constexpr size_t kTextChars = 1024;
    auto* remote = static_cast<char*>(::VirtualAllocEx(process, nullptr, kTextAt + kTextChars * sizeof(wchar_t),
                                                       MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    const std::wstring none(kTextChars, L'\0');
    // Sends `message` with a TTTOOLINFOW in the shell's process; what it wrote back, and the text.
    const auto ask = [&](HWND control, UINT message, WPARAM wParam, TTTOOLINFOW* info, std::wstring* text) {
        info->cbSize = sizeof *info;
        info->lpszText = reinterpret_cast<LPWSTR>(remote + kTextAt);
        text->assign(kTextChars, L'\0');
        if (!::WriteProcessMemory(process, remote, info, sizeof *info, nullptr) ||
            !::WriteProcessMemory(process, remote + kTextAt, none.data(), kTextChars * sizeof(wchar_t), nullptr))
            return false;
        DWORD_PTR result = 0;
        if (::SendMessageTimeoutW(control, message, wParam, reinterpret_cast<LPARAM>(remote), SMTO_BLOCK, kGuardMs,
                                  &result) == 0)
            return false;
        const bool read = ::ReadProcessMemory(process, remote, info, sizeof *info, nullptr) &&
                          ::ReadProcessMemory(process, remote + kTextAt, text->data(), (kTextChars - 1) * sizeof(wchar_t),
                                              nullptr);
        text->resize(wcslen(text->c_str()));
        return read;
    };
    for (HWND control : find.controls) {
        DWORD_PTR count = 0;
        if (remote == nullptr ||
            ::SendMessageTimeoutW(control, TTM_GETTOOLCOUNT, 0, 0, SMTO_BLOCK, kGuardMs, &count) == 0)
            continue;
        for (DWORD_PTR i = 0; i < count; ++i) {
            TTTOOLINFOW info{};
            std::wstring text;
            if (!ask(control, TTM_ENUMTOOLSW, i, &info, &text)) continue;
            // The whole text: what the enumeration copies may be cut at 80 characters.
            TTTOOLINFOW which{};
            which.hwnd = info.hwnd;
            which.uId = info.uId;
            if (!ask(control, TTM_GETTEXTW, kTextChars, &which, &text)) continue;
            ((info.uFlags & TTF_TRACK) != 0 ? tips.balloons : tips.hover).push_back(kx::Utf8FromWide(text));
        }
    }
    if (remote != nullptr) ::VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    ::CloseHandle(process);
    return tips;
}

bool HasTip(const std::vector<std::string>& tips, const std::string& text) {
    for (const std::string& tip : tips)
        if (tip == text) return true;
    return false;
}

// Polls the notification area until its tooltip for the icon is `text`; says what it last showed when not.
bool TooltipBecomes(const std::string& text) {
    CShellTips last;
    if (WaitFor([&] { return HasTip((last = ReadShellTips()).hover, text); })) return true;
    std::printf("    tooltip never became \"%s\"; shown:\n", text.c_str());
    for (const std::string& tip : last.hover) std::printf("      \"%s\"\n", tip.c_str());
    return false;
}

// The client on the Linux side (run-tray-test): it connects to the port
// written here, asks the controller count, and says what it was answered;
// it closes when told.
class CLinuxClient {
public:
    CLinuxClient() {
        wchar_t folder[MAX_PATH] = {};
        const DWORD n = ::GetEnvironmentVariableW(L"KXTEST_TRAY_SIGNALS", folder, MAX_PATH);
        if (n > 0 && n < MAX_PATH) m_folder = folder;
    }
    bool Ok() const { return !m_folder.empty(); }
    void Connect(uint16_t port) { Write(L"sdk-port", std::to_string(port)); }
    // The controller count it was answered, once connected; -1 when it never was.
    int Answered() const {
        std::string reply;
        if (!WaitFor([&] { return (reply = ReadWhole(m_folder + L"\\answered")).size() == 20; })) return -1;
        return static_cast<unsigned char>(reply[16]) | static_cast<unsigned char>(reply[17]) << 8;
    }
    void Close() { Write(L"close", ""); }
    bool Closed() const { return WaitFor([&] { return ::GetFileAttributesW((m_folder + L"\\closed").c_str()) != INVALID_FILE_ATTRIBUTES; }); }

private:
    void Write(const wchar_t* name, const std::string& text) const {
        // Written under another name and renamed, so the client never reads half of it.
        const std::wstring path = m_folder + L"\\" + name, part = path + L".part";
        const HANDLE file = ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        if (file != INVALID_HANDLE_VALUE) {
            ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
            ::CloseHandle(file);
            ::MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
        }
    }
    std::wstring m_folder;
};

std::string RunValue() {
    const CToolRun run = RunProgramAt(L"C:\\windows\\system32\\reg.exe",
                                      L"query HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run /v KxIllum");
    return run.exit == 0 ? run.out : std::string();
}

// One POST to the page, as the page's script sends it, read whole (the connection closes after it).
std::string PagePost(uint16_t port, const std::string& path) {
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return {};
    const DWORD guard = kGuardMs;
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&guard), sizeof guard);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(port);
    std::string reply;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0) {
        const std::string host = "127.0.0.1:" + std::to_string(port);
        const std::string request = "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
                                    "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        ::send(s, request.data(), static_cast<int>(request.size()), 0);
        char buffer[4096];
        for (int n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<size_t>(n));
    }
    ::closesocket(s);
    return reply;
}

struct CWinsock {
    CWinsock() {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~CWinsock() { ::WSACleanup(); }
};

}  // namespace

// One story, since each step needs the one before: start, a second start, the
// menu's commands, the end of the session.
KX_TEST(TheWindowlessProgramServesAnswersItsMenuAndEndsWithTheSession) {
    CWinsock winsock;
    KX_NVIDIA_MACHINE(machine);
    CEnvironmentFile state(kSimStateVariable, L"tray-nvapi.state");
    KX_REQUIRE(state.Ok());
    CUserFolders user;
    CUrlRecorder recorder;
    KX_REQUIRE(recorder.Ok());
    // A profile in the folder, and a default profile that differs from it.
    const std::wstring profiles = user.appData + L"\\KxIllum\\profiles";
    KX_REQUIRE(RunTool(L"set 0 0 --color FF0000 --brightness 100").exit == 0);
    KX_REQUIRE(RunTool(L"save \"" + profiles + L"\\red.json\"").exit == 0);
    KX_REQUIRE(RunTool(L"set 0 0 --color 008080 --brightness 100").exit == 0);
    KX_REQUIRE(RunTool(L"save --default").exit == 0);
    KX_REQUIRE(RunTool(L"set 0 0 --color 0000FF --brightness 50").exit == 0);

    // Started as logon starts it, from a process with no console: a console program would get a console of
    // its own (a console host made for it); this one gets none.
    ::FreeConsole();
    CProgram tray(L"--listen 127.0.0.1:0 --http 127.0.0.1:0");
    KX_REQUIRE(tray.started);
    // Where it serves, from the runtime file it writes once it serves.
    Json where;
    KX_REQUIRE(WaitFor([&] {
        where = Json::parse(ReadWhole(user.RuntimeFile()), nullptr, false);
        return where.is_object() && where.contains("sdk");
    }));
    std::printf("    runtime file: %s\n", where.dump().c_str());
    KX_CHECK_EQ(where.value("pid", 0ul), static_cast<unsigned long>(tray.process.dwProcessId));
    const std::string page = where.value("page", "");
    const uint16_t sdkPort = PortOf(where.value("sdk", ""));
    KX_CHECK(page.rfind("http://127.0.0.1:", 0) == 0);
    // The default profile went on at the start.
    KX_CHECK(ZoneIs("#008080", 100));
    KX_CHECK_EQ(ControllerCount(sdkPort), 2);

    // No console: none was made for it, so there is none to attach to.
    {
        // That attaching works here: a console program's console is found.
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION shell{};
        std::wstring command = L"C:\\windows\\system32\\cmd.exe /k";
        KX_REQUIRE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                                    &startup, &shell));
        KX_CHECK(WaitFor([&] {
            if (!::AttachConsole(shell.dwProcessId)) return false;
            ::FreeConsole();
            return true;
        }));
        ::TerminateProcess(shell.hProcess, 0);
        ::CloseHandle(shell.hThread);
        ::CloseHandle(shell.hProcess);
    }
    const bool attached = ::AttachConsole(tray.process.dwProcessId) != FALSE;
    std::printf("    AttachConsole(kxillumw): %s (error %lu)\n", attached ? "attached" : "refused", ::GetLastError());
    KX_CHECK(!attached);
    if (attached) ::FreeConsole();

    const HWND window = FindTray();
    KX_REQUIRE(window != nullptr);

    // The tooltip as the notification area shows it: the boards and no client;
    // then a client on the Linux side comes and goes.
    CLinuxClient client;
    KX_REQUIRE(client.Ok());
    KX_CHECK(TooltipBecomes("KxIllum: 2 boards, 0 clients"));
    client.Connect(sdkPort);
    KX_CHECK_EQ(client.Answered(), 2);
    KX_CHECK(TooltipBecomes("KxIllum: 2 boards, 1 client"));
    client.Close();
    KX_CHECK(client.Closed());
    KX_CHECK(TooltipBecomes("KxIllum: 2 boards, 0 clients"));

    // A second start asks the first for its page and ends with 0; the first still serves.
    {
        CProgram second(L"--listen 127.0.0.1:0");
        KX_CHECK_EQ(second.Exit(), 0ul);
    }
    KX_CHECK_EQ(recorder.Next(), page);
    KX_CHECK(tray.Running());
    KX_CHECK_EQ(ControllerCount(sdkPort), 2);

    // The menu's commands, as the menu posts them.
    KX_CHECK(::PostMessageW(window, WM_COMMAND, kx::tray::kOpenPage, 0));
    KX_CHECK_EQ(recorder.Next(), page);
    KX_CHECK(::PostMessageW(window, WM_COMMAND, kx::tray::kProfileFirst, 0));  // "red", the one profile
    KX_CHECK(ZoneIs("#FF0000", 100));
    KX_CHECK(::PostMessageW(window, WM_COMMAND, kx::tray::kLightsOff, 0));
    KX_CHECK(ZoneIs("#FF0000", 0));
    KX_CHECK(::PostMessageW(window, WM_COMMAND, kx::tray::kLightsOn, 0));
    KX_CHECK(ZoneIs("#FF0000", 100));
    KX_CHECK(::PostMessageW(window, WM_COMMAND, kx::tray::kStartAtLogon, 0));
    KX_CHECK(WaitFor([] { return RunValue().find("kxillumw.exe\" --listen 127.0.0.1:0 --http 127.0.0.1:0") != std::string::npos; }));
    std::printf("    Run value: %s\n", RunValue().c_str());
    KX_CHECK(::PostMessageW(window, WM_COMMAND, kx::tray::kStartAtLogon, 0));
    KX_CHECK(WaitFor([] { return RunValue().empty(); }));
    // The page's switch: the same Run value, with the options this kxillumw runs with.
    const uint16_t pagePort = PortOf(page.substr(7, page.size() - 8));  // http://ADDRESS:PORT/
    const std::string on = PagePost(pagePort, "/api/logon/on");
    std::printf("    page's logon on: %s\n", on.substr(0, on.find("\r\n")).c_str());
    KX_CHECK(Contains(on, "\"state\":\"on\""));
    KX_CHECK(RunValue().find("kxillumw.exe\" --listen 127.0.0.1:0 --http 127.0.0.1:0") != std::string::npos);
    KX_CHECK(Contains(PagePost(pagePort, "/api/logon/off"), "\"state\":\"off\""));
    KX_CHECK(RunValue().empty());

    // Logoff: a write still pending lands before the process ends, with 0.
    KX_CHECK(::PostMessageW(window, WM_COMMAND, kx::tray::kLightsOff, 0));
    KX_CHECK(::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_BLOCK, kGuardMs, nullptr) != 0);
    KX_CHECK(::PostMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF));
    KX_CHECK_EQ(tray.Exit(), 0ul);
    KX_CHECK(ZoneIs("#FF0000", 0));
    KX_CHECK(ReadWhole(user.RuntimeFile()).empty());
    const std::string log = ReadWhole(user.LogFile());
    std::printf("    log:\n%s", log.c_str());
    KX_CHECK(Contains(log, "stopped (the session ends): pending writes landed, library freed"));
}

// A port another program holds: the program stays up, says why in its log,
// its tooltip and a balloon, and ends cleanly on Quit.
KX_TEST(APortTakenKeepsItUpWithTheReasonUntilQuit) {
    CWinsock winsock;
    KX_NVIDIA_MACHINE(machine);
    CEnvironmentFile state(kSimStateVariable, L"tray-taken-nvapi.state");
    KX_REQUIRE(state.Ok());
    CUserFolders user;
    ::DeleteFileW(user.LogFile().c_str());
    const SOCKET holder = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    KX_REQUIRE(::bind(holder, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 && ::listen(holder, 1) == 0);
    int size = sizeof at;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&at), &size);
    const std::wstring port = std::to_wstring(ntohs(at.sin_port));

    CProgram tray(L"--listen 127.0.0.1:" + port + L" --no-http");
    KX_REQUIRE(tray.started);
    KX_CHECK(WaitFor([&] { return Contains(ReadWhole(user.LogFile()), "cannot listen on 127.0.0.1:"); }));
    const HWND window = FindTray();
    KX_REQUIRE(window != nullptr);
    KX_CHECK(tray.Running());
    KX_CHECK(ReadWhole(user.RuntimeFile()).empty());

    // The tooltip gives the log line's reason; where it does not fit, it is
    // cut at the end of a word and says so.
    const std::string problem = "problem: KxIllum is not serving: ";
    std::string logged;
    size_t from = std::string::npos;
    KX_REQUIRE(WaitFor([&] { return (from = (logged = ReadWhole(user.LogFile())).find(problem)) != std::string::npos; }));
    const std::string reason = logged.substr(from + problem.size(), logged.find('\n', from) - from - problem.size());
    const std::string prefix = "KxIllum: not serving: ";
    const std::string full = prefix + reason;
    CShellTips shown;
    std::string tip;
    KX_CHECK(WaitFor([&] {
        shown = ReadShellTips();
        for (const std::string& t : shown.hover)
            if (t.rfind(prefix, 0) == 0) tip = t;
        return !tip.empty();
    }));
    std::printf("    reason: \"%s\"\n    tooltip: \"%s\"\n", reason.c_str(), tip.c_str());
    KX_CHECK(tip.rfind(prefix + "cannot listen on 127.0.0.1:" + std::to_string(ntohs(at.sin_port)), 0) == 0);
    KX_CHECK(kx::WideFromUtf8(tip).size() <= 127);  // szTip's 128 with the terminator
    if (tip != full) {
        KX_CHECK(tip.size() > 3 && tip.compare(tip.size() - 3, 3, "...") == 0);
        const std::string kept = tip.substr(0, tip.size() - 3);
        KX_CHECK(full.rfind(kept, 0) == 0);
        KX_CHECK(kept.size() < full.size() && !std::isalnum(static_cast<unsigned char>(full[kept.size()])));
        KX_CHECK(!kept.empty() && kept.back() != ' ');
    }
    // And the balloon, whole.
    KX_CHECK(WaitFor([&] { return HasTip(ReadShellTips().balloons, reason); }));

    KX_CHECK(::PostMessageW(window, WM_COMMAND, kx::tray::kQuit, 0));
    KX_CHECK_EQ(tray.Exit(), 0ul);
    const std::string log = ReadWhole(user.LogFile());
    std::printf("    log:\n%s", log.c_str());
    const std::string line = problem + "cannot listen on 127.0.0.1:" + std::to_string(ntohs(at.sin_port));
    KX_CHECK(Contains(log, line.c_str()));
    KX_CHECK(Contains(log, "stopped (quit)"));
    ::closesocket(holder);
}

int main(int argc, char** argv) { return kx::wincheck::RunAll(argc, argv); }
