#include "tools/kxillumw/Tray.h"

#include <algorithm>

namespace kx::tray {

namespace {

std::string Count(size_t n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); }

bool Continues(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// What a character takes in UTF-16, from its first UTF-8 byte: a four-byte one is a surrogate pair.
size_t Units(char lead) { return (static_cast<unsigned char>(lead) & 0xF8) == 0xF0 ? 2 : 1; }

// At most `limit` UTF-16 units, which is what szTip counts. A longer text
// ends at a word's end with an ellipsis, so the reason still reads; at a
// character's end only when that would throw away more than half of it.
std::string Cut(const std::string& text, size_t limit) {
    size_t units = 0;
    for (char c : text)
        if (!Continues(c)) units += Units(c);
    if (units <= limit) return text;
    if (limit < 3) return std::string(limit, '.');
    const size_t room = limit - 3;
    size_t end = 0;  // the bytes of the whole characters that fit in `room`
    for (size_t used = 0; end < text.size();) {
        size_t next = end + 1;
        while (next < text.size() && Continues(text[next])) ++next;
        used += Units(text[end]);
        if (used > room) break;
        end = next;
    }
    size_t cut = end;
    if (text[cut] != ' ' && text[cut] != ',' && text[cut] != ';') {  // inside a word
        const size_t space = text.rfind(' ', cut);
        if (space != std::string::npos && space * 2 >= end) cut = space;
    }
    while (cut > 0 && (text[cut - 1] == ' ' || text[cut - 1] == ',' || text[cut - 1] == ';' || text[cut - 1] == ':'))
        --cut;
    return text.substr(0, cut) + "...";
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
