// The simulated rig's lighting calls with its SQLite state store behind them,
// as libKxIllumLib.so makes them (the core and the rig backend linked as the
// shared library links them), in instructions per call under callgrind,
// each beside its floor:
//
//   RigGet      KxGetIllumZonesControl when no other connection changed the
//               store; floor: the read without the store (the block zeroed,
//               the simulator's operation called directly, the fields copied)
//               plus one change check, a bare `PRAGMA data_version` step on a
//               database of the store's schema
//   RigSet      KxSetIllumZonesControl, each call changing the zone; floor: a
//               bare one-row UPDATE transaction (BEGIN IMMEDIATE, UPDATE,
//               COMMIT) on that database, in the same journal mode (WAL,
//               synchronous NORMAL)
//   RigSweep/N  every zone of a board of N zones read once, N = 4, 8, 16, 32:
//               "unchanged", and "changed" (another connection commits a change
//               to the board before each sweep, outside the count), per zone
//
//   valgrind --tool=callgrind --collect-atstart=no kxillum_rig_bench --count-instructions=N [--dir=DIR]
//
// One callgrind dump per case, named "<case>/library" or "<case>/floor" (a
// sweep's dump counts N sweeps). scripts/bench turns them into the table of
// bench/RESULTS.md. Nothing here asserts a count.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef KXILLUM_HAVE_CALLGRIND
#include <valgrind/callgrind.h>
#endif

#include "KxIllumLib.h"
#include "bench/BareStore.h"
#include "sim/SimGpu.h"
#include "sim/rig/StateStore.h"
#include "src/gpuapi/ZoneLayout.h"

namespace {

namespace zc = kx::zone_control;

std::string g_dir;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "rig bench: %s\n", what);
    std::exit(2);
}

void Check(int rc, sqlite3* db, const char* what) {
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
    std::fprintf(stderr, "rig bench: %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(2);
}

// One board of `zones` RGB zones, manual, and its own store: the library is
// initialised on it.
void UseBoard(int zones) {
    std::string list;
    for (int z = 0; z < zones; ++z)
        list += std::string(z ? "," : "") + R"({"type": "RGB", "location": )" + std::to_string(z) +
                R"(, "control": {"mode": "manual", "color0": "#102030", "brightness0": 40}})";
    const std::string rig = g_dir + "/board-" + std::to_string(zones) + ".json";
    std::ofstream(rig) << R"({"adapters": [{"vendorId": "10DE", "deviceId": "2204", "subsysVendorId": "1462",)"
                       << R"( "subsysDeviceId": "3880", "bus": 1, "memoryMiB": 8192, "gpu": {"zones": [)" << list
                       << "]}}]}";
    ::setenv("KXILLUM_RIG", rig.c_str(), 1);
    ::setenv("KXILLUM_STATE", (g_dir + "/store-" + std::to_string(zones) + ".db").c_str(), 1);
    if (KxInitIllumLib() != ILLUM_OK) Fail("KxInitIllumLib failed");
    // One write first: the store is made, and its statements prepared.
    ILLUM_ZONE_CONTROL c = {};
    if (KxGetIllumZonesControl(0, &c) != ILLUM_OK) Fail("KxGetIllumZonesControl failed");
    c.brightness0 = 41;
    if (KxSetIllumZonesControl(0, &c) != ILLUM_OK) Fail("KxSetIllumZonesControl failed");
}

std::string StorePath() { return std::getenv("KXILLUM_STATE"); }

// A database of the store's schema, settings and size (32 zone rows), apart
// from the library's: the floors' SQLite work.
volatile uint32_t g_sink;

void LibraryGet() {
    ILLUM_ZONE_CONTROL c;
    c.zoneIndex = 0;
    g_sink = KxGetIllumZonesControl(0, &c) + c.brightness0;
}

void FloorGet(kx::bench::CBareStore& bare) {
    ILLUM_ZONE_CONTROL c;
    c.zoneIndex = 0;
    alignas(8) uint8_t block[zc::kSize];
    std::memset(block, 0, sizeof block);
    kx::StoreField<uint32_t>(block, 0, zc::kVersion);
    if (kx::sim::Gpus().ZonesGetControl(kx::sim::GpuModel::Handle(0), block) != 0) Fail("floor read failed");
    const uint8_t* e = block + zc::kEntries;
    c.controlMode = kx::LoadField<uint32_t>(e, zc::kMode);
    c.zoneType = kx::LoadField<uint32_t>(e, zc::kType);
    c.color0 = uint32_t{e[8]} | uint32_t{e[9]} << 8 | uint32_t{e[10]} << 16;
    c.brightness0 = e[11];
    g_sink = c.brightness0 + static_cast<uint32_t>(bare.Version());
}

ILLUM_ZONE_CONTROL g_write;
uint32_t g_writes = 0;

void LibrarySet() {
    g_write.brightness0 = 10 + (++g_writes & 1);
    if (KxSetIllumZonesControl(0, &g_write) != ILLUM_OK) Fail("KxSetIllumZonesControl failed");
}

void FloorSet(kx::bench::CBareStore& bare) {
    static uint8_t block[200] = {};
    block[11] = static_cast<uint8_t>(10 + (++g_writes & 1));
    bare.Write(block);
}

// Another process's write, as the sweeps' "changed" case meets it: one commit.
void ChangeFromOutside(sqlite3* other) {
    Check(sqlite3_exec(other, "INSERT INTO meta VALUES ('bench', ''); DELETE FROM meta WHERE key = 'bench'", nullptr, nullptr,
                       nullptr),
          other, "outside change");
}

void Sweep(int zones) {
    for (int z = 0; z < zones; ++z) {
        ILLUM_ZONE_CONTROL c;
        c.zoneIndex = z;
        if (KxGetIllumZonesControl(0, &c) != ILLUM_OK) Fail("sweep read failed");
        g_sink = c.brightness0;
    }
}

#ifdef KXILLUM_HAVE_CALLGRIND
template <typename Fn>
void Count(const std::string& name, long calls, Fn&& call) {
    for (int i = 0; i < 16; ++i) call();  // warm: statements stepped, pages cached
    CALLGRIND_ZERO_STATS;
    CALLGRIND_TOGGLE_COLLECT;
    for (long i = 0; i < calls; ++i) call();
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(name.c_str());
    std::printf("counted %s %ld\n", name.c_str(), calls);
}
#endif

int CountInstructions(long calls) {
#ifdef KXILLUM_HAVE_CALLGRIND
    std::vector<kx::bench::CBareStore::Row> rows;
    for (int z = 0; z < 32; ++z) rows.push_back({0, z, ILLUM_ZONE_TYPE_RGB});
    kx::bench::CBareStore bare(g_dir + "/bare.db", "NORMAL", rows, "rig bench");
    UseBoard(32);
    g_write.zoneIndex = 0;
    if (KxGetIllumZonesControl(0, &g_write) != ILLUM_OK) Fail("KxGetIllumZonesControl failed");
    Count("RigGet/library", calls, LibraryGet);
    Count("RigGet/floor", calls, [&] { FloorGet(bare); });
    Count("RigSet/library", calls, LibrarySet);
    Count("RigSet/floor", calls, [&] { FloorSet(bare); });
    for (int zones : {4, 8, 16, 32}) {
        UseBoard(zones);
        const std::string n = std::to_string(zones);
        Count("RigSweep/" + n + "/unchanged", calls / zones, [&] { Sweep(zones); });
        sqlite3* other = nullptr;
        Check(sqlite3_open(StorePath().c_str(), &other), other, "open");
        // The other connection's commit is not the sweep's work: it is left out of the count.
        Count("RigSweep/" + n + "/changed", calls / zones, [&] {
            CALLGRIND_TOGGLE_COLLECT;
            ChangeFromOutside(other);
            CALLGRIND_TOGGLE_COLLECT;
            Sweep(zones);
        });
        sqlite3_close(other);
    }
    KxFreeIllumLib();
    return 0;
#else
    (void)calls;
    std::fprintf(stderr, "rig bench: built without valgrind/callgrind.h\n");
    return 2;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    long calls = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--count-instructions=", 21) == 0) calls = std::atol(argv[i] + 21);
        if (std::strncmp(argv[i], "--dir=", 6) == 0) g_dir = argv[i] + 6;
    }
    if (calls <= 0) {
        std::fprintf(stderr, "usage: valgrind --tool=callgrind --collect-atstart=no %s --count-instructions=N [--dir=DIR]\n", argv[0]);
        return 2;
    }
    bool made = false;
    if (g_dir.empty()) {
        char pattern[] = "/tmp/kxillum-rig-bench.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return 2;
        g_dir = pattern;
        made = true;
    }
    const int status = CountInstructions(calls);
    kx::sim::StateStore().Close();
    if (made) std::filesystem::remove_all(g_dir);
    return status;
}
