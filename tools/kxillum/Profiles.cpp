// save, load: every zone of every NVIDIA adapter to a profile file and back.
#include "host/AdapterText.h"
#include "host/FileWrite.h"
#include "host/Profile.h"
#include "host/ZoneControlJson.h"
#include "tools/kxillum/Commands.h"
#include "tools/kxillum/Format.h"
#include "tools/kxillum/Session.h"

namespace kx::tool {

SaveResult RunSave(Diagnostics& diagnostics, const std::string& file) {
    const CLibrarySession library(diagnostics);
    std::vector<SavedAdapter> saved;
    SaveResult result;
    result.file = file;
    for (int32_t j : library.NvidiaAdapters()) {
        const CLibrarySession::Zones zones = library.ReadZones(j);
        SavedAdapter adapter{KeyOf(library.Inventory(), j), library.Description(j), {}};
        for (uint32_t z = 0; z < zones.count; ++z) adapter.zones.push_back({z, library.ReadControl(j, static_cast<int32_t>(z))});
        result.zones += adapter.zones.size();
        saved.push_back(std::move(adapter));
    }
    result.adapters = saved.size();
    std::string error;
    // The old profile stays whole until the new one is complete on disk.
    if (WriteFileReplacing(file, MakeProfile(saved).dump(2) + "\n", &error) != WriteFileStatus::Ok)
        throw Failure{kExitFile, "save: " + error};
    return result;
}

LoadResult RunLoad(Diagnostics& diagnostics, const std::string& file) {
    Profile profile;
    std::string error;
    if (!ReadProfileFile(file, &profile, &error)) throw Failure{kExitFile, "load: " + error + "; nothing was written"};

    const CLibrarySession library(diagnostics);
    return ApplyProfile(library, profile, file, diagnostics);
}

LoadResult ApplyProfile(const CLibrarySession& library, const Profile& profile, const std::string& file,
                        Diagnostics& diagnostics) {
    const std::vector<ProfileMatch> matches = MatchProfile(profile, library.Inventory());
    LoadResult result;
    result.file = file;
    auto refuse = [&](const ProfileAdapter& a, const ProfileZone* z, const std::string& reason) {
        LoadResult::Entry entry;
        entry.key = a.key;
        if (z != nullptr) {
            entry.zone = z->zone;
            entry.type = z->type;
        }
        entry.reason = reason;
        result.entries.push_back(std::move(entry));
    };

    // Every check against the machine before the first write. An entry that
    // does not fit the board it lands on (no such zone, another type) means
    // the profile is not this board's: nothing is written. A board that is
    // not here is only reported, and the others still get their lighting.
    struct Step {
        int32_t adapter;
        const ProfileZone* zone;
        const ProfileAdapter* from;
    };
    std::vector<Step> steps;
    std::vector<std::string> misfits;
    for (size_t p = 0; p < profile.adapters.size(); ++p) {
        const ProfileAdapter& a = profile.adapters[p];
        const int32_t j = matches[p].index;
        if (j < 0) {
            refuse(a, nullptr, "no such NVIDIA adapter in this machine");
            continue;
        }
        if (matches[p].byIdsOnly)
            diagnostics.Warn("profile adapter " + KeyText(a.key) + " is taken for adapter " + std::to_string(j) + " at " +
                             PciText(library.Inventory().pciLocation[j]) + " (same IDs, another PCI location)");
        CLibrarySession::Zones zones;
        try {
            zones = library.ReadZones(j);
        } catch (const Failure& failure) {
            refuse(a, nullptr, failure.message);
            continue;
        }
        const std::string board = "adapter " + std::to_string(j) + " (" + PciText(library.Inventory().pciLocation[j]) + ")";
        for (size_t i = 0; i < a.zones.size(); ++i) {
            const ProfileZone& z = a.zones[i];
            const std::string at = "adapters[" + std::to_string(p) + "].zones[" + std::to_string(i) + "]: ";
            if (z.zone >= zones.count)
                misfits.push_back(at + "zone " + std::to_string(z.zone) + ", but " + board + " has " +
                                  Plural(zones.count, "zone", "zones"));
            else if (zones.info.zones[z.zone].zoneType != z.type)
                misfits.push_back(at + "zone " + std::to_string(z.zone) + " of " + board + " is " +
                                  ZoneTypeText(zones.info.zones[z.zone].zoneType) + ", the profile's is " + ZoneTypeText(z.type));
            else
                steps.push_back({j, &z, &a});
        }
    }
    if (!misfits.empty()) {
        std::string message = "load: " + file + ": " + Plural(misfits.size(), "entry does", "entries do") +
                              " not fit this machine's boards; nothing was written";
        for (const std::string& misfit : misfits) message += "\n  " + misfit;
        throw Failure{kExitFile, message};
    }

    size_t refused = result.entries.size();
    for (const Step& step : steps) {
        const int32_t zone = static_cast<int32_t>(step.zone->zone);
        try {
            ILLUM_ZONE_CONTROL control = library.ReadControl(step.adapter, zone);
            std::string why;
            // Checked when the file was read, against the same range.
            ZoneControlFromJson(step.zone->control, step.zone->type, &control, &why, ZoneValueRange::Stored);
            library.WriteControl(step.adapter, zone, control);
        } catch (const Failure& failure) {
            refuse(*step.from, step.zone, failure.message);
            ++refused;
            continue;
        }
        LoadResult::Entry entry;
        entry.applied = true;
        entry.adapter = step.adapter;
        entry.key = step.from->key;
        entry.zone = step.zone->zone;
        entry.type = step.zone->type;
        result.entries.push_back(std::move(entry));
    }
    if (refused > 0)
        diagnostics.failures.push_back(
            {kExitFailed, "load: " + Plural(refused, "entry", "entries") + " of " + file + " could not be applied"});
    return result;
}

}  // namespace kx::tool
