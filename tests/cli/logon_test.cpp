// Lighting that survives a logon, end to end through the built tool: the
// default profile in a configuration folder of the sandbox's own, and the
// logon entry in an XDG_CONFIG_HOME of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/cli/StoreDump.h"
#include "tests/support/ToolRunner.h"

namespace kx::test {
namespace {

using Json = nlohmann::ordered_json;

// Drives the built tool through whole command sequences and checks its exit codes, printed text,
// JSON and the files it leaves. Each command is a run of its own, so what one command does reaches
// the next through files: the state file, the saved profiles and the autostart entry. Profiles and
// entry lie under one configuration folder, which the helpers pass to the tool as XDG_CONFIG_HOME.
// Most tests set the lighting, save or write a file, change something and then compare with an
// earlier snapshot, so the order of the commands matters.
class Logon : public ::testing::Test {
protected:
    // Only builds a path. The folder does not exist until a command or a test makes it, and the
    // round-trip test relies on that.
    std::string Config() const { return box.Path("config"); }
    std::string DefaultFile() const { return Config() + "/kxillum/default.json"; }
    std::string EntryFile() const { return Config() + "/autostart/kxillum.desktop"; }

    // Both parameters are copies, so adding the variable here leaves the caller's vectors as they
    // were. A test that needs XDG_CONFIG_HOME unset calls box.Run itself.
    ToolRun Run(std::vector<std::string> args, std::vector<EnvOverride> env = {}) const {
        env.insert(env.begin(), {"XDG_CONFIG_HOME", Config()});
        return box.Run(args, env);
    }
    // --json goes in front of the command, as a global option. A wrong exit code is recorded
    // without stopping, since gtest's ASSERT macros cannot be used in a function that returns a
    // value. Output that is not JSON makes parse throw, which fails the test.
    Json RunJson(std::vector<std::string> args, int expectedExit = 0, const std::vector<EnvOverride>& env = {}) const {
        args.insert(args.begin(), "--json");
        const ToolRun run = Run(args, env);
        EXPECT_EQ(run.exit, expectedExit) << run.err;
        return Json::parse(run.out);
    }
    // A snapshot of both boards in one value: element 0 holds the zones of adapter 1, element 1
    // those of adapter 2. Comparing two snapshots covers all zones at once.
    Json Zones() const {
        Json all = Json::array();
        for (const char* adapter : {"1", "2"}) all.push_back(RunJson({"zones", adapter})["zones"]);
        return all;
    }

    // gtest builds a new fixture object for each TEST_F, so each test has its own box and none
    // depends on the order in which tests run.
    CToolSandbox box;
};

// With no board, a saved default would blank what logon restores: refused, the old one kept.
TEST_F(Logon, SaveDefaultWithNoBoardKeepsTheDefaultProfile) {
    // There must be a default profile first, or there would be nothing for the refused save to
    // keep.
    ASSERT_EQ(Run({"save", "--default"}).exit, 0);
    const std::string before = ReadFile(DefaultFile());
    // A rig whose one adapter has AMD's vendor ID, 1002, so the tool finds an adapter but no
    // NVIDIA board.
    WriteFile(box.Path("amd-only.json"), R"({"adapters": [{"vendorId": "1002", "deviceId": "699F",
        "subsysVendorId": "1DA2", "subsysDeviceId": "E345", "bus": 1, "description": "Radeon RX 550 Series",
        "driverDate": "8-15-2023", "driverVersion": "31.0.21023.2010", "memoryMiB": 2048}]})");
    const ToolRun run = Run({"--rig", box.Path("amd-only.json"), "save", "--default"});
    EXPECT_EQ(run.exit, 3) << run.err;
    EXPECT_NE(run.err.find("no NVIDIA board with lighting here; " + DefaultFile() + " is unchanged"), std::string::npos)
        << run.err;
    // The whole text is compared, so even a rewrite with the same meaning but another layout would
    // fail.
    EXPECT_EQ(ReadFile(DefaultFile()), before);
}

// The profiles folder by name, and which of them the default profile holds.
TEST_F(Logon, ProfilesByNameAndTheDefaultAmongThem) {
    ASSERT_EQ(Run({"set", "1", "0", "--color", "orange", "--brightness", "75"}).exit, 0);
    ASSERT_EQ(Run({"save", "evening"}).exit, 0);
    // Brightness goes from 75 to 10 between the two saves, so the profiles differ and the board is
    // left at 10. When load evening later gives 75, the value can only have come from that
    // profile.
    ASSERT_EQ(Run({"set", "1", "0", "--brightness", "10"}).exit, 0);
    ASSERT_EQ(Run({"save", "work"}).exit, 0);
    Json listed = RunJson({"profiles"});
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    // Two plain strings make a JSON array here, and its order counts in the comparison.
    EXPECT_EQ(listed["profiles"], (Json{"evening", "work"}));
    EXPECT_EQ(listed["folder"], Config() + "/kxillum/profiles");
    // The key is there but null while there is no default profile. After default set it holds the
    // profile's name without .json.
    EXPECT_TRUE(listed["default"].is_null());
    ASSERT_EQ(Run({"default", "set", Config() + "/kxillum/profiles/evening.json"}).exit, 0);
    listed = RunJson({"profiles"});
    EXPECT_EQ(listed["default"], "evening");
    EXPECT_NE(Run({"profiles"}).out.find("  evening  (default"), std::string::npos);
    // load NAME is the folder's profile, load FILE a file.
    ASSERT_EQ(Run({"load", "evening"}).exit, 0);
    EXPECT_EQ(RunJson({"get", "1", "0"})["control"]["brightness0"], 75);
    EXPECT_EQ(Run({"load", "evening.json"}).exit, 3) << "a name with .json is a file here, and there is none";
}

TEST_F(Logon, TheDefaultProfileRoundTrips) {
    ASSERT_EQ(Run({"set", "1", "0", "--color", "orange", "--brightness", "75"}).exit, 0);
    // This zone gets the two-colour piecewise mode, while the others stay with plain settings, so
    // the round trip covers both kinds of control data.
    ASSERT_EQ(Run({"set", "1", "1", "--mode", "piecewise", "--color", "red", "--color-b", "blue", "--rise", "600"}).exit, 0);
    ASSERT_EQ(Run({"set", "2", "0", "--brightness", "30"}).exit, 0);
    const Json saved = Zones();
    // Setting zones must not create the configuration folder. This also makes sure that the save
    // below has to create it.
    ASSERT_FALSE(FileExists(Config()));

    const Json save = RunJson({"save", "--default"});
    EXPECT_EQ(save["file"], DefaultFile());
    EXPECT_EQ(save["default"], true);
    EXPECT_EQ(save["zones"], 4);
    ASSERT_TRUE(FileExists(DefaultFile())) << "save --default makes the folder";
    // The mask keeps only the nine rwx bits, which must equal 0700: the owner has full access,
    // group and others none.
    EXPECT_EQ(std::filesystem::status(Config() + "/kxillum").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    // Changes both boards, and the green after it changes a colour too. The check that follows
    // proves the state really differs from the snapshot, as otherwise a load that did nothing
    // would pass.
    ASSERT_EQ(Run({"off"}).exit, 0);
    ASSERT_EQ(Run({"set", "1", "0", "--color", "green"}).exit, 0);
    ASSERT_NE(Zones(), saved);
    const ToolRun load = Run({"load", "--default"});
    ASSERT_EQ(load.exit, 0) << load.err;
    EXPECT_NE(load.out.find("Loaded 4 of 4 profile entries from " + DefaultFile() + ", the default profile\n"),
              std::string::npos)
        << load.out;
    EXPECT_EQ(Zones(), saved);

    // The same folder by the HOME fallback, and `default path` names it.
    const std::vector<EnvOverride> home = {{"XDG_CONFIG_HOME", std::nullopt}};
    // Goes through box.Run because the fixture's Run would set XDG_CONFIG_HOME again. With the
    // variable unset, the path must come from HOME, which is the sandbox's home folder.
    EXPECT_EQ(box.Run({"default", "path"}, home).out, box.Path("home") + "/.config/kxillum/default.json\n");
    EXPECT_EQ(RunJson({"default", "path"}), Json({{"file", DefaultFile()}, {"exists", true}}));
}

// Each bad file must give exit 3, nothing on stdout, one line on stderr and an untouched store,
// both for load and for default show.
TEST_F(Logon, AMissingOrInvalidDefaultProfileIsOneLineAndChangesNothing) {
    ASSERT_EQ(Run({"set", "1", "0", "--color", "blue", "--brightness", "40"}).exit, 0);
    const std::string state = DumpStore(box.StateFile());
    struct Case {
        const char* what;
        const char* text;  // null: no file
        const char* message;
    };
    // The messages hold {file} because the sandbox path is known only at run time. The last case
    // uses 256, one above the highest allowed brightness0 of 255, in an otherwise complete
    // profile.
    const Case cases[] = {
        {"missing", nullptr,
         "no default profile: {file} does not exist (kxillum save --default or kxillum default set FILE makes one)"},
        {"cut short", R"({"kxillumProfile": 1, "adapters": [)", "default profile {file}: parse error at line 1"},
        {"out of range",
         R"({"kxillumProfile": 1, "adapters": [{"pci": "03:00.0", "vendorId": "10DE", "deviceId": "2204",
             "subsysVendorId": "1462", "subsysDeviceId": "3880", "zones": [{"zone": 0, "type": "RGB",
             "control": {"mode": "manual", "brightness0": 256}}]}]})",
         "default profile {file}: adapters[0].zones[0].control: brightness0: 256 is out of range 0-255 (as a board "
         "holds it); nothing was written"},
    };
    // No save has run in this test, so the folder is made by hand. In the missing case only the
    // file is absent, not its folder.
    std::filesystem::create_directories(Config() + "/kxillum");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without the file. Removing one that is not there returns false and does
        // not throw, so the first case passes here as well.
        std::filesystem::remove(DefaultFile());
        if (c.text != nullptr) WriteFile(DefaultFile(), c.text);
        std::string message = c.message;
        // 6 is the length of {file}. Each message must contain it once: without it find returns
        // npos and replace throws.
        message.replace(message.find("{file}"), 6, DefaultFile());
        const ToolRun run = Run({"load", "--default"});
        EXPECT_EQ(run.exit, 3);
        EXPECT_EQ(run.out, "");
        // rfind with position 0 matches only at the start, so this is a prefix test. The parse
        // error may go on with further detail, and the newline count below still holds it to one
        // line.
        EXPECT_EQ(run.err.rfind("kxillum: " + message, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(Run({"default", "show"}).exit, 3);
        EXPECT_EQ(DumpStore(box.StateFile()), state);
    }
    // The last case left an invalid profile in place, so this shows that path reports whether the
    // file exists, not whether it can be loaded.
    EXPECT_EQ(RunJson({"default", "path"})["exists"], true);
    std::filesystem::remove(DefaultFile());
    EXPECT_EQ(RunJson({"default", "path"})["exists"], false);
}

TEST_F(Logon, DefaultSetChecksTheProfileWholeBeforeItCopies) {
    ASSERT_EQ(Run({"set", "1", "0", "--color", "yellow", "--brightness", "20"}).exit, 0);
    const std::string profile = box.Path("mine.json");
    ASSERT_EQ(Run({"save", profile}).exit, 0);
    // A comment is kept: the default profile is the very file that was checked.
    Json doc = Json::parse(ReadFile(profile));
    // An extra key that the tool has no use for. It would be lost if the default profile were
    // written from parsed settings instead of copied, and the byte comparison below would show it.
    doc["comment"] = "evening";
    WriteFile(profile, doc.dump(1));

    const Json set = RunJson({"default", "set", profile});
    EXPECT_EQ(set["file"], DefaultFile());
    EXPECT_EQ(set["from"], profile);
    EXPECT_EQ(set["zones"], 4);
    EXPECT_EQ(ReadFile(DefaultFile()), doc.dump(1));
    const Json show = RunJson({"default", "show"});
    EXPECT_EQ(show["profile"], doc);
    EXPECT_EQ(show["adapters"], 2);
    const ToolRun text = Run({"default", "show"});
    EXPECT_NE(text.out.find("03:00.0 10DE:2204 1462:3880  NVIDIA GeForce RTX 3090\n"), std::string::npos) << text.out;
    // The yellow and 20 set at the start, as the text form shows them: #FFFF00 and 20%.
    EXPECT_NE(text.out.find("  0     RGB   manual  #FFFF00  20%"), std::string::npos) << text.out;

    struct Case {
        const char* what;
        std::string file;
        const char* message;
    };
    WriteFile(box.Path("two.json"), R"({"kxillumProfile": 2, "adapters": []})");
    // One refusal for the content, one for a file that is not there and one for a path that is no
    // file. A good default profile is in place by now, so each case can also check that it
    // survives byte for byte.
    const Case refused[] = {
        {"another version", box.Path("two.json"), "kxillumProfile: 2 is not a profile version"},
        {"missing", box.Path("nowhere.json"), "No such file or directory"},
        {"a folder", box.Dir(), "not a regular file"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        const ToolRun run = Run({"default", "set", c.file});
        EXPECT_EQ(run.exit, 3);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("the default profile is unchanged"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(DefaultFile()), doc.dump(1));
    }
}

TEST_F(Logon, TheDefaultProfileFindsAMovedBoardAndRefusesWhatDoesNotFit) {
    ASSERT_EQ(Run({"set", "1", "0", "--color", "cyan", "--brightness", "64"}).exit, 0);
    ASSERT_EQ(Run({"save", "--default"}).exit, 0);

    // The RTX 3090 in another slot: matched by its IDs, as load matches it.
    const std::vector<EnvOverride> moved = {{"KXILLUM_STATE", box.Path("moved-state.db")}};
    // The moved rig gets a state file of its own, so the cyan read back below cannot be left over
    // from the set on the default rig. The changed slot is only a notice on stderr: the load still
    // exits with 0.
    const ToolRun load = Run({"--rig", TestRig("moved-slot.json"), "load", "--default"}, moved);
    ASSERT_EQ(load.exit, 0) << load.err;
    EXPECT_NE(load.err.find("same IDs, another PCI location"), std::string::npos) << load.err;
    const ToolRun get = Run({"--json", "--rig", TestRig("moved-slot.json"), "get", "1", "0"}, moved);
    EXPECT_EQ(Json::parse(get.out)["control"]["color0"], "#00FFFF");

    // A mode no board takes: the file is refused whole before anything is
    // written. Then a zone of another type: that board gets nothing, as load
    // refuses it, and the other board is applied.
    ASSERT_EQ(Run({"set", "1", "0", "--color", "red", "--brightness", "50"}).exit, 0);
    ASSERT_EQ(Run({"set", "2", "0", "--brightness", "20"}).exit, 0);
    ASSERT_EQ(Run({"save", "--default"}).exit, 0);
    Json doc = Json::parse(ReadFile(DefaultFile()));
    // Zone 1 of adapter 1 is RGBW on the board. The entry now claims RGB and gets a control that
    // is valid for RGB, so the type is the only thing that does not fit.
    doc["adapters"][0]["zones"][1]["type"] = "RGB";
    doc["adapters"][0]["zones"][1]["control"] = {{"mode", "manual"}, {"brightness0", 9}};
    // Copied after the type was changed, so this document has both faults. The bad mode sits in
    // the second adapter, which shows that the whole file is checked before the first board is
    // written.
    Json badMode = doc;
    badMode["adapters"][1]["zones"][1]["control"] = {{"mode", 7}};
    // With everything off, any write by the refused loads would show. The snapshot covers board 1,
    // and board 2 is checked by its brightness of 0.
    ASSERT_EQ(Run({"off"}).exit, 0);
    const Json dark = RunJson({"zones", "1"});
    WriteFile(DefaultFile(), badMode.dump(2));
    const ToolRun mode = Run({"load", "--default"});
    EXPECT_EQ(mode.exit, 3);
    EXPECT_EQ(mode.err, "kxillum: default profile " + DefaultFile() +
                            ": adapters[1].zones[1].control: mode: 7 is not a mode a board takes (manual, piecewise); "
                            "nothing was written\n");
    WriteFile(DefaultFile(), doc.dump(2));
    // Still about the load with the bad mode: replacing the profile file does not touch the
    // boards, so both must be as off left them.
    EXPECT_EQ(RunJson({"zones", "1"}), dark);
    EXPECT_EQ(RunJson({"get", "2", "0"})["control"]["brightness0"], 0);
    const ToolRun type = Run({"load", "--default"});
    // 4 stands apart from 3: something was applied, but not everything. The summary goes to stderr
    // and the reasons to stdout.
    EXPECT_EQ(type.exit, 4);
    EXPECT_EQ(type.err, "kxillum: load: " + DefaultFile() + ": partly applied; 1 profile adapter was left out\n");
    EXPECT_EQ(type.out.rfind("not applied: 03:00.0 10DE:2204 1462:3880: 1 entry does not fit adapter 1 (03:00.0); "
                             "nothing was written to it\n"
                             "  adapters[0].zones[1]: zone 1 of adapter 1 (03:00.0) is RGBW, the profile's is RGB\n",
                             0),
              0u)
        << type.out;
    // 2 of 4, not 3 of 4: zone 0 of adapter 1 would fit, but one bad entry leaves out its whole
    // board. Only the two entries of adapter 2 count.
    EXPECT_NE(type.out.find("Loaded 2 of 4 profile entries from " + DefaultFile() +
                            ", the default profile; partly applied, 1 of 2 profile adapters left out\n"),
              std::string::npos)
        << type.out;
    EXPECT_EQ(RunJson({"zones", "1"}), dark);
    // 20 is the saved value and off had left 0, so the second board was really written.
    EXPECT_EQ(RunJson({"get", "2", "0"})["control"]["brightness0"], 20);
}

TEST_F(Logon, AutostartWritesReportsAndRemovesItsOwnEntry) {
    const Json absent = RunJson({"autostart", "status"});
    EXPECT_EQ(absent["state"], "absent");
    EXPECT_EQ(absent["location"], EntryFile());
    EXPECT_EQ(absent["executable"], ToolPath());

    const Json on = RunJson({"autostart", "on"});
    EXPECT_EQ(on["state"], "ours");
    EXPECT_EQ(on["changed"], true);
    EXPECT_EQ(on["pointsHere"], true);
    const std::string entry = ReadFile(EntryFile());
    // The newlines on both sides make this match a whole line, so extra options at the end of Exec
    // would fail.
    EXPECT_NE(entry.find("\nExec=" + ToolPath() + " serve --apply-default --quiet\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nX-KxIllum-Autostart=1\n"), std::string::npos) << entry;
    // A second on finds the entry already right and reports no change.
    EXPECT_EQ(RunJson({"autostart", "on"})["changed"], false);

    const ToolRun status = Run({"autostart", "status"});
    EXPECT_EQ(status.exit, 0);
    EXPECT_EQ(status.out, "Autostart is on: at logon " + EntryFile() + " starts\n  " + ToolPath() +
                              " serve --apply-default --quiet\n");

    // An entry of ours for another copy of the tool: reported as such, and `on` points it here.
    WriteFile(EntryFile(), "[Desktop Entry]\nExec=/opt/old/kxillum serve --apply-default --quiet\nX-KxIllum-Autostart=1\n");
    // The entry just written carries the X-KxIllum-Autostart line but starts another path. It
    // counts as autostart being on, so status exits with 0.
    const ToolRun elsewhere = Run({"autostart", "status"});
    EXPECT_EQ(elsewhere.exit, 0);
    EXPECT_NE(elsewhere.out.find("Autostart is on for another kxillum"), std::string::npos) << elsewhere.out;
    EXPECT_NE(elsewhere.out.find("this kxillum is " + ToolPath()), std::string::npos) << elsewhere.out;
    const Json repointed = RunJson({"autostart", "on"});
    EXPECT_EQ(repointed["changed"], true);
    EXPECT_EQ(repointed["target"], ToolPath());
    // The entry is replaced whole: the text equals that of the first on, with nothing left of the
    // old one.
    EXPECT_EQ(ReadFile(EntryFile()), entry);

    const Json off = RunJson({"autostart", "off"});
    EXPECT_EQ(off["state"], "absent");
    EXPECT_EQ(off["changed"], true);
    EXPECT_FALSE(FileExists(EntryFile()));
    EXPECT_TRUE(FileExists(Config() + "/autostart")) << "only the entry goes";
    // Turning off what is already off is a success, not an error.
    const ToolRun again = Run({"autostart", "off"});
    EXPECT_EQ(again.exit, 0);
    EXPECT_EQ(again.out, "Autostart was off: nothing at " + EntryFile() + "\n");
}

// The options of `autostart on` follow `serve --apply-default --quiet` in the Exec, and status shows them.
TEST_F(Logon, AutostartOnPassesTheOptionsToServe) {
    // The space in the name is the point: this argument has to be quoted in the Exec line, while
    // the plain ones stay bare.
    const std::string folder = Config() + "/my profiles";
    const Json on = RunJson({"autostart", "on", "--listen", "0.0.0.0:7000", "--http", "6743", "--profiles", folder});
    EXPECT_EQ(on["state"], "ours");
    EXPECT_EQ(on["pointsHere"], true);
    const std::string exec = ToolPath() + " serve --apply-default --quiet --listen 0.0.0.0:7000 --http 6743 --profiles \"" +
                             folder + "\"";
    EXPECT_EQ(on["command"], exec);
    EXPECT_NE(ReadFile(EntryFile()).find("\nExec=" + exec + "\n"), std::string::npos) << ReadFile(EntryFile());
    const ToolRun status = Run({"autostart", "status"});
    EXPECT_EQ(status.out, "Autostart is on: at logon " + EntryFile() + " starts\n  " + exec + "\n");

    // --no-http is serve's own default: the entry goes back to the bare form, which every kxillum wrote.
    EXPECT_EQ(RunJson({"autostart", "on", "--no-http"})["command"], ToolPath() + " serve --apply-default --quiet");
    // --http without its port is a usage error. The check after it reads the entry back to show
    // that the command line is judged before anything is written.
    const ToolRun bad = Run({"autostart", "on", "--http"});
    EXPECT_EQ(bad.exit, 2);
    EXPECT_EQ(RunJson({"autostart", "status"})["command"], ToolPath() + " serve --apply-default --quiet")
        << "a bad command line changes nothing";
}

TEST_F(Logon, AutostartLeavesAForeignEntryAlone) {
    std::filesystem::create_directories(Config() + "/autostart");
    // Has the file name kxillum uses but not its X-KxIllum-Autostart line.
    const std::string foreign = "[Desktop Entry]\nType=Application\nName=Lights\nExec=/usr/bin/other-rgb --restore\n";
    WriteFile(EntryFile(), foreign);

    // Status only reads, so a foreign entry is a normal answer with exit 0, and its Exec is shown
    // as the command. Both on and off below refuse with 3.
    const Json status = RunJson({"autostart", "status"});
    EXPECT_EQ(status["state"], "foreign");
    EXPECT_EQ(status["command"], "/usr/bin/other-rgb --restore");
    for (const char* action : {"on", "off"}) {
        SCOPED_TRACE(action);
        const ToolRun run = Run({"autostart", action});
        EXPECT_EQ(run.exit, 3);
        EXPECT_EQ(run.err, "kxillum: autostart " + std::string(action) + ": " + EntryFile() +
                               ": an entry kxillum did not write is there; it is left alone\n");
        EXPECT_EQ(ReadFile(EntryFile()), foreign);
    }
}

TEST_F(Logon, HelpNamesTheNewCommands) {
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    const Case cases[] = {
        {{"save", "--help"}, "--default"},       {{"load", "--help"}, "--default"},
        {{"default", "--help"}, "set"},          {{"default", "set", "--help"}, "FILE"},
        {{"autostart", "--help"}, "status"},     {{"--help"}, "logon entry that kxillum did not write"},
        {{"autostart", "on", "--help"}, "The profiles folder at logon"},
    };
    for (const Case& c : cases) {
        // front needs at least one argument in each row. The trace names only the first, so the
        // two rows for default look alike in a failure.
        SCOPED_TRACE(c.args.front());
        const ToolRun run = Run(c.args);
        EXPECT_EQ(run.exit, 0);
        EXPECT_NE(run.out.find(c.mentions), std::string::npos) << run.out;
    }
    // Command lines that are wrong in themselves: no profile named, a file together with
    // --default, no subcommand, an unknown one. They exit with 2, while a well-formed command that
    // is refused exits with 3.
    for (const std::vector<std::string>& usage : std::vector<std::vector<std::string>>{
             {"save"}, {"load"}, {"save", "x.json", "--default"}, {"autostart"}, {"default"}, {"autostart", "maybe"}}) {
        SCOPED_TRACE(usage.front());
        EXPECT_EQ(Run(usage).exit, 2);
    }
}

}  // namespace
}  // namespace kx::test
