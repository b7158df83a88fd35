// Rig files as data: what a rig file may say, where a fault is reported, the
// order in which discovery will list the adapters, and where state is kept.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/rig/RigFile.h"
#include "sim/rig/StatePath.h"

namespace kx::sim {
namespace {

std::string Board(const std::string& extra = "", const std::string& bus = "3") {
    return R"({"vendorId": "10DE", "deviceId": "2204", "subsysVendorId": "1462", "subsysDeviceId": "3880", "bus": )" +
           bus + extra + "}";
}

std::string RigOf(const std::string& adapters) { return R"({"adapters": [)" + adapters + "]}"; }

TEST(RigFiles, FaultsAreNamedByTheirPlace) {
    struct Case {
        std::string text;
        const char* error;
    };
    std::string zones;
    for (int i = 0; i < 33; ++i) zones += std::string(i ? "," : "") + R"({"type": "RGB"})";
    const Case cases[] = {
        {"[]", "rig: must be an object"},
        {"{}", "adapters: missing (an array of adapters)"},
        {R"({"adapters": [], "extra": 1})", "rig.extra: unknown key"},
        {RigOf(R"({"vendorId": "10DE"})"), "adapters[0].bus: missing (the PCI bus number)"},
        {RigOf(Board("", "256")), "adapters[0].bus: 256 is out of range 0-255"},
        {RigOf(Board("", "\"3\"")), "adapters[0].bus: \"3\" is not a whole number"},
        {RigOf(Board(R"(, "bus": 4)")), "adapters[0]: key \"bus\" appears twice"},
        {RigOf(Board(R"(, "device": 32)")), "adapters[0].device: 32 is out of range 0-31"},
        {RigOf(Board(R"(, "function": 8)")), "adapters[0].function: 8 is out of range 0-7"},
        {RigOf(R"({"bus": 1, "vendorId": "10DE"})"), "adapters[0].deviceId: missing (or give instanceId)"},
        {RigOf(Board(R"(, "instanceId": "PCI\\VEN_10DE")")), "adapters[0]: give either instanceId or the IDs, not both"},
        {RigOf(R"({"bus": 1, "instanceId": ""})"), "adapters[0].instanceId: is empty"},
        {RigOf(R"({"bus": 1, "vendorId": "10DEF", "deviceId": "1", "subsysVendorId": "1", "subsysDeviceId": "1"})"),
         "adapters[0].vendorId: \"10DEF\" is not 4 hexadecimal digits"},
        {RigOf(Board(R"(, "revision": "1A2")")), "adapters[0].revision: must be 2 hexadecimal digits"},
        {RigOf(Board(R"(, "description": 5)")), "adapters[0].description: must be a string"},
        {RigOf(Board(R"(, "memoryMiB": 8, "adapterRam": 8)")), "adapters[0]: give either memoryMiB or adapterRam, not both"},
        {RigOf(Board(R"(, "adapterRam": 4294967296)")), "adapters[0].adapterRam: 4294967296 is out of range 0-4294967295"},
        {RigOf(R"({"bus": 1, "instanceId": "PCI\\VEN_1002&DEV_699F", "gpu": {}})"),
         "adapters[0].gpu: only NVIDIA adapters (vendor 10DE) have a GPU of the GPU API"},
        {RigOf(Board(R"(, "gpu": {"zones": [{"location": 1}]})")), "adapters[0].gpu.zones[0].type: missing"},
        {RigOf(Board(R"(, "gpu": {"zones": [{"type": "RGBA"}]})")), "adapters[0].gpu.zones[0].type: \"RGBA\" is not a zone type"},
        {RigOf(Board(R"(, "gpu": {"zones": [{"type": "RGB", "device": 300}]})")), "adapters[0].gpu.zones[0].device: 300 is out of range 0-255"},
        {RigOf(Board(R"(, "gpu": {"zones": [{"type": "RGB", "control": {"mode": "manual", "brightness0": 120}}]})")),
         "adapters[0].gpu.zones[0].control: brightness0: 120 is out of range 0-100 (percent)"},
        {RigOf(Board(R"(, "gpu": {"zones": [{"type": "SINGLE_COLOR", "control": {"color0": "#FF0000"}}]})")),
         "adapters[0].gpu.zones[0].control: color0: a manual SINGLE_COLOR zone does not carry it"},
        {RigOf(Board(R"(, "gpu": {"zones": [)" + zones + "]}")), "adapters[0].gpu.zones: more than 32 zones"},
        {RigOf(Board(R"(, "gpu": {"devices": [{"type": 1, "data": [1, 2, 3, 4, 5]}]})")),
         "adapters[0].gpu.devices[0].data: must be an array of at most 4 bytes"},
        {RigOf(Board(R"(, "gpu": {"devices": [{"ctrlModeMask": 1}]})")), "adapters[0].gpu.devices[0].type: missing"},
        {RigOf(R"({"bus": 1, "instanceId": "PCI\\VEN_10DE&DEV_1\\A"}, {"bus": 2, "instanceId": "PCI\\VEN_10DE&DEV_1\\A"})"),
         "adapters[1]: same instance ID as adapters[0]"},
        {R"({"adapters": [)", "parse error at line 1, column 15"},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.osMajor = 77;  // left alone on failure
        std::string error;
        EXPECT_FALSE(ParseRig(c.text, &rig, &error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(rig.osMajor, 77u);
    }
}

TEST(RigFiles, AdaptersGivenByTheirIdsGetAnInstanceIdOfTheirOwn) {
    Rig rig;
    std::string error;
    ASSERT_TRUE(ParseRig(RigOf(R"({"bus": 1, "instanceId": "PCI\\VEN_1002&DEV_699F&SUBSYS_E3451DA2&REV_C7\\X"},)" +
                               Board(R"(, "device": 2, "function": 1, "revision": "B3")") + "," +
                               Board("", "4")),
                         &rig, &error))
        << error;
    ASSERT_EQ(rig.adapters.size(), 3u);
    EXPECT_EQ(rig.adapters[0].instanceId, "PCI\\VEN_1002&DEV_699F&SUBSYS_E3451DA2&REV_C7\\X");
    EXPECT_EQ(rig.adapters[0].vendorId, 0x1002);
    // SUBSYS_ holds the subsystem device ID first, then the subsystem vendor ID.
    EXPECT_EQ(rig.adapters[1].instanceId.rfind("PCI\\VEN_10DE&DEV_2204&SUBSYS_38801462&REV_B3\\", 0), 0u)
        << rig.adapters[1].instanceId;
    EXPECT_EQ(rig.adapters[1].vendorId, 0x10DE);
    EXPECT_EQ(rig.adapters[1].device, 2);
    EXPECT_EQ(rig.adapters[1].function, 1);
    EXPECT_EQ(rig.adapters[2].instanceId.rfind("PCI\\VEN_10DE&DEV_2204&SUBSYS_38801462&REV_A1\\", 0), 0u);
    EXPECT_NE(rig.adapters[1].instanceId, rig.adapters[2].instanceId);
    EXPECT_EQ(rig.osMajor, 10u);
}

TEST(RigFiles, MemoryBecomesTheAdapterRamWmiWouldReport) {
    struct Case {
        const char* field;
        bool present;
        uint32_t adapterRam;
    };
    const Case cases[] = {
        {R"(, "memoryMiB": 512)", true, 536870912u},
        {R"(, "memoryMiB": 4095)", true, 4293918720u},
        {R"(, "memoryMiB": 4096)", true, 4293918720u},  // a 32-bit AdapterRAM tops out here
        {R"(, "memoryMiB": 24576)", true, 4293918720u},
        {R"(, "memoryMiB": 0)", true, 0u},
        {R"(, "adapterRam": 1)", true, 1u},
        {"", false, 0u},
    };
    for (const Case& c : cases) {
        Rig rig;
        std::string error;
        ASSERT_TRUE(ParseRig(RigOf(Board(c.field)), &rig, &error)) << error;
        EXPECT_EQ(rig.adapters[0].hasController, c.present) << c.field;
        EXPECT_EQ(rig.adapters[0].adapterRam, c.adapterRam) << c.field;
    }
}

TEST(RigFiles, ZonesKeepTheirInitialControl) {
    Rig rig;
    std::string error;
    ASSERT_TRUE(ParseRig(RigOf(Board(R"(, "gpu": {"zones": [
        {"type": "RGBW", "location": 9, "device": 2, "provider": 3,
         "control": {"mode": "piecewise", "color1": "#0000FF", "white1": 4, "riseMs": 65535}},
        {"type": 7}],
        "devices": [{"type": 2, "ctrlModeMask": 5, "data": [1, 2], "syncFlag": 2, "syncTimestamp": 18446744073709551615}]})")),
                         &rig, &error))
        << error;
    const RigGpu& gpu = rig.adapters[0].gpu;
    ASSERT_TRUE(rig.adapters[0].hasGpu);
    ASSERT_EQ(gpu.zones.size(), 2u);
    EXPECT_EQ(gpu.zones[0].type, ILLUM_ZONE_TYPE_RGBW);
    EXPECT_EQ(gpu.zones[0].location, 9u);
    EXPECT_EQ(gpu.zones[0].deviceIndex, 2);
    EXPECT_EQ(gpu.zones[0].providerIndex, 3);
    EXPECT_EQ(gpu.zones[0].control.controlMode, 1u);
    EXPECT_EQ(gpu.zones[0].control.zoneType, ILLUM_ZONE_TYPE_RGBW);
    EXPECT_EQ(gpu.zones[0].control.color1, 0xFF0000u);
    EXPECT_EQ(gpu.zones[0].control.white1, 4u);
    EXPECT_EQ(gpu.zones[0].control.riseMs, 65535u);
    EXPECT_EQ(gpu.zones[1].type, 7u);
    EXPECT_EQ(gpu.zones[1].control.controlMode, 0u);
    ASSERT_EQ(gpu.devices.size(), 1u);
    EXPECT_EQ(gpu.devices[0].ctrlModeMask, 5u);
    EXPECT_EQ(gpu.devices[0].data[1], 2);
    EXPECT_EQ(gpu.devices[0].data[2], 0);
    EXPECT_EQ(gpu.devices[0].syncFlag, 2);
    EXPECT_EQ(gpu.devices[0].syncTimestamp, UINT64_MAX);
}

TEST(RigFiles, TheInventoryOrderIsDiscoverys) {
    struct Case {
        std::vector<int> buses;
        std::vector<size_t> order;
    };
    const Case cases[] = {
        {{1, 3, 5}, {0, 1, 2}},
        {{3, 1, 5}, {1, 0, 2}},           // the first two in bus order
        {{1, 5, 3}, {0, 1, 2}},           // later entries keep discovery's order
        {{0, 4, 2, 7}, {2, 1, 3}},        // bus 0 dropped, then the first two ordered
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {{0, 0}, {}},
    };
    for (const Case& c : cases) {
        Rig rig;
        for (int bus : c.buses) {
            RigAdapter a;
            a.bus = static_cast<uint8_t>(bus);
            rig.adapters.push_back(a);
        }
        EXPECT_EQ(InventoryOrder(rig), c.order);
    }
}

TEST(RigFiles, TextsAreUtf8) {
    struct Case {
        const char* text;
        bool ok;
        std::u16string wide;
    };
    const Case cases[] = {
        {"RTX", true, u"RTX"},
        {"G\xC3\xA9\xE2\x82\xAC", true, u"G\u00E9\u20AC"},
        {"\xF0\x9F\x92\xA1", true, u"\U0001F4A1"},
        {"\xC0\xAF", false, u""},          // overlong
        {"\xED\xA0\x80", false, u""},      // a surrogate
        {"\xE2\x82", false, u""},          // cut short
        {"\xF4\x90\x80\x80", false, u""},  // past U+10FFFF
        {"\x80", false, u""},
    };
    for (const Case& c : cases) {
        std::u16string out;
        EXPECT_EQ(Utf8ToUtf16(c.text, &out), c.ok) << c.text;
        if (c.ok) { EXPECT_EQ(out, c.wide); }
    }
}

// Environment variables set for one test and put back afterwards.
class CScopedEnv {
public:
    CScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~CScopedEnv() {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

TEST(StatePaths, FollowKxillumStateThenXdgThenHome) {
    struct Case {
        std::optional<std::string> state, xdg, home;
        const char* rig;
        std::string expected;
    };
    const Case cases[] = {
        {"/s/own.db", "/x", "/h", nullptr, "/s/own.db"},
        {std::nullopt, "/x", "/h", nullptr, "/x/kxillum/state-default.db"},
        {"", "/x", "/h", "", "/x/kxillum/state-default.db"},
        {std::nullopt, "relative", "/h", nullptr, "/h/.local/state/kxillum/state-default.db"},
        {std::nullopt, std::nullopt, "/h", nullptr, "/h/.local/state/kxillum/state-default.db"},
        {std::nullopt, std::nullopt, std::nullopt, nullptr, ""},
        {std::nullopt, "/x", "/h", "/no/such/rig.json", "/x/kxillum/state-" + RigStateId("/no/such/rig.json") + ".db"},
    };
    for (const Case& c : cases) {
        CScopedEnv state("KXILLUM_STATE", c.state);
        CScopedEnv xdg("XDG_STATE_HOME", c.xdg);
        CScopedEnv home("HOME", c.home);
        EXPECT_EQ(StateFilePath(c.rig), c.expected);
    }
}

TEST(StatePaths, ARigHasOneStateWhicheverPathNamesIt) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kxillum-rigid-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "sub");
    const std::string rig = (dir / "rig.json").string();
    { std::ofstream(rig) << "{}"; }
    const std::string other = (dir / "other.json").string();
    { std::ofstream(other) << "{}"; }
    const std::string id = RigStateId(rig.c_str());
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(RigStateId((dir / "sub" / ".." / "rig.json").string().c_str()), id);
    EXPECT_NE(RigStateId(other.c_str()), id);
    EXPECT_EQ(RigStateId(nullptr), "default");
    EXPECT_EQ(RigStateId(""), "default");
    std::filesystem::remove_all(dir);
}

// `rig reset` removes the store and its journal files, and nothing else:
// never a directory (empty or not), never what a link points at.
TEST(StateStoreFiles, OnlyTheStoreAndItsJournalsAreSizedAndRemoved) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kxillum-store-" + std::to_string(::getpid()));
    const std::string store = (dir / "state.db").string();
    struct Case {
        const char* what;
        std::function<void()> make;
        RemoveStoreResult result;
        uint64_t bytes;  // what InspectStateStore counts
    };
    auto file = [](const std::string& path, size_t size) { std::ofstream(path) << std::string(size, 'x'); };
    const Case cases[] = {
        {"nothing there", [] {}, RemoveStoreResult::Absent, 0},
        {"the store alone", [&] { file(store, 10); }, RemoveStoreResult::Removed, 10},
        {"with its journals", [&] { file(store, 10); file(store + "-wal", 200); file(store + "-shm", 3000); file(store + "-journal", 4); },
         RemoveStoreResult::Removed, 3214},
        {"an empty directory", [&] { std::filesystem::create_directory(store); }, RemoveStoreResult::NotAStore, 0},
        {"a directory with files", [&] { std::filesystem::create_directory(store); file(store + "/keep", 1); },
         RemoveStoreResult::NotAStore, 0},
        {"a link to a file", [&] { file((dir / "target").string(), 5); std::filesystem::create_symlink(dir / "target", store); },
         RemoveStoreResult::NotAStore, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        file((dir / "state.db.other").string(), 1);  // a neighbour that is not the store's
        c.make();
        std::set<std::string> before;
        for (const auto& e : std::filesystem::directory_iterator(dir)) before.insert(e.path().filename());
        EXPECT_EQ(InspectStateStore(store).bytes, c.bytes);
        std::string error;
        EXPECT_EQ(RemoveStateStore(store, &error), c.result);
        std::set<std::string> after;
        for (const auto& e : std::filesystem::directory_iterator(dir)) after.insert(e.path().filename());
        if (c.result == RemoveStoreResult::Removed) {
            EXPECT_EQ(after, (std::set<std::string>{"state.db.other"}));
        } else {
            EXPECT_EQ(after, before);
        }
        if (c.result == RemoveStoreResult::NotAStore) { EXPECT_FALSE(error.empty()); }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kx::sim
