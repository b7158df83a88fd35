// Replacing a user's file: only regular files, and never half.
#include "host/FileWrite.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kx {
namespace {

class FileWriteTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kxillum-write-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    std::string At(const char* name) const { return m_dir + "/" + name; }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        DIR* d = opendir(m_dir.c_str());
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string m_dir;
};

TEST_F(FileWriteTest, CreatesAndReplacesKeepingTheModeAndLeavingNoTemporary) {
    std::string error;
    const std::string path = At("lights.json");
    ASSERT_EQ(WriteFileReplacing(path, "first", &error), WriteFileStatus::Ok) << error;
    EXPECT_EQ(Read(path), "first");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(WriteFileReplacing(path, "second, longer", &error), WriteFileStatus::Ok) << error;
    EXPECT_EQ(Read(path), "second, longer");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(), std::vector<std::string>{"lights.json"});
}

TEST_F(FileWriteTest, ALinkKeepsPointingAtTheFileItNames) {
    std::string error;
    ASSERT_EQ(WriteFileReplacing(At("real.json"), "old", &error), WriteFileStatus::Ok) << error;
    ASSERT_EQ(symlink(At("real.json").c_str(), At("link.json").c_str()), 0);
    ASSERT_EQ(WriteFileReplacing(At("link.json"), "new", &error), WriteFileStatus::Ok) << error;
    struct stat st {};
    ASSERT_EQ(lstat(At("link.json").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Read(At("real.json")), "new");
}

// Each kind of non-file at the path is refused and left as it was.
TEST_F(FileWriteTest, RefusesEveryPathThatIsNotARegularFile) {
    ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(At("folder").c_str(), 0700), 0);
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", At("socket").c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(s);
    std::vector<std::string> names = {"fifo", "folder", "socket"};
    // A device node of our own (the null device's numbers), where we may make one.
    if (mknod(At("device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) names.push_back("device");
    ASSERT_EQ(symlink(At("fifo").c_str(), At("link-to-fifo").c_str()), 0);
    names.push_back("link-to-fifo");

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        struct stat before {};
        ASSERT_EQ(lstat(At(name.c_str()).c_str(), &before), 0);
        std::string error;
        EXPECT_EQ(WriteFileReplacing(At(name.c_str()), "profile", &error), WriteFileStatus::NotRegular);
        EXPECT_EQ(error, At(name.c_str()) + ": not a regular file");
        struct stat after {};
        ASSERT_EQ(lstat(At(name.c_str()).c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    auto entries = Entries();
    EXPECT_EQ(entries.size(), names.size()) << "a temporary was left behind";
}

TEST_F(FileWriteTest, AFailedWriteLeavesTheOldFileWhole) {
    std::string error;
    const std::string path = At("lights.json");
    ASSERT_EQ(WriteFileReplacing(path, "the old profile", &error), WriteFileStatus::Ok) << error;

    // The file size limit makes write() fail part way, even for root.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const WriteFileStatus status = WriteFileReplacing(path, std::string(100000, 'x'), &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_EQ(status, WriteFileStatus::Failed);
    EXPECT_EQ(error, path + ": File too large");
    EXPECT_EQ(Read(path), "the old profile");
    EXPECT_EQ(Entries(), std::vector<std::string>{"lights.json"});
}

// Whatever already sits at the temporary's name (someone planted it there, or
// a leftover) is neither written through nor truncated: the write fails and
// says so, and the target keeps what it held.
TEST_F(FileWriteTest, SomethingAtTheTemporaryNameIsLeftAloneAndTheWriteFails) {
    const TemporaryNamer fixed = [](const std::string& folder, const std::string&) { return folder + ".fixed.tmp"; };
    enum class Planted { LinkToFile, LinkToNothing, PlainFile };
    struct Case {
        const char* name;
        Planted planted;
    };
    const Case cases[] = {{"a link to another file", Planted::LinkToFile},
                          {"a link to a file not there yet", Planted::LinkToNothing},
                          {"a plain file", Planted::PlainFile}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case.
        const std::string folder = At(std::to_string(&c - cases).c_str());
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        const std::string target = folder + "/lights.json", temporary = folder + "/.fixed.tmp",
                          victim = folder + "/victim";
        std::string error;
        ASSERT_EQ(WriteFileReplacing(target, "the old profile", &error), WriteFileStatus::Ok) << error;
        if (c.planted == Planted::PlainFile) {
            std::ofstream(temporary) << "someone else's";
        } else {
            if (c.planted == Planted::LinkToFile) std::ofstream(victim) << "someone else's";
            ASSERT_EQ(symlink(victim.c_str(), temporary.c_str()), 0);
        }

        EXPECT_EQ(WriteFileReplacing(target, "the new profile", &error, fixed), WriteFileStatus::Failed);
        EXPECT_EQ(error.rfind(target + ": ", 0), 0u) << error;
        EXPECT_EQ(Read(target), "the old profile");
        struct stat st {};
        EXPECT_TRUE(lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            << "the target was replaced by what sat at the temporary's name";
        EXPECT_TRUE(lstat(temporary.c_str(), &st) == 0 && S_ISLNK(st.st_mode) == (c.planted != Planted::PlainFile))
            << "what sat at the temporary's name is gone or changed";
        switch (c.planted) {
        case Planted::PlainFile: EXPECT_EQ(Read(temporary), "someone else's"); break;
        case Planted::LinkToFile: EXPECT_EQ(Read(victim), "someone else's"); break;
        case Planted::LinkToNothing: EXPECT_NE(lstat(victim.c_str(), &st), 0) << "made through the link"; break;
        }
    }
}

TEST_F(FileWriteTest, AMissingFolderFailsAndSaysSo) {
    std::string error;
    EXPECT_EQ(WriteFileReplacing(At("no/such/lights.json"), "x", &error), WriteFileStatus::Failed);
    EXPECT_EQ(error, At("no/such/lights.json") + ": No such file or directory");
}

}  // namespace
}  // namespace kx
