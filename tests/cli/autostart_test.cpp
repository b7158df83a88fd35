// The logon entry: quoting that survives any path, and only our own entry
// is ever changed.
#include "tools/kxillum/Autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace kx::tool {
namespace {

// Checks the logon entry from both ends: text built for a program path has to parse back to that
// same path, and text that strays from what the builder writes has to be refused. The
// parameterised cases send one path each through the quoting, the desktop entry builder and its
// parser, and later tests do the same for the Run value and the bare option list. The file tests
// then work on a real entry below a temporary XDG_CONFIG_HOME, which the fixture sets before each
// test and removes after it. The last of them lets gio start that entry and compares what the
// started script recorded.
struct ExecCase {
    const char* path;
    const char* exec;      // the path as an Exec argument
    bool viaShell = false;  // the path goes to sh as an argument (GLib refuses it as the program)
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be shown as a dump of the struct's bytes, which are
// pointers and tell nothing about the path.
void PrintTo(const ExecCase& c, std::ostream* os) { *os << c.path; }

class DesktopExec : public testing::TestWithParam<ExecCase> {};

TEST_P(DesktopExec, QuotesAsTheDesktopEntryRulesSayAndReadsBack) {
    EXPECT_EQ(DesktopExecArgument(GetParam().path), GetParam().exec);
    std::string target, command, fault;
    // A fatal assertion, because the strings compared below mean nothing when the parse failed.
    // The entry is built and read in one step, so an escape that only one of the two sides knows
    // shows up as a different target.
    ASSERT_TRUE(ParseOurDesktopEntry(AutostartDesktopEntry(GetParam().path), &target, &command, &fault));
    EXPECT_EQ(target, GetParam().path);
    EXPECT_EQ(fault, "");
    // Once both escape layers are undone, sh is given the script: exec "$0" serve --apply-default
    // --quiet. The path comes after the script as a word of its own and so becomes $0, which keeps
    // the '%' out of the program name and needs no shell quoting of the path.
    if (GetParam().viaShell)
        EXPECT_EQ(command, "/bin/sh -c \"exec \\\\\"\\\\$0\\\\\" serve --apply-default --quiet\" " + std::string(GetParam().exec));
    else
        EXPECT_EQ(command, std::string(GetParam().exec) + " serve --apply-default --quiet");
}

// Two layers of escaping add up in the expected texts. Exec quoting puts a backslash before a
// dollar sign, backtick, double quote or backslash, and the entry's string escaping then doubles
// each backslash. So a$b is written with two backslashes before the dollar, and the single
// backslash in back\slash becomes two and then four. A newline needs just the second layer and is
// written as \n, while a space needs no more than the surrounding quotes.
INSTANTIATE_TEST_SUITE_P(Paths, DesktopExec,
                         testing::Values(ExecCase{"/usr/bin/kxillum", "/usr/bin/kxillum"},
                                         ExecCase{"/opt/Kx Illum/kxillum", "\"/opt/Kx Illum/kxillum\""},
                                         ExecCase{"/home/a$b/kxillum", "\"/home/a\\\\$b/kxillum\""},
                                         ExecCase{"/tmp/say \"hi\"/kxillum", "\"/tmp/say \\\\\"hi\\\\\"/kxillum\""},
                                         ExecCase{"/tmp/back\\slash/kxillum", "\"/tmp/back\\\\\\\\slash/kxillum\""},
                                         ExecCase{"/tmp/`tick`;rm/kxillum", "\"/tmp/\\\\`tick\\\\`;rm/kxillum\""},
                                         // A lone '%' would be a field code the launcher expands.
                                         ExecCase{"/opt/100%/kxillum", "/opt/100%%/kxillum", true},
                                         ExecCase{"/opt/100% sure/kxillum", "\"/opt/100%% sure/kxillum\"", true},
                                         ExecCase{"/tmp/new\nline/kxillum", "\"/tmp/new\\nline/kxillum\""}));

TEST(DesktopEntry, AnEntryWithoutOurMarkIsNotOurs) {
    std::string target, command, fault;
    // This entry has a plausible command but no X-KxIllum-Autostart line, and that alone makes it
    // foreign.
    EXPECT_FALSE(ParseOurDesktopEntry("[Desktop Entry]\nType=Application\nExec=/usr/bin/kxillum serve\n", &target,
                                      &command, &fault));
    // The command is filled in although the answer is false, so a caller can show what the foreign
    // entry starts.
    EXPECT_EQ(command, "/usr/bin/kxillum serve");
    // The reverse case: the mark is present, but the quote opened before the path never closes, so
    // no target can be read. The mark by itself does not make an entry ours.
    EXPECT_FALSE(ParseOurDesktopEntry("[Desktop Entry]\nExec=\"/unterminated serve\nX-KxIllum-Autostart=1\n",
                                      &target, &command, &fault));
}

// What an earlier kxillum wrote for a path with a '%': ours, but no GLib launcher starts it.
TEST(DesktopEntry, AnEntryOfOursThatALauncherRefusesSaysSo) {
    std::string target, command, fault;
    ASSERT_TRUE(ParseOurDesktopEntry(
        "[Desktop Entry]\nExec=/opt/100%%/kxillum serve --apply-default --quiet\nX-KxIllum-Autostart=1\n", &target,
        &command, &fault));
    // Ownership and usability are separate answers: the parse succeeds and gives the path with %%
    // read back as a single '%', and the trouble is told through fault alone.
    EXPECT_EQ(target, "/opt/100%/kxillum");
    EXPECT_NE(fault.find("'%'"), std::string::npos) << fault;
}

// The logon options in the Exec after our arguments: read back as written, for
// the plain path and the one that goes through sh.
TEST(DesktopEntry, TheOptionsRoundTrip) {
    // Two values need no quoting, while the profiles path holds a space, double quotes, a dollar
    // sign and a percent sign. One round trip therefore runs through several escapes at once.
    LogonOptions options = ServeLogonDefaults();
    options.listen = "0.0.0.0:6742";
    options.http = "[::1]:8080";
    options.profiles = "/home/u/My \"Lights\" $HOME/100%";
    for (const char* program : {"/opt/Kx Illum/kxillum", "/opt/100%/kxillum"}) {
        SCOPED_TRACE(program);
        const std::string text = AutostartDesktopEntry(program, options);
        std::string target, command, fault;
        // Declared inside the loop, so the values compared below come from this parse and not from
        // the previous program's.
        LogonOptions read;
        ASSERT_TRUE(ParseOurDesktopEntry(text, &target, &command, &fault, &read)) << text;
        EXPECT_EQ(target, program);
        EXPECT_EQ(fault, "");
        EXPECT_EQ(read.listen, options.listen);
        EXPECT_EQ(read.http, options.http);
        EXPECT_EQ(read.profiles, options.profiles);
        // The same option text is expected for both programs. In the sh form the options are
        // further words after the path, not part of the script, so they are quoted just as in the
        // direct form. A substring search is used because what stands before them differs.
        EXPECT_NE(command.find("--listen 0.0.0.0:6742 --http [::1]:8080 --profiles \"/home/u/My \\\\\"Lights\\\\\" "
                               "\\\\$HOME/100%%\""),
                  std::string::npos)
            << command;
    }
    // The defaults write nothing after our arguments: the entry of every earlier kxillum.
    EXPECT_EQ(AutostartDesktopEntry("/usr/bin/kxillum", ServeLogonDefaults()), AutostartDesktopEntry("/usr/bin/kxillum"));
    // The line breaks on both sides pin the whole Exec line: a single extra word after --quiet
    // would make the search fail.
    EXPECT_NE(AutostartDesktopEntry("/usr/bin/kxillum").find("\nExec=/usr/bin/kxillum serve --apply-default --quiet\n"),
              std::string::npos);
    options = ServeLogonDefaults();
    options.http = "6743";  // the page is not serve's default: written
    // The trailing line break shows that --http is the one option written; listen and profiles
    // still have their defaults and are left out.
    EXPECT_NE(AutostartDesktopEntry("/usr/bin/kxillum", options).find("--quiet --http 6743\n"), std::string::npos);
}

// Marked, but with words `on` does not write: someone changed it, and it is not ours to change back.
TEST(DesktopEntry, ExtraWordsMakeAnEntryForeign) {
    // Adds the mark to each command, so a refusal below can come only from the words of the Exec
    // line.
    const auto entry = [](const std::string& exec) { return "[Desktop Entry]\nExec=" + exec + "\nX-KxIllum-Autostart=1\n"; };
    std::string target, command, fault;
    // An entry counts as ours only if `on` could have written exactly these words: options in the
    // order listen, http, profiles, each at most once and none at its default. In the sh form the
    // script has to end in "$@" exactly when options follow the path. Without it the options would
    // be dropped, and with it but no options the text is not what `on` writes. The last three rows
    // cover both mismatches and an unknown option.
    for (const char* exec : {
             "/usr/bin/kxillum serve --apply-default --quiet --verbose",           // unknown to the logon options
             "/usr/bin/kxillum serve --apply-default --quiet --http",              // a value missing
             "/usr/bin/kxillum serve --apply-default --quiet --no-http",           // serve's default, never written
             "/usr/bin/kxillum serve --apply-default --quiet --listen 127.0.0.1:6742",  // the default, never written
             "/usr/bin/kxillum serve --apply-default --quiet --profiles p --http 1",    // not the order `on` writes
             "/usr/bin/kxillum serve --apply-default --quiet --http 1 --http 2",        // twice
             "/usr/bin/kxillum serve --quiet",                                        // ours cut short
             "/usr/bin/kxillum --apply-default serve --quiet",
             "/usr/bin/kxillum",
             "/bin/sh -c \"exec \\\\\"\\\\$0\\\\\" serve --apply-default --quiet\" /opt/100%%/kxillum --http 1",
             "/bin/sh -c \"exec \\\\\"\\\\$0\\\\\" serve --apply-default --quiet \\\\\"\\\\$@\\\\\"\" /opt/100%%/kxillum",
             "/bin/sh -c \"exec \\\\\"\\\\$0\\\\\" serve --apply-default --quiet \\\\\"\\\\$@\\\\\"\" /opt/100%%/kxillum --rm",
         }) {
        EXPECT_FALSE(ParseOurDesktopEntry(entry(exec), &target, &command, &fault)) << exec;
        // The command is returned as it stands in the file, with its escapes and the doubled '%',
        // not in decoded form.
        EXPECT_EQ(command, exec);
    }
    // The ones `on` writes, for comparison.
    EXPECT_TRUE(ParseOurDesktopEntry(entry("/usr/bin/kxillum serve --apply-default --quiet --http 1"), &target, &command, &fault));
    EXPECT_TRUE(ParseOurDesktopEntry(
        entry("/bin/sh -c \"exec \\\\\"\\\\$0\\\\\" serve --apply-default --quiet \\\\\"\\\\$@\\\\\"\" /opt/100%%/kxillum --http 1"),
        &target, &command, &fault));
    EXPECT_EQ(target, "/opt/100%/kxillum");
}

TEST(DesktopEntry, APathNoDesktopEntryCanHoldIsRefused) {
    std::string error;
    // C3 A9 is a complete two-byte UTF-8 sequence, so text outside ASCII is accepted.
    EXPECT_TRUE(CanStartFromDesktopEntry("/opt/Kx Illum/\xC3\xA9t\xC3\xA9/kxillum", &error)) << error;
    // A tab is a control character too, yet it passes, unlike the byte 01 and the carriage return
    // below.
    EXPECT_TRUE(CanStartFromDesktopEntry("/tmp/tab\there/kxillum", &error)) << error;
    // The last three paths break UTF-8 in different ways. FF occurs in no UTF-8 text. C3 announces
    // a second byte, but a slash follows. C0 AF is an overlong form: its payload bits give 2F, the
    // slash, which has to be written as one byte.
    for (const char* path : {"/tmp/\x01/kxillum", "/tmp/\r/kxillum", "/tmp/\xFF/kxillum", "/tmp/\xC3/kxillum", "/tmp/\xC0\xAF/kxillum"}) {
        EXPECT_FALSE(CanStartFromDesktopEntry(path, &error)) << path;
        EXPECT_NE(error.find("not UTF-8 text a desktop entry can hold"), std::string::npos);
    }
}

TEST(RunValue, QuotesThePathAndRecognisesOnlyOurCommand) {
    EXPECT_EQ(RunValueCommand("C:\\Program Files\\KxIllum\\kxillumw.exe"), "\"C:\\Program Files\\KxIllum\\kxillumw.exe\"");
    LogonOptions options;
    options.http = "127.0.0.1:8080";
    options.profiles = "D:\\My Profiles\\";
    // The folder ends in a backslash and needs quotes for its space. Under the Windows argument
    // rules a backslash right before a quote escapes that quote, so the last one is doubled; a
    // single one would take the closing quote into the value.
    EXPECT_EQ(RunValueCommand("C:\\KxIllum\\kxillumw.exe", options),
              "\"C:\\KxIllum\\kxillumw.exe\" --http 127.0.0.1:8080 --profiles \"D:\\My Profiles\\\\\"");
    options = {};
    // An empty http means no page at all. It differs from the default here and so has to be
    // written out, as --no-http.
    options.http.clear();
    options.listen = "[::1]:7000";
    EXPECT_EQ(RunValueCommand("C:\\KxIllum\\kxillumw.exe", options), "\"C:\\KxIllum\\kxillumw.exe\" --listen [::1]:7000 --no-http");
    struct Ours {
        const char* command;
        const char* exe;
        // True for the form that spells out serve and its arguments, false for kxillumw.exe with
        // nothing but options after it.
        bool oldForm;
    };
    // A renamed kxillum.exe of the old form is still ours: `on` wrote it, so `off` must be able to remove it.
    for (const Ours ours : {Ours{"\"C:\\Program Files\\KxIllum\\KXILLUM.EXE\" serve --apply-default --quiet",
                                 "C:\\Program Files\\KxIllum\\KXILLUM.EXE", true},
                            Ours{"\"D:\\tools\\kx-lights.exe\" serve --apply-default --quiet", "D:\\tools\\kx-lights.exe", true},
                            Ours{"\"\\\\server\\share\\kxillum.exe\" serve --apply-default --quiet", "\\\\server\\share\\kxillum.exe", true},
                            Ours{"\"C:\\KxIllum\\kxillumw.exe\"", "C:\\KxIllum\\kxillumw.exe", false},
                            Ours{"\"C:\\KxIllum\\KxIllumW.exe\" --http 0", "C:\\KxIllum\\KxIllumW.exe", false},
                            Ours{"\"C:\\KxIllum\\kxillumw.exe\" --profiles \"D:\\My Profiles\\\\\"", "C:\\KxIllum\\kxillumw.exe",
                                 false}}) {
        std::string exe;
        // Starts at the opposite of the expected value, so a parser that succeeds without setting
        // the flag fails the test.
        bool oldForm = !ours.oldForm;
        EXPECT_TRUE(ParseOurRunValue(ours.command, &exe, &oldForm)) << ours.command;
        EXPECT_EQ(exe, ours.exe);
        EXPECT_EQ(oldForm, ours.oldForm) << ours.command;
    }
    std::string exe;
    // The two forms are recognised by different things. The old one takes a program of whatever
    // name, but needs a quoted full path to an .exe and exactly our arguments. The new one needs
    // the file name kxillumw.exe, compared whole and without regard to case, then single spaces
    // and options as `on` writes them. Here 6743 is the default for --http and so never written,
    // although the desktop entry, which has other defaults, does write it.
    for (const char* foreign : {"C:\\kxillum.exe serve --apply-default --quiet",            // not quoted
                                "\"C:\\kxillum.exe\" serve",                                // other arguments
                                "\"C:\\tools\\lights.cmd\" serve --apply-default --quiet", // not a program
                                "\"kxillum.exe\" serve --apply-default --quiet",              // found by a search
                                "\"C:\\kxillum.exe\" serve --apply-default --quiet & calc", // more after ours
                                "\"C:\\kxillum.exe",
                                "\"C:\\kxillum.exe\"",                        // the console program with no command
                                "\"C:\\other.exe\" --http 0",                 // another program's options
                                "\"C:\\xkxillumw.exe\"",                      // another program's name
                                "\"C:\\kxillumw.exe\" --http 0 & calc",       // more after ours
                                "\"C:\\kxillumw.exe\" --http",                // a value missing
                                "\"C:\\kxillumw.exe\"--http 0",               // not as `on` writes it
                                "\"C:\\kxillumw.exe\"  --http 0",
                                "\"C:\\kxillumw.exe\" --http 6743"})          // a default `on` leaves out
        EXPECT_FALSE(ParseOurRunValue(foreign, &exe)) << foreign;
}

TEST(LogonArguments, RoundTripAndRefuseWhatTheProgramDoesNotTake) {
    LogonOptions options;
    std::string error;
    ASSERT_TRUE(ParseLogonArguments({"--listen", "0.0.0.0:1", "--no-http", "--profiles", "p"}, &options, &error)) << error;
    EXPECT_EQ(options.listen, "0.0.0.0:1");
    EXPECT_EQ(options.http, "");
    // Writing the parsed options out again gives the same words in the same order, --no-http
    // included.
    EXPECT_EQ(LogonArguments(options), (std::vector<std::string>{"--listen", "0.0.0.0:1", "--no-http", "--profiles", "p"}));
    EXPECT_TRUE(LogonArguments(LogonOptions{}).empty());
    // An empty value for --http is refused, although an empty http is what --no-http leaves in the
    // options: the absence of a page has one spelling.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"serve"}, {"--http"}, {"--http", ""}, {"--listen"}, {"--verbose"}}) {
        EXPECT_FALSE(ParseLogonArguments(bad, &options, &error)) << bad[0];
        EXPECT_FALSE(error.empty());
    }
    // The options still hold what the good command line set, so parsing does not write into them
    // before the whole line is accepted.
    EXPECT_EQ(options.listen, "0.0.0.0:1") << "a refused command line changes nothing";
}

class AutostartFiles : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/kxillum-autostart-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // The config folder does not exist yet, so enabling the entry has to create the folders
        // above it as well.
        setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not turn into a test failure.
        std::filesystem::remove_all(m_dir, ec);
    }
    std::string EntryPath() const { return m_dir + "/config/autostart/kxillum.desktop"; }
    std::string m_dir;
};

TEST_F(AutostartFiles, OnReportsAndOffRemovesOurEntry) {
    AutostartEntry entry;
    std::string error;
    ASSERT_TRUE(QueryAutostart(&entry, &error)) << error;
    EXPECT_EQ(entry.state, AutostartState::Absent);
    // The location is filled in even when nothing is installed, so a caller can say where the
    // entry would be.
    EXPECT_EQ(entry.location, EntryPath());

    ASSERT_TRUE(EnableAutostart("/opt/kx/kxillum", {}, &entry, &error)) << error;
    EXPECT_EQ(entry.state, AutostartState::Ours);
    EXPECT_EQ(entry.target, "/opt/kx/kxillum");
    // Pointing it at another executable replaces our own entry.
    ASSERT_TRUE(EnableAutostart("/usr/bin/kxillum", {}, &entry, &error)) << error;
    EXPECT_EQ(entry.target, "/usr/bin/kxillum");

    ASSERT_TRUE(DisableAutostart(&entry, &error)) << error;
    EXPECT_NE(access(EntryPath().c_str(), F_OK), 0);
    ASSERT_TRUE(QueryAutostart(&entry, &error));
    EXPECT_EQ(entry.state, AutostartState::Absent);
    // Runs after the entry is already gone: switching off is repeatable.
    EXPECT_TRUE(DisableAutostart(&entry, &error)) << "off with nothing installed is not a failure";
}

TEST_F(AutostartFiles, AForeignEntryIsReportedAndNeverChanged) {
    std::filesystem::create_directories(m_dir + "/config/autostart");
    const std::string foreign = "[Desktop Entry]\nType=Application\nExec=/usr/bin/other-rgb-tool\n";
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the query reads it.
    std::ofstream(EntryPath()) << foreign;

    AutostartEntry entry;
    std::string error;
    ASSERT_TRUE(QueryAutostart(&entry, &error)) << error;
    EXPECT_EQ(entry.state, AutostartState::Foreign);
    EXPECT_EQ(entry.command, "/usr/bin/other-rgb-tool");
    EXPECT_FALSE(EnableAutostart("/usr/bin/kxillum", {}, &entry, &error));
    EXPECT_EQ(error, EntryPath() + ": an entry kxillum did not write is there; it is left alone");
    EXPECT_FALSE(DisableAutostart(&entry, &error));

    std::ifstream in(EntryPath());
    std::stringstream text;
    text << in.rdbuf();
    // Compares the file's whole text after both refusals, so a rewrite with any other contents
    // would be noticed too.
    EXPECT_EQ(text.str(), foreign);
}

TEST_F(AutostartFiles, SomethingElseUnderOurNameIsForeign) {
    std::filesystem::create_directories(EntryPath());  // a folder where the file would be
    AutostartEntry entry;
    std::string error;
    // The query itself succeeds: something that is not a file under our name is a state to report,
    // not an error.
    ASSERT_TRUE(QueryAutostart(&entry, &error)) << error;
    EXPECT_EQ(entry.state, AutostartState::Foreign);
    EXPECT_FALSE(EnableAutostart("/usr/bin/kxillum", {}, &entry, &error));
    EXPECT_FALSE(DisableAutostart(&entry, &error));
    EXPECT_TRUE(std::filesystem::is_directory(EntryPath()));
}

TEST_F(AutostartFiles, APathTheEntryCannotHoldIsRefusedAndNothingIsWritten) {
    AutostartEntry entry;
    std::string error;
    EXPECT_FALSE(EnableAutostart("/tmp/\xFF/kxillum", {}, &entry, &error));
    EXPECT_NE(error.find("not UTF-8"), std::string::npos) << error;
    // The path is refused before the entry is created, so no half-made file is left to be started
    // at logon.
    EXPECT_FALSE(std::filesystem::exists(EntryPath()));
}

// The entry `on` writes, started by GLib's launcher (gio launch) as a desktop
// would at logon: for each folder a user may keep kxillum in, the program run
// is the one that was named, with our arguments. A script stands in for
// kxillum and writes down how it was started.
TEST_F(AutostartFiles, GlibsLauncherStartsTheEntryFromAnyFolder) {
    if (std::system("command -v gio >/dev/null 2>&1") != 0) GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    // The names cover what each layer could misread: field codes such as %f, shell expansion and
    // command substitution, both kinds of quote, a backslash and a tab.
    const std::vector<std::string> folders = {"plain", "100%", "100% sure", "%f %u %%", "Kx Illum", "a$b$HOME",
                                              "say \"hi\" 'there'", "back\\slash", "`tick`;rm", "tab\there"};
    const std::string out = m_dir + "/started";
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        const std::string dir = m_dir + "/" + folder;
        ASSERT_TRUE(std::filesystem::create_directories(dir));
        const std::string program = dir + "/kxillum";
        // The script prints its own path and its arguments one per line into a .part file and
        // renames that when it is complete. The polling loop below thus sees either no record or a
        // whole one.
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > " << out << ".part && mv " << out
                               << ".part " << out << "\n";
        ASSERT_EQ(chmod(program.c_str(), 0700), 0);

        // Without options (what `autostart on` alone writes), and with options that need quoting too.
        LogonOptions options = ServeLogonDefaults();
        options.http = "0.0.0.0:7000";
        options.profiles = dir + "/my profiles";
        const std::pair<LogonOptions, std::string> runs[] = {
            {LogonDefaults(), ""},
            {options, "--http\n0.0.0.0:7000\n--profiles\n" + dir + "/my profiles\n"},
        };
        for (const auto& [with, extra] : runs) {
            // Removes the record of the run before. Otherwise the loop would read that one at once
            // and never wait for the new start.
            std::remove(out.c_str());
            AutostartEntry entry;
            std::string error;
            ASSERT_TRUE(EnableAutostart(program, with, &entry, &error)) << error;
            EXPECT_EQ(entry.target, program);
            // No fault is expected for the folders with a '%' either, because their entry goes
            // through sh.
            EXPECT_EQ(entry.fault, "");
            ASSERT_EQ(std::system(("gio launch " + EntryPath() + " 2>&1").c_str()), 0) << entry.command;
            // The launcher returns once it spawned the program; its record follows.
            std::string started;
            // Waits up to 200 times 50 ms, about 10 seconds, and stops as soon as there is text.
            for (int i = 0; i < 200 && started.empty(); ++i) {
                std::ifstream in(out);
                std::stringstream text;
                text << in.rdbuf();
                started = text.str();
                if (started.empty()) usleep(50 * 1000);
            }
            // The first line is $0 as the script saw it, so it has to match the program path byte
            // for byte; the fixed arguments and then the options follow.
            EXPECT_EQ(started, program + "\nserve\n--apply-default\n--quiet\n" + extra) << entry.command;
        }
    }
}

}  // namespace
}  // namespace kx::tool
