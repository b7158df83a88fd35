// How a checked profile goes onto this machine's boards: one plan that every
// host loading a profile follows (kxillum load, load --default, the service),
// so that a file has one outcome wherever it is loaded. Plain data in and
// out; the caller reads the boards and writes the zones with the library
// access it has (the tool's session, the service's library thread).
//
// All or nothing per board. A board whose entries all fit it (each zone is
// there and of the profile's type) gets every entry; a board with an entry
// that does not fit gets nothing, since the profile then describes some other
// board; a profile adapter that matches no board is left out. The other
// boards are applied all the same.
//
// A caller:
//   1. describes each NVIDIA adapter of the inventory as a PlanBoard: its
//      index, KeyOf(inventory, index), ZoneTypesOf(the KxGetIllumZonesInfo
//      record); or, when that call failed, `readFailed` instead of the types;
//   2. calls PlanProfile(profile, boards) and reports plan.warnings (a board
//      taken by its IDs in another slot);
//   3. for each AdapterPlan with verdict Write, for each of its `writes`:
//      reads the zone's control (KxGetIllumZonesControl), puts the profile's
//      control over it with ZoneControlFromJson(write.control, write.type,
//      &control, &why, ZoneValueRange::Stored) (it does not fail: the profile
//      was checked against that range when it was parsed), writes it
//      (KxSetIllumZonesControl), and sets `applied`, or `failed` with the
//      call that failed;
//   4. reports each AdapterPlan that is not Write with RefusalLines, each
//      failed write with FailedWriteLine, and the whole with LoadOutcomeOf / LoadOutcomeJson (host/JsonDocs.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KxIllumLib.h"
#include "host/Profile.h"

namespace kx {

// A library call that failed.
struct LibraryFailure {
    uint32_t code = ILLUM_OK;
    const char* call = nullptr;  // the export's name
    std::string message;         // for people, as the caller words it
};

// One NVIDIA adapter of the machine as the library reports it.
struct PlanBoard {
    int32_t adapter = 0;  // index in the inventory
    AdapterKey key;
    std::vector<uint32_t> zoneTypes;           // one per zone the board has, in zone order
    std::optional<LibraryFailure> readFailed;  // its zone table could not be read: it takes nothing
};
// The types of the zones the record counts (at most its 32 entries); the
// second for a zone table kept apart from its record.
std::vector<uint32_t> ZoneTypesOf(const ILLUM_ZONES_INFO& info);
std::vector<uint32_t> ZoneTypesOf(const ILLUM_ZONE_INFO* zones, uint32_t count);

// One profile entry that goes to a board.
struct PlannedWrite {
    uint32_t zone = 0;
    uint32_t type = 0;
    nlohmann::ordered_json control;  // the profile's, checked when it was parsed
    // How the write ended, set by the caller: neither while it has not been
    // made. A write that never reached the library (the board went away)
    // fails with no `call`, its message the reason.
    bool applied = false;
    std::optional<LibraryFailure> failed;
};

enum class AdapterVerdict : uint8_t {
    Write,       // every entry fits the board: `writes`
    Misfit,      // an entry does not fit the board: nothing is written to it
    ReadFailed,  // the board's zone table could not be read: nothing is written to it
    Missing,     // no board of this machine matches the profile adapter
};

// One profile adapter and what becomes of it.
struct AdapterPlan {
    size_t profileAdapter = 0;  // index in profile.adapters
    AdapterKey key;             // the profile adapter's
    AdapterVerdict verdict = AdapterVerdict::Missing;
    int32_t adapter = -1;          // the board it matched, -1 when Missing
    ILLUM_PCI_LOCATION pci = {};   // that board's location (another than key.pci when byIdsOnly)
    bool byIdsOnly = false;        // matched by its IDs alone: the board is in another slot
    size_t entries = 0;            // the profile adapter's zone entries
    std::vector<PlannedWrite> writes;  // Write: each entry, in the profile's order
    // Write: the effect the profile adapter holds, for a host that draws effects
    // (the service) to start once the writes are queued; a host that does not
    // says so (EffectLeftOutLine), the zones having the frame saved with it.
    std::optional<ProfileEffect> effect;
    // Misfit: each entry that does not fit, named by its place in the file:
    // "adapters[0].zones[1]: zone 5, but adapter 1 (03:00.0) has 2 zones".
    std::vector<std::string> misfits;
    std::optional<LibraryFailure> readFailed;  // ReadFailed: the call
};

struct ProfilePlan {
    std::vector<AdapterPlan> adapters;  // one per profile adapter, in the profile's order
    // "profile adapter 03:00.0 10DE:2204 1462:3880 is taken for adapter 1 at
    // 04:00.0 (same IDs, another PCI location)", one per board matched by its IDs.
    std::vector<std::string> warnings;
};

// Matches the profile's adapters to `boards` (MatchProfile: the exact key,
// else the one board left with the same IDs) and checks each entry against
// the board it lands on.
ProfilePlan PlanProfile(const Profile& profile, const std::vector<PlanBoard>& boards);

// Why an adapter that is not Write gets nothing, in one line:
// "no such NVIDIA adapter in this machine",
// "1 entry does not fit adapter 2 (05:00.0); nothing was written to it"
// (its `misfits` follow it), or the failed read's message. "" for Write.
std::string RefusalText(const AdapterPlan& adapter);
// What a host tells of what was not applied, one line each: an adapter that
// is not Write ("not applied: KEY: " + RefusalText, then "  " + each misfit),
// and a write that failed ("not applied: KEY zone Z: " + its message).
std::vector<std::string> RefusalLines(const AdapterPlan& adapter);
std::string FailedWriteLine(const AdapterPlan& adapter, const PlannedWrite& write);
// "adapter 1 (03:00.0) holds a Rainbow Wave, which only the running service
// draws (kxillum serve); its zones have the profile's still frame".
std::string EffectLeftOutLine(const AdapterPlan& adapter);

enum class LoadOutcome : uint8_t {
    Applied,         // every entry of every profile adapter (also an empty profile)
    PartlyApplied,   // some entries, not all
    NothingApplied,  // not one entry, and something was left out or failed
};
// From the plan with its writes' outcomes set.
LoadOutcome LoadOutcomeOf(const ProfilePlan& plan);
const char* LoadOutcomeName(LoadOutcome outcome);  // "applied", "partlyApplied", "nothingApplied"

struct LoadCounts {
    size_t entries = 0;         // every zone entry of the profile
    size_t applied = 0;         // written and answered ILLUM_OK
    size_t leftOut = 0;         // profile adapters refused whole (Missing, Misfit, ReadFailed)
    size_t libraryFailed = 0;   // entries lost to a failed write, or to a failed read (each of its entries)
    const LibraryFailure* firstFailure = nullptr;  // the first of those calls, or null
};
LoadCounts CountLoad(const ProfilePlan& plan);


}  // namespace kx
