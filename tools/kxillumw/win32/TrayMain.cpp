// kxillumw.exe: the lighting service with an icon in the notification area
// and no console. One hidden top-level window (class kWindowClass) gets the
// icon's clicks, the menu's commands, the shell's and the session's
// broadcasts (a message-only window would miss TaskbarCreated, power and
// end-of-session messages); the service runs on threads of its own and
// answers through posted messages. Nothing here polls: the loop wakes for
// messages only, and counts them.
#include "host/win32/Windows.h"
// The shell's calls need windows.h before them.
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/RuntimeFile.h"
#include "host/ConfigPath.h"
#include "host/win32/WideText.h"
#include "service/Service.h"
#include "service/lighting/ProfileFolder.h"
#include "tools/kxillum/Autostart.h"
#include "tools/kxillum/LogonHooks.h"
#include "tools/kxillumw/LogFile.h"
#include "tools/kxillumw/Tray.h"

namespace {

using namespace kx;

constexpr UINT kIconId = tray::kIconId;
constexpr UINT kNotifyMessage = tray::kIconMessage;
constexpr UINT kDoneMessage = WM_APP + 3;     // a command answered: wParam ok, lParam a std::string* to delete
constexpr UINT kChangedMessage = WM_APP + 4;  // the service's state changed
constexpr UINT kProblemMessage = WM_APP + 5;  // the service has a problem to show: lParam a std::string* to delete
constexpr int kIconResource = 1;

struct CTray {
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    UINT taskbarCreated = 0;
    tool::LogonOptions options;
    service::LogonHooks logon;  // the menu's and the page's Start at logon
    std::unique_ptr<tray::CLogFile> log;
    service::CService service;
    service::StartResult started;
    bool iconShown = false;
    bool stopped = false;
    std::atomic<bool> changePosted{false};
    // What the loop did, for the line at the end: every wake-up is a message.
    uint64_t messages = 0;
    std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();

    void Log(const std::string& line) {
        if (log) log->Line(line);
    }

    tray::TrayState State() const {
        const service::ServiceState s = service.State();
        return {s.serving, s.why, s.boards, s.clients};
    }

    NOTIFYICONDATAW IconData() const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window;
        data.uID = kIconId;
        return data;
    }

    // TooltipText keeps within szTip's units, whole characters and words.
    void SetTip(NOTIFYICONDATAW* data) const {
        const std::wstring tip = WideFromUtf8(tray::TooltipText(State(), ARRAYSIZE(data->szTip) - 1));
        wcsncpy(data->szTip, tip.c_str(), ARRAYSIZE(data->szTip) - 1);
    }

    void ShowIcon() {
        NOTIFYICONDATAW data = IconData();
        data.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
        data.uCallbackMessage = kNotifyMessage;
        data.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                                     ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
        SetTip(&data);
        iconShown = ::Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
        if (data.hIcon) ::DestroyIcon(data.hIcon);
        if (!iconShown) Log("the notification area did not take the icon (no shell yet?); it is added when one starts");
    }

    void UpdateTooltip() {
        if (!iconShown) return;
        NOTIFYICONDATAW data = IconData();
        data.uFlags = NIF_TIP;
        SetTip(&data);
        ::Shell_NotifyIconW(NIM_MODIFY, &data);
    }

    // A failure said where a person sees it: a balloon, and the log.
    void Tell(const std::string& title, const std::string& text, bool problem) {
        Log((problem ? "problem: " : "") + title + ": " + text);
        ShowBalloon(title, text, problem);
    }

    void ShowBalloon(const std::string& title, const std::string& text, bool problem = true) {
        if (!iconShown) return;
        NOTIFYICONDATAW data = IconData();
        data.uFlags = NIF_INFO;
        data.dwInfoFlags = problem ? NIIF_WARNING : NIIF_INFO;
        wcsncpy(data.szInfoTitle, WideFromUtf8(title).c_str(), ARRAYSIZE(data.szInfoTitle) - 1);
        wcsncpy(data.szInfo, WideFromUtf8(text).c_str(), ARRAYSIZE(data.szInfo) - 1);
        ::Shell_NotifyIconW(NIM_MODIFY, &data);
    }

    void HideIcon() {
        if (!iconShown) return;
        NOTIFYICONDATAW data = IconData();
        ::Shell_NotifyIconW(NIM_DELETE, &data);
        iconShown = false;
    }

    void OpenPage() {
        if (started.page.empty()) {
            Tell("KxIllum", started.Ok() ? "no page: started with --no-http" : "no page: " + started.error, true);
            return;
        }
        const std::wstring url = WideFromUtf8(started.page);
        const auto code = reinterpret_cast<INT_PTR>(::ShellExecuteW(window, L"open", url.c_str(), nullptr, nullptr,
                                                                     SW_SHOWNORMAL));
        if (code <= 32) Tell("KxIllum", "the page " + started.page + " could not be opened (error " +
                                            std::to_string(code) + ")", true);
        else Log("opened " + started.page);
    }

    // A command's answer comes back to this thread as a posted message.
    service::CommandDone Answer() {
        const HWND to = window;
        return [to](const service::CommandOutcome& outcome) {
            auto* text = new (std::nothrow) std::string(outcome.text);
            if (text != nullptr && !::PostMessageW(to, kDoneMessage, outcome.ok ? 1 : 0, reinterpret_cast<LPARAM>(text)))
                delete text;
        };
    }

    bool LogonEntryIsOurs() {
        service::LogonStatus status;
        std::string error;
        return logon.query(&status, &error) && status.state == service::LogonState::On;
    }

    void ToggleLogon() {
        service::LogonStatus status;
        std::string error;
        const bool on = LogonEntryIsOurs();
        const bool done = on ? logon.off(&status, &error) : logon.on(&status, &error);
        if (!done) Tell("Start at logon", error, true);
        else Log(std::string("start at logon ") + (on ? "off" : "on") + ": " + status.location);
    }

    void Command(WORD id) {
        switch (id) {
        case tray::kOpenPage: return OpenPage();
        case tray::kLightsOff: return service.LightsOff(Answer());
        case tray::kLightsOn: return service.LightsOn(Answer());
        case tray::kSaveDefault: return service.SaveDefault(Answer());
        case tray::kStartAtLogon: return ToggleLogon();
        case tray::kQuit: Log("quit from the menu"); ::DestroyWindow(window); return;
        default: break;
        }
        if (id >= tray::kProfileFirst && id <= tray::kProfileLast) {
            const std::vector<std::string> names = service.ProfileNames();
            const size_t index = id - tray::kProfileFirst;
            if (index < names.size()) service.LoadProfile(names[index], Answer());
            else Tell("Profiles", "that profile is gone from the folder", true);
        }
    }

    static void Fill(HMENU menu, const std::vector<tray::MenuItem>& items) {
        for (const tray::MenuItem& item : items) {
            if (item.text.empty()) {
                ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                continue;
            }
            const std::wstring text = WideFromUtf8(item.text);
            UINT flags = MF_STRING | (item.checked ? MF_CHECKED : 0) | (item.enabled ? 0 : MF_GRAYED);
            if (!item.submenu.empty()) {
                HMENU sub = ::CreatePopupMenu();
                Fill(sub, item.submenu);
                ::AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text.c_str());
            } else {
                ::AppendMenuW(menu, flags, item.id, text.c_str());
            }
        }
    }

    void ShowMenu() {
        tray::MenuState state;
        const tray::TrayState now = State();
        state.serving = now.serving;
        state.hasPage = !started.page.empty();
        state.profiles = service.ProfileNames();
        state.defaultProfile = service::DefaultProfileIndex(
            state.profiles, [this](const std::string& name) { return service.ProfileText(name); },
            service.DefaultProfileText());
        state.startAtLogon = LogonEntryIsOurs();
        HMENU menu = ::CreatePopupMenu();
        Fill(menu, tray::BuildMenu(state));
        ::SetMenuDefaultItem(menu, tray::kOpenPage, FALSE);
        POINT at{};
        ::GetCursorPos(&at);
        // The menu closes when the user clicks elsewhere only while this window is in front.
        ::SetForegroundWindow(window);
        ::TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, 0, window, nullptr);
        ::PostMessageW(window, WM_NULL, 0, 0);
        ::DestroyMenu(menu);
    }

    // Quit, the end of the session: the clients closed, pending writes landed, the library freed.
    void Finish(const char* why) {
        if (stopped) return;
        stopped = true;
        HideIcon();
        service.Stop();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        Log(std::string("stopped (") + why + "): pending writes landed, library freed; the loop woke for " +
            std::to_string(messages) + " messages in " + std::to_string(static_cast<long long>(seconds)) +
            " s, no timers");
    }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == taskbarCreated && taskbarCreated != 0) {
            iconShown = false;
            ShowIcon();
            return 0;
        }
        switch (message) {
        case kNotifyMessage:
            switch (LOWORD(lParam)) {
            case WM_LBUTTONUP:
            case WM_LBUTTONDBLCLK: OpenPage(); break;
            case WM_RBUTTONUP:
            case WM_CONTEXTMENU: ShowMenu(); break;
            default: break;
            }
            return 0;
        case tray::kOpenPageMessage:
            Log("a second start asked for the page");
            OpenPage();
            return 0;
        case WM_COMMAND:
            Command(LOWORD(wParam));
            return 0;
        case kDoneMessage: {
            std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
            if (wParam != 0) Log(*text);
            else Tell("KxIllum", *text, true);
            UpdateTooltip();
            return 0;
        }
        case kChangedMessage:
            changePosted = false;
            UpdateTooltip();
            return 0;
        case kProblemMessage: {
            std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
            ShowBalloon("KxIllum", *text);
            return 0;
        }
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            if (wParam != 0) {
                Finish("the session ends");
                ::DestroyWindow(window);
            }
            return 0;
        case WM_DESTROY:
            Finish("quit");
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(window, message, wParam, lParam);
        }
    }
};

CTray* g_tray = nullptr;  // the window procedure's way to it; set before the window exists

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_tray == nullptr || g_tray->window != window) return ::DefWindowProcW(window, message, wParam, lParam);
    return g_tray->Handle(message, wParam, lParam);
}

std::vector<std::string> Arguments() {
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 1; argv != nullptr && i < count; ++i) out.push_back(Utf8FromWide(argv[i]));
    if (argv != nullptr) ::LocalFree(argv);
    return out;
}

// A second start: the first opens its page (its port may be one the system picked), and this one ends.
int AskTheFirst() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (HWND first = ::FindWindowW(tray::kWindowClass, nullptr)) {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(first, &pid);
            ::AllowSetForegroundWindow(pid);  // so that the browser it starts may come to the front
            ::PostMessageW(first, tray::kOpenPageMessage, 0, 0);
            return 0;
        }
        ::Sleep(100);  // the first is still starting: its window comes once it serves
    }
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, tray::kInstanceMutex);
    if (mutex != nullptr && ::GetLastError() == ERROR_ALREADY_EXISTS) return AskTheFirst();

    auto tray = std::make_unique<CTray>();
    tray->instance = instance;
    const std::string folder = RuntimeFolder();
    if (!folder.empty()) {
        std::string error;
        if (MakeConfigFolder(folder, &error)) tray->log = std::make_unique<tray::CLogFile>(folder + "\\kxillum.log");
    }
    std::string error;
    const bool argumentsOk = tool::ParseLogonArguments(Arguments(), &tray->options, &error);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = tray::kWindowClass;
    windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
    if (::RegisterClassExW(&windowClass) == 0) return 1;
    g_tray = tray.get();
    tray->taskbarCreated = ::RegisterWindowMessageW(L"TaskbarCreated");

    service::Options options;
    options.listen = tray->options.listen;
    options.http = tray->options.http;
    options.profiles = tray->options.profiles;
    options.applyDefault = true;
    options.quiet = true;
    tray->logon = tool::MakeLogonHooks(tray->options);
    options.logon = tray->logon;
    options.runtimeFile = RuntimeFilePath();
    CTray* t = tray.get();
    options.logTo = [t](const std::string& line) { t->Log(line); };
    tray->Log("kxillumw starting" + std::string(argumentsOk ? "" : " (" + error + ": the defaults are used)"));

    // The window first (hidden, never shown): the service's changes are posted to it.
    tray->window = ::CreateWindowExW(0, tray::kWindowClass, L"KxIllum", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                     instance, nullptr);
    if (tray->window == nullptr) {
        tray->Log("no window: " + SystemErrorText(::GetLastError()));
        return 1;
    }
    const HWND window = tray->window;
    options.changed = [t, window] {
        if (!t->changePosted.exchange(true)) ::PostMessageW(window, kChangedMessage, 0, 0);
    };
    // The line is in the log already; the balloon shows it once the icon is there.
    options.problem = [window](const std::string& line) {
        auto* text = new (std::nothrow) std::string(line);
        if (text != nullptr && !::PostMessageW(window, kProblemMessage, 0, reinterpret_cast<LPARAM>(text))) delete text;
    };
    tray->started = tray->service.Start(options);
    tray->ShowIcon();
    if (tray->started.Ok()) {
        tray->Log("serving: SDK protocol on " + tray->started.sdk +
                  (tray->started.page.empty() ? std::string() : ", page at " + tray->started.page) + ", " +
                  std::to_string(tray->started.controllers) + " boards");
        if (tray->started.controllers == 0) tray->Tell("KxIllum", "no NVIDIA board with lighting found", true);
    } else {
        // The program stays, so that its tooltip and log say why and Quit ends it.
        tray->Tell("KxIllum is not serving", tray->started.error, true);
    }
    if (!argumentsOk) tray->Tell("KxIllum", error + "; the defaults are used", true);

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ++tray->messages;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    tray->Finish("the loop ended");
    g_tray = nullptr;
    if (mutex != nullptr) ::CloseHandle(mutex);
    return 0;
}
