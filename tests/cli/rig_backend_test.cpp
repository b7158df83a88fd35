// The rig backend behind the two seams, in process: the core, the simulator
// and the backend linked as the shared library links them, driven through
// the nine exports with KXILLUM_RIG and KXILLUM_STATE set per test, and
// kxillum as the other processes that share the rig's state store.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "tests/support/AllocCounter.h"
#include "KxIllumLib.h"
#include "src/gpuapi/GpuApi.h"
#include "src/gpuapi/ZoneLayout.h"
#include "sim/SimGpu.h"
#include "sim/rig/RigFile.h"
#include "sim/rig/StateStore.h"
#include "host/ZoneControlJson.h"
#include "tests/cli/StoreDump.h"
#include "tests/support/ExportRace.h"
#include "tests/support/ToolRunner.h"

namespace kx::sim {
namespace {

using kx::test::DumpStore;
using kx::test::FileMode;

// SQLite's own allocations, counted apart from the library's (operator new):
// its allocator is wrapped before its first use in this process.
std::atomic<uint64_t> g_sqliteAllocations{0};
sqlite3_mem_methods g_sqliteMemory;
void* CountedMalloc(int size) {
    g_sqliteAllocations.fetch_add(1, std::memory_order_relaxed);
    return g_sqliteMemory.xMalloc(size);
}
void* CountedRealloc(void* p, int size) {
    g_sqliteAllocations.fetch_add(1, std::memory_order_relaxed);
    return g_sqliteMemory.xRealloc(p, size);
}
const bool g_sqliteCounted = [] {
    static sqlite3_mem_methods counted;
    if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &g_sqliteMemory) != SQLITE_OK) return false;
    counted = g_sqliteMemory;
    counted.xMalloc = CountedMalloc;
    counted.xRealloc = CountedRealloc;
    return sqlite3_config(SQLITE_CONFIG_MALLOC, &counted) == SQLITE_OK;
}();

std::string Example(const char* name) { return std::string(KXILLUM_SOURCE_DIR) + "/examples/rigs/" + name; }

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

void Sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << "\n" << sql;
    sqlite3_free(error);
    sqlite3_close(db);
}

class RigBackend : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("kxillum-rig-backend-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        ::setenv("KXILLUM_STATE", State().c_str(), 1);
        ::unsetenv("KXILLUM_RIG");
        ::unsetenv("XDG_STATE_HOME");
    }
    void TearDown() override {
        KxFreeIllumLib();
        StateStore().Close();
        ::unsetenv("KXILLUM_STATE");
        ::unsetenv("KXILLUM_RIG");
        ::unsetenv("XDG_STATE_HOME");
        std::filesystem::remove_all(m_dir);
    }
    std::string State() const { return (m_dir / "state.db").string(); }
    std::string Path(const char* name) const { return (m_dir / name).string(); }
    static void UseRig(const std::string& path) { ::setenv("KXILLUM_RIG", path.c_str(), 1); }

    static ILLUM_VGA_INFO Inventory() {
        ILLUM_VGA_INFO info;
        EXPECT_EQ(KxGetIllumVgaInfo(&info), ILLUM_OK);
        return info;
    }
    static ILLUM_ZONE_CONTROL Read(int32_t adapter, int32_t zone) {
        ILLUM_ZONE_CONTROL c = {};
        c.zoneIndex = zone;
        EXPECT_EQ(KxGetIllumZonesControl(adapter, &c), ILLUM_OK);
        return c;
    }
    static uint32_t Write(int32_t adapter, ILLUM_ZONE_CONTROL c, int32_t zone) {
        c.zoneIndex = zone;
        return KxSetIllumZonesControl(adapter, &c);
    }
    static uint32_t SetBrightness(int32_t adapter, int32_t zone, uint32_t brightness) {
        ILLUM_ZONE_CONTROL c = Read(adapter, zone);
        c.brightness0 = brightness;
        return Write(adapter, c, zone);
    }
    // What a fresh process would see: the GPUs' current control scribbled
    // over, so that only the store can bring the lighting back.
    static void ForgetLighting() {
        for (uint32_t g = 0; g < Gpus().GpuCount(); ++g) {
            SimGpu* gpu = Gpus().Gpu(static_cast<int>(g));
            for (uint32_t z = 0; z < 32; ++z) {
                uint8_t* entry = gpu->zoneControl + zone_control::kEntries + z * zone_control::kEntrySize;
                std::memset(entry + zone_control::kData, 0x5A, zone_control::kEntrySize - zone_control::kData);
            }
        }
    }
    // kxillum as another process on the same store and rig.
    test::ToolRun Tool(const std::vector<std::string>& args) const {
        std::vector<test::EnvOverride> env = {{"KXILLUM_STATE", State()}};
        if (const char* rig = std::getenv("KXILLUM_RIG")) env.push_back({"KXILLUM_RIG", std::string(rig)});
        return m_tools.Run(args, env);
    }
    uint32_t ToolBrightness(int adapter, int zone) const {
        const test::ToolRun run = Tool({"--json", "get", std::to_string(adapter), std::to_string(zone)});
        EXPECT_EQ(run.exit, 0) << run.err;
        return nlohmann::json::parse(run.out)["control"]["brightness0"].get<uint32_t>();
    }
    // The other host (tests/cli/OtherHost.cpp) through `steps` on this test's
    // store, as the user nobody when `nobody` (tests run as root, whom file
    // modes do not stop).
    test::ToolRun Steps(const std::vector<std::string>& steps, bool nobody = false) const {
        std::vector<std::string> args = {"steps"};
        args.insert(args.end(), steps.begin(), steps.end());
        std::vector<test::EnvOverride> env = {{"KXILLUM_STATE", std::getenv("KXILLUM_STATE")}};
        if (!nobody || ::geteuid() != 0) return m_tools.RunProgram(test::OtherHostPath(), args, env);
        // The build tree may sit in a folder nobody cannot enter (a clone in a 0700 mktemp -d):
        // nobody runs copies of the host and the library from this test's own folder.
        const std::filesystem::path bin = m_dir / "bin";
        std::filesystem::create_directories(bin);
        const auto copy = std::filesystem::copy_options::overwrite_existing;
        std::filesystem::copy_file(test::OtherHostPath(), bin / "other_host", copy);
        std::filesystem::copy_file(KXILLUM_LIBRARY_PATH, bin / "libKxIllumLib.so.0", copy);
        env.push_back({"LD_LIBRARY_PATH", bin.string()});
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", (bin / "other_host").string()});
        return m_tools.RunProgram("/usr/bin/setpriv", args, env);
    }
    std::vector<std::string> AsideFiles() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
            if (entry.path().filename().string().rfind("state.db.aside-", 0) == 0) found.push_back(entry.path().string());
        return found;
    }

    std::filesystem::path m_dir;
    test::CToolSandbox m_tools;
};

TEST_F(RigBackend, TheTenAdapterRigIsDiscoveredAndEachBoardKeepsItsZones) {
    const std::string path = Example("ten-adapters.json");
    UseRig(path);
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    const ILLUM_VGA_INFO info = Inventory();
    ASSERT_EQ(info.adapterCount, 10);
    // Listed bus 2 first: the inventory puts the bus-1 AMD adapter at 0.
    EXPECT_EQ(info.pciLocation[0].bus, 1);
    EXPECT_EQ(info.vendorKind[0], VENDOR_AMD);
    EXPECT_EQ(info.videoMemoryMB[0], 512u);
    EXPECT_EQ(info.pciLocation[1].bus, 2);
    EXPECT_EQ(info.videoMemoryMB[1], 4096u);
    EXPECT_EQ(info.vendorKind[5], 0);

    Rig rig;
    std::string text, error;
    ASSERT_EQ(LoadRigFile(path, &rig, &text, &error), RigFileStatus::Ok) << error;
    const std::vector<size_t> order = InventoryOrder(rig);
    ASSERT_EQ(order.size(), 10u);
    for (int32_t j = 0; j < 10; ++j) {
        const RigAdapter& a = rig.adapters[order[j]];
        EXPECT_EQ(info.pciLocation[j].bus, a.bus);
        ILLUM_ZONES_INFO zones = {};
        const uint32_t rc = KxGetIllumZonesInfo(j, &zones);
        if (!a.hasGpu) {
            EXPECT_EQ(rc, ILLUM_ERR_NO_DISPLAY) << j;
            continue;
        }
        ASSERT_EQ(rc, ILLUM_OK) << j;
        ASSERT_EQ(zones.zoneCount, a.gpu.zones.size()) << j;
        for (size_t z = 0; z < a.gpu.zones.size(); ++z) {
            EXPECT_EQ(zones.zones[z].zoneType, a.gpu.zones[z].type) << j << "/" << z;
            EXPECT_EQ(zones.zones[z].location, a.gpu.zones[z].location) << j << "/" << z;
        }
    }
}

TEST_F(RigBackend, ARigStartsFromItsInitialControlAndDevices) {
    UseRig(Example("single-board.json"));
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    const ILLUM_ZONE_CONTROL logo = Read(0, 0);
    EXPECT_EQ(logo.controlMode, ILLUM_CTRL_MODE_MANUAL);
    EXPECT_EQ(FormatColour(logo.color0), "#00FF40");
    EXPECT_EQ(logo.brightness0, 100u);
    const ILLUM_ZONE_CONTROL bar = Read(0, 1);
    EXPECT_EQ(bar.controlMode, ILLUM_CTRL_MODE_PIECEWISE_LINEAR);
    EXPECT_EQ(FormatColour(bar.color1), "#0000FF");
    EXPECT_EQ(bar.white1, 40u);
    EXPECT_EQ(bar.brightness1, 20u);
    EXPECT_EQ(bar.riseMs, 800u);
    EXPECT_EQ(bar.timeBMs, 400u);
    EXPECT_EQ(bar.groupCount, 1u);
    EXPECT_EQ(Read(0, 2).brightness0, 60u);

    // The exports answer no device calls on these boards; the boards hold them all the same.
    SimGpu* gpu = Gpus().Gpu(0);
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(LoadField<uint32_t>(gpu->deviceInfo, device_info::kDeviceCount), 2u);
    const uint8_t* second = gpu->deviceInfo + device_info::kEntries + device_info::kEntrySize;
    EXPECT_EQ(LoadField<uint32_t>(second, device_info::kType), 2u);
    EXPECT_EQ(second[device_info::kData + 3], 4);
    const uint8_t* control = gpu->deviceControl + device_control::kEntries + device_control::kEntrySize;
    EXPECT_EQ(LoadField<uint8_t>(control, device_control::kSyncFlag), 1);
    EXPECT_EQ(LoadField<uint64_t>(control, device_control::kSyncTimestamp), 1706000000000ull);
}

TEST_F(RigBackend, AcceptedWritesComeBackAtTheNextInit) {
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ILLUM_ZONE_CONTROL rgbw = Read(1, 1);
    rgbw.controlMode = ILLUM_CTRL_MODE_PIECEWISE_LINEAR;
    rgbw.color0 = 0x112233;
    rgbw.color1 = 0x445566;
    rgbw.white1 = 77;
    rgbw.phaseOffsetMs = 1234;
    ASSERT_EQ(Write(1, rgbw, 1), ILLUM_OK);
    ASSERT_EQ(SetBrightness(2, 0, 66), ILLUM_OK);
    // The store, its WAL and its index are the user's alone.
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(FileMode(State() + suffix), 0600) << suffix;
    const std::string saved = DumpStore(State());
    EXPECT_NE(saved.find("meta rig default\n"), std::string::npos) << saved;
    EXPECT_EQ(Count(saved, "\nzone "), 4u) << saved;  // one row per zone of the rig
    EXPECT_EQ(Count(saved, "\ndevice "), 0u) << saved;

    ForgetLighting();
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    const ILLUM_ZONE_CONTROL back = Read(1, 1);
    EXPECT_EQ(back.controlMode, ILLUM_CTRL_MODE_PIECEWISE_LINEAR);
    EXPECT_EQ(back.color0, 0x112233u);
    EXPECT_EQ(back.color1, 0x445566u);
    EXPECT_EQ(back.white1, 77u);
    EXPECT_EQ(back.phaseOffsetMs, 1234u);
    EXPECT_EQ(Read(2, 0).brightness0, 66u);
    EXPECT_EQ(Read(1, 0).brightness0, 0u);  // never written: the rig's own
    // Reading writes nothing: no row changes, no frame is added to the WAL.
    const uintmax_t wal = std::filesystem::file_size(State() + "-wal");
    for (int i = 0; i < 20; ++i) Read(1 + i % 2, i % 2);
    EXPECT_EQ(DumpStore(State()), saved);
    EXPECT_EQ(std::filesystem::file_size(State() + "-wal"), wal);
}

TEST_F(RigBackend, ARefusedWriteIsNotKept) {
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ILLUM_ZONE_CONTROL c = Read(1, 0);
    ILLUM_ZONE_CONTROL refused = c;
    refused.controlMode = 2;  // the board knows no such mode
    EXPECT_EQ(Write(1, refused, 0), ILLUM_ERR_SET_CONTROL);
    EXPECT_FALSE(std::filesystem::exists(State()));  // nothing accepted yet: nothing to keep
    EXPECT_EQ(Write(1, c, 0), ILLUM_OK);              // nothing changed: nothing to keep either
    EXPECT_FALSE(std::filesystem::exists(State()));
    c.brightness0 = 10;
    ASSERT_EQ(Write(1, c, 0), ILLUM_OK);
    const std::string saved = DumpStore(State());
    c.controlMode = 2;
    c.brightness0 = 90;
    EXPECT_EQ(Write(1, c, 0), ILLUM_ERR_SET_CONTROL);
    EXPECT_EQ(DumpStore(State()), saved);
    ILLUM_ZONE_CONTROL wrongType = Read(1, 0);
    wrongType.zoneType = ILLUM_ZONE_TYPE_RGBW;
    EXPECT_EQ(Write(1, wrongType, 0), ILLUM_ERR_SET_CONTROL);
    EXPECT_EQ(DumpStore(State()), saved);
    EXPECT_EQ(Read(1, 0).brightness0, 10u);
}

// Another process's writes are seen at the next read, as on a board, and a
// long-lived host's own writes store only what it changed.
TEST_F(RigBackend, ALongLivedHostSeesOtherProcessesWritesAndDoesNotRevertThem) {
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ASSERT_EQ(SetBrightness(1, 0, 10), ILLUM_OK);
    ASSERT_EQ(Tool({"set", "1", "1", "--brightness", "77"}).exit, 0);
    ASSERT_EQ(Tool({"set", "2", "0", "--brightness", "33"}).exit, 0);
    EXPECT_EQ(Read(1, 1).brightness0, 77u);  // no KxInitIllumLib in between
    EXPECT_EQ(Read(2, 0).brightness0, 33u);

    ASSERT_EQ(SetBrightness(1, 0, 20), ILLUM_OK);
    EXPECT_EQ(ToolBrightness(1, 0), 20u);
    EXPECT_EQ(ToolBrightness(1, 1), 77u);  // the host's write on the same board left it alone
    EXPECT_EQ(ToolBrightness(2, 0), 33u);

    ASSERT_EQ(Tool({"set", "1", "0", "--brightness", "30"}).exit, 0);
    EXPECT_EQ(Read(1, 0).brightness0, 30u);
}

// `rig reset` under a running host: the host lets the removed store go, shows
// the rig's initial lighting, and its next write makes a store the others see.
TEST_F(RigBackend, AHostFollowsAResetOfItsStore) {
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ASSERT_EQ(SetBrightness(1, 0, 10), ILLUM_OK);
    const test::ToolRun reset = Tool({"rig", "reset"});
    ASSERT_EQ(reset.exit, 0) << reset.err;
    EXPECT_FALSE(std::filesystem::exists(State()));
    EXPECT_EQ(Read(1, 0).brightness0, 0u);
    ASSERT_EQ(SetBrightness(1, 1, 5), ILLUM_OK);
    EXPECT_EQ(FileMode(State()), 0600);
    EXPECT_EQ(ToolBrightness(1, 1), 5u);
    EXPECT_EQ(ToolBrightness(1, 0), 0u);

    // Removed by hand, not emptied first: the host lets it go within a
    // quarter of a second; its next write then lands in a new store.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(State() + suffix);
    ::usleep(300 * 1000);
    ASSERT_EQ(SetBrightness(1, 0, 12), ILLUM_OK);
    EXPECT_EQ(ToolBrightness(1, 0), 12u);
    EXPECT_EQ(ToolBrightness(1, 1), 0u);
    EXPECT_EQ(Read(1, 1).brightness0, 0u);
}

// Whatever lies at the store's path, KxInitIllumLib succeeds and the rig
// starts from its initial lighting; a store that cannot be used is renamed
// aside (never deleted) with one warning; a write that cannot be stored
// fails the call and is not shown afterwards.
TEST_F(RigBackend, HostileStoresNeverFailTheRigAndNeverPassForStored) {
    const std::string kId = "1266175059";  // the store's application_id
    auto goodStore = [&] {
        ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
        ILLUM_ZONE_CONTROL a = Read(1, 0);
        a.color0 = 0xABCDEF;
        a.brightness0 = 50;
        ASSERT_EQ(Write(1, a, 0), ILLUM_OK);
        ASSERT_EQ(SetBrightness(2, 1, 40), ILLUM_OK);
        StateStore().Close();  // checkpointed: one file
    };
    // The good store's rows copied into tables of no declared types, then `change`.
    auto rebuilt = [&](const std::string& change) {
        goodStore();
        const std::string good = Path("good.db");
        std::filesystem::rename(State(), good);
        Sql(State(), "PRAGMA application_id = " + kId + "; PRAGMA user_version = 1; ATTACH '" + good +
                         "' AS g; CREATE TABLE meta AS SELECT * FROM g.meta; CREATE TABLE zone AS SELECT * FROM g.zone;"
                         " CREATE TABLE device AS SELECT * FROM g.device; DETACH g; " + change);
        std::filesystem::remove(good);
    };
    auto edited = [&](const std::string& change) {
        goodStore();
        Sql(State(), change);
    };
    auto bytes = [&](const std::string& text) {
        std::ofstream(State(), std::ios::binary | std::ios::trunc) << text;
        ::chmod(State().c_str(), 0600);
    };
    struct Case {
        const char* what;
        std::function<void()> make;
        bool setAside;  // renamed aside, whole
        int warnings;   // lines on stderr, init and write together
        bool writes;    // a write after init is stored
    };
    std::mt19937 random(7);
    std::string noise(8192, 0);
    for (char& c : noise) c = static_cast<char>(random());
    const Case cases[] = {
        {"random bytes", [&] { bytes(noise); }, true, 1, true},
        {"the SQLite header damaged", [&] { goodStore(); std::fstream(State(), std::ios::in | std::ios::out | std::ios::binary).write("Not SQLite here!", 16); }, true, 1, true},
        {"cut short", [&] { goodStore(); std::filesystem::resize_file(State(), std::filesystem::file_size(State()) / 2); }, true, 1, true},
        {"1 GiB of zeros", [&] { bytes(""); std::filesystem::resize_file(State(), 1ull << 30); }, true, 1, true},
        {"another rig's store", [&] { edited("UPDATE meta SET value = '0123456789abcdef' WHERE key = 'rig'"); }, true, 1, true},
        {"another program's database", [&] { Sql(State(), "CREATE TABLE notes(text); INSERT INTO notes VALUES ('mine')"); }, true, 1, true},
        {"another format", [&] { edited("PRAGMA user_version = 2"); }, true, 1, true},
        {"a zone of another type", [&] { edited("UPDATE zone SET type = 3 WHERE gpu = 0 AND zone = 0"); }, true, 1, true},
        {"a control of another zone type", [&] { edited("UPDATE zone SET control = (SELECT control FROM zone WHERE gpu = 0 AND zone = 1) WHERE gpu = 0 AND zone = 0"); }, true, 1, true},
        {"a row missing", [&] { edited("DELETE FROM zone WHERE gpu = 1 AND zone = 1"); }, true, 1, true},
        {"a row too many", [&] { edited("INSERT INTO zone SELECT gpu, 2, type, control FROM zone WHERE gpu = 0 AND zone = 0"); }, true, 1, true},
        {"a control cut short", [&] { edited("UPDATE zone SET control = substr(control, 1, 100) WHERE gpu = 1 AND zone = 1"); }, true, 1, true},
        {"a control that is text", [&] { rebuilt("UPDATE zone SET control = 'garbage' WHERE gpu = 1 AND zone = 1"); }, true, 1, true},
        {"a zone number that is text", [&] { rebuilt("UPDATE zone SET zone = 'one' WHERE gpu = 1 AND zone = 1"); }, true, 1, true},
        {"a rig fingerprint that is a number", [&] { rebuilt("UPDATE meta SET value = 5"); }, true, 1, true},
        {"a zero-length file", [&] { bytes(""); }, false, 0, true},
        {"a directory", [&] { std::filesystem::create_directory(State()); }, false, 1, false},
        {"a link to a good store", [&] { goodStore(); std::filesystem::rename(State(), Path("target.db"));
                                         std::filesystem::create_symlink(Path("target.db"), State()); }, false, 1, false},
        {"a directory that cannot hold it", [&] { bytes(""); ::setenv("KXILLUM_STATE", (State() + "/state.db").c_str(), 1); }, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        KxFreeIllumLib();
        const std::string store = std::getenv("KXILLUM_STATE");
        struct stat before;
        const bool present = ::lstat(store.c_str(), &before) == 0 && S_ISREG(before.st_mode);
        const std::string original = present && before.st_size < (1 << 20) ? Slurp(store) : "";
        const std::string target = std::filesystem::exists(Path("target.db")) ? DumpStore(Path("target.db")) : "";

        ::testing::internal::CaptureStderr();
        EXPECT_EQ(KxInitIllumLib(), ILLUM_OK);
        EXPECT_EQ(Inventory().adapterCount, 3);
        EXPECT_EQ(Read(1, 0).brightness0, 0u);
        EXPECT_EQ(Read(1, 0).color0, 0u);
        EXPECT_EQ(Read(2, 1).brightness0, 0u);
        EXPECT_EQ(SetBrightness(1, 0, 7), c.writes ? ILLUM_OK : ILLUM_ERR_SET_CONTROL);
        EXPECT_EQ(Read(1, 0).brightness0, c.writes ? 7u : 0u);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(Count(err, "\n"), static_cast<size_t>(c.warnings)) << err;
        EXPECT_EQ(Count(err, "KxIllumLib: the state store " + store + " "), static_cast<size_t>(c.warnings)) << err;

        const std::vector<std::string> aside = AsideFiles();
        ASSERT_EQ(aside.size(), c.setAside ? 1u : 0u);
        if (c.setAside) {
            EXPECT_NE(err.find("set aside as " + aside[0]), std::string::npos) << err;
            EXPECT_EQ(std::filesystem::file_size(aside[0]), static_cast<uintmax_t>(before.st_size));
            if (!original.empty()) { EXPECT_EQ(Slurp(aside[0]), original); }
        }
        if (c.writes) {
            EXPECT_EQ(FileMode(store), 0600);
            ::testing::internal::CaptureStderr();
            ForgetLighting();
            ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
            EXPECT_EQ(Read(1, 0).brightness0, 7u);
        } else {
            EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(State())));  // left where it was
        }
        if (!target.empty()) { EXPECT_EQ(DumpStore(Path("target.db")), target); }  // a link is not followed

        KxFreeIllumLib();
        StateStore().Close();
        ::setenv("KXILLUM_STATE", State().c_str(), 1);
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
}

// A writer that holds the store's write lock past the busy timeout: the
// write fails (it does not wait for ever), readers go on, nothing is lost.
TEST_F(RigBackend, AWriteThatCannotGetTheStoreFailsAndIsTakenBack) {
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ASSERT_EQ(SetBrightness(1, 0, 10), ILLUM_OK);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(State().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(SetBrightness(1, 0, 20), ILLUM_ERR_SET_CONTROL);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not take a write (database is locked)"), std::string::npos) << err;
    EXPECT_EQ(Read(1, 0).brightness0, 10u);
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(SetBrightness(1, 0, 20), ILLUM_OK);
    EXPECT_EQ(ToolBrightness(1, 0), 20u);
}

// A lock held past the store's wait: the write is refused within the call's
// short budget (kStateStoreBusyWaitMs), long before the holder lets go, and
// is reported as that call's failure.
TEST_F(RigBackend, AWriteWaitsForALockedStoreOnlyBriefly) {
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ASSERT_EQ(SetBrightness(1, 0, 10), ILLUM_OK);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(State().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::atomic<bool> released{false};
    std::thread holder([&] {
        ::usleep(1000 * 1000);
        released = true;
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    });
    ::testing::internal::CaptureStderr();
    const uint32_t refused = SetBrightness(1, 0, 20);
    const bool whileHeld = !released;
    const std::string err = ::testing::internal::GetCapturedStderr();
    holder.join();
    sqlite3_close(other);
    EXPECT_EQ(refused, ILLUM_ERR_SET_CONTROL);
    EXPECT_TRUE(whileHeld) << "the write waited for the lock";
    EXPECT_NE(err.find("could not take a write (database is locked)"), std::string::npos) << err;
    EXPECT_EQ(ToolBrightness(1, 0), 10u);
    EXPECT_EQ(SetBrightness(1, 0, 20), ILLUM_OK);
    EXPECT_EQ(ToolBrightness(1, 0), 20u);
}

// Passing faults in a process that starts while they last (no descriptor
// left, a file-size limit below what the -shm takes) or meets them later (a
// write past the limit): the calls fail with a warning, nothing is set aside
// or reset, and once the fault is gone the same process reads the stored
// lighting.
TEST_F(RigBackend, APassingFaultFailsTheCallAndKeepsTheStoredLighting) {
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ILLUM_ZONE_CONTROL c = Read(1, 0);
    c.color0 = 0xFF0000;
    c.brightness0 = 50;
    ASSERT_EQ(Write(1, c, 0), ILLUM_OK);
    KxFreeIllumLib();
    StateStore().Close();  // checkpointed: the store alone, as a host that has exited leaves it
    const std::string saved = DumpStore(State());
    const std::string failedGet = "get 0x20000013 #000000 0\n";  // ILLUM_ERR_GET_CONTROL, the record untouched
    const std::string stored = "get 0x00000000 #FF0000 50\n";
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        std::string out;
    };
    const Case cases[] = {
        {"no descriptor for the store", {"warm", "files", "0", "init", "get", "1", "0", "set", "1", "0", "brightness0=7"},
         "init 0x00000000\n" + failedGet + "set 0x20000013\n"},
        {"one for the store, none for its -wal", {"warm", "files", "1", "init", "get", "1", "0", "set", "1", "0", "brightness0=7"},
         "init 0x00000000\n" + failedGet + "set 0x20000013\n"},
        {"none for its -shm", {"warm", "files", "2", "init", "get", "1", "0", "set", "1", "0", "brightness0=7"},
         "init 0x00000000\n" + failedGet + "set 0x20000013\n"},
        {"a file-size limit below the -shm's size", {"fsize", "16384", "init", "get", "1", "0", "set", "1", "0", "brightness0=7"},
         "init 0x00000000\n" + failedGet + "set 0x20000013\n"},
        {"a file-size limit of 1 KiB", {"fsize", "1024", "init", "get", "1", "0"}, "init 0x00000000\n" + failedGet},
        {"a write past the file-size limit", {"init", "get", "1", "0", "fsize", "4096", "set", "1", "0", "brightness0=7", "get", "1", "0"},
         "init 0x00000000\n" + stored + "set 0x20000014\n" + stored},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<std::string> steps = k.steps;
        steps.insert(steps.end(), {"unlimit", "get", "1", "0"});
        const test::ToolRun run = Steps(steps);
        EXPECT_EQ(run.exit, 0) << run.err;
        EXPECT_EQ(run.out, k.out + stored);
        EXPECT_NE(run.err.find("KxIllumLib: the state store " + State()), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("set aside"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("damaged"), std::string::npos) << run.err;
        EXPECT_EQ(AsideFiles().size(), 0u);
        EXPECT_EQ(DumpStore(State()), saved);
    }
    // And a write lands once the fault is gone.
    EXPECT_EQ(Steps({"init", "fsize", "1024", "set", "1", "0", "brightness0=7", "unlimit", "set", "1", "0", "brightness0=8", "get", "1", "0"}).out,
              "init 0x00000000\nset 0x20000014\nset 0x00000000\nget 0x00000000 #FF0000 8\n");
}

// A store this process may not write, as the user nobody in a folder of
// nobody's: it is read read-only (the stored lighting, never "damaged"), a
// write fails naming what is read-only (the folder, the file, or the -wal and
// -shm that a read-only store file left behind), and once that is mended the
// same process writes again. A read-only file gets no journal files made
// beside it.
TEST_F(RigBackend, AReadOnlyStoreIsReadAndItsWritesNameWhatIsReadOnly) {
    const std::filesystem::path folder = m_dir / "nobody";
    std::filesystem::create_directory(folder);
    const std::string store = (folder / "state.db").string();
    ::setenv("KXILLUM_STATE", store.c_str(), 1);
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ASSERT_EQ(SetBrightness(1, 0, 50), ILLUM_OK);
    KxFreeIllumLib();
    StateStore().Close();
    ASSERT_EQ(::chown(m_dir.c_str(), 65534, 65534), 0);  // nobody reaches its folder
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(store.c_str(), 65534, 65534), 0);
    const std::string wal = store + "-wal", shm = store + "-shm";

    struct Case {
        const char* what;
        std::string path;      // made read-only
        std::string named;     // what a refused write names
        bool leftover = false;  // -wal and -shm left 0400 by a read-only store file, held open by another connection
    };
    const Case cases[] = {
        {"a read-only folder", folder.string(), "read-only: the folder " + folder.string() + ";"},
        {"a read-only store file", store, "read-only: " + store + ";"},
        {"-wal and -shm left read-only", "", "read-only: " + wal + ", " + shm + ";", true},
    };
    int brightness = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sqlite3* holder = nullptr;
        if (c.leftover) {
            ASSERT_EQ(sqlite3_open(store.c_str(), &holder), SQLITE_OK);
            // A frame in the -wal: SQLite mends the mode of an empty one by itself.
            ASSERT_EQ(sqlite3_exec(holder, "INSERT INTO meta VALUES ('probe', ''); DELETE FROM meta WHERE key = 'probe'", nullptr,
                                   nullptr, nullptr),
                      SQLITE_OK);
            ASSERT_GT(std::filesystem::file_size(wal), 0u);
            for (const std::string& journal : {wal, shm}) {
                ASSERT_EQ(::chown(journal.c_str(), 65534, 65534), 0);
                ASSERT_EQ(::chmod(journal.c_str(), 0400), 0);
            }
        } else {
            ASSERT_EQ(::chmod(c.path.c_str(), 0500), 0);
        }
        const std::string was = "get 0x00000000 #000000 " + std::to_string(brightness) + "\n";
        std::vector<std::string> steps = {"init", "get", "1", "0", "set", "1", "0", "brightness0=" + std::to_string(brightness + 1)};
        if (!c.leftover) {
            const test::ToolRun before = Steps(steps, true);
            EXPECT_EQ(before.out, "init 0x00000000\n" + was + "set 0x20000014\n") << before.err;
            EXPECT_NE(before.err.find(c.named), std::string::npos) << before.err;
            EXPECT_EQ(before.err.find("damaged"), std::string::npos) << before.err;
            EXPECT_FALSE(std::filesystem::exists(wal));  // nothing made beside the store
            EXPECT_FALSE(std::filesystem::exists(shm));
            steps.insert(steps.end(), {"chmod", "700", c.path});
        } else {
            steps.insert(steps.end(), {"chmod", "600", wal, "chmod", "600", shm});
        }
        steps.insert(steps.end(), {"set", "1", "0", "brightness0=" + std::to_string(brightness + 2), "get", "1", "0"});
        const test::ToolRun run = Steps(steps, true);
        brightness += 2;
        EXPECT_EQ(run.exit, 0) << run.err;
        EXPECT_EQ(run.out, "init 0x00000000\n" + was + "set 0x20000014\nset 0x00000000\nget 0x00000000 #000000 " +
                               std::to_string(brightness) + "\n")
            << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("damaged"), std::string::npos) << run.err;
        EXPECT_EQ(AsideFiles().size(), 0u);
        if (holder != nullptr) sqlite3_close(holder);
        EXPECT_EQ(Steps({"init", "get", "1", "0"}).out, "init 0x00000000\nget 0x00000000 #000000 " + std::to_string(brightness) + "\n");
    }
}

// The -wal and -shm deleted under a host that holds the store (as under a
// running `kxillum serve`): the host says so once and opens the store again,
// so a write it confirms is seen by a process that opens the store
// afterwards, and it sees that process's writes.
TEST_F(RigBackend, JournalFilesDeletedUnderAHostDoNotSplitTheStore) {
    const std::vector<std::vector<std::string>> deletions = {{"-wal", "-shm"}, {"-shm"}, {"-wal"}};
    for (const std::vector<std::string>& deleted : deletions) {
        SCOPED_TRACE(deleted.size() == 2 ? "both" : deleted[0]);
        ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
        ASSERT_EQ(SetBrightness(1, 0, 10), ILLUM_OK);
        ASSERT_EQ(ToolBrightness(1, 0), 10u);
        for (const std::string& suffix : deleted) ASSERT_TRUE(std::filesystem::remove(State() + suffix));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(SetBrightness(1, 0, 20), ILLUM_OK);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "KxIllumLib: the state store " + State() +
                           ": its -wal or -shm file was removed or replaced under this process; the store is opened again\n");
        EXPECT_EQ(ToolBrightness(1, 0), 20u);
        ASSERT_EQ(Tool({"set", "1", "1", "--brightness", "77"}).exit, 0);
        EXPECT_EQ(Read(1, 1).brightness0, 77u);
        KxFreeIllumLib();
        StateStore().Close();
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(State() + suffix);
    }
}

TEST_F(RigBackend, EachRigKeepsItsOwnStore) {
    ::unsetenv("KXILLUM_STATE");
    ::setenv("XDG_STATE_HOME", m_dir.c_str(), 1);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ASSERT_EQ(SetBrightness(1, 0, 99), ILLUM_OK);
    UseRig(Example("single-board.json"));
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    EXPECT_EQ(Read(0, 0).brightness0, 100u);  // its own initial lighting
    ASSERT_EQ(SetBrightness(0, 0, 5), ILLUM_OK);
    ::unsetenv("KXILLUM_RIG");
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    EXPECT_EQ(Read(1, 0).brightness0, 99u);
    UseRig(Example("single-board.json"));
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    EXPECT_EQ(Read(0, 0).brightness0, 5u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    size_t stores = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir / "kxillum"))
        stores += entry.path().extension() == ".db" ? 1 : 0;
    EXPECT_EQ(stores, 2u);
}

TEST_F(RigBackend, ARigThatCannotBeUsedFailsDiscoverySilently) {
    std::ofstream(Path("broken.json")) << R"({"adapters": [)";
    std::ofstream(Path("invalid.json")) << R"({"adapters": [{"bus": 1}]})";
    struct Case {
        std::string rig;
        uint32_t code;
    };
    const Case cases[] = {
        {Path("missing.json"), 2},   // ERROR_FILE_NOT_FOUND
        {Path("broken.json"), 13},   // ERROR_INVALID_DATA
        {Path("invalid.json"), 13},
    };
    UseRig(Example("single-board.json"));
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rig);
        UseRig(c.rig);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const uint32_t rc = KxInitIllumLib();
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.code);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
        // The failed discovery leaves the earlier display objects, and the boards, as they were.
        EXPECT_EQ(Inventory().adapterCount, 0);
        ILLUM_ZONES_INFO zones = {};
        EXPECT_EQ(KxGetIllumZonesInfo(0, &zones), ILLUM_OK);
        EXPECT_EQ(zones.zoneCount, 3u);
    }
}

// With SQLite behind the board, a kept write cannot be heap-free as a whole:
// SQLite allocates inside its own calls. What holds: the library's own code
// (exports, display, binding, backend, store) takes nothing from the heap,
// and SQLite's share per call stays below what preparing the write's
// statement once costs, so statements are not prepared per call.
TEST_F(RigBackend, AKeptWriteAllocatesOnlyInsideSQLite) {
    ASSERT_TRUE(g_sqliteCounted);
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ASSERT_EQ(SetBrightness(1, 1, 1), ILLUM_OK);  // the store made, its statements prepared
    constexpr int kCalls = 200;
    ILLUM_ZONE_CONTROL c = Read(1, 1);
    c.zoneIndex = 1;
    const uint64_t sqliteBefore = g_sqliteAllocations.load();
    uint64_t own = 0;
    {
        kx::test::CScopedAllocCount count;
        for (int i = 0; i < kCalls; ++i) {
            c.brightness0 = static_cast<uint32_t>(2 + i % 90);
            ASSERT_EQ(KxSetIllumZonesControl(1, &c), ILLUM_OK);
            ASSERT_EQ(KxGetIllumZonesControl(1, &c), ILLUM_OK);
        }
        own = count.Count();
    }
    const uint64_t sqlitePerCall = (g_sqliteAllocations.load() - sqliteBefore) / kCalls;
    EXPECT_EQ(own, 0u);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(State().c_str(), &db), SQLITE_OK);
    const uint64_t prepareBefore = g_sqliteAllocations.load();
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE zone SET control = ?3 WHERE gpu = ?1 AND zone = ?2", -1, &stmt, nullptr), SQLITE_OK);
    const uint64_t prepare = g_sqliteAllocations.load() - prepareBefore;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    EXPECT_LT(sqlitePerCall, prepare) << "SQLite allocations per write and read: " << sqlitePerCall;
    std::printf("SQLite allocations per kept write and read: %llu (one preparation: %llu)\n",
                static_cast<unsigned long long>(sqlitePerCall), static_cast<unsigned long long>(prepare));

    ForgetLighting();
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    EXPECT_EQ(Read(1, 1).brightness0, static_cast<uint32_t>(2 + (kCalls - 1) % 90));
}

// The largest board: 32 zones and 32 devices, the last of each kept (device
// entries through the GPU API, as the exports do not reach them here).
TEST_F(RigBackend, EveryEntryOfTheLargestBoardIsKept) {
    nlohmann::json zones = nlohmann::json::array(), devices = nlohmann::json::array();
    for (int i = 0; i < 32; ++i) {
        zones.push_back({{"type", "RGB"}, {"location", i}});
        devices.push_back({{"type", 1}, {"syncTimestamp", 1000 + i}});
    }
    const nlohmann::json rig = {{"adapters", {{{"vendorId", "10DE"}, {"deviceId", "2204"}, {"subsysVendorId", "1462"},
                                               {"subsysDeviceId", "3880"}, {"bus", 1}, {"memoryMiB", 8192},
                                               {"gpu", {{"zones", zones}, {"devices", devices}}}}}}};
    std::ofstream(Path("large.json")) << rig.dump();
    UseRig(Path("large.json"));
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ASSERT_EQ(SetBrightness(0, 31, 31), ILLUM_OK);
    ASSERT_EQ(SetBrightness(0, 0, 1), ILLUM_OK);

    GpuApi api(DefaultGpuProvider());
    NvPhysicalGpuHandle handles[kNvMaxPhysicalGpus];
    uint32_t count = 0;
    ASSERT_EQ(api.EnumPhysicalGPUs(handles, &count), kNvOk);
    ASSERT_EQ(count, 1u);
    alignas(8) uint8_t block[device_control::kSize];
    ResetBlock(block, device_control::kVersion);
    ASSERT_EQ(api.DevicesGetControl(handles[0], block), kNvOk);
    uint8_t* last = block + device_control::kEntries + 31 * device_control::kEntrySize;
    EXPECT_EQ(LoadField<uint64_t>(last, device_control::kSyncTimestamp), 1031u);
    StoreField<uint64_t>(last, device_control::kSyncTimestamp, 777);
    ASSERT_EQ(api.DevicesSetControl(handles[0], block), kNvOk);
    const std::string saved = DumpStore(State());
    EXPECT_EQ(Count(saved, "\nzone 0 "), 32u);
    EXPECT_EQ(Count(saved, "\ndevice 0 "), 32u);

    ForgetLighting();
    std::memset(Gpus().Gpu(0)->deviceControl + device_control::kEntries, 0, 32 * device_control::kEntrySize);
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    EXPECT_EQ(Read(0, 31).brightness0, 31u);
    EXPECT_EQ(Read(0, 0).brightness0, 1u);
    EXPECT_EQ(Read(0, 30).brightness0, 0u);
    ResetBlock(block, device_control::kVersion);
    ASSERT_EQ(GpuApi(DefaultGpuProvider()).DevicesGetControl(handles[0], block), kNvOk);
    EXPECT_EQ(LoadField<uint64_t>(last, device_control::kSyncTimestamp), 777u);
    EXPECT_EQ(LoadField<uint64_t>(block + device_control::kEntries + 30 * device_control::kEntrySize, device_control::kSyncTimestamp),
              1030u);
}

// One host's threads (tests/support/ExportRace.h) with the store behind the
// boards: every write goes through it, every init and free in between reopens
// it, and each zone still ends on its setter's last value, in the store too.
TEST_F(RigBackend, ThreadsRacingInitAndFreeLoseNoWriteInTheStore) {
    nlohmann::json adapters = nlohmann::json::array();
    for (int j = 0; j < test::CExportRace::kAdapters; ++j) {
        nlohmann::json zones = nlohmann::json::array();
        for (int z = 0; z < test::CExportRace::kZonesPerAdapter; ++z) zones.push_back({{"type", "RGB"}, {"location", z}});
        adapters.push_back({{"vendorId", "10DE"}, {"deviceId", "2204"}, {"subsysVendorId", "1462"}, {"subsysDeviceId", "3880"},
                            {"bus", j + 1}, {"memoryMiB", 8192}, {"gpu", {{"zones", zones}}}});
    }
    std::ofstream(Path("race.json")) << nlohmann::json{{"adapters", adapters}}.dump();
    UseRig(Path("race.json"));
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    test::CExportRace race(/*initCycles=*/20, /*minCalls=*/50, /*maxCalls=*/400);
    ASSERT_EQ(race.Prepare(), "");
    std::vector<std::thread> threads;
    for (int role = 0; role < test::CExportRace::kThreads; ++role) threads.emplace_back([&race, role] { race.Run(role); });
    for (std::thread& t : threads) t.join();
    for (const std::string& finding : race.Findings()) ADD_FAILURE() << finding;
    for (int j = 0; j < test::CExportRace::kAdapters; ++j)
        for (int z = 0; z < test::CExportRace::kZonesPerAdapter; ++z) {
            const test::ToolRun run = Tool({"--json", "get", std::to_string(j), std::to_string(z)});
            ASSERT_EQ(run.exit, 0) << run.err;
            const ILLUM_ZONE_CONTROL c = Read(j, z);
            EXPECT_EQ(nlohmann::json::parse(run.out)["control"]["color0"], FormatColour(c.color0)) << j << " " << z;
            EXPECT_EQ(nlohmann::json::parse(run.out)["control"]["brightness0"], c.brightness0) << j << " " << z;
        }
}

TEST_F(RigBackend, ItsDirectoriesAreMadeOnFirstWrite) {
    const std::string nested = Path("a/b/c/state.db");
    ::setenv("KXILLUM_STATE", nested.c_str(), 1);
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ASSERT_EQ(SetBrightness(1, 0, 1), ILLUM_OK);
    EXPECT_EQ(FileMode(nested), 0600);
    EXPECT_EQ(FileMode(Path("a/b")), 0700);
    // Nothing but the store and SQLite's two files beside it.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path("a/b/c"))) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"state.db", "state.db-shm", "state.db-wal"}));
}

// The tool checks set's options against its own table of which fields a
// (mode, type) pair carries; it must be the library's.
TEST(CarriedFieldsAgreeWithTheLibrary, ForEveryModeAndType) {
    for (uint32_t mode = 0; mode <= 2; ++mode)
        for (uint32_t type = 0; type <= 5; ++type) {
            std::set<size_t> library;
            const ZoneFieldSet set = ZoneFieldsFor(mode, type);
            for (size_t i = 0; i < set.count; ++i) library.insert(set.fields[i].recordOffset);
            std::set<size_t> tool;
            for (size_t i = 0; i < kZoneValueFieldCount; ++i) {
                const ZoneValueField& f = ZoneValueFields()[i];
                ILLUM_ZONE_CONTROL probe = {};
                const size_t offset = reinterpret_cast<const uint8_t*>(&(probe.*f.member)) - reinterpret_cast<const uint8_t*>(&probe);
                if (ZoneFieldCarried(f, mode, type)) tool.insert(offset);
            }
            EXPECT_EQ(tool, library) << "mode " << mode << " type " << type;
        }
}

}  // namespace
}  // namespace kx::sim
