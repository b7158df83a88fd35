// Hostile JSON: what a rig file, a profile or a client may hand us.
#include "host/JsonRead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace kx {
namespace {

using Json = nlohmann::ordered_json;

std::string Nested(size_t depth, const char* open, const char* close, const char* inner = "1") {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
}

struct RefusedCase {
    const char* name;
    std::string text;
    std::string error;  // the whole message
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class JsonRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(JsonRefused, SaysWhereAndLeavesTheOutputAlone) {
    Json out = {{"kept", true}};
    std::string error;
    EXPECT_FALSE(ParseJsonDocument(GetParam().text, &out, &error));
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(out, (Json{{"kept", true}}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonRefused,
    testing::Values(
        RefusedCase{"arrays_100000_deep", Nested(100000, "[", "]"), "[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]"
                    "[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]"
                    "[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]: nested deeper than 64 levels"},
        RefusedCase{"objects_65_deep", Nested(65, "{\"a\":", "}"),
                    std::string("a") + [] { std::string s; for (int i = 0; i < 63; ++i) s += ".a"; return s; }() +
                        ": nested deeper than 64 levels"},
        RefusedCase{"duplicate_top_level_key", R"({"rig": 1, "adapters": [], "rig": 2})", "key \"rig\" appears twice"},
        RefusedCase{"duplicate_key_deep_inside",
                    R"({"adapters": [{}, {"zones": [{"control": {"mode": "manual", "mode": "piecewise"}}]}]})",
                    "adapters[1].zones[0].control: key \"mode\" appears twice"},
        RefusedCase{"duplicate_long_key_is_cut", "{\"" + std::string(100, 'k') + "\":1,\"" + std::string(100, 'k') + "\":2}",
                    "key \"" + std::string(40, 'k') + "...\" appears twice"},
        RefusedCase{"syntax_error", "{\"a\": [1, 2,, 3]}",
                    "parse error at line 1, column 13: syntax error while parsing value - unexpected ','; expected "
                    "'[', '{', or a literal"},
        RefusedCase{"empty", "", "parse error at line 1, column 1: syntax error while parsing value - unexpected end "
                                 "of input; expected '[', '{', or a literal"},
        RefusedCase{"random_bytes", "\xff\x13{", "parse error at line 1, column 1: syntax error while parsing value - "
                                                 "invalid literal; last read: '\\xFF'"},
        RefusedCase{"a_nul_ends_nothing", std::string("{}\0{\"x\": 1}", 11), "byte 2: a NUL byte is not JSON"},
        // The parser quotes the token it was reading: only its end is shown.
        RefusedCase{"a_string_that_never_ends", "[\"" + std::string(100000, 's') + "\x01",
                    "parse error at line 1, column 100003: syntax error while parsing value - invalid string: control "
                    "character U+0001 (SOH) must be escaped to \\u0001; last read: '..." + std::string(32, 's') + "<U+0001>'"},
        RefusedCase{"a_key_with_a_line_break_twice", "{\"a\\nb\\u00e9\": 1, \"a\\nb\\u00e9\": 2}",
                    "key \"a\\x0Ab\u00e9\" appears twice"}),  // the line break escaped, the é kept
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST(JsonRead, AcceptsSixtyFourLevelsAndSameKeysInSiblingObjects) {
    Json out;
    std::string error;
    ASSERT_TRUE(ParseJsonDocument(Nested(63, "[", "]", "{\"x\": 7}"), &out, &error)) << error;
    const Json* inner = &out;
    for (int i = 0; i < 63; ++i) inner = &(*inner)[0];
    EXPECT_EQ((*inner)["x"], 7);

    ASSERT_TRUE(ParseJsonDocument(R"({"a": {"mode": 1}, "b": {"mode": 2}, "mode": 3})", &out, &error)) << error;
    EXPECT_EQ(out["a"]["mode"], 1);
    EXPECT_EQ(out["mode"], 3);
}

TEST(JsonRead, DescribesAValueWithoutEchoingItWhole) {
    EXPECT_EQ(DescribeJsonValue(Json(150)), "150");
    EXPECT_EQ(DescribeJsonValue(Json(-1.5)), "-1.5");
    EXPECT_EQ(DescribeJsonValue(Json(nullptr)), "null");
    EXPECT_EQ(DescribeJsonValue(Json("red")), "\"red\"");
    EXPECT_EQ(DescribeJsonValue(Json(std::string(1000, 'z'))), "\"" + std::string(40, 'z') + "\"...");
    EXPECT_EQ(DescribeJsonValue(Json::parse(Nested(60, "[", "]"))), "an array");
    EXPECT_EQ(DescribeJsonValue(Json::object({{"a", 1}})), "an object");
    EXPECT_EQ(DescribeJsonValue(Json("a\nb\u00e9\u202e")), "\"a\\nb\\u00e9\\u202e\"");  // one line, plain ASCII
    EXPECT_EQ(DescribeJsonKey("zones"), "zones");
    EXPECT_EQ(DescribeJsonKey("a\nb"), "a\\x0Ab");
    EXPECT_EQ(DescribeJsonKey(std::string(100, 'k')), std::string(40, 'k') + "...");
}

class ReadTextFileTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kxillum-read-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }
    std::string Write(const char* name, const std::string& bytes) {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string m_dir;
};

TEST_F(ReadTextFileTest, ReadsUpToTheLimitAndRefusesPastIt) {
    const std::string path = Write("f.json", std::string(1000, 'a'));
    std::string text = "old", error;
    EXPECT_EQ(ReadTextFile(path, 1000, &text, &error), ReadFileStatus::Ok) << error;
    EXPECT_EQ(text, std::string(1000, 'a'));

    text = "old";
    EXPECT_EQ(ReadTextFile(path, 999, &text, &error), ReadFileStatus::TooLarge);
    EXPECT_EQ(error, path + ": larger than 999 bytes");
    EXPECT_EQ(text, "old");
}

TEST_F(ReadTextFileTest, RefusesWhatIsNotARegularFileWithoutBlocking) {
    const std::string fifo = m_dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string text, error;
    // A FIFO with no writer would block a plain open for ever.
    EXPECT_EQ(ReadTextFile(fifo, 1000, &text, &error), ReadFileStatus::Unreadable);
    EXPECT_EQ(error, fifo + ": not a regular file");
    EXPECT_EQ(ReadTextFile(m_dir, 1000, &text, &error), ReadFileStatus::Unreadable);
    EXPECT_EQ(ReadTextFile(m_dir + "/missing", 1000, &text, &error), ReadFileStatus::NotFound);
    EXPECT_EQ(error, m_dir + "/missing: No such file or directory");
    EXPECT_EQ(ReadTextFile(Write("f", "x") + "/below", 1000, &text, &error), ReadFileStatus::NotFound);
}

}  // namespace
}  // namespace kx
