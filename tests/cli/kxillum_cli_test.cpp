// kxillum end to end: the built tool against the library's simulated rigs,
// one process per command, as a user runs it.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "tests/cli/StoreDump.h"
#include "tests/support/ToolRunner.h"

namespace kx::test {
namespace {

using Json = nlohmann::ordered_json;
using kx::test::DumpStore;
using kx::test::FileMode;

// Runs the built tool as one process per command and checks exit status, stdout, stderr and the
// lighting read back afterwards. What carries over between two commands is the state store on
// disk, so a value seen by a later get has really been kept. The fixture's helpers build on each
// other: one starts a command in the sandbox, one adds --json and parses the answer, and the zone
// readers return that JSON for comparison before and after. Tests that must leave no trace also
// compare a text dump of the store. Profiles go through save, an edit as JSON and load, while
// --rig and KXILLUM_STATE switch to another machine or store. Parsing throws on text after the
// first document.
Json ParseOne(const ToolRun& run) {
    // One document and nothing after it.
    return Json::parse(run.out);
}

// GoogleTest builds a new fixture for each test, so each one gets its own sandbox object and the
// order of the tests does not matter.
class KxillumCli : public ::testing::Test {
protected:
    ToolRun Run(const std::vector<std::string>& args, const std::vector<EnvOverride>& env = {}) const {
        return box.Run(args, env);
    }
    // Takes the arguments by value because --json has to go in front of the command word. The exit
    // status is checked with EXPECT, since a fatal assertion cannot be used in a function that
    // returns a value; output that is not JSON then throws out of the parse.
    Json RunJson(std::vector<std::string> args, int expectedExit = 0) const {
        args.insert(args.begin(), "--json");
        const ToolRun run = Run(args);
        EXPECT_EQ(run.exit, expectedExit) << run.err;
        return ParseOne(run);
    }
    // The rig arguments, if any, are options of the tool itself and come before the command. Only
    // the control part is returned, so two zones compare equal when their lighting is equal,
    // whatever their number or type.
    Json Zone(int adapter, int zone, const std::vector<std::string>& rig = {}) const {
        std::vector<std::string> args = rig;
        args.insert(args.end(), {"get", std::to_string(adapter), std::to_string(zone)});
        return RunJson(args)["control"];
    }
    // Reads adapters 1 and 2, the two with lighting in the default rig; adapter 0 is an AMD board,
    // for which zones fails. The result is indexed from 0, so element 0 is adapter 1:
    // before[0]["zones"][0] in later tests means adapter 1, zone 0.
    Json AllZones(const std::vector<std::string>& rig = {}) const {
        Json all = Json::array();
        for (int adapter : {1, 2}) {
            std::vector<std::string> args = rig;
            args.insert(args.end(), {"zones", std::to_string(adapter)});
            all.push_back(RunJson(args));
        }
        return all;
    }

    CToolSandbox box;
};

TEST_F(KxillumCli, ListGivesTheDefaultRigAsJson) {
    const Json doc = RunJson({"list"});
    // Fatal, because the loop below indexes three adapters.
    ASSERT_EQ(doc["adapterCount"], 3);
    struct Expected {
        const char* vendor;
        const char* description;
        const char* ids;
        const char* pci;
        int memory;
    };
    const Expected expected[] = {
        {"AMD", "Radeon RX 550 Series", "1002:699F:1DA2:E345", "01:00.0", 2048},
        {"NVIDIA", "NVIDIA GeForce RTX 3090", "10DE:2204:1462:3880", "03:00.0", 4096},
        {"NVIDIA", "NVIDIA GeForce RTX 4070", "10DE:2786:1458:40F1", "05:00.0", 4096},
    };
    for (int j = 0; j < 3; ++j) {
        const Json& a = doc["adapters"][j];
        EXPECT_EQ(a["index"], j);
        EXPECT_EQ(a["vendor"], expected[j].vendor);
        EXPECT_EQ(a["description"], expected[j].description);
        // Joins the four IDs into one string, so a mismatch shows the whole identity of the board
        // at once.
        EXPECT_EQ(a["vendorId"].get<std::string>() + ":" + a["deviceId"].get<std::string>() + ":" +
                      a["subsysVendorId"].get<std::string>() + ":" + a["subsysDeviceId"].get<std::string>(),
                  expected[j].ids);
        EXPECT_EQ(a["pci"], expected[j].pci);
        EXPECT_EQ(a["videoMemoryMB"], expected[j].memory);
    }
}

TEST_F(KxillumCli, TheDefaultRigWrittenOutIsTheEmbeddedOne) {
    const std::vector<std::string> rig = {"--rig", ExampleRig("default.json")};
    // The list covers the inventory and the zone comparison below covers the initial lighting, so
    // a difference in either between the file and the built-in rig is found.
    EXPECT_EQ(RunJson({"list"}), RunJson({"--rig", ExampleRig("default.json"), "list"}));
    EXPECT_EQ(AllZones(), AllZones(rig));
}

// Every command's --json output is exactly one document, success or failure.
TEST_F(KxillumCli, EveryCommandPrintsOneJsonDocument) {
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* key;  // a member the document must have
    };
    const std::string profile = box.Path("profile.json");
    // The rows share one sandbox and depend on their order: save has to write the profile before
    // load reads it, and rig reset comes after commands that created a store. The exit statuses
    // fall into groups: 1 for a call the library refuses, 2 for a bad command line and 3 for a
    // file that cannot be used.
    const Case cases[] = {
        {{"list"}, 0, "adapters"},
        {{"zones", "1"}, 0, "zones"},
        {{"get", "1", "0"}, 0, "control"},
        {{"set", "1", "0", "--color", "red", "--brightness", "40"}, 0, "after"},
        {{"off"}, 0, "zones"},
        {{"off", "2", "1"}, 0, "zones"},
        {{"devices", "1"}, 1, "info"},
        {{"save", profile}, 0, "zones"},
        {{"load", profile}, 0, "applied"},
        {{"demo", "--seconds", "0", "--interval", "0"}, 0, "frames"},
        {{"rig", "info"}, 0, "stateFile"},
        {{"rig", "reset"}, 0, "removed"},
        {{"zones", "0"}, 1, "error"},
        {{"set", "1", "0", "--brightness", "101"}, 2, "error"},
        {{"load", box.Path("missing.json")}, 3, "error"},
        {{"save", box.Dir()}, 3, "error"},
        {{"get", "1"}, 0, "zones"},
        {{"get"}, 2, "error"},
        {{"get", "1", "7"}, 2, "error"},
        {{"demo", "--seconds", "nan"}, 2, "error"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = Run(args);
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        EXPECT_EQ(run.exit, c.exit) << run.err;
        Json doc;
        // The parse throws on empty output, on plain text and on a second document. Catching that
        // here names the case instead of ending the whole test.
        ASSERT_NO_THROW(doc = ParseOne(run)) << run.out;
        EXPECT_TRUE(doc.contains(c.key)) << doc.dump();
    }
}

TEST_F(KxillumCli, ASetIsSeenByTheNextProcessUntilTheRigIsReset) {
    const Json initial = Zone(1, 1);
    // The other zone of the same board is kept for comparison, because a write to one zone must
    // not disturb its neighbour.
    const Json otherZone = Zone(1, 0);
    // Makes sure that the 55 set below is a change and not what the rig starts with.
    ASSERT_EQ(initial["brightness0"], 0);
    ASSERT_EQ(Run({"set", "1", "1", "--color", "#12ab34", "--white", "7", "--brightness", "55"}).exit, 0);
    ASSERT_TRUE(FileExists(box.StateFile()));
    const Json after = Zone(1, 1);
    EXPECT_EQ(after["color0"], "#12AB34");
    EXPECT_EQ(after["white0"], 7);
    EXPECT_EQ(after["brightness0"], 55);
    EXPECT_EQ(Zone(1, 0), otherZone);

    const ToolRun reset = Run({"rig", "reset"});
    ASSERT_EQ(reset.exit, 0) << reset.err;
    EXPECT_FALSE(FileExists(box.StateFile()));
    // With the store gone, the values come from the rig again, so the whole control has to equal
    // the first reading.
    EXPECT_EQ(Zone(1, 1), initial);
}

TEST_F(KxillumCli, SetKeepsEveryFieldItIsNotGiven) {
    // Gives each field of a piecewise RGBW zone a value other than zero, so a field that the next
    // set dropped to zero would show in the comparison.
    ASSERT_EQ(Run({"set", "1", "1", "--mode", "piecewise", "--color", "red", "--color-b", "blue", "--brightness", "90",
                   "--brightness-b", "10", "--white", "1", "--white-b", "2", "--cycle", "2", "--group-count", "3",
                   "--rise", "100", "--fall", "200", "--hold-a", "300", "--hold-b", "400", "--idle", "500", "--phase", "600"})
                  .exit,
              0);
    const Json before = Zone(1, 1);
    ASSERT_EQ(Run({"set", "1", "1", "--fall", "250"}).exit, 0);
    // The expectation is the earlier reading with one member changed. Comparing whole documents
    // covers fields that the test does not name.
    Json expected = before;
    expected["fallMs"] = 250;
    EXPECT_EQ(Zone(1, 1), expected);
}

TEST_F(KxillumCli, ValuesOutOfRangeAreNamedAndNothingIsWritten) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The numbers sit just past their limits: 101 for a percentage, 256 for a byte, 65536 for a
    // 16-bit time. A minus sign is not read as a number at all, so -1 gives another message than a
    // value that is too large. The row without options checks that an empty set is refused and not
    // taken as a successful write of nothing.
    const Case cases[] = {
        {{"--brightness", "101"}, "--brightness 101: out of range 0-100 (percent)"},
        {{"--mode", "piecewise", "--brightness-b", "300"}, "--brightness-b 300: out of range 0-100 (percent)"},
        {{"--white", "256"}, "--white 256: out of range 0-255"},
        {{"--mode", "piecewise", "--rise", "65536"}, "--rise 65536: out of range 0-65535 (ms)"},
        {{"--mode", "piecewise", "--group-count", "-1"}, "--group-count -1: not a number"},
        {{"--color", "12345G"}, "--color 12345G: not a colour"},
        {{"--mode", "blink"}, "--mode blink: not a mode (manual, piecewise or breathing)"},
        {{}, "set: nothing to change"},
        // Values in range that the zone does not carry.
        {{"--rise", "10"}, "--rise: a manual RGBW zone has no rise (it belongs to --mode piecewise)"},
        {{"--brightness", "50", "--color-b", "red"}, "--color-b: a manual RGBW zone has no colour B"},
    };
    // Creates the store first, so there are contents that a refused command could change.
    ASSERT_EQ(Run({"set", "1", "1", "--brightness", "20"}).exit, 0);
    const std::string state = DumpStore(box.StateFile());
    for (const Case& c : cases) {
        std::vector<std::string> args = {"set", "1", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = Run(args);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run.exit, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Checked after each case and not once at the end, so the case that wrote something is the
        // one reported.
        EXPECT_EQ(DumpStore(box.StateFile()), state);
    }
    // A field that only other zone types have.
    const ToolRun white = Run({"set", "1", "0", "--white", "3"});
    EXPECT_EQ(white.exit, 2);
    EXPECT_NE(white.err.find("--white: a manual RGB zone has no white (white is for RGBW zones)"), std::string::npos);
    // The same kind of refusal with a different reason: a brightness-only zone has no colour at
    // all, and the message says what the zone does have.
    const ToolRun colour = Run({"set", "2", "0", "--color", "red"});
    EXPECT_EQ(colour.exit, 2);
    EXPECT_NE(colour.err.find("--color: a manual SINGLE_COLOR zone has no colour (this zone has brightness only)"),
              std::string::npos);
    EXPECT_EQ(DumpStore(box.StateFile()), state);
}

TEST_F(KxillumCli, UnknownAdapterOrZoneNamesTheCodeAndFails) {
    struct Case {
        std::vector<std::string> args;
        const char* code;
        const char* hint;
    };
    // Adapter 0 exists, so its index passes the tool's own range check and the refusal comes from
    // the library, with its code and exit 1. An adapter past the inventory never gets that far and
    // exits 2, as the next test shows. The hint adds what the code alone does not say.
    const Case cases[] = {
        {{"zones", "0"}, "ILLUM_ERR_NO_DISPLAY (0x20000006): no display object at this adapter index",
         "adapter 0 is an AMD adapter"},
        {{"get", "0", "0"}, "ILLUM_ERR_NO_DISPLAY (0x20000006)", "adapter 0 is an AMD adapter"},
        {{"devices", "1"}, "ILLUM_ERR_NOT_SUPPORTED (0x20000002)", "KxGetIllumDevicesControl(adapter 1)"},
    };
    for (const Case& c : cases) {
        const ToolRun run = Run(c.args);
        SCOPED_TRACE(c.args.front() + " " + c.args[1]);
        EXPECT_EQ(run.exit, 1);
        EXPECT_NE(run.err.find(c.code), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.hint), std::string::npos) << run.err;
        // No store file exists afterwards, so a command that fails in the library does not create
        // one as a side effect.
        EXPECT_FALSE(FileExists(box.StateFile()));
    }
}

// What the tool refuses itself is a bad command line (exit 2), before
// anything is written: an index or number that is not one, a negative one, a
// zone past the board's.
TEST_F(KxillumCli, ArgumentsThatAreNotValuesInRangeExitTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* message;  // the whole of stderr
    };
    // An empty argument is shown as "", because a message with nothing in that place would be hard
    // to read. Text that is no index and a number that is too large are told apart: 99999999999
    // consists of digits but exceeds 2147483647, so it is out of range. For an adapter or zone the
    // machine lacks, a second line names the valid ones.
    const Case cases[] = {
        {{"set", "1", "", "--color", "blue"}, "kxillum: ZONE \"\": not an index (0, 1, 2, ...)\n"},
        {{"set", "", "0", "--color", "blue"}, "kxillum: ADAPTER \"\": not an index (0, 1, 2, ...)\n"},
        {{"set", "1", "0", "--brightness", ""}, "kxillum: --brightness \"\": not a number in 0-100 (percent)\n"},
        {{"get", "one", "0"}, "kxillum: ADAPTER one: not an index (0, 1, 2, ...)\n"},
        {{"zones", "-3"}, "kxillum: ADAPTER -3: not an index (0, 1, 2, ...)\n"},
        {{"off", "1", "-1"}, "kxillum: ZONE -1: not an index (0, 1, 2, ...)\n"},
        {{"devices", "99999999999"}, "kxillum: ADAPTER 99999999999: out of range 0-2147483647\n"},
        {{"demo", "--seconds", "nan"}, "kxillum: --seconds nan: not a number of seconds (0-86400)\n"},
        {{"demo", "--seconds", "inf"}, "kxillum: --seconds inf: not a number of seconds (0-86400)\n"},
        {{"demo", "--seconds", "-1"}, "kxillum: --seconds -1: not a number of seconds (0-86400)\n"},
        {{"demo", "--seconds", "86401"}, "kxillum: --seconds 86401: out of range 0-86400 (seconds)\n"},
        {{"demo", "--interval", "-1"}, "kxillum: --interval -1: not a number in 0-10000 (ms)\n"},
        {{"get", "1", "2"}, "kxillum: zone 2 of adapter 1: out of range\n  adapter 1 has 2 zones (0-1)\n"},
        // An adapter the machine does not have, as a zone the board does not have.
        {{"zones", "7"}, "kxillum: adapter 7: out of range\n  the inventory has adapters 0-2 (lighting: 1, 2)\n"},
        {{"set", "12", "0", "--brightness", "5"},
         "kxillum: adapter 12: out of range\n  the inventory has adapters 0-2 (lighting: 1, 2)\n"},
        {{"off", "9"}, "kxillum: adapter 9: out of range\n  the inventory has adapters 0-2 (lighting: 1, 2)\n"},
        {{"devices", "3"}, "kxillum: adapter 3: out of range\n  the inventory has adapters 0-2 (lighting: 1, 2)\n"},
        {{"get", "2", "31"}, "kxillum: zone 31 of adapter 2: out of range\n  adapter 2 has 2 zones (0-1)\n"},
        {{"set", "1", "7", "--brightness", "5"}, "kxillum: zone 7 of adapter 1: out of range\n  adapter 1 has 2 zones (0-1)\n"},
        {{"off", "2", "2"}, "kxillum: zone 2 of adapter 2: out of range\n  adapter 2 has 2 zones (0-1)\n"},
    };
    const Json before = AllZones();
    for (const Case& c : cases) {
        const ToolRun run = Run(c.args);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run.exit, 2);
        // The whole of stderr is compared, so an extra line such as a usage text would fail the
        // case.
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
    // One comparison after all cases is enough here, because a write by any of them would still be
    // there at the end.
    EXPECT_EQ(AllZones(), before);
}

TEST_F(KxillumCli, AMistypedCommandIsNamedWithTheNearestOne) {
    // A near miss gets a suggestion: 'lst' lacks one letter and 'sevre' has two letters swapped.
    // 'frobnicate' is close to nothing, so no command is offered. Two rows put a global option in
    // front, because the word to judge is then not the first argument.
    const struct {
        std::vector<std::string> args;
        const char* message;  // the first line of stderr
    } cases[] = {
        {{"lst"}, "'lst' is not a kxillum command; did you mean 'list'? (kxillum --help lists them)"},
        {{"--json", "zone", "1"}, "'zone' is not a kxillum command; did you mean 'zones'? (kxillum --help lists them)"},
        {{"--rig", ExampleRig("single-board.json"), "sevre"},
         "'sevre' is not a kxillum command; did you mean 'serve'? (kxillum --help lists them)"},
        {{"frobnicate"}, "'frobnicate' is not a kxillum command (kxillum --help lists them)"},
    };
    for (const auto& c : cases) {
        const ToolRun run = Run(c.args);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run.exit, 2);
        // Only the first line is compared, so text that may follow it is left open.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.message);
    }
    EXPECT_EQ(Run({"list"}).exit, 0) << "a command as typed is no mistake";
}

TEST_F(KxillumCli, ColourAndBreathingAreSpelledAsTheOutputSpellsThem) {
    // Both spellings go in through the options, but the output has one form: breathing reads back
    // as piecewise and colour as color0 and color1. Scripts that read the JSON need to know just
    // that one.
    const ToolRun set = Run({"--json", "set", "1", "1", "--mode", "breathing", "--colour", "red", "--colour-b", "blue"});
    ASSERT_EQ(set.exit, 0) << set.err;
    const Json control = Json::parse(set.out)["after"];
    EXPECT_EQ(control["mode"], "piecewise");
    EXPECT_EQ(control["color0"], "#FF0000");
    EXPECT_EQ(control["color1"], "#0000FF");
    EXPECT_EQ(control["riseMs"], 1200) << "a cycle with every time at 0 gets the page's times";
    EXPECT_EQ(control["timeAMs"], 600);
}

TEST_F(KxillumCli, SetWithoutAZoneSetsEveryZoneThatTakesTheValues) {
    // A colour goes to the zones with colour; the brightness to all of them.
    const ToolRun set = Run({"set", "1", "--color", "red", "--brightness", "40"});
    ASSERT_EQ(set.exit, 0) << set.err;
    EXPECT_EQ(set.err, "");
    for (int zone : {0, 1}) {
        const Json control = RunJson({"get", "1", std::to_string(zone)})["control"];
        EXPECT_EQ(control["color0"], "#FF0000") << zone;
        EXPECT_EQ(control["brightness0"], 40) << zone;
    }
    // Neither zone of adapter 2 takes a colour, but both take a brightness. The command therefore
    // succeeds with a warning for each option left out, where set with a zone number would refuse
    // it with exit 2.
    const ToolRun mixed = Run({"set", "2", "--color", "red", "--brightness", "70"});
    ASSERT_EQ(mixed.exit, 0) << mixed.err;
    EXPECT_NE(mixed.err.find("kxillum: warning: zone 0: --color: a manual SINGLE_COLOR zone has no colour (this zone "
                             "has brightness only); left out of this zone"),
              std::string::npos)
        << mixed.err;
    EXPECT_EQ(RunJson({"get", "2", "1"})["control"]["brightness0"], 70);

    // Nothing any zone takes: refused whole, nothing written.
    const Json before = AllZones();
    // Here nothing is left for any zone, so the leniency for a whole board ends in a refusal and
    // not in a success that did nothing.
    const ToolRun none = Run({"set", "2", "--color-b", "red"});
    EXPECT_EQ(none.exit, 2);
    EXPECT_NE(none.err.find("set: no zone of adapter 2 takes what was given"), std::string::npos) << none.err;
    EXPECT_EQ(AllZones(), before);
    // A value that is wrong for each zone is not skipped zone by zone like a field a zone lacks.
    // This keeps a typing error from looking like a partial success.
    EXPECT_EQ(Run({"set", "1", "--brightness", "101"}).exit, 2) << "a value out of range refuses the whole command";
    EXPECT_EQ(AllZones(), before);

    EXPECT_EQ(RunJson({"get", "2"}), RunJson({"zones", "2"})) << "get without a zone: every zone of the board";
    // zones without an adapter: every board, as each adapter's own.
    const Json all = RunJson({"zones"});
    ASSERT_EQ(all["adapters"].size(), 2u);
    // The combined answer holds each adapter's document unchanged, so a reader of the single form
    // can use its elements as they are.
    EXPECT_EQ(all["adapters"][0], RunJson({"zones", "1"}));
    EXPECT_EQ(all["adapters"][1], RunJson({"zones", "2"}));
}

TEST_F(KxillumCli, AProfileLandsOnTheSameBoardsAfterTheyWereReordered) {
    ASSERT_EQ(Run({"set", "1", "0", "--color", "orange", "--brightness", "70"}).exit, 0);
    ASSERT_EQ(Run({"set", "1", "1", "--mode", "piecewise", "--color", "red", "--color-b", "cyan", "--rise", "900"}).exit, 0);
    ASSERT_EQ(Run({"set", "2", "0", "--brightness", "33"}).exit, 0);
    const std::string profile = box.Path("profile.json");
    ASSERT_EQ(Run({"save", profile}).exit, 0);
    // Named after the bus and not the index: on the default rig adapter 1 sits at 03:00.0 and
    // adapter 2 at 05:00.0, and the bus is what stays the same when the order changes.
    const Json bus3[] = {Zone(1, 0), Zone(1, 1)};
    const Json bus5[] = {Zone(2, 0), Zone(2, 1)};

    // The other rig has its own state store: it starts from its initial lighting.
    const std::vector<std::string> reordered = {"--rig", TestRig("default-reordered.json")};
    const Json list = RunJson({"--rig", TestRig("default-reordered.json"), "list"});
    // Checks what the test rests on: in this rig the two boards have swapped their indexes, so a
    // load that went by index would light the wrong one.
    ASSERT_EQ(list["adapters"][1]["pci"], "05:00.0");
    ASSERT_EQ(list["adapters"][2]["pci"], "03:00.0");
    const std::vector<EnvOverride> ownState = {{"KXILLUM_STATE", box.Path("other-state.db")}};
    // The fixture's reader cannot be used here, because these reads need the other store as well
    // as the other rig.
    auto zone = [&](int a, int z) {
        const ToolRun run = Run({"--json", "--rig", TestRig("default-reordered.json"), "get", std::to_string(a), std::to_string(z)}, ownState);
        EXPECT_EQ(run.exit, 0) << run.err;
        return ParseOne(run)["control"];
    };
    // The lighting has to differ before the load, or the equality checked afterwards would prove
    // nothing.
    ASSERT_NE(zone(2, 0), bus3[0]);

    const ToolRun load = Run({"--json", "--rig", TestRig("default-reordered.json"), "load", profile}, ownState);
    ASSERT_EQ(load.exit, 0) << load.err;
    const Json doc = ParseOne(load);
    EXPECT_EQ(doc["applied"].size(), 4u);
    EXPECT_TRUE(doc["notApplied"].empty());
    // What was saved from adapter 1 now belongs to adapter 2 and the other way round, since both
    // follow the PCI location.
    EXPECT_EQ(zone(2, 0), bus3[0]);
    EXPECT_EQ(zone(2, 1), bus3[1]);
    EXPECT_EQ(zone(1, 0), bus5[0]);
    EXPECT_EQ(zone(1, 1), bus5[1]);
}

// `save` replaces a regular file and nothing else: a FIFO, socket, folder or
// device node at the path is refused with exit 3 and left as it was (never
// opened, so a FIFO does not block it), and no temporary stays behind.
TEST_F(KxillumCli, SaveReplacesOnlyARegularFile) {
    const std::string dir = box.Path("targets");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    const std::string fifo = dir + "/fifo", socketPath = dir + "/socket", folder = dir + "/folder";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // bind creates the socket's entry in the folder, and closing the descriptor does not remove
    // it. The path stays a socket with nobody listening, which is all this test needs.
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array, so the copy is bounded by its size and always ends in a
    // zero byte.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(s);
    std::vector<std::string> targets = {fifo, socketPath, folder};
    // A device node of our own (the null device's numbers), where we may make one; never /dev/null itself.
    if (::mknod((dir + "/device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) targets.push_back(dir + "/device");
    // A link is judged by what it leads to, so one that points to a FIFO is refused just like the
    // FIFO.
    ASSERT_EQ(::symlink(fifo.c_str(), (dir + "/link-to-fifo").c_str()), 0);
    targets.push_back(dir + "/link-to-fifo");

    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        // The keyword struct is needed because stat is also the name of a function. lstat looks at
        // the link itself, so a link that was replaced by a file would be noticed.
        struct stat before {};
        ASSERT_EQ(::lstat(target.c_str(), &before), 0);
        const ToolRun run = Run({"save", target});
        EXPECT_EQ(run.exit, 3);
        EXPECT_EQ(run.err, "kxillum: save: " + target + ": not a regular file\n");
        struct stat after {};
        ASSERT_EQ(::lstat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        // The same inode number means the entry is still the same object. A file renamed over it
        // would have the right name but another inode.
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++entries;
    // The expected count comes from the list because the device node is optional: four entries
    // without it, five with it. Each target is one entry of the folder, so one more would be a
    // leftover.
    EXPECT_EQ(entries, targets.size()) << "a temporary was left behind";

    // A regular file is replaced whole, through a link the link stays.
    const std::string profile = box.Path("profile.json");
    // Spaces alone are not a JSON document, so the parse at the end succeeds only if save really
    // wrote to the file behind the link.
    WriteFile(profile, std::string(100000, ' '));
    ASSERT_EQ(::symlink(profile.c_str(), box.Path("link.json").c_str()), 0);
    ASSERT_EQ(Run({"save", box.Path("link.json")}).exit, 0);
    struct stat link {};
    ASSERT_EQ(::lstat(box.Path("link.json").c_str(), &link), 0);
    // Replacing the link's own name would leave a regular file here and the old contents in the
    // target.
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(Json::parse(ReadFile(profile))["kxillumProfile"], 1);
}

TEST_F(KxillumCli, ABoardInAnotherSlotIsMatchedByItsIdsWithAWarning) {
    ASSERT_EQ(Run({"set", "1", "0", "--color", "green", "--brightness", "64"}).exit, 0);
    const std::string profile = box.Path("profile.json");
    ASSERT_EQ(Run({"save", profile}).exit, 0);
    const std::vector<EnvOverride> ownState = {{"KXILLUM_STATE", box.Path("moved-state.db")}};
    // The location in the profile matches no board of this rig, so the match falls back to the
    // IDs. The exit status stays 0: the board was found, and the warning tells the user that it
    // was found by the weaker rule.
    const ToolRun load = Run({"--rig", TestRig("moved-slot.json"), "load", profile}, ownState);
    ASSERT_EQ(load.exit, 0) << load.err;
    EXPECT_NE(load.err.find("same IDs, another PCI location"), std::string::npos) << load.err;
    const ToolRun get = Run({"--json", "--rig", TestRig("moved-slot.json"), "get", "1", "0"}, ownState);
    EXPECT_EQ(ParseOne(get)["control"]["color0"], "#00FF00");
    EXPECT_EQ(ParseOne(get)["control"]["brightness0"], 64);
}

TEST_F(KxillumCli, AProfileThatIsNotValidChangesNothing) {
    ASSERT_EQ(Run({"set", "1", "1", "--color", "blue", "--brightness", "80"}).exit, 0);
    const std::string profile = box.Path("profile.json");
    ASSERT_EQ(Run({"save", profile}).exit, 0);
    // Starts from a file that the tool wrote itself, so each case below is wrong in the one place
    // it changes and nowhere else.
    Json valid = Json::parse(ReadFile(profile));
    const Json before = AllZones();
    // Taken as a dump of the store, because comparing only the zones would miss other changes
    // inside it.
    const std::string stateBefore = DumpStore(box.StateFile());

    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    // Copies the valid document for each case, so the edits do not pile up. The brightness of the
    // very first zone is changed after the case's own edit and would be the first thing written by
    // a load that did not check the whole file beforehand.
    auto edited = [&](auto change) {
        Json doc = valid;
        change(doc);
        // The good entries stay first, so a load that wrote as it read would show.
        doc["adapters"][0]["zones"][0]["control"]["brightness0"] = 1;
        return doc.dump(2);
    };
    // The errors sit mostly in the second adapter or the second zone, after entries that are good.
    // The range is 0-255 here and not 0-100, because a profile holds what the board holds; 300
    // exceeds even that. The message begins with the path of the member, so a user can find it in
    // a long file.
    const Case cases[] = {
        {"last zone out of range", edited([](Json& d) { d["adapters"][1]["zones"][1]["control"]["brightness0"] = 300; }),
         "adapters[1].zones[1].control: brightness0: 300 is out of range 0-255 (as a board holds it)"},
        {"field the pair does not carry", edited([](Json& d) { d["adapters"][1]["zones"][0]["control"]["color0"] = "#FF0000"; }),
         "adapters[1].zones[0].control: color0: a manual SINGLE_COLOR zone does not carry it"},
        {"zone twice", edited([](Json& d) { d["adapters"][0]["zones"][1]["zone"] = 0; }), "adapters[0].zones[1].zone: zone 0 appears twice"},
        {"bad PCI location", edited([](Json& d) { d["adapters"][1]["pci"] = "5:0.0"; }), "adapters[1].pci"},
        {"no mode", edited([](Json& d) { d["adapters"][1]["zones"][1]["control"].erase("mode"); }), "must be an object with a mode"},
        {"unknown key", edited([](Json& d) { d["adapters"][0]["colour"] = 1; }), "adapters[0].colour: unknown key"},
        {"version", edited([](Json& d) { d["kxillumProfile"] = 2; }), "kxillumProfile: 2 is not a profile version"},
        // The board would refuse it halfway through; the check refuses it first.
        {"mode", edited([](Json& d) { d["adapters"][1]["zones"][1]["control"]["mode"] = 7; }),
         "adapters[1].zones[1].control: mode: 7 is not a mode a board takes (manual, piecewise)"},
        {"cut short", valid.dump(2).substr(0, 200), "parse error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(profile, c.text);
        const ToolRun run = Run({"load", profile});
        EXPECT_EQ(run.exit, 3);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing was written"), std::string::npos);
        // Comparing with the state from before the loop also shows that no earlier case left a
        // write behind.
        EXPECT_EQ(DumpStore(box.StateFile()), stateBefore);
    }
    EXPECT_EQ(AllZones(), before);
}

// Each board is checked whole before the first write: a board with an entry
// that does not fit it (no such zone, another type) is not the profile's and
// gets nothing, though its other entries fit; the other boards are applied
// (exit 4). When no board takes anything, nothing is written (exit 3).
TEST_F(KxillumCli, ABoardTheProfileDoesNotFitGetsNothingAndTheOthersAreApplied) {
    const std::string profile = box.Path("profile.json");
    ASSERT_EQ(Run({"save", profile}).exit, 0);
    const Json saved = Json::parse(ReadFile(profile));
    const Json before = AllZones();
    // The two brightness values used as markers below must not be the ones the rig starts with, or
    // a written board could not be told from an untouched one.
    ASSERT_NE(Zone(1, 0)["brightness0"], 42);
    ASSERT_NE(Zone(2, 0)["brightness0"], 17);
    // The expected output is put together from these parts, since a board has the same text in
    // each case where it is refused or applied.
    const std::string refused1 =
        "not applied: 03:00.0 10DE:2204 1462:3880: 1 entry does not fit adapter 1 (03:00.0); nothing was written to it\n";
    const std::string refused2 =
        "not applied: 05:00.0 10DE:2786 1458:40F1: 1 entry does not fit adapter 2 (05:00.0); nothing was written to it\n";
    const std::string applied1 = "adapter 1 (03:00.0) zone 0 RGB: applied\nadapter 1 (03:00.0) zone 1 RGBW: applied\n";
    const std::string applied2 =
        "adapter 2 (05:00.0) zone 0 SINGLE_COLOR: applied\nadapter 2 (05:00.0) zone 1 COLOR_FIXED: applied\n";
    const std::string partly = "kxillum: load: " + profile + ": partly applied; 1 profile adapter was left out\n";
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(Json&);
        int exit;
        std::string out, err;
        const char* outcome;
        bool board1, board2;  // written
    };
    // The first case adds a third entry to board 1, which makes 3 + 2 = 5 entries. Board 1 is left
    // out with all three of its own, so 2 of 5 are loaded. In the second case there are 2 + 2 = 4
    // entries and board 2 is left out, hence 2 of 4. With a misfit on both boards the count is 0
    // and the exit status changes from 4 to 3, because nothing was applied at all.
    const Case cases[] = {
        {"a zone past the first board's",
         [](Json& d) { d["adapters"][0]["zones"].push_back({{"zone", 5}, {"type", "RGB"}, {"control", {{"mode", "manual"}}}}); },
         4,
         refused1 + "  adapters[0].zones[2]: zone 5, but adapter 1 (03:00.0) has 2 zones\n" + applied2 + "Loaded 2 of 5 profile entries from " +
             profile + "; partly applied, 1 of 2 profile adapters left out\n",
         partly, "partlyApplied", false, true},
        {"another type on the second board",
         [](Json& d) {
             d["adapters"][1]["zones"][1]["type"] = "RGB";
             // The control is rewritten together with the type, so that the entry is valid in
             // itself and the only thing wrong is that this board's zone has another type.
             d["adapters"][1]["zones"][1]["control"] = {{"mode", "manual"}, {"brightness0", 9}};
         },
         4,
         applied1 + refused2 + "  adapters[1].zones[1]: zone 1 of adapter 2 (05:00.0) is COLOR_FIXED, the profile's is RGB\n" +
             "Loaded 2 of 4 profile entries from " + profile + "; partly applied, 1 of 2 profile adapters left out\n",
         partly, "partlyApplied", true, false},
        {"a misfit on each board",
         [](Json& d) {
             d["adapters"][1]["zones"][1]["type"] = "RGB";
             d["adapters"][1]["zones"][1]["control"] = {{"mode", "manual"}, {"brightness0", 9}};
             d["adapters"][0]["zones"][1]["zone"] = 31;
         },
         3,
         refused1 + "  adapters[0].zones[1]: zone 31, but adapter 1 (03:00.0) has 2 zones\n" + refused2 +
             "  adapters[1].zones[1]: zone 1 of adapter 2 (05:00.0) is COLOR_FIXED, the profile's is RGB\n" +
             "Loaded 0 of 4 profile entries from " + profile + "; nothing applied, 2 of 2 profile adapters left out\n",
         "kxillum: load: " + profile + ": none of its adapters fits a board of this machine; nothing was written\n",
         "nothingApplied", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json doc = saved;
        // Set before the case's own change, so each board has one entry that fits and would be
        // visible if it were written in spite of the misfit.
        doc["adapters"][0]["zones"][0]["control"]["brightness0"] = 42;  // a good entry on each board
        doc["adapters"][1]["zones"][0]["control"]["brightness0"] = 17;
        c.change(doc);
        WriteFile(profile, doc.dump(2));
        for (bool json : {false, true}) {
            // The round before may have written to a board, so each one starts again from the
            // initial lighting; the next line confirms it.
            ASSERT_EQ(Run({"rig", "reset"}).exit, 0);
            ASSERT_EQ(AllZones(), before);
            const ToolRun run = json ? Run({"--json", "load", profile}) : Run({"load", profile});
            EXPECT_EQ(run.exit, c.exit);
            if (json) {
                const Json result = ParseOne(run);
                EXPECT_EQ(result["outcome"], c.outcome);
                // A board counts with both of its zones or not at all, so the possible totals here
                // are 0 and 2.
                EXPECT_EQ(result["applied"].size(), (c.board1 ? 2u : 0u) + (c.board2 ? 2u : 0u));
                EXPECT_EQ(result["error"]["exit"], c.exit);
                for (const Json& refused : result["notApplied"]) {
                    // The refusal belongs to the board, so its zone is null, and the entries that
                    // did not fit are listed under misfits.
                    EXPECT_TRUE(refused["zone"].is_null()) << refused.dump();
                    EXPECT_EQ(refused["misfits"].size(), 1u) << refused.dump();
                }
            } else {
                EXPECT_EQ(run.out, c.out);
                EXPECT_EQ(run.err, c.err);
            }
            EXPECT_EQ(Zone(1, 0)["brightness0"], c.board1 ? Json(42) : before[0]["zones"][0]["control"]["brightness0"]);
            EXPECT_EQ(Zone(2, 0)["brightness0"], c.board2 ? Json(17) : before[1]["zones"][0]["control"]["brightness0"]);
            // When neither board takes the profile, the check widens from the two marked values to
            // every zone.
            if (!c.board1 && !c.board2) {
                EXPECT_EQ(AllZones(), before);
            }
        }
    }
}

TEST_F(KxillumCli, ABoardThatIsNotHereIsReportedAndTheOthersAreApplied) {
    const std::string profile = box.Path("profile.json");
    ASSERT_EQ(Run({"save", profile}).exit, 0);
    Json doc = Json::parse(ReadFile(profile));
    doc["adapters"][0]["zones"][0]["control"]["brightness0"] = 42;
    // Both the location and the device ID are changed. With only the location changed, the board
    // would still be matched by its IDs, as the moved-slot test shows.
    Json stranger = doc["adapters"][0];
    stranger["pci"] = "07:00.0";
    stranger["deviceId"] = "2684";
    doc["adapters"].push_back(stranger);
    WriteFile(profile, doc.dump(2));

    const ToolRun run = Run({"--json", "load", profile});
    EXPECT_EQ(run.exit, 4);
    const Json result = ParseOne(run);
    EXPECT_EQ(result["outcome"], "partlyApplied");
    // Three adapters with two entries each give 6, of which the 4 for the boards that are present
    // are applied.
    EXPECT_EQ(result["entries"], 6);
    EXPECT_EQ(result["applied"].size(), 4u);
    EXPECT_EQ(result["applied"][0]["adapter"], 1);
    EXPECT_EQ(result["applied"][0]["key"], "03:00.0 10DE:2204 1462:3880");
    ASSERT_EQ(result["notApplied"].size(), 1u);
    EXPECT_EQ(result["notApplied"][0]["reason"], "no such NVIDIA adapter in this machine");
    EXPECT_TRUE(result["notApplied"][0]["adapter"].is_null());
    EXPECT_EQ(result["notApplied"][0]["key"], "07:00.0 10DE:2684 1462:3880");
    EXPECT_EQ(result["error"]["exit"], 4);
    EXPECT_EQ(Zone(1, 0)["brightness0"], 42);

    // None of its boards here: nothing to apply, and the file says so.
    Json strangers = doc;
    // The array holds a copy of the first stranger, so changing the location afterwards gives a
    // second, different adapter and leaves the first as it was.
    strangers["adapters"] = Json::array({stranger});
    stranger["pci"] = "08:00.0";
    strangers["adapters"].push_back(stranger);
    WriteFile(profile, strangers.dump(2));
    // Turns the lighting down first, so a load that wrote anything from this profile would show in
    // the comparison at the end.
    ASSERT_EQ(Run({"off"}).exit, 0);
    const Json dark = AllZones();
    const ToolRun none = Run({"load", profile});
    EXPECT_EQ(none.exit, 3);
    EXPECT_EQ(none.out, "not applied: 07:00.0 10DE:2684 1462:3880: no such NVIDIA adapter in this machine\n"
                        "not applied: 08:00.0 10DE:2684 1462:3880: no such NVIDIA adapter in this machine\n"
                        "Loaded 0 of 4 profile entries from " + profile + "; nothing applied, 2 of 2 profile adapters left out\n");
    EXPECT_EQ(none.err, "kxillum: load: " + profile + ": none of its adapters fits a board of this machine; nothing was written\n");
    EXPECT_EQ(AllZones(), dark);
}

// A write the library refuses is that zone's, reported with its result; the
// other zones are written. A failed call outweighs a board left out (exit 1).
TEST_F(KxillumCli, AWriteTheLibraryRefusesIsReportedByZone) {
    const std::string profile = box.Path("profile.json");
    ASSERT_EQ(Run({"save", profile}).exit, 0);
    Json doc = Json::parse(ReadFile(profile));
    doc["adapters"][1]["zones"][0]["control"]["brightness0"] = 17;  // a change: the rig must store it
    Json stranger = doc["adapters"][0];
    stranger["pci"] = "07:00.0";
    stranger["deviceId"] = "2684";
    doc["adapters"].push_back(stranger);
    WriteFile(profile, doc.dump(2));
    // A store at a folder: the rig cannot keep a change, so that write fails.
    std::filesystem::create_directory(box.Path("dir"));
    const std::vector<EnvOverride> env = {{"KXILLUM_STATE", box.Path("dir")}};

    // Only one entry differs from what the rig already shows. The other three for boards that are
    // present succeed although the store is unusable, since the failure concerns keeping a change.
    const ToolRun run = Run({"--json", "load", profile}, env);
    // The run has both a failed write, which alone gives 1, and a board that is not here, which
    // alone gives 4. The failed call decides the status.
    EXPECT_EQ(run.exit, 1);
    const Json result = ParseOne(run);
    EXPECT_EQ(result["outcome"], "partlyApplied");
    EXPECT_EQ(result["applied"].size(), 3u);
    ASSERT_EQ(result["notApplied"].size(), 2u);
    // This entry has a zone number, the library call and its result, because a single write
    // failed. The one after it has a reason instead, since for that board no call was made.
    const Json& refused = result["notApplied"][0];
    EXPECT_EQ(refused["adapter"], 2);
    EXPECT_EQ(refused["zone"], 0);
    EXPECT_EQ(refused["call"], "KxSetIllumZonesControl");
    EXPECT_EQ(refused["result"]["name"], "ILLUM_ERR_SET_CONTROL");
    EXPECT_EQ(result["notApplied"][1]["reason"], "no such NVIDIA adapter in this machine");
    EXPECT_EQ(result["error"]["exit"], 1);
    EXPECT_EQ(result["error"]["result"]["name"], "ILLUM_ERR_SET_CONTROL");
    EXPECT_NE(run.err.find("kxillum: load: 1 entry of " + profile + " could not be applied\n"), std::string::npos) << run.err;
}

// What save writes, load takes back: every value a board holds, also those
// that another host wrote past what `set` lets a person type.
TEST_F(KxillumCli, WhatAnotherHostSetIsSavedAndLoadsBack) {
    // Each row is adapter, zone and then field=value pairs for the helper program, which writes
    // through the library and not through the tool's options. The values go past a percentage and
    // up to the ends of their fields, for example 255 for a byte, 65535 for 16 bits and 4294967295
    // for 32 bits, so a profile that narrowed one of them would not load back the same.
    const std::vector<std::vector<std::string>> writes = {
        {"1", "0", "brightness0=232", "color0=0x563412"},
        {"1", "1", "controlMode=1", "brightness0=255", "brightness1=200", "white0=255", "white1=1", "cycleKind=4294967295",
         "groupCount=255", "riseMs=65535", "fallMs=1", "timeAMs=2", "timeBMs=3", "groupIdleMs=65535", "phaseOffsetMs=4"},
        {"2", "0", "brightness0=150"},
        {"2", "1", "controlMode=1", "brightness0=101", "brightness1=254"},
    };
    for (const auto& w : writes) {
        std::vector<std::string> args = {"write"};
        args.insert(args.end(), w.begin(), w.end());
        const ToolRun run = box.RunProgram(OtherHostPath(), args);
        ASSERT_EQ(run.exit, 0) << run.out << run.err;
    }
    const Json held = AllZones();
    // Confirms that the library holds 232 as it was given and does not cut it to 100.
    ASSERT_EQ(Zone(1, 0)["brightness0"], 232);
    // A person typing it is still held to a percentage.
    EXPECT_EQ(Run({"set", "1", "0", "--brightness", "232"}).exit, 2);

    const std::string profile = box.Path("profile.json");
    ASSERT_EQ(Run({"save", profile}).exit, 0);
    ASSERT_EQ(Run({"off"}).exit, 0);
    // The lighting has to be different before the load, so that the match at the end is the work
    // of the load.
    ASSERT_NE(AllZones(), held);
    const ToolRun load = Run({"--json", "load", profile});
    ASSERT_EQ(load.exit, 0) << load.err;
    EXPECT_EQ(ParseOne(load)["applied"].size(), 4u);
    EXPECT_EQ(AllZones(), held);
}

TEST_F(KxillumCli, OffTurnsEveryZoneDownAndKeepsItsColour) {
    ASSERT_EQ(Run({"set", "1", "0", "--color", "magenta", "--brightness", "90"}).exit, 0);
    ASSERT_EQ(Run({"set", "1", "1", "--mode", "piecewise", "--brightness", "90", "--brightness-b", "80"}).exit, 0);
    ASSERT_EQ(Run({"set", "2", "0", "--brightness", "70"}).exit, 0);
    ASSERT_EQ(Run({"set", "2", "1", "--brightness", "60"}).exit, 0);
    ASSERT_EQ(Run({"off"}).exit, 0);
    for (int a : {1, 2})
        for (int z : {0, 1}) {
            const Json c = Zone(a, z);
            EXPECT_EQ(c["brightness0"], 0) << a << " " << z;
            // The second brightness is not part of each zone's control. Where it is present it has
            // to be 0 too, or a piecewise zone would still light up in the other half of its
            // cycle.
            if (c.contains("brightness1")) { EXPECT_EQ(c["brightness1"], 0); }
        }
    // Off lowers the brightness alone; colour and mode stay, so the zone can be lit again as it
    // was.
    EXPECT_EQ(Zone(1, 0)["color0"], "#FF00FF");
    EXPECT_EQ(Zone(1, 1)["mode"], "piecewise");
}

TEST_F(KxillumCli, OnGivesBackWhatOffKeptToTheZonesStillDark) {
    // Each zone gets a different brightness, so a value given back to the wrong zone would be
    // noticed.
    ASSERT_EQ(Run({"set", "1", "0", "--color", "magenta", "--brightness", "90"}).exit, 0);
    ASSERT_EQ(Run({"set", "1", "1", "--mode", "piecewise", "--brightness", "70", "--brightness-b", "40"}).exit, 0);
    ASSERT_EQ(Run({"set", "2", "0", "--brightness", "60"}).exit, 0);
    ASSERT_EQ(Run({"set", "2", "1", "--brightness", "50"}).exit, 0);
    ASSERT_EQ(Run({"off"}).exit, 0);
    // A second off finds the zones dark and keeps what the first one kept.
    ASSERT_EQ(Run({"off", "1"}).exit, 0);
    // Lit again by hand meanwhile: on leaves it as it is.
    ASSERT_EQ(Run({"set", "2", "1", "--brightness", "5"}).exit, 0);
    // One zone first, then the rest: each process finds what off kept.
    const Json one = RunJson({"on", "1", "1"});
    ASSERT_EQ(one["zones"].size(), 1u);
    EXPECT_EQ(one["zones"][0]["brightness"], 70);
    // Both brightness values of a piecewise zone are kept and given back, not just the first,
    // which is the one in the answer.
    EXPECT_EQ(Zone(1, 1)["brightness1"], 40);
    // Lighting one zone leaves the rest dark and their kept values in place for the next on.
    EXPECT_EQ(Zone(1, 0)["brightness0"], 0);
    const ToolRun rest = Run({"on"});
    ASSERT_EQ(rest.exit, 0) << rest.err;
    EXPECT_NE(rest.out.find("adapter 1 zone 0 (RGB): on, brightness 90"), std::string::npos) << rest.out;
    EXPECT_EQ(Zone(1, 0)["brightness0"], 90);
    EXPECT_EQ(Zone(1, 0)["color0"], "#FF00FF");
    EXPECT_EQ(Zone(2, 0)["brightness0"], 60);
    // The value set by hand stays, since this zone was no longer dark when on ran; the 50 from
    // before off is not brought back.
    EXPECT_EQ(Zone(2, 1)["brightness0"], 5);
    // Nothing kept any more: a zone darkened by hand since is not lit by an old entry.
    ASSERT_EQ(Run({"set", "1", "0", "--brightness", "0"}).exit, 0);
    const ToolRun again = Run({"on"});
    // Having nothing to do is a success, so a script may run on without asking first.
    EXPECT_EQ(again.exit, 0);
    EXPECT_NE(again.out.find("nothing to light again"), std::string::npos) << again.out;
    EXPECT_EQ(Zone(1, 0)["brightness0"], 0);
}

TEST_F(KxillumCli, DemoRestoresTheLightingUnlessAskedToKeepIt) {
    ASSERT_EQ(Run({"set", "1", "0", "--color", "blue", "--brightness", "25"}).exit, 0);
    const Json before = AllZones();
    // Zero seconds still gives one frame, so the run is short and its counts are fixed: two boards
    // with two zones each make 4 writes.
    const Json demo = RunJson({"demo", "--seconds", "0", "--interval", "0"});
    EXPECT_EQ(demo["frames"], 1);
    EXPECT_EQ(demo["writes"], 4);
    EXPECT_EQ(demo["restored"], true);
    // The restore is checked in a new process, so it has to be in the store and not just in the
    // demo's own memory.
    EXPECT_EQ(AllZones(), before);

    const Json kept = RunJson({"demo", "--seconds", "0", "--interval", "0", "--keep"});
    EXPECT_EQ(kept["restored"], false);
    // Frame 0: the first zone at hue 0, full brightness; brightness-only zones on the pulse.
    EXPECT_EQ(Zone(1, 0)["color0"], "#FF0000");
    EXPECT_EQ(Zone(1, 0)["brightness0"], 100);
    // The frame lists zones in board order: entries 0 and 1 are those of adapter 1, and entry 2 is
    // therefore zone 0 of adapter 2.
    EXPECT_EQ(kept["lastFrame"][0]["control"], Zone(1, 0));
    EXPECT_EQ(kept["lastFrame"][2]["control"], Zone(2, 0));
}

// Ctrl-C, kill and a closed terminal alike: the demo restores every zone and
// exits 128 + the signal, instead of dying with its frame on the boards.
TEST_F(KxillumCli, ADemoStoppedByASignalRestoresTheLighting) {
    ASSERT_EQ(Run({"set", "1", "0", "--color", "#12ab34", "--brightness", "25"}).exit, 0);
    ASSERT_EQ(Run({"set", "1", "1", "--mode", "piecewise", "--color", "red", "--color-b", "blue", "--rise", "700"}).exit, 0);
    ASSERT_EQ(Run({"set", "2", "0", "--brightness", "40"}).exit, 0);
    ASSERT_EQ(Run({"set", "2", "1", "--brightness", "60"}).exit, 0);
    const Json before = AllZones();
    struct Case {
        int signal;
        bool json;
    };
    // The cases run one after another on the same store. Each has to restore the lighting
    // completely, or the next one would start from something other than the reading taken before
    // the loop.
    const Case cases[] = {{SIGINT, false}, {SIGINT, true}, {SIGTERM, false}, {SIGHUP, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.json ? " --json" : ""));
        std::vector<std::string> args = {"demo", "--seconds", "60"};
        if (c.json) args.insert(args.begin(), "--json");
        // Unlike the other helpers this one returns while the tool is still running, which leaves
        // time to watch it and to send the signal.
        CToolProcess demo = box.Start(args);
        // Stopped only once it has written a frame, so the restore has something to undo.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Another process polls the first zone until it differs from the saved lighting.
        // Signalling earlier could stop the demo before its first write, and the restore would
        // pass without having done anything. The deadline of 20 seconds keeps a demo that never
        // writes from blocking the test.
        bool animating = false;
        while (!animating && std::chrono::steady_clock::now() < deadline) animating = Zone(1, 0) != before[0]["zones"][0]["control"];
        ASSERT_TRUE(animating) << "the demo wrote no frame";
        demo.Signal(c.signal);
        const ToolRun run = demo.Wait();
        EXPECT_EQ(run.signal, 0);                         // it caught the signal instead of dying of it
        // SIGINT is 2, SIGTERM is 15 and SIGHUP is 1, so the expected statuses are 130, 143 and
        // 129.
        EXPECT_EQ(run.exit, 128 + c.signal) << run.err;  // 0 would mean it ran its 60 s out
        if (c.json) {
            EXPECT_EQ(ParseOne(run)["restored"], true) << run.out;
        } else {
            EXPECT_NE(run.out.find("; lighting restored"), std::string::npos) << run.out;
        }
        EXPECT_EQ(AllZones(), before);
    }
}

TEST_F(KxillumCli, TheStateStoreFollowsTheXdgRules) {
    const std::string home = box.Path("home");
    const std::string xdg = box.Path("xdg");
    const std::string rig = ExampleRig("single-board.json");
    // With nullopt the variable is absent from the tool's environment, so the path comes from the
    // rules under test and not from the sandbox's setting.
    const ToolRun idRun = Run({"--json", "--rig", rig, "rig", "info"}, {{"KXILLUM_STATE", std::nullopt}});
    const std::string rigState = ParseOne(idRun)["stateFile"];
    struct Case {
        const char* what;
        std::vector<EnvOverride> env;
        std::vector<std::string> rigArgs;
        // The index depends on the rig: the lighting board is adapter 1 in the default rig, but
        // adapter 0 in the one with a single board.
        const char* adapter;  // an NVIDIA adapter of that rig
        std::string expected;
    };
    const Case cases[] = {
        {"XDG_STATE_HOME", {{"KXILLUM_STATE", std::nullopt}, {"XDG_STATE_HOME", xdg}}, {}, "1",
         xdg + "/kxillum/state-default.db"},
        {"HOME fallback", {{"KXILLUM_STATE", std::nullopt}}, {}, "1", home + "/.local/state/kxillum/state-default.db"},
        {"relative XDG_STATE_HOME is ignored", {{"KXILLUM_STATE", std::nullopt}, {"XDG_STATE_HOME", "rel"}}, {}, "1",
         home + "/.local/state/kxillum/state-default.db"},
        {"a rig file of its own", {{"KXILLUM_STATE", std::nullopt}}, {"--rig", rig}, "0", rigState},
        {"KXILLUM_STATE wins", {{"XDG_STATE_HOME", xdg}}, {}, "1", box.StateFile()},
    };
    EXPECT_EQ(rigState.rfind(home + "/.local/state/kxillum/state-", 0), 0u);
    // A rig from a file has 16 characters in its store's name where the built-in one has
    // "default", and then the three of ".db". The test fixes the length but not the characters.
    EXPECT_EQ(rigState.size(), (home + "/.local/state/kxillum/state-").size() + 16 + 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.rigArgs;
        // The set has to create the store at the expected path, and the reset with the same
        // environment has to remove it there, so both commands follow the same rule.
        args.insert(args.end(), {"set", c.adapter, "0", "--brightness", "12"});
        ASSERT_EQ(Run(args, c.env).exit, 0);
        EXPECT_TRUE(FileExists(c.expected));
        std::vector<std::string> reset = c.rigArgs;
        reset.insert(reset.end(), {"rig", "reset"});
        ASSERT_EQ(Run(reset, c.env).exit, 0);
        EXPECT_FALSE(FileExists(c.expected));
    }
}

// Processes that set distinct zones at the same time lose none of them.
TEST_F(KxillumCli, FiftyParallelSetsOnFiftyZonesAllSurvive) {
    const std::string rig = TestRig("fifty-zones.json");
    std::vector<std::vector<std::string>> commands;
    for (int a = 0; a < 2; ++a)
        for (int z = 0; z < 25; ++z)
            commands.push_back({"--rig", rig, "set", std::to_string(a), std::to_string(z), "--brightness", std::to_string(1 + a * 25 + z)});
    // The results come back in the order of the commands, so index i below names the adapter and
    // zone that a failure belongs to.
    const std::vector<ToolRun> runs = box.RunAll(commands);
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].exit, 0) << commands[i][3] << " " << commands[i][4] << ": " << runs[i].err;
        EXPECT_EQ(runs[i].err, "");
    }
    for (int a = 0; a < 2; ++a) {
        const Json zones = RunJson({"--rig", rig, "zones", std::to_string(a)})["zones"];
        ASSERT_EQ(zones.size(), 25u);
        // The brightness is 1 + a * 25 + z, which runs from 1 for the first zone to 50 for the
        // last (1 + 25 + 24). As each value occurs once and stays within 0-100, a write that was
        // lost or landed in another zone is found.
        for (int z = 0; z < 25; ++z) EXPECT_EQ(zones[z]["control"]["brightness0"], 1 + a * 25 + z) << a << " " << z;
    }
    // The store is readable and writable for its owner alone, also when many processes race to
    // create it.
    EXPECT_EQ(FileMode(box.StateFile()), 0600);
}

// A writer killed outright leaves a store that the next process uses as it
// is: no warning, nothing set aside, and its next write is kept.
TEST_F(KxillumCli, AWriterKilledMidWayLeavesAUsableStore) {
    // Without a pause between frames the demo writes almost constantly, so the kill is likely to
    // arrive during a write.
    CToolProcess demo = box.Start({"demo", "--seconds", "60", "--interval", "0"});
    // SQLite keeps a -wal file next to a database in write-ahead mode while it is in use, so its
    // presence shows that the demo has opened the store for writing. The loop waits at most 500
    // times 10 ms, which is 5 seconds.
    for (int i = 0; i < 500 && !FileExists(box.StateFile() + "-wal"); ++i) ::usleep(10000);
    ASSERT_TRUE(FileExists(box.StateFile() + "-wal"));  // writing
    ::usleep(50000);
    demo.Signal(SIGKILL);
    // SIGKILL cannot be caught, so no restore and no closing of the database took place; that is
    // the state the next process has to cope with.
    EXPECT_EQ(demo.Wait().signal, SIGKILL);
    const ToolRun zones = Run({"--json", "zones", "1"});
    EXPECT_EQ(zones.exit, 0);
    EXPECT_EQ(zones.err, "");
    // The search starts at position 0 and looks nowhere else, so it asks whether the dump begins
    // with "error" and not whether the word occurs in it.
    EXPECT_EQ(DumpStore(box.StateFile()).rfind("error", 0), std::string::npos);
    ASSERT_EQ(Run({"set", "1", "0", "--color", "#010203", "--brightness", "9"}).exit, 0);
    EXPECT_EQ(Zone(1, 0)["color0"], "#010203");
    for (const auto& entry : std::filesystem::directory_iterator(box.Dir()))
        EXPECT_EQ(entry.path().filename().string().find(".aside-"), std::string::npos) << entry.path();
}

// A write the rig cannot keep is a failed command, not a success that the
// next `get` contradicts.
TEST_F(KxillumCli, AWriteThatCannotBeStoredFailsTheCommand) {
    WriteFile(box.Path("file"), "");
    // Two ways for a store to be impossible: its parent is a regular file, so no file can be
    // created below it, or the path itself is a folder.
    const std::string cases[] = {box.Path("file/state.db"), box.Path("dir")};
    std::filesystem::create_directory(box.Path("dir"));
    for (const std::string& store : cases) {
        SCOPED_TRACE(store);
        const std::vector<EnvOverride> env = {{"KXILLUM_STATE", store}};
        const ToolRun set = Run({"set", "1", "0", "--brightness", "5"}, env);
        EXPECT_EQ(set.exit, 1);
        EXPECT_NE(set.err.find("ILLUM_ERR_SET_CONTROL"), std::string::npos) << set.err;
        EXPECT_NE(set.err.find("KxIllumLib: the state store " + store), std::string::npos) << set.err;
        const ToolRun json = Run({"--json", "set", "1", "0", "--brightness", "5"}, env);
        EXPECT_EQ(json.exit, 1);
        EXPECT_TRUE(ParseOne(json).contains("error")) << json.out;
        const ToolRun get = Run({"--json", "get", "1", "0"}, env);
        // Reading still works without a usable store: the rig answers with its initial lighting,
        // and the 0 shows that the refused 5 was not kept anywhere.
        EXPECT_EQ(get.exit, 0);
        EXPECT_EQ(ParseOne(get)["control"]["brightness0"], 0);
    }
    // The folder in the store's place is neither removed nor replaced by a file.
    EXPECT_TRUE(std::filesystem::is_directory(box.Path("dir")));
}

TEST_F(KxillumCli, RigResetRemovesTheStoreAndNeverADirectory) {
    ASSERT_EQ(Run({"set", "1", "0", "--brightness", "5"}).exit, 0);
    const Json info = RunJson({"rig", "info"});
    EXPECT_EQ(info["stateFile"], box.StateFile());
    EXPECT_EQ(info["stateExists"], true);
    // The reported size is compared with the file on disk at that moment, which holds as long as
    // asking for the information does not itself write to the store.
    EXPECT_EQ(info["stateBytes"], std::filesystem::file_size(box.StateFile()));
    EXPECT_NE(Run({"rig", "info"}).out.find(box.StateFile() + " (" + std::to_string(std::filesystem::file_size(box.StateFile())) + " bytes)"),
              std::string::npos);
    EXPECT_EQ(RunJson({"rig", "reset"})["removed"], true);
    EXPECT_FALSE(FileExists(box.StateFile()));

    // What is not a store is refused and left alone: a directory, empty or
    // not (KXILLUM_STATE naming one), or another program's database.
    std::filesystem::create_directories(box.Path("empty"));
    std::filesystem::create_directories(box.Path("full"));
    WriteFile(box.Path("full/keep"), "mine");
    sqlite3* notes = nullptr;
    ASSERT_EQ(sqlite3_open(box.Path("notes.db").c_str(), &notes), SQLITE_OK);
    // This is a valid SQLite file, so recognising the format is not enough: the tool has to see
    // that the tables are not its own before it deletes anything.
    ASSERT_EQ(sqlite3_exec(notes, "CREATE TABLE notes(text); INSERT INTO notes VALUES ('mine')", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(notes);
    const uintmax_t notesBytes = std::filesystem::file_size(box.Path("notes.db"));
    const struct {
        const char* store;
        const char* message;
    } refused[] = {
        {"empty", "a directory, not a state store; nothing was removed"},
        {"full", "a directory, not a state store; nothing was removed"},
        {"notes.db", "another program's database, not a state store; nothing was removed"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.store);
        const ToolRun reset = Run({"rig", "reset"}, {{"KXILLUM_STATE", box.Path(r.store)}});
        EXPECT_EQ(reset.exit, 1);
        EXPECT_NE(reset.err.find(r.message), std::string::npos) << reset.err;
        // Existence is checked for each target, and the contents follow after the loop: the text
        // in the folder and the size of the database have to be what they were.
        EXPECT_TRUE(std::filesystem::exists(box.Path(r.store)));
    }
    EXPECT_EQ(ReadFile(box.Path("full/keep")), "mine");
    EXPECT_EQ(std::filesystem::file_size(box.Path("notes.db")), notesBytes);
}

TEST_F(KxillumCli, ARigFileThatCannotBeUsedIsExplainedBeforeTheLibraryRuns) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The first text has a well-formed adapter that lacks a required member, the second a member
    // that its vendor may not have, the third no end. The message names the place inside the file
    // for the first two and the line for the last, where no structure could be read.
    const Case cases[] = {
        {R"({"adapters": [{"vendorId": "10DE", "deviceId": "1", "subsysVendorId": "1", "subsysDeviceId": "1"}]})",
         "adapters[0].bus: missing"},
        {R"({"adapters": [{"bus": 1, "instanceId": "PCI\\VEN_1002&DEV_1", "gpu": {}}]})",
         "adapters[0].gpu: only NVIDIA adapters (vendor 10DE) have a GPU"},
        {R"({"adapters": [)", "parse error at line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        WriteFile(box.Path("rig.json"), c.text);
        const ToolRun run = Run({"--rig", box.Path("rig.json"), "list"});
        EXPECT_EQ(run.exit, 3);
        // The file's path stands directly before the reason, so the two are checked as one piece
        // of text.
        EXPECT_NE(run.err.find("rig file " + box.Path("rig.json") + ": " + c.message), std::string::npos) << run.err;
    }
    // The rig can also be named through the environment, and a file that does not exist gives the
    // same exit status as one with wrong contents.
    const ToolRun missing = Run({"list"}, {{"KXILLUM_RIG", box.Path("nowhere.json")}});
    EXPECT_EQ(missing.exit, 3);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
}

TEST_F(KxillumCli, AnInitThatLeavesNoInventoryStopsTheCommandOthersAreWarnings) {
    // Holds the members without the closing brace, so one text serves twice: closed at once it
    // lacks a memory size, and with memoryMiB added it is complete.
    const std::string board = R"("vendorId": "10DE", "deviceId": "2204", "subsysVendorId": "1462", "subsysDeviceId": "3880", "bus": 3)";
    // No video-controller object: discovery cannot size the board's memory.
    WriteFile(box.Path("no-memory.json"), R"({"adapters": [{)" + board + "}]}");
    const ToolRun failed = Run({"--rig", box.Path("no-memory.json"), "list"});
    // The status is 1 and not 3, because the rig file itself is valid; it is the library's init
    // that fails on the machine it describes.
    EXPECT_EQ(failed.exit, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_NE(failed.err.find("kxillum: KxInitIllumLib: ILLUM_ERR_NOT_SUPPORTED (0x20000002): adapter discovery found no video "
                              "memory size for an adapter\n  the simulated machine is the rig "),
              std::string::npos)
        << failed.err;

    // An adapter of another vendor: the inventory is whole and the result only a warning.
    WriteFile(box.Path("other-vendor.json"), R"({"adapters": [{)" + board + R"(, "memoryMiB": 8}, {"bus": 4, "memoryMiB": 8,
        "vendorId": "8086", "deviceId": "56A0", "subsysVendorId": "8086", "subsysDeviceId": "1020"}]})");
    const std::vector<std::string> rig = {"--rig", box.Path("other-vendor.json")};
    const char* warning = "KxInitIllumLib: ILLUM_ERR_UNKNOWN_VENDOR (0x2000000A): an adapter of the inventory is neither AMD nor "
                          "NVIDIA (the inventory was taken all the same)";
    // The same result from init is no failure here, since the inventory is usable. The warning
    // goes both into the JSON document, for programs, and to stderr, for people, while stdout
    // remains a single document.
    const ToolRun listed = Run({"--json", rig[0], rig[1], "list"});
    EXPECT_EQ(listed.exit, 0) << listed.err;
    const Json doc = ParseOne(listed);
    EXPECT_EQ(doc["adapterCount"], 2);
    EXPECT_EQ(doc["warnings"], Json::array({warning}));
    EXPECT_NE(listed.err.find(std::string("kxillum: warning: ") + warning), std::string::npos) << listed.err;
    // The adapter is in the list, so its index is accepted, but a command for lighting on it still
    // fails and says which vendor it found.
    const ToolRun zones = Run({rig[0], rig[1], "zones", "1"});
    EXPECT_EQ(zones.exit, 1);
    EXPECT_NE(zones.err.find("adapter 1 (vendor 8086) is not an NVIDIA adapter: lighting is for NVIDIA boards"), std::string::npos)
        << zones.err;
}

TEST_F(KxillumCli, OutputThatIsNotATerminalHasNoEscapeSequences) {
    ASSERT_EQ(Run({"set", "1", "0", "--color", "yellow", "--brightness", "10"}).exit, 0);
    // COLORTERM announces a terminal with full colour, but the output is captured and is not a
    // terminal. The latter has to win, or escape sequences would end up in files and pipes.
    const ToolRun run = Run({"zones", "1"}, {{"COLORTERM", "truecolor"}});
    ASSERT_EQ(run.exit, 0);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    // Without a coloured sample the zone's colour still has to be readable, as text.
    EXPECT_NE(run.out.find("#FFFF00"), std::string::npos) << run.out;
    const ToolRun demo = Run({"demo", "--seconds", "0", "--interval", "0"}, {{"COLORTERM", "truecolor"}});
    EXPECT_EQ(demo.out.find('\x1b'), std::string::npos);
}

TEST_F(KxillumCli, VersionAndHelpForEachCommand) {
    const ToolRun version = Run({"--version"});
    EXPECT_EQ(version.exit, 0);
    // KXILLUM_VERSION_TEXT is a string literal from the build and is joined with its neighbours at
    // compile time, so the test follows the version without being edited.
    EXPECT_EQ(version.out, "kxillum " KXILLUM_VERSION_TEXT "\n");
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    // Each row looks for one telling word and not for the whole text, so the wording of the help
    // can change. A few commands occur twice, because their help also has to carry something that
    // users depend on, such as the meaning of exit status 4.
    const Case cases[] = {
        {{"--help"}, "demo"},           {{"list", "--help"}, "inventory"},  {{"zones", "--help"}, "ADAPTER"},
        {{"get", "--help"}, "ZONE"},    {{"set", "--help"}, "--hold-b"},    {{"set", "--help"}, "Colour names: black"},
        {{"off", "--help"}, "ADAPTER"}, {{"demo", "--help"}, "--interval"}, {{"devices", "--help"}, "ADAPTER"},
        {{"save", "--help"}, "FILE"},   {{"load", "--help"}, "FILE"},       {{"rig", "reset", "--help"}, "state"},
        {{"load", "--help"}, "4 partly applied"}, {{"--help"}, "4 a load that applied some boards"},
        {{"serve", "--help"}, "--allow ADDR[/PREFIX],..."},
        {{"serve", "--help"}, "kxillum serve --listen 0.0.0.0:6742 --allow 192.168.1.20"},
    };
    for (const Case& c : cases) {
        const ToolRun run = Run(c.args);
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(run.exit, 0);
        EXPECT_NE(run.out.find(c.mentions), std::string::npos) << run.out;
    }
    EXPECT_EQ(Run({"frobnicate"}).exit, 2);
    // A call without a command is a mistake with status 2, while asking for help is a success with
    // status 0.
    EXPECT_EQ(Run({}).exit, 2);
}

}  // namespace
}  // namespace kx::test
