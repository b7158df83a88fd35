// The rig session behind the two seams, in process: the core, the simulator
// and the session linked as the shared library links them, driven through
// the nine exports with KXILLUM_RIG and KXILLUM_STATE set per test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/unit/AllocCounter.h"
#include "KxIllumLib.h"
#include "src/gpuapi/ZoneLayout.h"
#include "sim/SimGpu.h"
#include "sim/rig/RigFile.h"
#include "sim/rig/StateFile.h"
#include "host/ZoneControlJson.h"

namespace kx::sim {
namespace {

std::string Example(const char* name) { return std::string(KXILLUM_SOURCE_DIR) + "/examples/rigs/" + name; }

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class RigSession : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("kxillum-session-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
        ::setenv("KXILLUM_STATE", State().c_str(), 1);
        ::unsetenv("KXILLUM_RIG");
    }
    void TearDown() override {
        KxFreeIllumLib();
        ::unsetenv("KXILLUM_STATE");
        ::unsetenv("KXILLUM_RIG");
        std::filesystem::remove_all(m_dir);
    }
    std::string State() const { return (m_dir / "state.json").string(); }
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
    // What a fresh process would see: the GPUs' current control scribbled
    // over, so that only the state file can bring the lighting back.
    static void ForgetLighting() {
        for (uint32_t g = 0; g < Gpus().GpuCount(); ++g) {
            SimGpu* gpu = Gpus().Gpu(static_cast<int>(g));
            for (uint32_t z = 0; z < 32; ++z) {
                uint8_t* entry = gpu->zoneControl + zone_control::kEntries + z * zone_control::kEntrySize;
                std::memset(entry + zone_control::kData, 0x5A, zone_control::kEntrySize - zone_control::kData);
            }
        }
    }

    std::filesystem::path m_dir;
};

TEST_F(RigSession, TheTenAdapterRigIsDiscoveredAndEachBoardKeepsItsZones) {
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

TEST_F(RigSession, ARigStartsFromItsInitialControlAndDevices) {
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

TEST_F(RigSession, AcceptedWritesComeBackAtTheNextInit) {
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ILLUM_ZONE_CONTROL rgbw = Read(1, 1);
    rgbw.controlMode = ILLUM_CTRL_MODE_PIECEWISE_LINEAR;
    rgbw.color0 = 0x112233;
    rgbw.color1 = 0x445566;
    rgbw.white1 = 77;
    rgbw.phaseOffsetMs = 1234;
    ASSERT_EQ(Write(1, rgbw, 1), ILLUM_OK);
    ILLUM_ZONE_CONTROL single = Read(2, 0);
    single.brightness0 = 66;
    ASSERT_EQ(Write(2, single, 0), ILLUM_OK);
    const std::string saved = Slurp(State());
    EXPECT_NE(saved.find("\"rig\": \"default\""), std::string::npos) << saved;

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
    EXPECT_EQ(Slurp(State()), saved);        // reading does not write
}

TEST_F(RigSession, ARefusedWriteIsNotKept) {
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ILLUM_ZONE_CONTROL c = Read(1, 0);
    ILLUM_ZONE_CONTROL refused = c;
    refused.controlMode = 2;  // the board knows no such mode
    EXPECT_EQ(Write(1, refused, 0), ILLUM_ERR_SET_CONTROL);
    EXPECT_FALSE(std::filesystem::exists(State()));  // nothing accepted yet: nothing to keep
    c.brightness0 = 10;
    ASSERT_EQ(Write(1, c, 0), ILLUM_OK);
    const std::string saved = Slurp(State());
    c.controlMode = 2;  // the board knows no such mode
    c.brightness0 = 90;
    EXPECT_EQ(Write(1, c, 0), ILLUM_ERR_SET_CONTROL);
    EXPECT_EQ(Slurp(State()), saved);
    ILLUM_ZONE_CONTROL wrongType = Read(1, 0);
    wrongType.zoneType = ILLUM_ZONE_TYPE_RGBW;
    EXPECT_EQ(Write(1, wrongType, 0), ILLUM_ERR_SET_CONTROL);
    EXPECT_EQ(Slurp(State()), saved);
}

TEST_F(RigSession, StateThatDoesNotFitTheRigIsIgnoredWhole) {
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ILLUM_ZONE_CONTROL a = Read(1, 0);
    a.color0 = 0xABCDEF;
    a.brightness0 = 50;
    ASSERT_EQ(Write(1, a, 0), ILLUM_OK);
    ILLUM_ZONE_CONTROL b = Read(2, 1);
    b.brightness0 = 40;
    ASSERT_EQ(Write(2, b, 1), ILLUM_OK);
    const std::string good = Slurp(State());
    ASSERT_FALSE(good.empty());

    using Json = nlohmann::ordered_json;
    auto edited = [&](auto change) {
        Json doc = Json::parse(good);
        change(doc);
        return doc.dump(2);
    };
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"cut short", good.substr(0, good.size() / 2)},
        {"bad digit in the last zone", edited([](Json& d) {
             std::string& hex = d["gpus"][1]["zones"][1].get_ref<std::string&>();
             hex[hex.size() - 1] = 'z';
         })},
        {"an entry cut short", edited([](Json& d) { d["gpus"][1]["zones"][1] = "00"; })},
        {"one zone too many", edited([](Json& d) { d["gpus"][1]["zones"].push_back(d["gpus"][1]["zones"][0]); })},
        {"one GPU too few", edited([](Json& d) { d["gpus"].erase(1); })},
        {"another rig", edited([](Json& d) { d["rig"] = "0123456789abcdef"; })},
        {"another version", edited([](Json& d) { d["kxillumState"] = 2; })},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(State(), std::ios::trunc) << c.text;
        ForgetLighting();
        ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
        // Nothing of it is taken, not even the zones before the fault.
        EXPECT_EQ(Read(1, 0).brightness0, 0u);
        EXPECT_EQ(Read(1, 0).color0, 0u);
        EXPECT_EQ(Read(2, 1).brightness0, 0u);
    }
    std::ofstream(State(), std::ios::trunc) << good;
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    EXPECT_EQ(Read(1, 0).color0, 0xABCDEFu);
}

TEST_F(RigSession, AZoneTypeTheRigDoesNotHaveIsNotTakenFromTheState) {
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ILLUM_ZONE_CONTROL c = Read(1, 0);
    c.brightness0 = 30;
    ASSERT_EQ(Write(1, c, 0), ILLUM_OK);
    // Zone 0 of the first GPU is RGB (type 1); the state now claims RGBW.
    std::string text = Slurp(State());
    const size_t zone = text.find("\"zones\": [\n      \"") + std::strlen("\"zones\": [\n      \"");
    text.replace(zone, 8, "03000000");
    std::ofstream(State(), std::ios::trunc) << text;
    ForgetLighting();
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    EXPECT_EQ(Read(1, 0).zoneType, ILLUM_ZONE_TYPE_RGB);
    EXPECT_EQ(Read(1, 0).brightness0, 0u);
}

TEST_F(RigSession, EachRigKeepsItsOwnState) {
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ILLUM_ZONE_CONTROL c = Read(1, 0);
    c.brightness0 = 99;
    ASSERT_EQ(Write(1, c, 0), ILLUM_OK);
    // The same file named for another rig: its fingerprint does not match.
    UseRig(Example("default.json"));
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    EXPECT_EQ(Read(1, 0).brightness0, 0u);
    ::unsetenv("KXILLUM_RIG");
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    EXPECT_EQ(Read(1, 0).brightness0, 99u);
}

TEST_F(RigSession, ARigThatCannotBeUsedFailsDiscoverySilently) {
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

TEST_F(RigSession, AWriteThatIsKeptTakesNothingFromTheHeap) {
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ILLUM_ZONE_CONTROL c = Read(1, 1);
    c.color0 = 0x00FF00;
    c.brightness0 = 5;
    c.zoneIndex = 1;
    uint64_t allocations = 0;
    {
        kx::test::CScopedAllocCount count;
        ASSERT_EQ(KxSetIllumZonesControl(1, &c), ILLUM_OK);
        allocations = count.Count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_NE(Slurp(State()).find("\"gpus\""), std::string::npos);
    ForgetLighting();
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    EXPECT_EQ(Read(1, 1).color0, 0x00FF00u);
}

TEST_F(RigSession, TheStateOfTheLargestRigFitsItsBuffer) {
    // 16 GPUs of 32 zones and 32 devices, as many as the simulator holds.
    GpuModel model;
    const uint8_t data[4] = {1, 2, 3, 4};
    for (uint32_t g = 0; g < kMaxSimGpus; ++g) {
        const int gpu = model.AddGpu();
        ASSERT_GE(gpu, 0);
        for (uint32_t z = 0; z < 32; ++z) ASSERT_GE(model.AddZone(gpu, 1, z, 0, 0), 0);
        for (uint32_t d = 0; d < 32; ++d) ASSERT_GE(model.AddDevice(gpu, 1, 3, data), 0);
    }
    static char buffer[1 << 20];
    const size_t size = FormatState("0123456789abcdef", model, buffer, sizeof buffer);
    ASSERT_GT(size, 0u);
    const std::string path = Path("big.json");
    ASSERT_TRUE(SaveState(path.c_str(), "0123456789abcdef", model));
    EXPECT_EQ(Slurp(path), std::string(buffer, size));
    EXPECT_TRUE(LoadState(path, "0123456789abcdef", model));
    EXPECT_FALSE(LoadState(path, "default", model));
    EXPECT_EQ(FormatState("0123456789abcdef", model, buffer, size - 1), 0u);  // one byte short: nothing
}

TEST_F(RigSession, ItsDirectoriesAreMadeOnFirstWrite) {
    const std::string nested = Path("a/b/c/state.json");
    ::setenv("KXILLUM_STATE", nested.c_str(), 1);
    ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
    ILLUM_ZONE_CONTROL c = Read(1, 0);
    c.brightness0 = 1;
    ASSERT_EQ(Write(1, c, 0), ILLUM_OK);
    EXPECT_TRUE(std::filesystem::exists(nested));
    EXPECT_FALSE(std::filesystem::exists(nested + ".tmp." + std::to_string(::getpid())));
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
