// save, load: every zone of every NVIDIA adapter to a profile file and back.
#include "host/ConfigPath.h"
#include "host/FileWrite.h"
#include "host/Profile.h"
#include "host/ProfileName.h"
#include "host/ProfilePlan.h"
#include "host/ZoneControlJson.h"
#include "tools/kxillum/Commands.h"
#include "tools/kxillum/Format.h"
#include "service/lighting/DefaultProfile.h"
#include "service/lighting/ProfileFolder.h"
#include "tools/kxillum/Session.h"

namespace kx::tool {

namespace {

// Tells a bare profile name from a file path: text with a slash, a backslash or a .json ending is
// a path. So game goes on to CheckProfileName, while game.json and ./game are taken as files. The
// size test keeps the subtraction from wrapping on text shorter than five characters, and the
// ending is matched in lower case only.
bool IsPlainProfileName(const std::string& text) {
    std::string why;
    const bool json = text.size() >= 5 && text.compare(text.size() - 5, 5, ".json") == 0;
    return !json && text.find_first_of("/\\") == std::string::npos && CheckProfileName(text, &why);
}

}  // namespace

// A path comes back unchanged; a plain name becomes a .json file in the profiles folder. Folders
// are made only when forWriting is set, so looking up a name to read it creates nothing.
std::string ProfileFileOf(const std::string& nameOrFile, bool forWriting) {
    if (!IsPlainProfileName(nameOrFile)) return nameOrFile;
    if (ConfigFolder().empty())
        throw Failure{kExitFile, "profile " + nameOrFile + ": no profiles folder (" + NoConfigFolderReason() + ")"};
    const std::string folder = service::DefaultProfilesDir();
    std::string error;
    // The config folder is made before the profiles folder, and the || stops at the first one that
    // fails, so error tells of that one.
    if (forWriting && (!MakeConfigFolder(ConfigFolder(), &error) || !MakeConfigFolder(folder, &error)))
        throw Failure{kExitFile, "profiles folder " + error};
    // The separator follows the folder's own style: C:\kx gives C:\kx\game.json, and /home/kx
    // gives /home/kx/game.json.
    return folder + static_cast<char>(folder.find('\\') != std::string::npos ? '\\' : '/') + nameOrFile + ".json";
}

ProfilesResult RunProfiles() {
    ProfilesResult result;
    if (ConfigFolder().empty()) throw Failure{kExitFile, std::string("no profiles folder: ") + NoConfigFolderReason()};
    result.folder = service::DefaultProfilesDir();
    service::CProfileFolder folder(result.folder);
    result.names = folder.List();
    std::string defaultText, error;
    service::CDefaultProfileFile defaults;
    // A default profile that cannot be read does not fail the listing: its text is emptied, the
    // error is dropped and the names are still returned.
    if (!defaults.Read(&defaultText, &error)) defaultText.clear();
    result.defaultIndex = service::DefaultProfileIndex(
        result.names,
        [&folder](const std::string& name) {
            std::string text, why;
            return folder.Read(name, &text, &why) ? text : std::string();
        },
        defaultText);
    return result;
}

SaveResult RunSave(Diagnostics& diagnostics, const std::string& file, bool needBoards) {
    // The service is asked first. When it gives a result, this process opens no library session of
    // its own.
    if (std::optional<SaveResult> byService = SaveThroughService(diagnostics, file, needBoards)) return *byService;
    const CLibrarySession library(diagnostics);
    std::vector<SavedAdapter> saved;
    SaveResult result;
    result.file = file;
    // Every board is read into memory before the file is touched, and a failed read throws, so the
    // profile is not replaced by one with a board half read.
    for (int32_t j : library.NvidiaAdapters()) {
        const CLibrarySession::Zones zones = library.ReadZones(j);
        SavedAdapter adapter{KeyOf(library.Inventory(), j), library.Description(j), {}, {}};
        for (uint32_t z = 0; z < zones.count; ++z) adapter.zones.push_back({z, library.ReadControl(j, static_cast<int32_t>(z))});
        // Counted before the move on the next line, which takes the zones out of adapter.
        result.zones += adapter.zones.size();
        saved.push_back(std::move(adapter));
    }
    result.adapters = saved.size();
    // A profile of nothing would blank what the logon service restores.
    if (needBoards && saved.empty())
        throw Failure{kExitFile, "save: no NVIDIA board with lighting here; " + file + " is unchanged"};
    std::string error;
    // The old profile stays whole until the new one is complete on disk.
    if (WriteFileReplacing(file, MakeProfile(saved).dump(2) + "\n", &error) != WriteFileStatus::Ok)
        throw Failure{kExitFile, "save: " + error};
    return result;
}

LoadResult RunLoad(Diagnostics& diagnostics, const std::string& file) {
    Profile profile;
    std::string error;
    // The profile is read and checked before the session is made, so a bad file is reported
    // without the library being opened.
    if (!ReadProfileFile(file, &profile, &error)) throw Failure{kExitFile, "load: " + error + "; nothing was written"};

    const CLibrarySession library(diagnostics);
    return ApplyProfile(library, profile, file, diagnostics);
}

// Boils a whole load down to one Failure, or none when all went well. With 1 failed entry and 2
// adapters left out it is kExitFailed, and the message speaks of the failed entry alone.
std::optional<Failure> LoadFailure(const std::string& file, const LoadCounts& counts, LoadOutcome outcome,
                                   size_t effectsLeftOut) {
    // A library call that failed outweighs boards left out, which outweigh effects not started.
    if (counts.libraryFailed > 0) {
        // The result code is passed on only together with the call it came from; a first failure
        // without a call gives a Failure with neither.
        const LibraryFailure* first = counts.firstFailure;
        return Failure{kExitFailed,
                       "load: " + Plural(counts.libraryFailed, "entry", "entries") + " of " + file + " could not be applied",
                       first != nullptr && first->call != nullptr ? std::optional<uint32_t>(first->code) : std::nullopt,
                       first != nullptr ? first->call : nullptr};
    }
    if (outcome == LoadOutcome::NothingApplied)
        return Failure{kExitFile, "load: " + file + ": none of its adapters fits a board of this machine; nothing was written"};
    if (outcome == LoadOutcome::PartlyApplied)
        return Failure{kExitPartly, "load: " + file + ": partly applied; " +
                                        Plural(counts.leftOut, "profile adapter was", "profile adapters were") + " left out"};
    if (effectsLeftOut > 0)
        return Failure{kExitPartly, "load: " + file + ": partly applied; " +
                                        Plural(effectsLeftOut, "effect was", "effects were") +
                                        " not started: effects run in kxillum serve only"};
    return std::nullopt;
}

// Goes from boards to plan to writes and records how each write went in the plan itself, which
// CountLoad and LoadOutcomeOf then sum up. A load that partly failed is added to diagnostics
// rather than thrown, so the caller still gets the result for each zone.
LoadResult ApplyProfile(const CLibrarySession& library, const Profile& profile, const std::string& file,
                        Diagnostics& diagnostics) {
    std::vector<PlanBoard> boards;
    for (int32_t j : library.NvidiaAdapters()) {
        PlanBoard board;
        board.adapter = j;
        board.key = KeyOf(library.Inventory(), j);
        try {
            board.zoneTypes = ZoneTypesOf(library.ReadZones(j).info);
        } catch (const Failure& failure) {
            // A board whose zones cannot be read stays in the list with its failure, so
            // PlanProfile is told about it rather than finding it missing.
            board.readFailed = LibraryFailure{failure.code.value_or(ILLUM_OK), failure.call, failure.message};
        }
        boards.push_back(std::move(board));
    }

    LoadResult result;
    result.file = file;
    // Every board is checked before the first write; one that the profile
    // does not fit gets nothing, the others get their lighting.
    result.plan = PlanProfile(profile, boards);
    for (const std::string& warning : result.plan.warnings) diagnostics.Warn(warning);
    // The verdict is not tested in this loop: it relies on PlanProfile giving no writes to an
    // adapter it refuses.
    for (AdapterPlan& a : result.plan.adapters) {
        for (PlannedWrite& write : a.writes) {
            const int32_t zone = static_cast<int32_t>(write.zone);
            try {
                // The zone's current control is the base, so whatever ZoneControlFromJson does not
                // set keeps its value. The try covers a single write, so after a failure the
                // remaining zones still get theirs.
                ILLUM_ZONE_CONTROL control = library.ReadControl(a.adapter, zone);
                std::string why;
                // Checked when the file was read, against the same range.
                ZoneControlFromJson(write.control, write.type, &control, &why, ZoneValueRange::Stored);
                library.WriteControl(a.adapter, zone, control);
                write.applied = true;
            } catch (const Failure& failure) {
                write.failed = LibraryFailure{failure.code.value_or(ILLUM_OK), failure.call, failure.message};
            }
        }
    }

    // An effect is drawn frame by frame by the service alone: here its board
    // gets the still frame saved with it, and the load says so.
    size_t effects = 0;
    for (const AdapterPlan& a : result.plan.adapters)
        if (a.verdict == AdapterVerdict::Write && a.effect) {
            diagnostics.Warn(EffectLeftOutLine(a));
            ++effects;
        }

    if (std::optional<Failure> failure = LoadFailure(result.file, CountLoad(result.plan), LoadOutcomeOf(result.plan), effects))
        diagnostics.failures.push_back(std::move(*failure));
    return result;
}

}  // namespace kx::tool
