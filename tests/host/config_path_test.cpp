// Where the default profile lives, from the environment.
#include "host/ConfigPath.h"

#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace kx {
namespace {

struct EnvCase {
    const char* name;
    const char* xdgConfigHome;  // null: unset
    const char* home;
    const char* expected;
};

void PrintTo(const EnvCase& c, std::ostream* os) { *os << c.name; }

class DefaultProfile : public testing::TestWithParam<EnvCase> {
protected:
    static void Set(const char* name, const char* value) {
        if (value == nullptr) unsetenv(name);
        else setenv(name, value, 1);
    }
    void SetUp() override {
        for (const char* name : {"XDG_CONFIG_HOME", "HOME"})
            if (const char* v = std::getenv(name)) m_saved.emplace_back(name, v);
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("HOME");
        for (auto& [name, value] : m_saved) setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::string>> m_saved;
};

TEST_P(DefaultProfile, FollowsTheBaseDirectoryRules) {
    Set("XDG_CONFIG_HOME", GetParam().xdgConfigHome);
    Set("HOME", GetParam().home);
    EXPECT_EQ(DefaultProfilePath(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DefaultProfile,
    testing::Values(EnvCase{"xdg", "/cfg", "/home/u", "/cfg/kxillum/default.json"},
                    EnvCase{"home", nullptr, "/home/u", "/home/u/.config/kxillum/default.json"},
                    EnvCase{"relative_xdg_ignored", "cfg", "/home/u", "/home/u/.config/kxillum/default.json"},
                    EnvCase{"empty_xdg_ignored", "", "/home/u", "/home/u/.config/kxillum/default.json"},
                    EnvCase{"nothing_usable", nullptr, "relative", ""}),
    [](const testing::TestParamInfo<EnvCase>& info) { return std::string(info.param.name); });

TEST(ConfigFolder, IsMadeWithItsParentsAndRefusedThroughAFile) {
    char pattern[] = "/tmp/kxillum-config-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    std::string error;
    ASSERT_TRUE(MakeConfigFolder(root + "/a/b/kxillum", &error)) << error;
    struct stat st {};
    ASSERT_EQ(stat((root + "/a/b/kxillum").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(MakeConfigFolder(root + "/a/b/kxillum", &error)) << "an existing folder is fine";
    ASSERT_EQ(std::system(("touch '" + root + "/file'").c_str()), 0);
    EXPECT_FALSE(MakeConfigFolder(root + "/file/kxillum", &error));
    EXPECT_EQ(error, root + "/file/kxillum: Not a directory");
    EXPECT_FALSE(MakeConfigFolder(root + "/file", &error));
    EXPECT_EQ(error, root + "/file: not a folder");
    std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
}  // namespace kx
