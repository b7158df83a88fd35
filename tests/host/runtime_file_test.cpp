// The file that says where a running service is: its folder from the
// environment, its text both ways, and removal only by the process it names.
#include "host/RuntimeFile.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

namespace kx {
namespace {

struct FolderCase {
    const char* name;
    const char* xdgRuntimeDir;  // null: unset
    const char* expected;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class RuntimeFolderRule : public testing::TestWithParam<FolderCase> {
protected:
    void SetUp() override {
        if (const char* v = std::getenv("XDG_RUNTIME_DIR")) m_saved = v;
    }
    void TearDown() override {
        if (m_saved.empty()) unsetenv("XDG_RUNTIME_DIR");
        else setenv("XDG_RUNTIME_DIR", m_saved.c_str(), 1);
    }
    std::string m_saved;
};

TEST_P(RuntimeFolderRule, FollowsTheBaseDirectoryRules) {
    if (GetParam().xdgRuntimeDir == nullptr) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", GetParam().xdgRuntimeDir, 1);
    EXPECT_EQ(RuntimeFilePath(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RuntimeFolderRule,
    testing::Values(FolderCase{"xdg", "/run/user/1000", "/run/user/1000/kxillum/service.json"},
                    FolderCase{"unset", nullptr, ""}, FolderCase{"relative_ignored", "run", ""},
                    FolderCase{"empty_ignored", "", ""}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

class RuntimeFileAt : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kxillum-runtime-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_path = m_root + "/kxillum/service.json";
    }
    void TearDown() override { std::system(("rm -rf '" + m_root + "'").c_str()); }
    std::string m_root, m_path;
};

TEST_F(RuntimeFileAt, IsWrittenInAFolderItMakesAndReadBack) {
    const RuntimeInfo info{4242, "127.0.0.1:6742", "http://127.0.0.1:6743/", "http://127.0.0.1:6743/"};
    std::string error;
    ASSERT_TRUE(WriteRuntimeFile(m_path, info, &error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat((m_root + "/kxillum").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // other users learn nothing of it
    RuntimeInfo back;
    ASSERT_TRUE(ReadRuntimeFile(m_path, &back, &error)) << error;
    EXPECT_EQ(back.pid, 4242u);
    EXPECT_EQ(back.sdk, info.sdk);
    EXPECT_EQ(back.page, info.page);
    EXPECT_EQ(back.api, info.api);
}

TEST_F(RuntimeFileAt, FindsTheRunningServiceAndClearsWhatAKilledOneLeft) {
    RuntimeInfo info;
    std::string error;
    EXPECT_EQ(FindRunningService(m_path, &info, &error), ServiceLookup::None);
    EXPECT_EQ(FindRunningService("", &info, &error), ServiceLookup::None);

    ASSERT_TRUE(WriteRuntimeFile(m_path, {ThisProcessId(), "127.0.0.1:1", "", "http://127.0.0.1:2/"}, &error)) << error;
    ASSERT_EQ(FindRunningService(m_path, &info, &error), ServiceLookup::Running) << error;
    EXPECT_EQ(info.api, "http://127.0.0.1:2/");

    // A child that has ended (and been reaped) is the process a killed service leaves behind.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WriteRuntimeFile(m_path, {static_cast<uint64_t>(child), "127.0.0.1:1", "", ""}, &error)) << error;
    EXPECT_EQ(FindRunningService(m_path, &info, &error), ServiceLookup::Stale);
    EXPECT_FALSE(ReadRuntimeFile(m_path, &info, &error)) << "the stale file is gone";
    EXPECT_EQ(FindRunningService(m_path, &info, &error), ServiceLookup::None);

    // Not a service file: left for a person to see, and said why.
    std::ofstream(m_path) << "{\"pid\": \"x\"}";
    EXPECT_EQ(FindRunningService(m_path, &info, &error), ServiceLookup::Unusable);
    EXPECT_NE(error.find(m_path), std::string::npos) << error;
    EXPECT_TRUE(std::ifstream(m_path).good());
}

TEST_F(RuntimeFileAt, IsRemovedOnlyByTheProcessItNames) {
    std::string error;
    ASSERT_TRUE(WriteRuntimeFile(m_path, {100, "127.0.0.1:1", "", ""}, &error)) << error;
    // An older service ending after a newer one started leaves the newer one's file.
    EXPECT_FALSE(RemoveRuntimeFile(m_path, 99));
    RuntimeInfo back;
    ASSERT_TRUE(ReadRuntimeFile(m_path, &back, &error)) << error;
    EXPECT_TRUE(RemoveRuntimeFile(m_path, 100));
    EXPECT_FALSE(ReadRuntimeFile(m_path, &back, &error));
    EXPECT_FALSE(RemoveRuntimeFile(m_path, 100));  // nothing there any more
}

TEST_F(RuntimeFileAt, AWriteThroughAFileKeepsWhatWasThere) {
    std::string error;
    ASSERT_TRUE(WriteRuntimeFile(m_path, {7, "127.0.0.1:1", "", ""}, &error)) << error;
    // The folder's place taken by a file: nothing written, and said so.
    std::ofstream(m_root + "/blocked") << "x";
    EXPECT_FALSE(WriteRuntimeFile(m_root + "/blocked/service.json", {8, "127.0.0.1:2", "", ""}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(WriteRuntimeFile("", {8, "127.0.0.1:2", "", ""}, &error));
    RuntimeInfo back;
    ASSERT_TRUE(ReadRuntimeFile(m_path, &back, &error)) << error;
    EXPECT_EQ(back.pid, 7u);
}

TEST(RuntimeFileText, RoundTripsAndRefusesWhatIsNotOne) {
    RuntimeInfo back;
    std::string error;
    ASSERT_TRUE(ParseRuntimeFile(RuntimeFileText({12, "[::1]:6742", "", ""}), &back, &error)) << error;
    EXPECT_EQ(back.pid, 12u);
    EXPECT_EQ(back.sdk, "[::1]:6742");
    EXPECT_EQ(back.page, "");
    EXPECT_EQ(back.api, "");
    // A file of a service that kept no API listener of its own reaches it at its page.
    ASSERT_TRUE(ParseRuntimeFile("{\"pid\":5,\"sdk\":\"a\",\"page\":\"http://127.0.0.1:9/\"}", &back, &error)) << error;
    EXPECT_EQ(back.api, "http://127.0.0.1:9/");
    ASSERT_TRUE(ParseRuntimeFile(RuntimeFileText({12, "[::1]:6742", "", ""}), &back, &error)) << error;
    for (const char* bad : {"", "[]", "{\"pid\":1}", "{\"pid\":-1,\"sdk\":\"a\"}", "{\"pid\":0,\"sdk\":\"a\"}",
                            "{\"pid\":1,\"sdk\":\"\"}", "{\"pid\":1,\"sdk\":2}", "{\"pid\":1,\"sdk\":\"a\",\"page\":3}",
                            "{\"pid\":1,\"sdk\":\"a\",\"api\":[]}",
                            "{\"pid\":1,\"pid\":2,\"sdk\":\"a\"}"}) {
        EXPECT_FALSE(ParseRuntimeFile(bad, &back, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    EXPECT_EQ(back.pid, 12u);  // a refused text changes nothing
}

}  // namespace
}  // namespace kx
