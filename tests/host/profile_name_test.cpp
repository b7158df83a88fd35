// The profile-name rule every caller shares: what becomes NAME.json on Linux
// and on Windows alike.
#include "host/ProfileName.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(ProfileNames, OnlyPlainFileNames) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"evening", true},      {"Evening 2", true},   {"a.b", true},          {"", false},
        {"..", false},          {".hidden", false},    {"../up", false},       {"a/b", false},
        {"a\\b", false},        {"c:x", false},        {"trailing.", false},   {"trailing ", false},
        {"tab\there", false},   {std::string(101, 'x'), false},                {std::string(100, 'x'), true},
        {"Abend \u00e0 deux", true}, {"rtl\u202Egpj", false}, {"isolate\u2066", false}, {"nel\u0085", false},
    };
    for (const auto& [name, ok] : cases) {
        std::string why;
        EXPECT_EQ(CheckProfileName(name, &why), ok) << "\"" << name << "\": " << why;
        EXPECT_EQ(why.empty(), ok) << name;
    }
}

// Text that is not UTF-8 would name a file Linux lists as "\xEF\xBF\xBD" and
// Windows cannot convert at all: it is a bad name everywhere.
TEST(ProfileNames, InvalidUtf8IsABadName) {
    const std::vector<std::string> cases = {
        "bad\xFF\xFE",        "\xC3\x28",            "raw\x9B",              "cut\xC3",
        "\xC0\xAF" "etc",     "\xE0\x80\xAF",        "\xF0\x80\x80\xAF",     // overlong forms of '/'
        "\xED\xA0\x80",       "\xED\xBF\xBF",        "hi\xED\xA0\xBD\xED\xB8\x80",  // surrogates, a CESU pair
        "\xF4\x90\x80\x80",   "\xF8\x88\x80\x80\x80", "\x80lead",            "end\xBF",
    };
    for (const std::string& name : cases) {
        std::string why;
        EXPECT_FALSE(CheckProfileName(name, &why)) << testing::PrintToString(name);
        EXPECT_NE(why.find("UTF-8"), std::string::npos) << why;
    }
    std::string why;
    EXPECT_TRUE(CheckProfileName("\xF0\x9F\x92\xA1 \xE2\x82\xAC \xF4\x8F\xBF\xBF", &why)) << why;  // 4-byte and the last code point
}

TEST(ProfileNames, WindowsDeviceNamesInAnyCaseAndWithAnyExtension) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"CON", true},          {"nul.json", true},     {"Com1", true},         {"LPT9.txt", true},
        {"aux .x", true},       {"conin$", true},       {"CONOUT$.a.b", true},  {"prn", true},
        {"COM0", true},         {"lpt0", true},
        {"COM\u00B9", true},    {"com\u00B2", true},    {"LPT\u00B3", true},    {"lpt\u00B9.json", true},
        {"Com\u00B2 .txt", true},
        {"COM10", false},       {"console", false},     {"COM", false},         {"LPT\u2074", false},
        {"COM\u00BD", false},   {"COM\u00B9\u00B9", false}, {"xCOM1", false},  {"nul_", false},
    };
    for (const auto& [name, device] : cases) {
        EXPECT_EQ(IsWindowsDeviceName(name), device) << name;
        std::string why;
        EXPECT_EQ(CheckProfileName(name, &why), !device) << name << ": " << why;
        if (device) {
            EXPECT_NE(why.find("device name"), std::string::npos) << why;
        }
    }
}

}  // namespace
}  // namespace kx
