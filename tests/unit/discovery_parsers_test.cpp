// The registry text parsers: descriptions, blanks, hex digits, instance IDs
// and location texts, each also inside buffers that end without a terminator.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/discovery/Parsers.h"
#include "tests/unit/discovery_support.h"
#include "sim/SimMachine.h"

namespace kx {
namespace {

constexpr char16_t kGuard = 0xBEEF;
constexpr size_t kGuardUnits = 8;

// A buffer of `capacity` units holding `text`, terminated when it is shorter,
// with junk after the terminator and guard units past the capacity.
struct Bounded {
    Bounded(std::u16string_view text, size_t capacity) : capacity(capacity), units(capacity + kGuardUnits, kGuard) {
        for (size_t i = 0; i < capacity; ++i) units[i] = i < text.size() ? text[i] : (i == text.size() ? 0 : u'Q');
    }
    // Text of the buffer as a reader bounded by the capacity sees it.
    std::u16string Text() const { return std::u16string(units.data(), TextLength(units.data(), capacity)); }
    bool GuardIntact() const {
        for (size_t i = capacity; i < units.size(); ++i)
            if (units[i] != kGuard) return false;
        return true;
    }
    size_t capacity;
    std::vector<char16_t> units;
};

// Runs an in-place routine on an exactly sized heap buffer (so the sanitizer
// sees any access past it) and on a guarded one; both must agree.
template <typename Fn>
std::u16string RunInPlace(std::u16string_view text, size_t capacity, Fn fn) {
    Bounded guarded(text, capacity);
    fn(guarded.units.data(), capacity);
    EXPECT_TRUE(guarded.GuardIntact()) << "wrote past the capacity";
    const Bounded fresh(text, capacity);
    auto exact = std::make_unique<char16_t[]>(capacity);
    for (size_t i = 0; i < capacity; ++i) exact[i] = fresh.units[i];
    fn(exact.get(), capacity);
    const std::u16string result = guarded.Text();
    EXPECT_EQ(std::u16string(exact.get(), TextLength(exact.get(), capacity)), result);
    return result;
}

// ---- CleanDeviceDesc --------------------------------------------------------

struct TextCase {
    const char* name;
    std::u16string input;
    std::u16string expect;
};

class CleanDeviceDescTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(CleanDeviceDescTest, KeepsWhatFollowsTheLastSemicolon) {
    const TextCase& c = GetParam();
    EXPECT_EQ(RunInPlace(c.input, c.input.size() + 1, CleanDeviceDesc), c.expect);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CleanDeviceDescTest,
    ::testing::Values(TextCase{"InfReference", u"@oem12.inf,%nvidia_dev.2204%;NVIDIA GeForce RTX 3090",
                               u"NVIDIA GeForce RTX 3090"},
                      TextCase{"TwoSemicolons", u"a;b;c", u"c"},
                      TextCase{"EndsInSemicolon", u"@oem3.inf;", u""},
                      TextCase{"OnlySemicolon", u";", u""},
                      TextCase{"LeadingSemicolon", u";Board", u"Board"},
                      TextCase{"NoSemicolon", u"Plain Board", u"Plain Board"},
                      TextCase{"Empty", u"", u""},
                      TextCase{"BlanksKept", u"x; Board ", u" Board "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CleanDeviceDescBounds, UnterminatedBufferEndsAtItsCapacity) {
    // The ';' beyond the capacity must not be seen.
    EXPECT_EQ(RunInPlace(u"ab;cd", 5, CleanDeviceDesc), u"cd");
    EXPECT_EQ(RunInPlace(u"abc;", 4, CleanDeviceDesc), u"");
    EXPECT_EQ(RunInPlace(u"abcd", 4, CleanDeviceDesc), u"abcd");
    Bounded b(u"abcd", 4);
    b.units[4] = ';';  // a ';' right after the capacity is not part of the text
    CleanDeviceDesc(b.units.data(), 4);
    EXPECT_EQ(b.Text(), u"abcd");
}

// ---- TrimBlanks ---------------------------------------------------------------

class TrimBlanksTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TrimBlanksTest, RemovesLeadingThenTrailingBlanksAndTabs) {
    const TextCase& c = GetParam();
    Bounded b(c.input, c.input.size() + 4);
    TrimBlanks(b.units.data(), b.capacity);
    EXPECT_EQ(b.Text(), c.expect);
    EXPECT_TRUE(b.GuardIntact());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TrimBlanksTest,
    ::testing::Values(TextCase{"LeadingBlanks", u"  abc", u"abc"},
                      TextCase{"TabAndBlank", u"\tabc ", u"abc"},
                      TextCase{"OnlyBlanksStay", u"   ", u"   "},
                      TextCase{"OnlyTabsAndBlanksStay", u"\t \t", u"\t \t"},
                      TextCase{"Empty", u"", u""},
                      TextCase{"InnerBlanksKept", u" a \tb ", u"a \tb"},
                      TextCase{"NothingToTrim", u"31.0.15.3758", u"31.0.15.3758"},
                      TextCase{"OtherWhiteSpaceKept", u"\nx\r", u"\nx\r"},
                      TextCase{"TrailingOnly", u"9-28-2023\t\t ", u"9-28-2023"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrimBlanksBounds, MovedTextIsTerminatedAndNothingFollows) {
    // "  abc" then junk: after the move the units 3.. must not spell the old tail.
    Bounded b(u"  abc", 8);
    TrimBlanks(b.units.data(), b.capacity);
    EXPECT_EQ(b.Text(), u"abc");
    EXPECT_EQ(b.units[3], 0);
}

TEST(TrimBlanksBounds, UnterminatedBufferEndsAtItsCapacity) {
    EXPECT_EQ(RunInPlace(u" abc ", 5, TrimBlanks), u"abc");
    EXPECT_EQ(RunInPlace(u"abc ", 4, TrimBlanks), u"abc");
    EXPECT_EQ(RunInPlace(u"  ab", 4, TrimBlanks), u"ab");
    EXPECT_EQ(RunInPlace(u"abc", 3, TrimBlanks), u"abc");
    EXPECT_EQ(RunInPlace(u"   ", 3, TrimBlanks), u"   ");
}

// ---- ParseHexDigits -----------------------------------------------------------

struct HexCase {
    std::u16string text;
    uint32_t expect;
};

class ParseHexDigitsTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(ParseHexDigitsTest, ReadsDigitsFromTheLastUnitUp) {
    const HexCase& c = GetParam();
    EXPECT_EQ(ParseHexDigits(c.text.c_str(), c.text.size() + 1), c.expect) << "text size " << c.text.size();
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseHexDigitsTest,
                         ::testing::Values(HexCase{u"10DE", 0x10DE}, HexCase{u"10de", 0x10DE},
                                           HexCase{u"1G2", 0x102}, HexCase{u"", 0}, HexCase{u"FFFF", 0xFFFF},
                                           HexCase{u"aF09", 0xAF09}, HexCase{u"zz", 0}, HexCase{u"G1", 0x01},
                                           HexCase{u"7", 7}, HexCase{u"&DEV", 0xDE0}));

TEST(ParseHexDigitsBounds, StopsAtTheCapacity) {
    const std::u16string text = u"12345678";
    EXPECT_EQ(ParseHexDigits(text.data(), 4), 0x1234u);
    EXPECT_EQ(ParseHexDigits(text.data(), 0), 0u);
    EXPECT_EQ(ParseHexDigits(nullptr, 4), 0u);
}

// ---- ParseInstanceId ----------------------------------------------------------

struct IdCase {
    const char* name;
    std::u16string id;
    bool parsed;
    uint32_t vendor, device, subsysDevice, subsysVendor;
};

class ParseInstanceIdTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(ParseInstanceIdTest, TakesTheFixedPositions) {
    const IdCase& c = GetParam();
    uint32_t v = 0xEEEE, d = 0xEEEE, sd = 0xEEEE, sv = 0xEEEE;  // every output is written
    EXPECT_EQ(ParseInstanceId(c.id.c_str(), c.id.size() + 1, &v, &d, &sd, &sv), c.parsed);
    EXPECT_EQ(v, c.vendor);
    EXPECT_EQ(d, c.device);
    EXPECT_EQ(sd, c.subsysDevice);
    EXPECT_EQ(sv, c.subsysVendor);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, ParseInstanceIdTest,
    ::testing::Values(
        IdCase{"Full", u"PCI\\VEN_10DE&DEV_ABCD&SUBSYS_12345678&REV_A1\\4&1234&0&0008", true, 0x10DE, 0xABCD, 0x1234,
               0x5678},
        IdCase{"Amd", u"PCI\\VEN_1002&DEV_699F&SUBSYS_E3451DA2&REV_C7\\4&2A1F3B7C&0&0008", true, 0x1002, 0x699F, 0xE345,
               0x1DA2},
        IdCase{"Exactly37", u"PCI\\VEN_10DE&DEV_2204&SUBSYS_38801462", true, 0x10DE, 0x2204, 0x3880, 0x1462},
        IdCase{"Units36GiveThreeDigits", u"PCI\\VEN_10DE&DEV_2204&SUBSYS_3880146", true, 0x10DE, 0x2204, 0x3880,
               0x146},
        IdCase{"Units35GiveTwoDigits", u"PCI\\VEN_10DE&DEV_2204&SUBSYS_388014", true, 0x10DE, 0x2204, 0x3880, 0x14},
        IdCase{"Units34TooShort", u"PCI\\VEN_10DE&DEV_2204&SUBSYS_38801", false, 0, 0, 0, 0},
        IdCase{"Empty", u"", false, 0, 0, 0, 0},
        IdCase{"RootDevice", u"ROOT\\BASICDISPLAY\\0000", false, 0, 0, 0, 0},
        IdCase{"MarkersNotCompared", u"XXXXXXXX10DEYYYYYABCDZZZZZZZZ12345678", true, 0x10DE, 0xABCD, 0x1234, 0x5678},
        IdCase{"LowerCaseDigits", u"PCI\\VEN_10de&DEV_abcd&SUBSYS_1234abcd&REV_A1", true, 0x10DE, 0xABCD, 0x1234,
               0xABCD}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseInstanceIdBounds, UnterminatedIdEndsAtItsCapacity) {
    const std::u16string id = u"PCI\\VEN_10DE&DEV_2204&SUBSYS_38801462&REV_A1";
    uint32_t v, d, sd, sv;
    // 35 units without a terminator: the last group is cut to the two units inside.
    auto exact = std::make_unique<char16_t[]>(35);
    std::copy_n(id.begin(), 35, exact.get());
    EXPECT_TRUE(ParseInstanceId(exact.get(), 35, &v, &d, &sd, &sv));
    EXPECT_EQ(sv, 0x14u);
    // 34 units of capacity: too short, whatever follows in memory.
    EXPECT_FALSE(ParseInstanceId(id.c_str(), 34, &v, &d, &sd, &sv));
    EXPECT_EQ(v | d | sd | sv, 0u);
}

// ---- ParseLocation ------------------------------------------------------------

struct LocationCase {
    const char* name;
    std::u16string text;
    uint8_t lastBus, lastDevice, lastFunction;     // with the last parentheses (major version 6 or more)
    uint8_t firstBus, firstDevice, firstFunction;  // with the first
};

class ParseLocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(ParseLocationTest, NumbersBetweenTheChosenParentheses) {
    const LocationCase& c = GetParam();
    for (const bool useLast : {true, false}) {
        SCOPED_TRACE(useLast ? "last parentheses" : "first parentheses");
        uint8_t bus = 0xEE, device = 0xEE, function = 0xEE;
        ParseLocation(c.text.c_str(), c.text.size() + 1, useLast, &bus, &device, &function);
        EXPECT_EQ(bus, useLast ? c.lastBus : c.firstBus);
        EXPECT_EQ(device, useLast ? c.lastDevice : c.firstDevice);
        EXPECT_EQ(function, useLast ? c.lastFunction : c.firstFunction);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseLocationTest,
    ::testing::Values(
        LocationCase{"RegistryForm", u"@System32\\drivers\\pci.sys,#65536;PCI bus %1, device %2, function %3;(3,0,0)",
                     3, 0, 0, 3, 0, 0},
        LocationCase{"OnlyParenthesesAtEnd", u"PCI slot 2;(3,0,1)", 3, 0, 1, 3, 0, 1},
        LocationCase{"TwoGroups", u"a(1,2,3)b(4,5,6)", 4, 5, 6, 1, 2, 3},
        LocationCase{"CloseOnly", u"7,8,9)", 7, 8, 9, 7, 8, 9},
        LocationCase{"OpenOnly", u"(3,0,1", 0, 0, 0, 0, 0, 0},
        LocationCase{"NoParentheses", u"PCI bus 3, device 0, function 0", 0, 0, 0, 0, 0, 0},
        LocationCase{"Empty", u"", 0, 0, 0, 0, 0, 0},
        LocationCase{"LeadingBlanks", u"( 3, 0, 1)", 3, 0, 1, 3, 0, 1},
        LocationCase{"OtherWhiteSpace", u"(\t12 ,\n 3,\r4)", 12, 3, 4, 12, 3, 4},
        LocationCase{"CommaRuns", u"(,,7,8)", 7, 8, 0, 7, 8, 0},
        LocationCase{"CommaRunsInside", u"(1,,,2,,3,)", 1, 2, 3, 1, 2, 3},
        LocationCase{"LowEightBits", u"(300,0,0)", 44, 0, 0, 44, 0, 0},
        LocationCase{"Negative", u"(-1,0,0)", 255, 0, 0, 255, 0, 0},
        LocationCase{"PlusSignAndTrailingJunk", u"(+5,x7,9z)", 5, 0, 9, 5, 0, 9},
        LocationCase{"MoreThanThree", u"(1,2,3,4)", 1, 2, 3, 1, 2, 3},
        LocationCase{"OneNumber", u"(1)", 1, 0, 0, 1, 0, 0},
        LocationCase{"EmptyParentheses", u"()", 0, 0, 0, 0, 0, 0},
        LocationCase{"WideValues", u"(256,257,511)", 0, 1, 255, 0, 1, 255},
        LocationCase{"LongNumberKeepsLowBits", u"(4294967299,0,0)", 3, 0, 0, 3, 0, 0},
        LocationCase{"CloseBeforeOpen", u")(1,2,3", 0, 0, 0, 0, 0, 0},
        LocationCase{"TrailingOpen", u"(1,2,3)(", 0, 0, 0, 1, 2, 3},
        LocationCase{"LastGroupUnclosed", u"(1,2,3)x(4,5", 0, 0, 0, 1, 2, 3},
        LocationCase{"NestedParentheses", u"(1,(2,3),4)", 2, 3, 4, 1, 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseLocationBounds, UnterminatedTextEndsAtItsCapacity) {
    const std::u16string text = u"7,8,9)(4,5,6)";
    uint8_t b, d, f;
    auto exact = std::make_unique<char16_t[]>(6);
    std::copy_n(text.begin(), 6, exact.get());
    ParseLocation(exact.get(), 6, true, &b, &d, &f);  // sees "7,8,9)" only
    EXPECT_EQ(b, 7);
    EXPECT_EQ(d, 8);
    EXPECT_EQ(f, 9);
    ParseLocation(text.c_str(), 5, true, &b, &d, &f);  // "7,8,9": no ')' inside
    EXPECT_EQ(b | d | f, 0);
}

// ---- IsOsVersion6OrLater ------------------------------------------------------

struct VersionCase {
    int major;  // -1: the version cannot be had
    bool expect;
};

class OsVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(OsVersionTest, SixOrMore) {
    sim::Machine machine;
    if (GetParam().major < 0)
        machine.FailOsVersion();
    else
        machine.SetOsMajorVersion(static_cast<uint32_t>(GetParam().major));
    EXPECT_EQ(IsOsVersion6OrLater(machine), GetParam().expect);
    EXPECT_EQ(machine.Trace().osVersionCalls, 1u);
}

INSTANTIATE_TEST_SUITE_P(Versions, OsVersionTest,
                         ::testing::Values(VersionCase{5, false}, VersionCase{6, true}, VersionCase{10, true},
                                           VersionCase{0, false}, VersionCase{-1, false}));

}  // namespace
}  // namespace kx
