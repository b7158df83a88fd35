#include "tools/kxillumw/Tray.h"

#include <algorithm>

namespace kx::tray {

namespace {

std::string Count(size_t n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); }

// Cut at a UTF-8 boundary, with an ellipsis, so a long reason still ends readably.
std::string Cut(std::string text, size_t limit) {
    if (text.size() <= limit) return text;
    size_t at = limit >= 3 ? limit - 3 : 0;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    text.resize(at);
    return text + "...";
}

}  // namespace

std::vector<MenuItem> BuildMenu(const MenuState& state) {
    std::vector<MenuItem> menu;
    menu.push_back({kOpenPage, "Open the page", false, state.serving && state.hasPage, {}});
    MenuItem profiles{0, "Profiles", false, state.serving, {}};
    const size_t shown = std::min<size_t>(state.profiles.size(), kProfileLast - kProfileFirst + 1);
    for (size_t i = 0; i < shown; ++i)
        profiles.submenu.push_back({static_cast<uint16_t>(kProfileFirst + i),
                                    state.profiles[i] + (state.defaultProfile == i ? " (default)" : ""),
                                    state.defaultProfile == i, true, {}});
    if (profiles.submenu.empty()) profiles.submenu.push_back({0, "(no profiles)", false, false, {}});
    profiles.submenu.push_back({});
    profiles.submenu.push_back({kSaveDefault, "Save the lighting as the default", false, true, {}});
    menu.push_back(std::move(profiles));
    menu.push_back({kLightsOff, "Lights off", false, state.serving, {}});
    menu.push_back({kLightsOn, "Lights on", false, state.serving, {}});
    menu.push_back({});
    menu.push_back({kStartAtLogon, "Start at logon", state.startAtLogon, true, {}});
    menu.push_back({kQuit, "Quit", false, true, {}});
    return menu;
}

std::string TooltipText(const TrayState& state, size_t limit) {
    if (!state.serving) return Cut("KxIllum: not serving: " + state.why, limit);
    if (state.boards == 0) return Cut("KxIllum: no NVIDIA board with lighting, " + Count(state.clients, "client"), limit);
    return Cut("KxIllum: " + Count(state.boards, "board") + ", " + Count(state.clients, "client"), limit);
}

}  // namespace kx::tray
