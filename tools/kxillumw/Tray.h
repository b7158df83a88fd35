// What the notification-area program says and offers, as plain text and
// data: its command line, the menu, the tooltip, which profile is the
// default. win32/ draws them; the tests read them natively.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::tray {

// The window class that a second start (and a test) finds the running one by.
constexpr const wchar_t* kWindowClass = L"KxIllumTrayWindow";
// The session's one-instance mutex.
constexpr const wchar_t* kInstanceMutex = L"Local\\KxIllumTray";
// Posted by a second start: open the page.
constexpr uint32_t kOpenPageMessage = 0x8000 + 1;  // WM_APP + 1
// What the notification area sends for the icon's mouse events (lParam the
// mouse message, as without NOTIFYICON_VERSION_4), and the icon's id.
constexpr uint32_t kIconMessage = 0x8000 + 2;  // WM_APP + 2
constexpr uint32_t kIconId = 1;

// The menu's commands, as WM_COMMAND ids (a test posts them too).
enum Command : uint16_t {
    kOpenPage = 100,
    kLightsOff = 101,
    kLightsOn = 102,
    kStartAtLogon = 103,
    kQuit = 104,
    kSaveDefault = 105,
    kProfileFirst = 1000,  // the profile of that index in the folder's (sorted) list
    kProfileLast = 1999,
};

struct MenuItem {
    uint16_t id = 0;  // 0: a separator, or a submenu's head
    std::string text;
    bool checked = false;
    bool enabled = true;
    std::vector<MenuItem> submenu;
};

struct MenuState {
    bool serving = false;
    bool hasPage = false;
    std::vector<std::string> profiles;
    std::optional<size_t> defaultProfile;  // the index marked
    bool startAtLogon = false;
};
std::vector<MenuItem> BuildMenu(const MenuState& state);

struct TrayState {
    bool serving = false;
    std::string why;
    size_t boards = 0;
    size_t clients = 0;
};
// At most `limit` UTF-16 units (NOTIFYICONDATAW's szTip holds 127 and the terminator).
std::string TooltipText(const TrayState& state, size_t limit = 127);

}  // namespace kx::tray
