// --allow's list on its own: which entries it takes and how it gives them
// back, which it refuses and why, and which clients it admits, at the edges
// of prefixes, for IPv4 clients shown as ::ffff:a.b.c.d and for this machine.
#include "service/net/Allow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx::service {
namespace {

struct ParseCase {
    // Becomes the suffix of the test's name, so it must be unique within the table and hold just
    // letters, digits and underscores, or gtest refuses to register the suite.
    const char* name;
    std::vector<std::string> values;
    const char* result;  // the list's Text() when taken, else a part of the error that names the entry
    bool ok;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of ParseCase.
// Without it a failure would print the struct as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class AllowParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(AllowParse, TakesOrNamesTheEntry) {
    const ParseCase& c = GetParam();
    CAllowList list;
    std::string error;
    // The list starts out filled so that both outcomes show. A taken list must replace this
    // address rather than add to it, which even the row "none" proves with its empty text, and a
    // refused one must leave it alone.
    ASSERT_TRUE(CAllowList::Parse({"203.0.113.1"}, &list, &error));
    const bool ok = CAllowList::Parse(c.values, &list, &error);
    // An ASSERT, because the meaning of c.result depends on c.ok: after a mismatch the branches
    // below would compare the wrong texts.
    ASSERT_EQ(ok, c.ok) << error;
    if (c.ok) {
        EXPECT_EQ(list.Text(), c.result);
        // Empty() and Text() have to agree: a list without entries gives an empty text, and a list
        // with one or more does not.
        EXPECT_EQ(list.Empty(), std::string(c.result).empty());
    } else {
        EXPECT_NE(error.find(c.result), std::string::npos) << error;
        // With 0 as its start position rfind can match nowhere but at the front, so this is a test
        // for a prefix and not a search.
        EXPECT_EQ(error.rfind("--allow ", 0), 0u) << error;
        EXPECT_EQ(list.Text(), "203.0.113.1") << "a refused list leaves the one before";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AllowParse,
    ::testing::Values(
        ParseCase{"none", {}, "", true},
        ParseCase{"one_address", {"192.168.1.20"}, "192.168.1.20", true},
        ParseCase{"comma_separated", {"10.0.0.0/8,fd00::/8"}, "10.0.0.0/8,fd00::/8", true},
        ParseCase{"repeated", {"10.0.0.1", "10.0.0.2,10.0.0.3"}, "10.0.0.1,10.0.0.2,10.0.0.3", true},
        ParseCase{"blanks_around_entries", {" 10.0.0.1 ,\t10.0.0.2"}, "10.0.0.1,10.0.0.2", true},
        ParseCase{"v4_slash_0", {"0.0.0.0/0"}, "0.0.0.0/0", true},
        ParseCase{"v4_slash_32_is_the_address", {"1.2.3.4/32"}, "1.2.3.4", true},
        ParseCase{"v4_odd_prefix", {"192.168.1.128/25"}, "192.168.1.128/25", true},
        ParseCase{"v4_edges", {"0.0.0.0,255.255.255.255"}, "0.0.0.0,255.255.255.255", true},
        ParseCase{"v4_leading_zero_prefix", {"10.0.0.0/08"}, "10.0.0.0/8", true},
        ParseCase{"v6_slash_0", {"::/0"}, "::/0", true},
        ParseCase{"v6_slash_128_is_the_address", {"fd00::1/128"}, "fd00::1", true},
        ParseCase{"v6_upper_case", {"FD00::ABCD"}, "fd00::abcd", true},
        ParseCase{"mapped_is_v4", {"::ffff:192.168.1.20"}, "192.168.1.20", true},
        ParseCase{"mapped_network_is_v4", {"::ffff:10.0.0.0/104"}, "10.0.0.0/8", true},
        ParseCase{"mapped_slash_96_is_every_v4", {"::ffff:0:0/96"}, "0.0.0.0/0", true},
        ParseCase{"empty_value", {""}, "--allow \"\": an empty entry", false},
        ParseCase{"trailing_comma", {"10.0.0.1,"}, "--allow \"10.0.0.1,\": an empty entry", false},
        ParseCase{"double_comma", {"10.0.0.1,,10.0.0.2"}, "\"10.0.0.1,,10.0.0.2\": an empty entry", false},
        ParseCase{"a_later_value", {"10.0.0.1", "bad"}, "--allow bad: bad is not an IPv4 or IPv6 address", false},
        ParseCase{"a_name", {"host.example"}, "host.example is not an IPv4 or IPv6 address", false},
        ParseCase{"localhost", {"localhost"}, "localhost is not", false},
        ParseCase{"v4_part_too_big", {"256.0.0.1"}, "--allow 256.0.0.1: 256.0.0.1 is not", false},
        ParseCase{"v4_shorthand", {"10.1"}, "10.1 is not", false},
        ParseCase{"v4_leading_zero_part", {"010.0.0.1"}, "010.0.0.1 is not", false},
        ParseCase{"v4_hex_part", {"0x0a.0.0.1"}, "0x0a.0.0.1 is not", false},
        ParseCase{"v4_five_parts", {"1.2.3.4.5"}, "1.2.3.4.5 is not", false},
        ParseCase{"v4_trailing_dot", {"1.2.3."}, "1.2.3. is not", false},
        ParseCase{"v4_inner_blank", {"10.0. 0.1"}, "10.0. 0.1 is not", false},
        ParseCase{"v6_zone_index", {"fe80::1%eth0"}, "fe80::1%eth0 is not", false},
        ParseCase{"v6_brackets", {"[::1]"}, "[::1] is not", false},
        ParseCase{"v6_two_gaps", {"fd00::1::2"}, "fd00::1::2 is not", false},
        ParseCase{"v4_prefix_33", {"10.0.0.0/33"}, "--allow 10.0.0.0/33: the prefix length is 0-32", false},
        ParseCase{"v6_prefix_129", {"fd00::/129"}, "--allow fd00::/129: the prefix length is 0-128", false},
        ParseCase{"empty_prefix", {"10.0.0.0/"}, "the prefix length is 0-32", false},
        ParseCase{"negative_prefix", {"10.0.0.0/-1"}, "the prefix length is 0-32", false},
        ParseCase{"signed_prefix", {"10.0.0.0/+8"}, "the prefix length is 0-32", false},
        ParseCase{"two_prefixes", {"10.0.0.0/8/8"}, "the prefix length is 0-32", false},
        ParseCase{"long_prefix", {"fd00::/0128"}, "the prefix length is 0-128", false},
        ParseCase{"v4_host_bits",
                  {"192.168.1.20/24"},
                  "--allow 192.168.1.20/24: bits past the prefix are set (the network is 192.168.1.0/24, the one "
                  "address 192.168.1.20)",
                  false},
        ParseCase{"v4_host_bits_slash_0", {"10.0.0.1/0"}, "the network is 0.0.0.0/0", false},
        ParseCase{"v6_host_bits", {"fd00::1/64"}, "the network is fd00::/64, the one address fd00::1", false},
        ParseCase{"mapped_prefix_short_of_the_v4_part", {"::ffff:10.0.0.0/80"}, "bits past the prefix are set",
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// One client against one list. The rows have no name, so gtest numbers the tests, and the text
// from PrintTo is what tells which row failed.
struct AdmitCase {
    std::vector<std::string> list;
    const char* client;
    bool admitted;
};

void PrintTo(const AdmitCase& c, std::ostream* os) {
    *os << c.client << " against";
    // For an empty list nothing follows "against", which stands for a service started without the
    // option.
    for (const std::string& v : c.list) *os << " " << v;
}

class AllowAdmits : public ::testing::TestWithParam<AdmitCase> {};

TEST_P(AllowAdmits, TheNamedClientsAndThisMachine) {
    const AdmitCase& c = GetParam();
    CAllowList list;
    std::string error;
    // The rows here hold valid lists alone. A list that failed to parse would make the check below
    // meaningless, so the test ends at once.
    ASSERT_TRUE(CAllowList::Parse(c.list, &list, &error)) << error;
    // make_address throws on text that is no address, so a mistyped row fails loudly and is not
    // compared as some default address.
    EXPECT_EQ(list.Admits(asio::ip::make_address(c.client)), c.admitted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AllowAdmits,
    ::testing::Values(
        // Without --allow, everyone.
        AdmitCase{{}, "203.0.113.9", true}, AdmitCase{{}, "2001:db8::9", true},
        // One machine; this machine's own addresses; other loopback addresses are not the local user's.
        AdmitCase{{"192.168.1.20"}, "192.168.1.20", true}, AdmitCase{{"192.168.1.20"}, "192.168.1.21", false},
        AdmitCase{{"192.168.1.20"}, "127.0.0.1", true}, AdmitCase{{"192.168.1.20"}, "::1", true},
        AdmitCase{{"192.168.1.20"}, "127.0.0.2", false}, AdmitCase{{"192.168.1.20"}, "::2", false},
        // An IPv4 client on a dual-stack socket.
        AdmitCase{{"192.168.1.20"}, "::ffff:192.168.1.20", true},
        AdmitCase{{"192.168.1.20"}, "::ffff:192.168.1.21", false},
        AdmitCase{{"192.168.1.20"}, "::ffff:127.0.0.1", true},
        AdmitCase{{"::ffff:192.168.1.20"}, "192.168.1.20", true},
        // The edges of a prefix, on a byte and inside one.
        AdmitCase{{"10.0.0.0/8"}, "10.255.255.255", true}, AdmitCase{{"10.0.0.0/8"}, "11.0.0.0", false},
        AdmitCase{{"10.0.0.0/8"}, "9.255.255.255", false},
        AdmitCase{{"192.168.1.128/25"}, "192.168.1.128", true},
        AdmitCase{{"192.168.1.128/25"}, "192.168.1.255", true},
        AdmitCase{{"192.168.1.128/25"}, "192.168.1.127", false},
        AdmitCase{{"2001:db8::/33"}, "2001:db8:7fff:ffff::1", true},
        AdmitCase{{"2001:db8::/33"}, "2001:db8:8000::", false},
        AdmitCase{{"fd00::1"}, "fd00::1", true}, AdmitCase{{"fd00::1"}, "fd00::2", false},
        // /0 is every address of its family; an IPv4 client counts as IPv4 however it arrives.
        AdmitCase{{"0.0.0.0/0"}, "203.0.113.9", true}, AdmitCase{{"0.0.0.0/0"}, "::ffff:203.0.113.9", true},
        AdmitCase{{"0.0.0.0/0"}, "2001:db8::9", false}, AdmitCase{{"::/0"}, "2001:db8::9", true},
        AdmitCase{{"::/0"}, "203.0.113.9", false}, AdmitCase{{"::/0"}, "::ffff:203.0.113.9", false},
        // Any of several entries.
        AdmitCase{{"10.0.0.1", "fd00::/8"}, "fd12::1", true}, AdmitCase{{"10.0.0.1", "fd00::/8"}, "fe00::1", false},
        AdmitCase{{"10.0.0.1", "fd00::/8"}, "::ffff:10.0.0.1", true}));

// The page's logon switch: the user at this machine, and not the rest of 127/8.
TEST(LocalUser, Is127001OrLoopback6Only) {
    const struct {
        const char* address;
        bool local;
    } cases[] = {
        {"127.0.0.1", true}, {"::1", true}, {"::ffff:127.0.0.1", true}, {"127.0.0.2", false},
        {"::ffff:127.0.0.2", false}, {"0.0.0.0", false}, {"::", false}, {"192.168.1.20", false}, {"::2", false},
    };
    // EXPECT and not ASSERT, so one wrong row does not hide the others; the address in the message
    // tells them apart.
    for (const auto& c : cases) EXPECT_EQ(IsLocalUser(asio::ip::make_address(c.address)), c.local) << c.address;
}

}  // namespace
}  // namespace kx::service
