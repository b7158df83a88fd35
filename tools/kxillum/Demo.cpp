// demo: a colour cycle through every zone of every NVIDIA adapter, then the
// lighting as it was.
#include <algorithm>
#include <chrono>

#include "host/ResultText.h"
#include "host/StopRequest.h"
#include "tools/kxillum/Commands.h"
#include "tools/kxillum/DemoFrames.h"
#include "tools/kxillum/Session.h"

namespace kx::tool {

DemoResult RunDemo(Diagnostics& diagnostics, const DemoOptions& options) {
    const CLibrarySession library(diagnostics);
    DemoResult demo;
    demo.intervalMs = options.intervalMs;
    demo.keep = options.keep;
    std::vector<ILLUM_ZONE_CONTROL> original;
    uint32_t maxZones = 0;
    for (int32_t j : library.NvidiaAdapters()) {
        const CLibrarySession::Zones zones = library.ReadZones(j);
        demo.adapters.push_back(j);
        maxZones = std::max(maxZones, zones.count);
        for (uint32_t z = 0; z < zones.count; ++z) {
            original.push_back(library.ReadControl(j, static_cast<int32_t>(z)));
            demo.zones.push_back({j, static_cast<int32_t>(z), original.back()});
        }
    }
    if (demo.zones.empty()) return demo;

    CStopRequest stop;
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::duration<double>(options.seconds);
    const auto count = static_cast<uint32_t>(demo.zones.size());
    do {
        // One zone per board per slot: writes to the same board stay an
        // interval apart, since boards are known to drop back-to-back writes.
        for (uint32_t k = 0; k < maxZones && demo.completed; ++k) {
            for (uint32_t i = 0; i < count; ++i) {
                DemoResult::Zone& z = demo.zones[i];
                if (z.zone != static_cast<int32_t>(k)) continue;
                const ILLUM_ZONE_CONTROL next = DemoControl(original[i], demo.frames, i, count);
                try {
                    library.WriteControl(z.adapter, z.zone, next);
                } catch (Failure& failure) {
                    diagnostics.failures.push_back(std::move(failure));
                    demo.completed = false;
                    break;
                }
                z.shown = next;
                z.shown.zoneIndex = z.zone;
                ++demo.writes;
            }
            if (demo.completed && options.intervalMs > 0) stop.Sleep(options.intervalMs);
        }
        if (!demo.completed) break;
        if (options.onFrame) {
            options.onFrame(demo);
            demo.drawnLive = true;
        }
        ++demo.frames;
    } while (stop.Requested() == 0 && std::chrono::steady_clock::now() - start < limit);
    demo.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (!options.keep) {
        demo.restored = true;
        for (uint32_t i = 0; i < count; ++i) {
            const DemoResult::Zone& z = demo.zones[i];
            try {
                library.WriteControl(z.adapter, z.zone, original[i]);
            } catch (const Failure& failure) {
                demo.restored = false;
                diagnostics.Warn("adapter " + std::to_string(z.adapter) + " zone " + std::to_string(z.zone) +
                                 ": not restored: " + DescribeResult(failure.code.value_or(ILLUM_OK), "KxSetIllumZonesControl"));
            }
        }
    }
    // A request that came while restoring counts too: the demo stopped for it.
    diagnostics.stoppedBy = stop.Requested();
    return demo;
}

}  // namespace kx::tool
