// Files that someone else made, handed to kxillum as a rig (--rig) or a
// profile (load), and to the library itself as its rig (KXILLUM_RIG at
// KxInitIllumLib, in another host): each is refused with exit status 3 and
// one line that says why, and the library's init fails with a code, never a
// crash or a hang.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/ToolRunner.h"

namespace kx::test {
namespace {

constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorInvalidData = 13;

std::string Nested(size_t depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

std::string RandomBytes(size_t count, bool withNul) {
    std::mt19937 random(20240611);
    std::string bytes;
    while (bytes.size() < count) {
        const char c = static_cast<char>(random() & 0xFF);
        if (withNul || c != 0) bytes += c;
    }
    return bytes;
}

enum class Kind { Bytes, Fifo, Directory };

struct HostileCase {
    const char* name;
    Kind kind;
    std::string bytes;
    const char* rigMessage;                    // part of the one line for --rig
    uint32_t initCode;                         // what KxInitIllumLib answers with it as the rig
    const char* profileMessage = nullptr;      // for load; the rig's when null
    std::optional<std::string> profileBytes = std::nullopt;  // for load; the rig's when none
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

const HostileCase kCases[] = {
    // 200 KB: built into a document, then described for a message, it took the stack.
    {"nested_100000_deep", Kind::Bytes, R"({"adapters": [{"bus": )" + Nested(100000) + "}]}",
     ": adapters[0].bus[0][0][0]", kErrorInvalidData, ": adapters[0].bus[0][0][0]"},
    {"huge", Kind::Bytes, R"({"comment": ")" + std::string(2u << 20, 'x') + R"(", "adapters": []})",
     ": larger than 1048576 bytes", kErrorInvalidData},
    {"duplicate_keys", Kind::Bytes, R"({"adapters": [], "adapters": []})", ": key \"adapters\" appears twice",
     kErrorInvalidData},
    {"wrong_types", Kind::Bytes, R"({"adapters": [{"bus": [3]}]})", ": adapters[0].bus: an array is not a whole number",
     kErrorInvalidData, ": kxillumProfile: \"1\" is not a profile version",
     R"({"kxillumProfile": "1", "adapters": [{"zone": [0]}]})"},
    {"random_bytes", Kind::Bytes, RandomBytes(4096, false), ": parse error at line 1", kErrorInvalidData},
    {"random_bytes_with_nul", Kind::Bytes, RandomBytes(4096, true), ": a NUL byte is not JSON", kErrorInvalidData},
    // A string that never ends: the parser's message would quote all of it.
    {"binary_in_a_string", Kind::Bytes, R"({"adapters": ")" + std::string(100000, 'y') + "\x01",
     ": parse error at line 1, column 100015", kErrorInvalidData},
    {"empty", Kind::Bytes, "", ": parse error at line 1, column 1", kErrorInvalidData},
    {"fifo", Kind::Fifo, "", ": not a regular file", kErrorAccessDenied},
    {"directory", Kind::Directory, "", ": not a regular file", kErrorAccessDenied},
};

class HostileFiles : public testing::TestWithParam<HostileCase> {
protected:
    std::string Make(bool profile = false) const {
        const HostileCase& c = GetParam();
        const std::string path = box.Path(c.name);
        switch (c.kind) {
        case Kind::Bytes: WriteFile(path, profile && c.profileBytes ? *c.profileBytes : c.bytes); break;
        case Kind::Fifo: EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
        case Kind::Directory: EXPECT_EQ(::mkdir(path.c_str(), 0700), 0); break;
        }
        return path;
    }

    // Refused as the documented exit status with one line on stderr, naming
    // the file and why, and nothing on stdout.
    static void ExpectOneLine(const ToolRun& run, const std::string& start, const char* why) {
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exit, 3) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(start, 0), 0u) << run.err.substr(0, 400);
        EXPECT_NE(run.err.find(why), std::string::npos) << run.err.substr(0, 400);
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err.substr(0, 400);
        EXPECT_LT(run.err.size(), 400u);
    }

    CToolSandbox box;
};

TEST_P(HostileFiles, AsARigTheToolRefusesItInOneLine) {
    const std::string rig = Make();
    ExpectOneLine(box.Run({"--rig", rig, "list"}), "kxillum: rig file " + rig + ": ", GetParam().rigMessage);
}

TEST_P(HostileFiles, AsAProfileLoadRefusesItInOneLineAndWritesNothing) {
    const std::string profile = Make(true);
    const char* why = GetParam().profileMessage ? GetParam().profileMessage : GetParam().rigMessage;
    const ToolRun run = box.Run({"load", profile});
    ExpectOneLine(run, "kxillum: load: " + profile + ": ", why);
    EXPECT_NE(run.err.find("; nothing was written"), std::string::npos);
    EXPECT_FALSE(FileExists(box.StateFile()));
}

TEST_P(HostileFiles, AsTheLibrarysRigInitFailsWithACode) {
    const std::string rig = Make();
    const ToolRun run = box.RunProgram(OtherHostPath(), {"init"}, {{"KXILLUM_RIG", rig}});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit, 0) << run.err;
    char expected[64];
    std::snprintf(expected, sizeof expected, "KxInitIllumLib 0x%08X, 0 adapters\n", GetParam().initCode);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");  // the library prints nothing
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFiles, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kx::test
