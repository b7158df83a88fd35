// The commands of kxillum over the library's nine exports, by group:
// Inventory.cpp (list, zones, devices), Lighting.cpp (get, set, off),
// Profiles.cpp (save, load), DefaultProfile.cpp (the default profile),
// AutostartCommand.cpp, Demo.cpp. Each returns its result for Render and
// throws a Failure when it cannot go on; what went wrong on the way is kept
// in `diagnostics`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/Effect.h"

#include "tools/kxillum/Result.h"
#include "tools/kxillum/ZoneEdit.h"

namespace kx::tool {

ListResult RunList(Diagnostics& diagnostics);
ZonesResult RunZones(Diagnostics& diagnostics, int32_t adapter);
// Every NVIDIA board's zones.
BoardsZonesResult RunAllZones(Diagnostics& diagnostics);
DevicesResult RunDevices(Diagnostics& diagnostics, int32_t adapter);

GetResult RunGet(Diagnostics& diagnostics, int32_t adapter, int32_t zone);
SetResult RunSet(Diagnostics& diagnostics, int32_t adapter, int32_t zone, const ZoneEdit& edit);
// Every zone of the board: each takes what it can carry of the edit (the rest
// is left out of that zone, with a warning), all checked before the first
// write; exit 2, nothing written, when no zone takes anything.
SetBoardResult RunSetBoard(Diagnostics& diagnostics, int32_t adapter, const ZoneEdit& edit);
// Every zone of every NVIDIA adapter without an adapter; every zone of it without a zone.
// off keeps each lit zone's brightness in the user's lights-off file
// (host/DarkZones.h); on gives it back to the zones still dark.
OffResult RunOff(Diagnostics& diagnostics, std::optional<int32_t> adapter, std::optional<int32_t> zone);
OffResult RunOn(Diagnostics& diagnostics, std::optional<int32_t> adapter, std::optional<int32_t> zone);

// `needBoards`: refuse (exit 3, nothing written) when there is no board to save.
SaveResult RunSave(Diagnostics& diagnostics, const std::string& file, bool needBoards = false);
LoadResult RunLoad(Diagnostics& diagnostics, const std::string& file);

// save and load's FILE: a plain profile name (no folder, no ".json": "evening")
// is that profile in the profiles folder, the one `kxillum serve`'s clients and
// the page use; anything else ("lights.json", "./evening") is a file path.
// `forWriting` makes the folder. Throws a Failure (exit 3) when there is no folder.
std::string ProfileFileOf(const std::string& nameOrFile, bool forWriting);
// The profiles of that folder, by name.
ProfilesResult RunProfiles();

class CLibrarySession;
// load's writing half, on an open session: the plan of host/ProfilePlan.h.
// Every board is checked before the first write; a board with an entry that
// does not fit it gets nothing, a board that is not here is reported, and the
// other boards are applied (exit 4 when some were left out, 3 when none took
// anything, 1 when a library call failed).
LoadResult ApplyProfile(const CLibrarySession& library, const Profile& profile, const std::string& file,
                        Diagnostics& diagnostics);

// The one failure that tells a load's exit status (none: exit 0), for a load
// here and one the running service did alike; `effectsLeftOut` the boards whose
// effect was not started.
std::optional<Failure> LoadFailure(const std::string& file, const LoadCounts& counts, LoadOutcome outcome,
                                   size_t effectsLeftOut);

// The default profile, the one restored at logon.
SaveResult RunSaveDefault(Diagnostics& diagnostics);  // creates the folder
LoadResult RunLoadDefault(Diagnostics& diagnostics);
// Reads and checks the default profile and applies it through `library`:
// `load --default`. (`kxillum serve --apply-default` reads the same file and
// applies it through the service's own paced writes.) Throws a Failure (exit
// 3, nothing written) when there is none or it is not valid.
LoadResult ApplyDefaultProfile(const CLibrarySession& library, Diagnostics& diagnostics);
DefaultResult RunDefaultPath();
DefaultResult RunDefaultShow();
// Checks FILE whole as a profile, then copies it to the default profile.
DefaultResult RunDefaultSet(const std::string& file);

// Our logon entry (Autostart.h); a foreign one is refused (exit 3) and left alone.
AutostartResult RunAutostart(Diagnostics& diagnostics, AutostartResult::Action action, const LogonOptions& options = {});

// The running service's (ServiceCommands.cpp): found through the runtime file.
struct EffectRequest {
    std::string name;                 // spectrum-cycle, rainbow-wave, color-cycle (or the JSON's names)
    std::optional<int32_t> adapter;   // none: every board, in step
    std::optional<uint32_t> periodMs, brightness;
    std::vector<uint32_t> colours;    // colour words, a colour cycle's
    bool reverse = false;
};
// Effects run only in the service: exit 5 when none runs, 2 for an effect it refuses.
ServiceResult RunEffect(Diagnostics& diagnostics, const EffectRequest& request);
ServiceResult RunEffectOff(Diagnostics& diagnostics, std::optional<int32_t> adapter);
// off/on and load while a service runs, through it (nullopt: none runs, do it here).
std::optional<OffResult> LightsThroughService(Diagnostics& diagnostics, bool on, std::optional<int32_t> adapter,
                                              std::optional<int32_t> zone);
std::optional<ServiceResult> LoadThroughService(Diagnostics& diagnostics, const std::string& file, bool isDefault);
// save while a service runs: the service makes the profile, so a running effect is kept in it.
std::optional<SaveResult> SaveThroughService(Diagnostics& diagnostics, const std::string& file, bool needBoards);
std::optional<EffectKind> EffectNamed(const std::string& name);

struct DemoOptions {
    double seconds = 10;
    uint32_t intervalMs = 30;
    bool keep = false;
    // Called after each frame with the demo so far (live drawing on a terminal); may be empty.
    std::function<void(const DemoResult&)> onFrame;
};
// Runs until the time is up or SIGINT, SIGTERM or SIGHUP arrives (Ctrl-C,
// Ctrl-Break or a closing console on Windows; then diagnostics.stoppedBy),
// and restores every zone unless asked to keep the last frame.
DemoResult RunDemo(Diagnostics& diagnostics, const DemoOptions& options);

}  // namespace kx::tool
