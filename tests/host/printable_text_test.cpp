// The one rule for quoting someone else's text in a log line or a message:
// what is escaped and how, what is kept, and where a long text is cut.
#include <gtest/gtest.h>

#include <string>

#include "host/PrintableText.h"

namespace {

using kx::PrintableText;

struct Case {
    const char* name;
    std::string text;
    size_t maxBytes;
    std::string shown;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PrintableTextTable : public testing::TestWithParam<Case> {};

TEST_P(PrintableTextTable, EscapesWhatCouldHideOrBreakTheLineAndCutsWhole) {
    const Case& c = GetParam();
    EXPECT_EQ(PrintableText(c.text, c.maxBytes), c.shown);
}

constexpr size_t kAll = 1000;

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintableTextTable,
    testing::Values(
        // Kept as it is.
        Case{"ascii", "GET /api/zones", kAll, "GET /api/zones"},
        Case{"utf8_letters_and_emoji", "Zo\u00eb \u65e5\u672c \U0001F600", kAll, "Zo\u00eb \u65e5\u672c \U0001F600"},
        Case{"backslash_and_quote", "a\\x41\"", kAll, "a\\x41\""},
        Case{"nbsp_just_past_c1", "\xC2\xA0", kAll, "\xC2\xA0"},
        Case{"zero_width_joiner_beside_the_marks", "\xE2\x80\x8D \xE2\x80\xAF \xE2\x81\xA5", kAll,
             "\xE2\x80\x8D \xE2\x80\xAF \xE2\x81\xA5"},
        Case{"last_code_point", "\xF4\x8F\xBF\xBF", kAll, "\xF4\x8F\xBF\xBF"},
        // C0 controls and DEL: bytes.
        Case{"line_break_tab_nul", std::string("a\nb\tc\0d\r", 8), kAll, "a\\x0Ab\\x09c\\x00d\\x0D"},
        Case{"terminal_escape", "\x1B[31mred", kAll, "\\x1B[31mred"},
        Case{"del", "\x7F", kAll, "\\x7F"},
        // C1 controls: a code point when valid UTF-8, a byte when not.
        Case{"c1_as_utf8", "\xC2\x80\xC2\x85\xC2\x9B\xC2\x9F", kAll, "\\u{0080}\\u{0085}\\u{009B}\\u{009F}"},
        Case{"c1_as_raw_bytes", "\x85\x9B", kAll, "\\x85\\x9B"},
        // Bidirectional controls.
        Case{"overrides", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE", kAll,
             "\\u{202A}\\u{202B}\\u{202C}\\u{202D}\\u{202E}"},
        Case{"isolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", kAll, "\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
        Case{"marks", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", kAll, "\\u{200E}\\u{200F}\\u{061C}"},
        Case{"override_that_turns_an_extension", "evil\xE2\x80\xAEnosj.exe", kAll, "evil\\u{202E}nosj.exe"},
        // Invalid UTF-8: each byte that is not part of a valid character.
        Case{"ff", "\xFF", kAll, "\\xFF"},
        Case{"stray_continuation", "a\x80z", kAll, "a\\x80z"},
        Case{"overlong_slash", "\xC0\xAF", kAll, "\\xC0\\xAF"},
        Case{"overlong_three_bytes", "\xE0\x80\xAF", kAll, "\\xE0\\x80\\xAF"},
        Case{"overlong_four_bytes", "\xF0\x80\x80\xAF", kAll, "\\xF0\\x80\\x80\\xAF"},
        Case{"surrogate", "\xED\xA0\x80", kAll, "\\xED\\xA0\\x80"},
        Case{"past_10ffff", "\xF4\x90\x80\x80", kAll, "\\xF4\\x90\\x80\\x80"},
        Case{"cut_short_at_the_end", "ab\xE2\x82", kAll, "ab\\xE2\\x82"},
        Case{"cut_short_before_ascii", "\xE2\x82x\xC3\xA9", kAll, "\\xE2\\x82x\xC3\xA9"},
        // The cap: output bytes, each character or escape whole, then "...".
        Case{"exact_length", "abcd", 4, "abcd"},
        Case{"one_over", "abcde", 4, "abcd..."},
        Case{"cut_in_a_two_byte_char", "ab\xC3\xA9", 3, "ab..."},
        Case{"two_byte_char_that_fits", "ab\xC3\xA9", 4, "ab\xC3\xA9"},
        Case{"cut_in_a_four_byte_char", "a\U0001F600", 4, "a..."},
        Case{"escape_not_split", "ab\n", 5, "ab..."},
        Case{"escape_that_fits", "ab\n", 6, "ab\\x0A"},
        Case{"code_point_escape_not_split", "\xE2\x80\xAE", 7, "..."},
        Case{"nothing_to_show", "", 0, ""},
        Case{"no_room_at_all", "a", 0, "..."}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// No text of one or two bytes, nor any three-byte character of the block the
// bidirectional controls are in, comes out with a raw control in it.
TEST(PrintableText, NoControlOrDirectionCharacterGetsThrough) {
    const auto check = [](const std::string& text) {
        const std::string shown = PrintableText(text, kAll);
        for (const unsigned char c : shown) ASSERT_TRUE(c >= 0x20 && c != 0x7F) << testing::PrintToString(text);
        for (const char* hidden : {"\xC2\x80", "\xC2\x85", "\xC2\x9B", "\xC2\x9F", "\xD8\x9C", "\xE2\x80\x8E",
                                   "\xE2\x80\x8F", "\xE2\x80\xAA", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA9"})
            ASSERT_EQ(shown.find(hidden), std::string::npos) << testing::PrintToString(text);
        // What comes out is itself printable text: shown again, it stays as it is.
        ASSERT_EQ(PrintableText(shown, kAll), shown) << testing::PrintToString(text);
    };
    for (int a = 0; a < 256; ++a) {
        check(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b) check({static_cast<char>(a), static_cast<char>(b)});
    }
    for (int b = 0x80; b < 0xC0; ++b)
        for (int c = 0x80; c < 0xC0; ++c)
            for (const int a : {0xE2, 0xD8}) check({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
}

}  // namespace
