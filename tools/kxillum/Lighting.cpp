// get, set, off: one zone read, one zone changed, brightness 0 on many.
#include "tools/kxillum/Commands.h"
#include "tools/kxillum/Session.h"

namespace kx::tool {

GetResult RunGet(Diagnostics& diagnostics, int32_t adapter, int32_t zone) {
    const CLibrarySession library(diagnostics);
    return {adapter, library.OpenZone(adapter, zone)};
}

SetResult RunSet(Diagnostics& diagnostics, int32_t adapter, int32_t zone, const ZoneEdit& edit) {
    if (edit.Empty())
        throw Failure{kExitUsage, "set: nothing to change (give --mode, --color, --brightness, ...; see kxillum set --help)"};
    const CLibrarySession library(diagnostics);
    // The whole current control first, so every field not given keeps its value.
    SetResult result;
    result.adapter = adapter;
    result.before = library.OpenZone(adapter, zone);
    ILLUM_ZONE_CONTROL next = result.before.control;
    std::string error;
    if (!ApplyZoneEdit(edit, &next, &error)) throw Failure{kExitUsage, error + "; nothing was written"};
    library.WriteControl(adapter, zone, next);
    result.after = library.ReadControl(adapter, zone);
    return result;
}

SetBoardResult RunSetBoard(Diagnostics& diagnostics, int32_t adapter, const ZoneEdit& edit) {
    if (edit.Empty())
        throw Failure{kExitUsage, "set: nothing to change (give --mode, --color, --brightness, ...; see kxillum set --help)"};
    const CLibrarySession library(diagnostics);
    const CLibrarySession::Zones zones = library.ReadZones(adapter);
    SetBoardResult result;
    result.adapter = adapter;
    std::vector<ILLUM_ZONE_CONTROL> next;
    std::vector<std::string> leftOut;
    // Every zone's record first: nothing is written unless the edit holds together.
    for (uint32_t z = 0; z < zones.count; ++z) {
        const int32_t zone = static_cast<int32_t>(z);
        SetResult one;
        one.adapter = adapter;
        one.before = {zone, zones.info.zones[z], library.ReadControl(adapter, zone)};
        ZoneEdit fits = edit;
        ILLUM_ZONE_CONTROL control = one.before.control;
        std::string error;
        // Each value the zone cannot carry is left out of its edit, one by one, with the reason.
        while (!ApplyZoneEdit(fits, &control, &error)) {
            const uint32_t mode = fits.hasMode ? fits.mode : control.controlMode;
            for (size_t i = 0; i < kZoneValueFieldCount; ++i)
                if (fits.has[i] && !ZoneFieldCarried(ZoneValueFields()[i], mode, control.zoneType)) {
                    fits.has[i] = false;
                    break;
                }
            leftOut.push_back("zone " + std::to_string(zone) + ": " + error);
            control = one.before.control;
        }
        if (fits.Empty()) continue;
        next.push_back(control);
        result.zones.push_back(one);
    }
    if (result.zones.empty())
        throw Failure{kExitUsage, "set: no zone of adapter " + std::to_string(adapter) + " takes what was given (" +
                                      leftOut.front() + "); nothing was written"};
    for (const std::string& line : leftOut) diagnostics.Warn(line + "; left out of this zone");
    for (size_t i = 0; i < result.zones.size(); ++i) {
        const int32_t zone = result.zones[i].before.zone;
        library.WriteControl(adapter, zone, next[i]);
        result.zones[i].after = library.ReadControl(adapter, zone);
    }
    return result;
}

OffResult RunOff(Diagnostics& diagnostics, std::optional<int32_t> adapter, std::optional<int32_t> zone) {
    const CLibrarySession library(diagnostics);
    const std::vector<int32_t> adapters = adapter ? std::vector<int32_t>{*adapter} : library.NvidiaAdapters();
    OffResult result;
    result.noAdapter = adapters.empty();
    // An adapter or zone that fails is reported and the others still go off.
    for (int32_t a : adapters) {
        CLibrarySession::Zones zones;
        try {
            zones = library.ReadZones(a);
        } catch (Failure& failure) {
            diagnostics.failures.push_back(std::move(failure));
            continue;
        }
        std::vector<int32_t> targets;
        if (zone) {
            CLibrarySession::CheckZone(a, *zone, zones.count);
            targets.push_back(*zone);
        } else {
            for (uint32_t z = 0; z < zones.count; ++z) targets.push_back(static_cast<int32_t>(z));
        }
        for (int32_t z : targets) {
            ILLUM_ZONE_CONTROL control;
            try {
                control = library.ReadControl(a, z);
            } catch (Failure& failure) {
                diagnostics.failures.push_back(std::move(failure));
                continue;
            }
            TurnOff(&control);
            OffResult::Zone done{a, z, control.zoneType, ILLUM_OK};
            try {
                library.WriteControl(a, z, control);
            } catch (Failure& failure) {
                done.result = failure.code.value_or(ILLUM_OK);
                diagnostics.failures.push_back(std::move(failure));
            }
            result.zones.push_back(done);
        }
    }
    return result;
}

}  // namespace kx::tool
