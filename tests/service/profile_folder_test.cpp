// The profile folder on disk: a folder named by bytes that are not UTF-8 is
// used as given, and a file whose name breaks the profile-name rule is no
// profile; and which of its profiles is the default.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "service/lighting/ProfileFolder.h"

namespace kx::service {
namespace {

// Runs CProfileFolder against a real temporary directory and checks DefaultProfileIndex against
// texts held in memory. The fixture gives each folder test a fresh directory and deletes the whole
// tree afterwards, so tests may leave links, a fifo and odd file names in it. The default-profile
// test needs no disk, because it supplies the texts through a callback.
class ProfileFolderOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kxillum-profiles-XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    std::string m_root;
};

TEST_F(ProfileFolderOnDisk, AFolderNamedByAnyBytesIsUsedAsGiven) {
    // Neither this directory nor its parent exists yet, so the Write below has to create both
    // levels.
    const std::string dir = m_root + "/not \xFF\xFE utf-8/profiles";
    CProfileFolder folder(dir);
    EXPECT_TRUE(folder.List().empty()) << "a folder not made yet has no profiles";
    std::string error, text;
    ASSERT_TRUE(folder.Write("evening", "{\"a\": 1}\n", &error)) << error;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/evening.json"));
    EXPECT_EQ(folder.List(), std::vector<std::string>{"evening"});
    ASSERT_TRUE(folder.Read("evening", &text, &error)) << error;
    EXPECT_EQ(text, "{\"a\": 1}\n");
    ASSERT_TRUE(folder.Remove("evening", &error)) << error;
    EXPECT_FALSE(folder.Remove("evening", &error));
    EXPECT_EQ(error, "no profile of that name in " + dir);
    EXPECT_FALSE(folder.Read("evening", &text, &error));
    EXPECT_TRUE(folder.List().empty());
}

TEST_F(ProfileFolderOnDisk, OnlyRegularFilesWithNamesTheRuleTakesAreListed) {
    // "\xC3\x28" is a UTF-8 lead byte without its continuation byte, while "COM\xC2\xB9" is valid
    // UTF-8 (COM with a superscript one) and is left out for its name, as "nul" is.
    for (const char* name : {"b.json", "a b.json", "bad\xFF\xFE.json", "\xC3\x28.json", "COM\xC2\xB9.json", "nul.json",
                             "trailing .json", ".hidden.json", "notes.txt", ".json", "b.json.bak"})
        std::ofstream(m_root + "/" + name) << "{}";
    std::filesystem::create_directory(m_root + "/folder.json");
    // Links are judged by their target: this one reaches a regular file and is listed, the
    // dangling one is not.
    ASSERT_EQ(symlink((m_root + "/b.json").c_str(), (m_root + "/link.json").c_str()), 0);
    ASSERT_EQ(symlink((m_root + "/missing").c_str(), (m_root + "/dangling.json").c_str()), 0);
    ASSERT_EQ(mkfifo((m_root + "/fifo.json").c_str(), 0600), 0);
    EXPECT_EQ(CProfileFolder(m_root).List(), (std::vector<std::string>{"a b", "b", "link"}));
}

TEST(DefaultProfile, IsTheProfileWhoseTextTheDefaultHolds) {
    const std::map<std::string, std::string> texts{{"a", "{1}"}, {"b", "{2}"}, {"c", "{2}"}};
    const auto textOf = [&](const std::string& name) { return texts.at(name); };
    const std::vector<std::string> names{"a", "b", "c"};
    // "b" and "c" both hold "{2}", so the lower index, 1, wins.
    EXPECT_EQ(DefaultProfileIndex(names, textOf, "{2}"), 1u);  // the first by name
    EXPECT_EQ(DefaultProfileIndex(names, textOf, "{3}"), std::nullopt);
    EXPECT_EQ(DefaultProfileIndex(names, textOf, ""), std::nullopt);  // no default profile
}

}  // namespace
}  // namespace kx::service
