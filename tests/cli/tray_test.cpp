// What the notification-area program says and offers, natively: its menu,
// the default profile's mark, the tooltip, and the log kept under its size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "tools/kxillumw/LogFile.h"
#include "tools/kxillumw/Tray.h"

namespace kx::tray {
namespace {

const MenuItem* Find(const std::vector<MenuItem>& items, const std::string& text) {
    for (const MenuItem& item : items)
        if (item.text == text) return &item;
    return nullptr;
}

TEST(TrayMenu, OffersTheProfilesWithTheDefaultMarkedAndGreysWhatCannotRun) {
    MenuState state;
    state.serving = true;
    state.hasPage = true;
    state.profiles = {"evening", "work"};
    state.defaultProfile = 1;
    state.startAtLogon = true;
    const std::vector<MenuItem> menu = BuildMenu(state);
    const MenuItem* profiles = Find(menu, "Profiles");
    ASSERT_NE(profiles, nullptr);
    ASSERT_GE(profiles->submenu.size(), 2u);
    EXPECT_EQ(profiles->submenu[0].id, kProfileFirst);
    EXPECT_FALSE(profiles->submenu[0].checked);
    EXPECT_EQ(profiles->submenu[1].id, kProfileFirst + 1);
    EXPECT_EQ(profiles->submenu[1].text, "work (default)");
    EXPECT_TRUE(profiles->submenu[1].checked);
    ASSERT_NE(Find(menu, "Start at logon"), nullptr);
    EXPECT_TRUE(Find(menu, "Start at logon")->checked);
    for (const char* command : {"Open the page", "Lights off", "Lights on", "Quit"}) {
        ASSERT_NE(Find(menu, command), nullptr) << command;
        EXPECT_TRUE(Find(menu, command)->enabled) << command;
    }

    // Not serving: nothing that needs the service can be chosen, Quit and the logon switch still can.
    state.serving = false;
    const std::vector<MenuItem> idle = BuildMenu(state);
    for (const char* command : {"Open the page", "Profiles", "Lights off", "Lights on"})
        EXPECT_FALSE(Find(idle, command)->enabled) << command;
    EXPECT_TRUE(Find(idle, "Quit")->enabled);
    EXPECT_TRUE(Find(idle, "Start at logon")->enabled);

    // No page (--no-http): no Open the page; no profiles: one greyed line says so.
    state = {};
    state.serving = true;
    const std::vector<MenuItem> bare = BuildMenu(state);
    EXPECT_FALSE(Find(bare, "Open the page")->enabled);
    EXPECT_FALSE(Find(bare, "Profiles")->submenu[0].enabled);
    EXPECT_EQ(Find(bare, "Profiles")->submenu[0].id, 0);
}

TEST(TrayTooltip, SaysTheStateWithinTheNotificationAreasLimit) {
    EXPECT_EQ(TooltipText({true, "", 2, 1}), "KxIllum: 2 boards, 1 client");
    EXPECT_EQ(TooltipText({true, "", 1, 0}), "KxIllum: 1 board, 0 clients");
    EXPECT_EQ(TooltipText({true, "", 0, 3}), "KxIllum: no NVIDIA board with lighting, 3 clients");
    EXPECT_EQ(TooltipText({false, "cannot listen on 127.0.0.1:6742: address in use", 2, 0}),
              "KxIllum: not serving: cannot listen on 127.0.0.1:6742: address in use");
    // A long reason is cut, at a character's boundary, and says it was cut.
    std::string why(200, 'x');
    why.replace(110, 2, "\xC3\xA9");  // a two-byte character across the cut
    const std::string tip = TooltipText({false, why, 0, 0});
    EXPECT_LE(tip.size(), 127u);
    EXPECT_EQ(tip.substr(tip.size() - 3), "...");
    for (size_t limit : {10u, 20u, 127u}) {
        const std::string cut = TooltipText({false, why, 0, 0}, limit);
        EXPECT_LE(cut.size(), limit);
        EXPECT_NE(static_cast<unsigned char>(cut[cut.size() - 4]), 0xC3u) << "no half character before the ellipsis";
    }
}

// szTip counts UTF-16 units: a reason that fits there is whole, one that
// does not ends at a word's end, never inside a character or a surrogate pair.
TEST(TrayTooltip, ALongReasonEndsAtAWordWithinTheUnitsSzTipHolds) {
    const std::string taken =
        "cannot listen on 127.0.0.1:33391: Unknown error (10048); another program listens there: stop it, or "
        "choose another port with --listen";
    std::string accents;
    for (int i = 0; i < 60; ++i) accents += "\xC3\xA9";  // 120 bytes, 60 units
    const std::string face = "\xF0\x9F\x98\x80";      // U+1F600: 4 bytes, a surrogate pair
    struct Case {
        const char* what;
        std::string why;
        size_t limit;
        std::string tip;
    } cases[] = {
        {"the port taken, as Wine words it", taken, 127,
         "KxIllum: not serving: cannot listen on 127.0.0.1:33391: Unknown error (10048); another program listens "
         "there: stop it, or..."},
        {"more bytes than units: it fits", accents, 127, "KxIllum: not serving: " + accents},
        {"a pair across the cut, in one long word", std::string(101, 'a') + face + "bbbbbbbbbb", 127,
         "KxIllum: not serving: " + std::string(101, 'a') + "..."},
        {"a pair that just fits", std::string(100, 'a') + face + "bbbbbbbbbb", 127,
         "KxIllum: not serving: " + std::string(100, 'a') + face + "..."},
        {"no comma before the ellipsis", "address in use, try another", 39, "KxIllum: not serving: address in use..."},
    };
    for (const Case& c : cases) EXPECT_EQ(TooltipText({false, c.why, 0, 0}, c.limit), c.tip) << c.what;
}

TEST(TrayLog, StaysUnderItsSizeWithTheNewestLinesKept) {
    char pattern[] = "/tmp/kxillum-traylog-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern, path = root + "/kxillum.log";
    CLogFile log(path, 1000);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(log.Line("line " + std::to_string(i) + " with\nan embedded break"));
    const auto size = [](const std::string& p) { return std::filesystem::file_size(p); };
    EXPECT_LE(size(path), 1000u);
    EXPECT_LE(size(path + ".1"), 1000u);
    std::ifstream in(path);
    std::string last, line;
    size_t lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        last = line;
        EXPECT_NE(line.find(" line "), std::string::npos) << "whole lines only: " << line;
    }
    EXPECT_GT(lines, 0u);
    EXPECT_NE(last.find("line 199 with an embedded break"), std::string::npos) << last;
    EXPECT_FALSE(std::filesystem::exists(path + ".2"));
    std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
}  // namespace kx::tray
