// The nine exports called from several threads at once: setters and readers
// on the lighting exports while one thread frees and initialises the library
// in a loop. Every call must answer a code that is valid for the state the
// library was in (initialised, or freed between a free and the next init);
// every read must show a value that the zone's one setter wrote, never an
// older one than a read before it; and once the threads are joined, each zone
// holds the value its setter wrote last. Two setters share each GPU, so a
// read-modify-write of one board that overlapped another would lose a write.
// Built into the unit suite, so it runs natively, under ASan+UBSan and under
// ThreadSanitizer (the native-tsan preset).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

#include "src/api/Globals.h"
#include "sim/SimGpu.h"
#include "sim/SimMachine.h"

namespace kx {
namespace {

constexpr int kAdapters = 2;
constexpr int kZonesPerAdapter = 2;
constexpr int kZones = kAdapters * kZonesPerAdapter;  // one setter each
constexpr int kReaders = 2;
constexpr int kInitCycles = 100;
// Workers go on while the init thread cycles, within these bounds.
constexpr uint32_t kMinCalls = 200;
constexpr uint32_t kMaxCalls = 5000;  // sequence numbers fit the colour's low 16 bits

// A zone's value carries its setter and a sequence number, so a read tells
// whose write it sees and how recent it is; brightness follows the sequence.
uint32_t Colour(int zone, uint32_t seq) { return static_cast<uint32_t>(zone) << 16 | seq; }
uint32_t Brightness(uint32_t seq) { return seq % 101; }
int32_t AdapterOf(int zone) { return zone / kZonesPerAdapter; }
int32_t ZoneIndexOf(int zone) { return zone % kZonesPerAdapter; }

ILLUM_ZONE_CONTROL Record(int zone, uint32_t seq) {
    ILLUM_ZONE_CONTROL r;
    std::memset(&r, 0, sizeof r);
    r.zoneIndex = ZoneIndexOf(zone);
    r.controlMode = ILLUM_CTRL_MODE_MANUAL;
    r.zoneType = ILLUM_ZONE_TYPE_RGB;
    r.color0 = Colour(zone, seq);
    r.brightness0 = Brightness(seq);
    return r;
}

// What one thread saw; written by that thread alone, read after the join.
struct CTally {
    uint32_t calls = 0;
    uint32_t ok = 0;
    uint32_t noDisplay = 0;
    uint32_t bad = 0;  // codes or values that no state of the library explains
    char firstBad[160] = {};

    void Bad(const char* what, uint32_t code) {
        if (bad++ == 0) std::snprintf(firstBad, sizeof firstBad, "%s: 0x%08x", what, static_cast<unsigned>(code));
    }
    // A lighting export answers as initialised (`whenInitialised`) or as freed.
    bool Lighting(const char* what, uint32_t code, uint32_t whenInitialised) {
        ++calls;
        if (code == whenInitialised) {
            ++ok;
            return true;
        }
        if (code == ILLUM_ERR_NO_DISPLAY) ++noDisplay;
        else Bad(what, code);
        return false;
    }
};

class ExportThreads : public ::testing::Test {
protected:
    void SetUp() override {
        EmptyLibrary();
        sim::TheMachine().Reset();
        sim::Gpus().Reset();
        for (int j = 0; j < kAdapters; ++j) {
            char narrow[96];
            std::snprintf(narrow, sizeof narrow, "PCI\\VEN_10DE&DEV_%04X&SUBSYS_%04X1462&REV_A1\\4&%X&0&0008",
                          0x2200 + j, 0x3800 + j, 0x51C0 + j);
            const std::u16string id(narrow, narrow + std::strlen(narrow));
            sim::TheMachine().AddDisplay(id).Desc(u"NVIDIA board").Bus(static_cast<uint32_t>(j + 1))
                .Driver(u"{4d36e968-e325-11ce-bfc1-08002be10318}\\0000");
            sim::TheMachine().AddController(id, 1024u * 1024u * 1024u);
            const int gpu = sim::Gpus().AddGpu();
            for (int z = 0; z < kZonesPerAdapter; ++z)
                sim::Gpus().AddZone(gpu, ILLUM_ZONE_TYPE_RGB, static_cast<uint32_t>(z), 0, 0);
            sim::Gpus().ListPhysical(static_cast<uint32_t>(gpu));
        }
        ASSERT_EQ(KxInitIllumLib(), ILLUM_OK);
        ASSERT_EQ(KxGetIllumVgaInfo(&m_inventory), ILLUM_OK);
        ASSERT_EQ(m_inventory.adapterCount, kAdapters);
        // Sequence 0 on every zone: what a read may show before its setter's first write lands.
        for (int zone = 0; zone < kZones; ++zone) {
            const ILLUM_ZONE_CONTROL r = Record(zone, 0);
            ASSERT_EQ(KxSetIllumZonesControl(AdapterOf(zone), &r), ILLUM_OK);
        }
    }
    void TearDown() override { EmptyLibrary(); }

    static void EmptyLibrary() {
        for (CDisplay*& d : g_pDisplays) {
            delete d;
            d = nullptr;
        }
        std::memset(&g_VgaInfo, 0, sizeof g_VgaInfo);
    }

    ILLUM_VGA_INFO m_inventory;
};

TEST_F(ExportThreads, CallsRacingInitAndFreeSeeOneStateAndLoseNoWrite) {
    std::latch start(kZones + kReaders + 2);
    std::atomic<bool> cycling{true};
    const auto goOn = [&cycling](uint32_t i) { return i < kMaxCalls && (i < kMinCalls || cycling.load()); };

    CTally cycler;
    std::thread initFree([&] {
        start.arrive_and_wait();
        for (int c = 0; c < kInitCycles; ++c) {
            const uint32_t freed = KxFreeIllumLib();
            if (freed != ILLUM_OK) cycler.Bad("KxFreeIllumLib", freed);
            // Others may take the lock while the library is freed, and while it is
            // initialised: a lock held by the same thread again at once would hide both.
            std::this_thread::yield();
            const uint32_t init = KxInitIllumLib();
            if (init != ILLUM_OK) cycler.Bad("KxInitIllumLib", init);
            ++cycler.calls;
            if (freed == ILLUM_OK && init == ILLUM_OK) ++cycler.ok;
            std::this_thread::yield();
        }
        cycling = false;  // ends initialised
    });

    CTally setters[kZones];
    uint32_t lastWritten[kZones] = {};
    std::vector<std::thread> threads;
    for (int zone = 0; zone < kZones; ++zone)
        threads.emplace_back([&, zone] {
            start.arrive_and_wait();
            for (uint32_t seq = 1; goOn(seq); ++seq) {
                const ILLUM_ZONE_CONTROL r = Record(zone, seq);
                if (setters[zone].Lighting("KxSetIllumZonesControl", KxSetIllumZonesControl(AdapterOf(zone), &r),
                                           ILLUM_OK))
                    lastWritten[zone] = seq;
            }
        });

    CTally readers[kReaders];
    for (int n = 0; n < kReaders; ++n)
        threads.emplace_back([&, n] {
            CTally& t = readers[n];
            uint32_t seen[kZones] = {};
            start.arrive_and_wait();
            for (uint32_t i = 0; goOn(i); ++i) {
                const int zone = static_cast<int>(i % kZones);
                ILLUM_ZONE_CONTROL r;
                std::memset(&r, 0xA5, sizeof r);
                r.zoneIndex = ZoneIndexOf(zone);
                if (!t.Lighting("KxGetIllumZonesControl", KxGetIllumZonesControl(AdapterOf(zone), &r), ILLUM_OK))
                    continue;
                const uint32_t seq = r.color0 & 0xFFFFu;
                if (r.controlMode != ILLUM_CTRL_MODE_MANUAL || r.zoneType != ILLUM_ZONE_TYPE_RGB ||
                    r.color0 != Colour(zone, seq) || r.brightness0 != Brightness(seq))
                    t.Bad("a zone value that its setter never wrote", r.color0);
                else if (seq < seen[zone])
                    t.Bad("a zone value older than one read before", seq);
                else
                    seen[zone] = seq;
            }
        });

    // The other exports: the inventory is whole at every moment (a free leaves it,
    // an init rebuilds it under the lock); the zone list and the device exports
    // answer as initialised or as freed.
    CTally others;
    threads.emplace_back([&] {
        start.arrive_and_wait();
        for (uint32_t i = 0; goOn(i); ++i) {
            const int32_t adapter = static_cast<int32_t>(i % kAdapters);
            ILLUM_VGA_INFO vga;
            ++others.calls;
            const uint32_t code = KxGetIllumVgaInfo(&vga);
            if (code != ILLUM_OK) others.Bad("KxGetIllumVgaInfo", code);
            else if (std::memcmp(&vga, &m_inventory, sizeof vga) != 0) others.Bad("a torn inventory", vga.adapterCount);
            else ++others.ok;
            ILLUM_ZONES_INFO zones;
            if (others.Lighting("KxGetIllumZonesInfo", KxGetIllumZonesInfo(adapter, &zones), ILLUM_OK) &&
                zones.zoneCount != kZonesPerAdapter)
                others.Bad("a zone count", zones.zoneCount);
            ILLUM_DEVICES_INFO devices;
            others.Lighting("KxGetIllumDevicesInfo", KxGetIllumDevicesInfo(adapter, &devices), ILLUM_ERR_NOT_SUPPORTED);
            ILLUM_DEVICES_CONTROL control;
            std::memset(&control, 0, sizeof control);
            others.Lighting("KxGetIllumDevicesControl", KxGetIllumDevicesControl(adapter, &control),
                            ILLUM_ERR_NOT_SUPPORTED);
            others.Lighting("KxSetIllumDevicesControl", KxSetIllumDevicesControl(adapter, &control),
                            ILLUM_ERR_NOT_SUPPORTED);
        }
    });

    initFree.join();
    for (std::thread& t : threads) t.join();

    const auto check = [](const char* who, const CTally& t) {
        EXPECT_EQ(t.bad, 0u) << who << ", first: " << t.firstBad;
        std::printf("  %-9s %6u calls, %6u answered as initialised, %5u as freed\n", who, t.calls, t.ok, t.noDisplay);
    };
    check("init/free", cycler);
    for (const CTally& t : setters) check("setter", t);
    for (const CTally& t : readers) check("reader", t);
    check("others", others);
    EXPECT_EQ(cycler.calls, static_cast<uint32_t>(kInitCycles));

    // Joined, initialised: each zone holds its setter's last accepted write,
    // with the other zone of the same board left as its own setter left it.
    for (int zone = 0; zone < kZones; ++zone) {
        ILLUM_ZONE_CONTROL r;
        std::memset(&r, 0, sizeof r);
        r.zoneIndex = ZoneIndexOf(zone);
        ASSERT_EQ(KxGetIllumZonesControl(AdapterOf(zone), &r), ILLUM_OK) << "zone " << zone;
        EXPECT_EQ(r.color0, Colour(zone, lastWritten[zone])) << "zone " << zone;
        EXPECT_EQ(r.brightness0, Brightness(lastWritten[zone])) << "zone " << zone;
    }
    EXPECT_EQ(KxFreeIllumLib(), ILLUM_OK);
}

}  // namespace
}  // namespace kx
