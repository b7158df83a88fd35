// The nine exports called from several threads at once, as one host would:
// a setter per zone and readers on the lighting exports, a thread on the
// inventory, zone list and device exports, and one thread that frees and
// initialises the library in a loop. The rig behind the library has two
// NVIDIA adapters, each bound to a GPU with two RGB zones; two setters share
// each board, so a read-modify-write that overlapped another would lose a
// write. The platform starts the threads (std::thread natively, CreateThread
// in the Windows tier) and joins them before it asks for the findings.
//
// Every call must answer a code that is valid for one whole state of the
// library (initialised, or freed between a free and the next init); a read
// shows only a value its zone's setter wrote, never older than one read
// before it; the inventory is never torn; and after the join each zone holds
// the value its setter wrote last.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KxIllumLib.h"

namespace kx::test {

class CExportRace {
public:
    static constexpr int kAdapters = 2;
    static constexpr int kZonesPerAdapter = 2;
    static constexpr int kZones = kAdapters * kZonesPerAdapter;  // one setter each
    static constexpr int kReaders = 2;
    // The init/free thread, the setters, the readers, the other exports.
    static constexpr int kThreads = 1 + kZones + kReaders + 1;

    // initCycles free/init pairs; the others go on while they run, at least
    // minCalls and at most maxCalls times each (sequence numbers stay in 16 bits).
    CExportRace(uint32_t initCycles, uint32_t minCalls, uint32_t maxCalls) noexcept
        : m_initCycles(initCycles), m_minCalls(minCalls), m_maxCalls(maxCalls < 0xFFFF ? maxCalls : 0xFFFF) {}

    // With the library initialised on the rig, from one thread: the inventory
    // as it stands, sequence 0 on every zone. Empty when ready, else why not.
    std::string Prepare() {
        if (KxGetIllumVgaInfo(&m_inventory) != ILLUM_OK) return "KxGetIllumVgaInfo failed";
        if (m_inventory.adapterCount != kAdapters) return "the rig is not two adapters";
        for (int zone = 0; zone < kZones; ++zone) {
            const ILLUM_ZONE_CONTROL r = Record(zone, 0);
            if (KxSetIllumZonesControl(AdapterOf(zone), &r) != ILLUM_OK) return "writing sequence 0";
        }
        return {};
    }

    // The body of thread `role` (0 to kThreads - 1). Each waits for all.
    void Run(int role) {
        Arrive();
        if (role == 0) InitFree();
        else if (role <= kZones) Setter(role - 1);
        else if (role <= kZones + kReaders) Reader(role - 1 - kZones);
        else Others();
    }

    // After the join, with the library initialised again (the init/free thread
    // ends on an init): every fault found, as text; empty when none.
    std::vector<std::string> Findings() const {
        std::vector<std::string> found;
        const auto tally = [&found](const char* who, const CTally& t) {
            if (t.bad != 0) found.push_back(std::string(who) + ": " + std::to_string(t.bad) + " bad, first " + t.firstBad);
        };
        tally("init/free", m_cycler);
        for (const CTally& t : m_setters) tally("setter", t);
        for (const CTally& t : m_readers) tally("reader", t);
        tally("others", m_others);
        if (m_cycler.calls != m_initCycles) found.push_back("init/free cycles: " + std::to_string(m_cycler.calls));
        for (int zone = 0; zone < kZones; ++zone) {
            ILLUM_ZONE_CONTROL r;
            std::memset(&r, 0, sizeof r);
            r.zoneIndex = ZoneIndexOf(zone);
            const uint32_t code = KxGetIllumZonesControl(AdapterOf(zone), &r);
            const uint32_t seq = m_lastWritten[zone];
            if (code != ILLUM_OK || r.color0 != Colour(zone, seq) || r.brightness0 != Brightness(seq)) {
                char text[160];
                std::snprintf(text, sizeof text, "zone %d after the join: code 0x%08x, colour 0x%06x, want 0x%06x", zone,
                              static_cast<unsigned>(code), static_cast<unsigned>(r.color0),
                              static_cast<unsigned>(Colour(zone, seq)));
                found.push_back(text);
            }
        }
        return found;
    }

    // What each thread saw, one line each: shows that the race took place.
    void PrintSummary() const {
        const auto line = [](const char* who, const CTally& t) {
            std::printf("  %-9s %6u calls, %6u answered as initialised, %5u as freed\n", who, t.calls, t.ok,
                        t.noDisplay);
        };
        line("init/free", m_cycler);
        for (const CTally& t : m_setters) line("setter", t);
        for (const CTally& t : m_readers) line("reader", t);
        line("others", m_others);
        std::fflush(stdout);
    }

private:
    // What one thread saw; written by that thread alone, read after the join.
    struct CTally {
        uint32_t calls = 0;
        uint32_t ok = 0;
        uint32_t noDisplay = 0;
        uint32_t bad = 0;  // codes or values that no state of the library explains
        char firstBad[120] = {};

        void Bad(const char* what, uint32_t value) {
            if (bad++ == 0) std::snprintf(firstBad, sizeof firstBad, "%s: 0x%08x", what, static_cast<unsigned>(value));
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

    // A zone's value carries its setter and a sequence number, so a read tells
    // whose write it sees and how recent it is; brightness follows the sequence.
    static uint32_t Colour(int zone, uint32_t seq) { return static_cast<uint32_t>(zone) << 16 | seq; }
    static uint32_t Brightness(uint32_t seq) { return seq % 101; }
    static int32_t AdapterOf(int zone) { return zone / kZonesPerAdapter; }
    static int32_t ZoneIndexOf(int zone) { return zone % kZonesPerAdapter; }

    static ILLUM_ZONE_CONTROL Record(int zone, uint32_t seq) {
        ILLUM_ZONE_CONTROL r;
        std::memset(&r, 0, sizeof r);
        r.zoneIndex = ZoneIndexOf(zone);
        r.controlMode = ILLUM_CTRL_MODE_MANUAL;
        r.zoneType = ILLUM_ZONE_TYPE_RGB;
        r.color0 = Colour(zone, seq);
        r.brightness0 = Brightness(seq);
        return r;
    }

    void Arrive() {
        m_arrived.fetch_add(1);
        while (m_arrived.load() < kThreads) std::this_thread::yield();
    }
    bool GoOn(uint32_t i) const { return i < m_maxCalls && (i < m_minCalls || m_cycling.load()); }

    void InitFree() {
        for (uint32_t c = 0; c < m_initCycles; ++c) {
            const uint32_t freed = KxFreeIllumLib();
            if (freed != ILLUM_OK) m_cycler.Bad("KxFreeIllumLib", freed);
            // Others may take the lock while the library is freed and while it is
            // initialised: the same thread taking it again at once would hide both.
            std::this_thread::yield();
            const uint32_t init = KxInitIllumLib();
            if (init != ILLUM_OK) m_cycler.Bad("KxInitIllumLib", init);
            ++m_cycler.calls;
            if (freed == ILLUM_OK && init == ILLUM_OK) ++m_cycler.ok;
            std::this_thread::yield();
        }
        m_cycling = false;
    }

    void Setter(int zone) {
        for (uint32_t seq = 1; GoOn(seq); ++seq) {
            const ILLUM_ZONE_CONTROL r = Record(zone, seq);
            if (m_setters[zone].Lighting("KxSetIllumZonesControl", KxSetIllumZonesControl(AdapterOf(zone), &r),
                                         ILLUM_OK))
                m_lastWritten[zone] = seq;
        }
    }

    void Reader(int n) {
        CTally& t = m_readers[n];
        uint32_t seen[kZones] = {};
        for (uint32_t i = 0; GoOn(i); ++i) {
            const int zone = static_cast<int>(i % kZones);
            ILLUM_ZONE_CONTROL r;
            std::memset(&r, 0xA5, sizeof r);
            r.zoneIndex = ZoneIndexOf(zone);
            if (!t.Lighting("KxGetIllumZonesControl", KxGetIllumZonesControl(AdapterOf(zone), &r), ILLUM_OK)) continue;
            const uint32_t seq = r.color0 & 0xFFFFu;
            if (r.controlMode != ILLUM_CTRL_MODE_MANUAL || r.zoneType != ILLUM_ZONE_TYPE_RGB ||
                r.color0 != Colour(zone, seq) || r.brightness0 != Brightness(seq))
                t.Bad("a zone value that its setter never wrote", r.color0);
            else if (seq < seen[zone])
                t.Bad("a zone value older than one read before", seq);
            else
                seen[zone] = seq;
        }
    }

    // The inventory is whole at every moment (a free leaves it, an init
    // rebuilds it); the zone list and the device exports answer as
    // initialised or as freed.
    void Others() {
        CTally& t = m_others;
        for (uint32_t i = 0; GoOn(i); ++i) {
            const int32_t adapter = static_cast<int32_t>(i % kAdapters);
            ILLUM_VGA_INFO vga;
            ++t.calls;
            const uint32_t code = KxGetIllumVgaInfo(&vga);
            if (code != ILLUM_OK) t.Bad("KxGetIllumVgaInfo", code);
            else if (std::memcmp(&vga, &m_inventory, sizeof vga) != 0) t.Bad("a torn inventory", vga.adapterCount);
            else ++t.ok;
            ILLUM_ZONES_INFO zones;
            if (t.Lighting("KxGetIllumZonesInfo", KxGetIllumZonesInfo(adapter, &zones), ILLUM_OK) &&
                zones.zoneCount != kZonesPerAdapter)
                t.Bad("a zone count", zones.zoneCount);
            ILLUM_DEVICES_INFO devices;
            t.Lighting("KxGetIllumDevicesInfo", KxGetIllumDevicesInfo(adapter, &devices), ILLUM_ERR_NOT_SUPPORTED);
            ILLUM_DEVICES_CONTROL control;
            std::memset(&control, 0, sizeof control);
            t.Lighting("KxGetIllumDevicesControl", KxGetIllumDevicesControl(adapter, &control), ILLUM_ERR_NOT_SUPPORTED);
            t.Lighting("KxSetIllumDevicesControl", KxSetIllumDevicesControl(adapter, &control), ILLUM_ERR_NOT_SUPPORTED);
        }
    }

    const uint32_t m_initCycles;
    const uint32_t m_minCalls;
    const uint32_t m_maxCalls;
    std::atomic<int> m_arrived{0};
    std::atomic<bool> m_cycling{true};
    ILLUM_VGA_INFO m_inventory;
    CTally m_cycler;
    CTally m_setters[kZones];
    CTally m_readers[kReaders];
    CTally m_others;
    uint32_t m_lastWritten[kZones] = {};
};

}  // namespace kx::test
