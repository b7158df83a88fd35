// Zone writes and reads per second through libKxIllumLib.so with the rig's
// state store on, each beside the bare SQLite work it cannot do without: a
// one-row UPDATE transaction, and a one-row SELECT, on a database of the same
// schema with the same journal settings (WAL, synchronous NORMAL, busy
// timeout), in the same directory, in the same run.
//
//   kxillum_store_bench [--library=PATH] [--dir=DIR] [Google Benchmark flags]
//
// --library: the libKxIllumLib.so to load (default: the one built beside
// this program), so another build of the library can be measured the same
// way. --dir: where the stores go (default: a new directory under /tmp; the
// file system decides what a commit costs). Without a repetitions flag, 9
// interleaved repetitions; after the runs a table of medians and ratios is
// printed. Nothing here asserts a time.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "KxIllumLib.h"
#include "bench/BareStore.h"

namespace {

struct Library {
    uint32_t (*init)();
    uint32_t (*free)();
    uint32_t (*get)(int32_t, ILLUM_ZONE_CONTROL*);
    uint32_t (*set)(int32_t, const ILLUM_ZONE_CONTROL*);
} g_lib;

std::string g_dir;

template <typename Fn>
void Resolve(void* handle, const char* name, Fn* fn) {
    void* symbol = ::dlsym(handle, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "store bench: %s: %s\n", name, ::dlerror());
        std::exit(2);
    }
    std::memcpy(fn, &symbol, sizeof symbol);
}

// The library's own store holds the default rig: adapter 1 is the first GPU,
// zone 0 an RGB zone. Each write changes the row, as a host's writes do.
void LibraryWrite(benchmark::State& state) {
    ILLUM_ZONE_CONTROL c = {};
    c.zoneIndex = 0;
    if (g_lib.get(1, &c) != ILLUM_OK) state.SkipWithError("KxGetIllumZonesControl failed");
    uint32_t i = 0;
    for (auto _ : state) {
        c.brightness0 = 10 + (++i & 1);
        if (g_lib.set(1, &c) != ILLUM_OK) {
            state.SkipWithError("KxSetIllumZonesControl failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void LibraryRead(benchmark::State& state) {
    ILLUM_ZONE_CONTROL c = {};
    for (auto _ : state) {
        c.zoneIndex = 0;
        if (g_lib.get(1, &c) != ILLUM_OK) {
            state.SkipWithError("KxGetIllumZonesControl failed");
            break;
        }
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations());
}

// A database shaped like the rig's store: the default rig's four zone rows.
// Made once and kept across the cases, as the library keeps its store: the
// reads then find a WAL that the writes grew, on both sides.
kx::bench::CBareStore* g_bare = nullptr;
kx::bench::CBareStore* g_bareFull = nullptr;

void BareWrite(benchmark::State& state, kx::bench::CBareStore** bare) {
    uint8_t block[200] = {};
    uint32_t i = 0;
    for (auto _ : state) {
        block[11] = static_cast<uint8_t>(10 + (++i & 1));
        (*bare)->Write(block);
    }
    state.SetItemsProcessed(state.iterations());
}

void BareRead(benchmark::State& state) {
    uint8_t block[200] = {};
    for (auto _ : state) {
        g_bare->Read(block);
        benchmark::DoNotOptimize(block);
    }
    state.SetItemsProcessed(state.iterations());
}

// Keeps the medians (time per operation, processor and wall clock) for the
// table printed at the end.
class Collector : public benchmark::ConsoleReporter {
public:
    struct Median {
        double cpuNs = 0;
        double wallNs = 0;
    };
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_medians[run.run_name.function_name] = {run.GetAdjustedCPUTime(), run.GetAdjustedRealTime()};
        ConsoleReporter::ReportRuns(runs);
    }
    Median Get(const std::string& name) const {
        auto it = m_medians.find(name);
        return it == m_medians.end() ? Median{} : it->second;
    }

private:
    std::map<std::string, Median> m_medians;
};

}  // namespace

int main(int argc, char** argv) {
    // build/<preset>/bench/kxillum_store_bench beside build/<preset>/libKxIllumLib.so
    std::string library = (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "libKxIllumLib.so").string();
    std::vector<char*> rest;
    bool repetitions = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--library=", 10) == 0) {
            library = argv[i] + 10;
        } else if (std::strncmp(argv[i], "--dir=", 6) == 0) {
            g_dir = argv[i] + 6;
        } else {
            repetitions = repetitions || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
            rest.push_back(argv[i]);
        }
    }
    // Medians of 9 unless told otherwise (the table needs them), the
    // repetitions of the cases interleaved, so a busy moment of a shared
    // machine does not fall on one side only.
    static char kRepetitions[] = "--benchmark_repetitions=9";
    static char kAggregates[] = "--benchmark_report_aggregates_only=true";
    static char kInterleaved[] = "--benchmark_enable_random_interleaving=true";
    if (!repetitions) {
        rest.push_back(kRepetitions);
        rest.push_back(kAggregates);
        rest.push_back(kInterleaved);
    }
    bool made = false;
    if (g_dir.empty()) {
        char pattern[] = "/tmp/kxillum-store-bench.XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return 2;
        g_dir = pattern;
        made = true;
    }

    ::setenv("KXILLUM_STATE", (g_dir + "/library.db").c_str(), 1);
    ::unsetenv("KXILLUM_RIG");
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "store bench: %s\n", ::dlerror());
        return 2;
    }
    Resolve(handle, "KxInitIllumLib", &g_lib.init);
    Resolve(handle, "KxFreeIllumLib", &g_lib.free);
    Resolve(handle, "KxGetIllumZonesControl", &g_lib.get);
    Resolve(handle, "KxSetIllumZonesControl", &g_lib.set);
    // One write first, so the store is there whichever cases run.
    ILLUM_ZONE_CONTROL first = {};
    if (g_lib.init() != ILLUM_OK || g_lib.get(1, &first) != ILLUM_OK || (first.brightness0 = 1, g_lib.set(1, &first)) != ILLUM_OK) {
        std::fprintf(stderr, "store bench: the library's first write failed\n");
        return 2;
    }

    // The default rig's rows: two GPUs of two zones each.
    const std::vector<kx::bench::CBareStore::Row> rows = {{0, 0, ILLUM_ZONE_TYPE_RGB}, {0, 1, ILLUM_ZONE_TYPE_RGBW},
                                                          {1, 0, ILLUM_ZONE_TYPE_SINGLE_COLOR},
                                                          {1, 1, ILLUM_ZONE_TYPE_COLOR_FIXED}};
    kx::bench::CBareStore bare(g_dir + "/bare-NORMAL.db", "NORMAL", rows, "store bench");
    kx::bench::CBareStore bareFull(g_dir + "/bare-FULL.db", "FULL", rows, "store bench");
    g_bare = &bare;
    g_bareFull = &bareFull;
    benchmark::RegisterBenchmark("StoreWrite/library", LibraryWrite);
    benchmark::RegisterBenchmark("StoreWrite/bare", BareWrite, &g_bare);
    benchmark::RegisterBenchmark("StoreRead/library", LibraryRead);
    benchmark::RegisterBenchmark("StoreRead/bare", BareRead);
    benchmark::RegisterBenchmark("StoreWrite/bare-synchronous-full", BareWrite, &g_bareFull);
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    g_lib.free();

    // Processor time is the work done; wall time adds what the file system
    // and a busy machine make it wait.
    std::printf("\n| operation | library us (cpu / wall) | bare SQLite us (cpu / wall) | ratio cpu | ratio wall | library per s (wall) |\n"
                "|---|---:|---:|---:|---:|---:|\n");
    for (const char* op : {"StoreWrite", "StoreRead"}) {
        const Collector::Median lib = collector.Get(std::string(op) + "/library"), bare = collector.Get(std::string(op) + "/bare");
        if (lib.cpuNs > 0 && bare.cpuNs > 0)
            std::printf("| %s | %.1f / %.1f | %.1f / %.1f | %.2f | %.2f | %.0f |\n", op, lib.cpuNs / 1e3, lib.wallNs / 1e3,
                        bare.cpuNs / 1e3, bare.wallNs / 1e3, lib.cpuNs / bare.cpuNs, lib.wallNs / bare.wallNs, 1e9 / lib.wallNs);
    }
    if (const Collector::Median full = collector.Get("StoreWrite/bare-synchronous-full"); full.cpuNs > 0)
        std::printf("| (bare UPDATE, synchronous FULL) | | %.1f / %.1f | | | |\n", full.cpuNs / 1e3, full.wallNs / 1e3);
    std::printf("(medians; library: %s; stores in %s)\n", library.c_str(), g_dir.c_str());
    if (made) std::filesystem::remove_all(g_dir);
    return 0;
}
