// get, set, off: one zone read, one zone changed, brightness 0 on many.
#include <algorithm>

#include "host/DarkZones.h"
#include "host/Profile.h"
#include "tools/kxillum/Commands.h"
#include "tools/kxillum/Session.h"

namespace kx::tool {

// The session lives for this one call, and OpenZone hands back the zone's info and control
// together for the result. Nothing is caught here, so a Failure from the session or the read goes
// straight to the caller and no half-filled result comes back.
GetResult RunGet(Diagnostics& diagnostics, int32_t adapter, int32_t zone) {
    const CLibrarySession library(diagnostics);
    return {adapter, library.OpenZone(adapter, zone)};
}

SetResult RunSet(Diagnostics& diagnostics, int32_t adapter, int32_t zone, const ZoneEdit& edit) {
    // An edit with nothing in it is refused before the session is made, so this usage mistake is
    // reported the same way whatever the library or the board would say.
    if (edit.Empty())
        throw Failure{kExitUsage, "set: nothing to change (give --mode, --color, --brightness, ...; see kxillum set --help)"};
    const CLibrarySession library(diagnostics);
    // The whole current control first, so every field not given keeps its value.
    SetResult result;
    result.adapter = adapter;
    result.before = library.OpenZone(adapter, zone);
    // The edit goes onto a copy: result.before keeps what the zone had, and an edit that
    // ApplyZoneEdit turns down throws before WriteControl is reached.
    ILLUM_ZONE_CONTROL next = result.before.control;
    std::string error;
    if (!ApplyZoneEdit(edit, &next, &error)) throw Failure{kExitUsage, error + "; nothing was written"};
    library.WriteControl(adapter, zone, next);
    // Read back through the library rather than copied from next, so the result shows what the
    // zone reports after the write.
    result.after = library.ReadControl(adapter, zone);
    return result;
}

// Makes two passes over the board: the first reads each zone and works out the control it would
// get, the second writes. Each zone works on its own copy of the edit, so a value that one zone
// drops is still tried on the next. A read that fails in the first pass throws while no zone has
// been written yet.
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
            // Whether a field fits depends on the mode the zone would end up in: the one the edit
            // gives, or the one in the zone's control when the edit has none. One field is dropped
            // per round and the smaller edit is tried again.
            const uint32_t mode = fits.hasMode ? fits.mode : control.controlMode;
            for (size_t i = 0; i < kZoneValueFieldCount; ++i)
                if (fits.has[i] && !ZoneFieldCarried(ZoneValueFields()[i], mode, control.zoneType)) {
                    fits.has[i] = false;
                    break;
                }
            leftOut.push_back("zone " + std::to_string(zone) + ": " + error);
            // Each retry starts from the control that was read, whatever the failed try left in
            // it.
            control = one.before.control;
        }
        if (fits.Empty()) continue;
        // next and result.zones grow together, so index i means the same zone in both, and the
        // write loop below relies on that. A zone skipped just above is in neither.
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

namespace {

// The zones `off` and `on` act on: ZONE of ADAPTER, every zone of ADAPTER, or
// every zone of every NVIDIA adapter. An adapter whose zones cannot be read is
// reported and the others still count.
std::vector<std::pair<int32_t, int32_t>> TargetZones(const CLibrarySession& library, Diagnostics& diagnostics,
                                                     std::optional<int32_t> adapter, std::optional<int32_t> zone) {
    const std::vector<int32_t> adapters = adapter ? std::vector<int32_t>{*adapter} : library.NvidiaAdapters();
    std::vector<std::pair<int32_t, int32_t>> targets;
    for (int32_t a : adapters) {
        CLibrarySession::Zones zones;
        try {
            zones = library.ReadZones(a);
        } catch (Failure& failure) {
            diagnostics.failures.push_back(std::move(failure));
            continue;
        }
        if (zone) {
            // This check stands outside the try, so a Failure from it ends the command, while a
            // failed ReadZones is only collected. With a zone but no adapter, the number is
            // checked against each adapter whose zones could be read.
            CLibrarySession::CheckZone(a, *zone, zones.count);
            targets.emplace_back(a, *zone);
        } else {
            for (uint32_t z = 0; z < zones.count; ++z) targets.emplace_back(a, static_cast<int32_t>(z));
        }
    }
    return targets;
}

std::vector<DarkZone> ReadKept(const std::string& path) {
    std::vector<DarkZone> kept;
    std::string error;
    // Both commands write this list back in full, so going on with an empty one after a failed
    // read would drop the entries of other zones. The throw comes before either command writes a
    // zone.
    if (!ReadDarkZones(path, &kept, &error)) throw Failure{kExitFile, "the lights-off file: " + error + "; nothing written"};
    return kept;
}

}  // namespace

// Works in three steps: prepare a dark control for each target zone, write the lights-off file,
// then write the zones. A zone whose control cannot be read is added to the failures and gets no
// write.
OffResult RunOff(Diagnostics& diagnostics, std::optional<int32_t> adapter, std::optional<int32_t> zone) {
    const CLibrarySession library(diagnostics);
    OffResult result;
    result.noAdapter = !adapter && library.NvidiaAdapters().empty();
    // What each zone had goes to the lights-off file before any zone goes dark, so that `on` finds it.
    const std::string path = DarkZonesPath();
    std::vector<DarkZone> kept = ReadKept(path);
    struct Write {
        int32_t adapter, zone;
        ILLUM_ZONE_CONTROL control;
    };
    std::vector<Write> writes;
    bool keep = false;
    for (auto [a, z] : TargetZones(library, diagnostics, adapter, zone)) {
        ILLUM_ZONE_CONTROL control;
        try {
            control = library.ReadControl(a, z);
        } catch (Failure& failure) {
            diagnostics.failures.push_back(std::move(failure));
            continue;
        }
        ILLUM_ZONE_CONTROL dark = control;
        Darken(&dark);
        // The entry is made from control, the state as read, not from the dark copy. RunOn looks
        // entries up by the same key text, so both must build it the same way. Without an entry
        // the zone is still written, but it gives no reason to write the file.
        if (std::optional<DarkZone> entry = DarkenKeeping(KeyText(KeyOf(library.Inventory(), a)), control, &dark)) {
            KeepDark(&kept, std::move(*entry));
            keep = true;
        }
        writes.push_back({a, z, dark});
    }
    std::string error;
    if (keep && !WriteDarkZones(path, kept, &error))
        throw Failure{kExitFile, "off: " + error + "; nothing turned off (on could not light it again)"};
    // A zone that fails is reported and the others still go off.
    for (const Write& w : writes) {
        OffResult::Zone done{w.adapter, w.zone, w.control.zoneType, ILLUM_OK, w.control.brightness0};
        try {
            library.WriteControl(w.adapter, w.zone, w.control);
        } catch (Failure& failure) {
            done.result = failure.code.value_or(ILLUM_OK);
            diagnostics.failures.push_back(std::move(failure));
        }
        result.zones.push_back(done);
    }
    return result;
}

OffResult RunOn(Diagnostics& diagnostics, std::optional<int32_t> adapter, std::optional<int32_t> zone) {
    const CLibrarySession library(diagnostics);
    OffResult result;
    result.on = true;
    result.noAdapter = !adapter && library.NvidiaAdapters().empty();
    const std::string path = DarkZonesPath();
    std::vector<DarkZone> kept = ReadKept(path);
    const size_t before = kept.size();
    for (const auto& target : TargetZones(library, diagnostics, adapter, zone)) {
        const int32_t a = target.first, z = target.second;
        const std::string key = KeyText(KeyOf(library.Inventory(), a));
        const auto entry = std::find_if(kept.begin(), kept.end(), [&](const DarkZone& d) {
            return d.adapter == key && d.zone == static_cast<uint32_t>(z);
        });
        // A zone without an entry in the lights-off file is passed over before its control is even
        // read.
        if (entry == kept.end()) continue;
        ILLUM_ZONE_CONTROL control;
        try {
            control = library.ReadControl(a, z);
        } catch (Failure& failure) {
            diagnostics.failures.push_back(std::move(failure));
            continue;
        }
        // A zone someone lit since keeps its light, and its entry goes.
        const std::optional<ILLUM_ZONE_CONTROL> lit = Relit(control, *entry);
        // Relit reads the entry, so it has to run before this erase, which makes the iterator
        // invalid.
        kept.erase(entry);
        if (!lit) continue;
        OffResult::Zone done{a, z, lit->zoneType, ILLUM_OK, lit->brightness0};
        try {
            library.WriteControl(a, z, *lit);
        } catch (Failure& failure) {
            done.result = failure.code.value_or(ILLUM_OK);
            diagnostics.failures.push_back(std::move(failure));
        }
        result.zones.push_back(done);
    }
    std::string error;
    // Entries are only ever removed in this function, so a changed size is enough to tell that the
    // file needs writing. The zone writes are over by now, so a failed file write joins the
    // failures instead of being thrown, and the result still reaches the caller.
    if (kept.size() != before && !WriteDarkZones(path, kept, &error))
        diagnostics.failures.push_back({kExitFile, "on: " + error + " (the zones were lit again)"});
    return result;
}

}  // namespace kx::tool
