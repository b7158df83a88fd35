// What a kxillum command ends with: one result, which Render prints as text
// or as one JSON document, and what went wrong on the way. The commands
// compute; they never print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "KxIllumLib.h"
#include "host/Profile.h"
#include "host/ProfilePlan.h"
#include "tools/kxillum/Autostart.h"

namespace kx::tool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // a library call failed (also in a load that was otherwise applied)
constexpr int kExitUsage = 2;   // bad command line, value out of range
// A profile or rig file that cannot be read or is not valid; a profile of
// which no adapter fits a board here (nothing written); a logon entry not ours.
constexpr int kExitFile = 3;
// A load that applied some boards and left others out (not in this machine, or
// an entry that does not fit the board).
constexpr int kExitPartly = 4;
// A command that only a running service can do (an effect), and none runs.
constexpr int kExitNoService = 5;
// A demo stopped by a signal exits 128 + its number (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
constexpr int kExitSignalBase = 128;

// A step that failed. Thrown where the command cannot go on; kept in
// Diagnostics where it can.
struct Failure {
    Failure(int exitStatus, std::string text, std::optional<uint32_t> result = std::nullopt, const char* exportName = nullptr)
        : exit(exitStatus), message(std::move(text)), code(result), call(exportName) {}

    int exit = kExitFailed;
    std::string message;
    std::optional<uint32_t> code;  // the library's result, when a call failed
    const char* call = nullptr;    // the export that returned it
};

struct Diagnostics {
    std::vector<std::string> warnings;  // printed as they arise: a long demo does not hold them back
    std::vector<Failure> failures;      // printed after the result; the first is the JSON's "error"
    std::vector<std::string> hints;     // stderr lines after the failures, not part of the JSON
    int stoppedBy = 0;                  // the signal that stopped a demo (SIGINT, SIGTERM, SIGHUP), 0 when none

    void Warn(const std::string& message);  // prints "kxillum: warning: ..." now
    // The last failure's exit status; else 128 + stoppedBy when stopped, else 0.
    int Exit() const;
};

// One zone as the library describes and reads it.
struct ZoneView {
    int32_t zone = 0;
    ILLUM_ZONE_INFO info = {};
    ILLUM_ZONE_CONTROL control = {};
};

struct ListResult {
    ILLUM_VGA_INFO inventory = {};
    std::string simulated;  // on Linux, which simulated machine the adapters are
};

struct ZonesResult {
    int32_t adapter = 0;
    std::string label;       // "NVIDIA GeForce RTX 3090 (03:00.0)"; empty when the inventory has no such adapter
    uint32_t zoneCount = 0;  // as the library reports it
    std::vector<ZoneView> zones;
};

struct GetResult {
    int32_t adapter = 0;
    ZoneView zone;
};

struct SetResult {
    int32_t adapter = 0;
    ZoneView before;               // the zone's entry and its control before the write
    ILLUM_ZONE_CONTROL after = {};  // read back after it
};

// zones without an adapter: every NVIDIA board's.
struct BoardsZonesResult {
    std::vector<ZonesResult> boards;
};

// set ADAPTER without a zone: each zone that took the edit (a value a zone
// cannot carry is left out of it, with a warning).
struct SetBoardResult {
    int32_t adapter = 0;
    std::vector<SetResult> zones;
};

struct OffResult {
    struct Zone {
        int32_t adapter = 0;
        int32_t zone = 0;
        uint32_t type = 0;
        uint32_t result = ILLUM_OK;  // of the write
        uint32_t brightness = 0;     // what it was given (end point A's)
    };
    bool on = false;         // `on`: the zones lit again; else `off`: the zones darkened
    bool noAdapter = false;  // no NVIDIA adapter to act on
    std::vector<Zone> zones;
    uint64_t service = 0;    // the running service's process, which did it; 0: done here
    size_t effects = 0;      // the service's effects off stopped or on started again
};

struct DemoResult {
    struct Zone {
        int32_t adapter = 0;
        int32_t zone = 0;
        ILLUM_ZONE_CONTROL shown = {};  // the last control written
    };
    std::vector<int32_t> adapters;  // the NVIDIA adapters, in inventory order
    std::vector<Zone> zones;
    uint32_t frames = 0;
    uint64_t writes = 0;
    uint32_t intervalMs = 0;
    double seconds = 0;
    bool keep = false;        // the last frame stays
    bool restored = false;    // every zone got its control back
    bool completed = true;    // no write failed
    bool drawnLive = false;   // the frames were drawn on the terminal as they went
};

struct DevicesResult {
    int32_t adapter = 0;
    uint32_t infoResult = ILLUM_OK;
    ILLUM_DEVICES_INFO info = {};
    uint32_t controlResult = ILLUM_OK;
    ILLUM_DEVICES_CONTROL control = {};
};

struct SaveResult {
    std::string file;
    size_t adapters = 0;
    size_t zones = 0;
    bool isDefault = false;  // the file is the default profile
    uint64_t service = 0;    // the running service's process, which made the profile (its effects kept); 0: none
    size_t effects = 0;      // boards saved with their running effect
};

struct LoadResult {
    std::string file;
    ProfilePlan plan;        // what each profile adapter got, with each write's outcome
    bool isDefault = false;  // the file is the default profile
};

// default path | show | set: the profile that `load --default` applies.
struct DefaultResult {
    enum class Action : uint8_t { Path, Show, Set };
    Action action = Action::Path;
    std::string file;                // the default profile
    bool exists = false;             // path: whether one is saved
    std::string from;                // set: the profile copied
    Profile profile;                 // show, set: what it holds
    nlohmann::ordered_json document;  // show: the file as read
};

// profiles: the profiles folder, which the service's clients and the page list too.
struct ProfilesResult {
    std::string folder;
    std::vector<std::string> names;
    std::optional<size_t> defaultIndex;  // the profile the default profile holds
};

struct AutostartResult {
    enum class Action : uint8_t { Status, On, Off };
    Action action = Action::Status;
    AutostartEntry entry;    // what is installed once the command is done
    std::string executable;  // what the entry would start from here (LogonProgram of this kxillum)
    std::string log;         // where the program it starts keeps its lines; empty: none
    bool changed = false;    // on/off wrote or removed something
};

// What the running service did for a command (effect, effect off, off, on, load).
struct ServiceResult {
    uint64_t pid = 0;              // the service's process
    std::string text;              // what it did, as a line for a person
    nlohmann::ordered_json answer;  // its answer, as it sent it
};

struct RigResetResult {
    std::string stateFile;
    bool removed = false;
};

struct RigInfoResult {
    std::optional<std::string> rig;  // none: the embedded default rig
    std::string stateFile;           // "" when none can be named
    bool stateExists = false;
    bool stateRegular = false;       // a file the library can use as its store
    uint64_t stateBytes = 0;         // the store and its journal files
};

using Result = std::variant<std::monostate, ListResult, ZonesResult, GetResult, SetResult, OffResult, DemoResult,
                            DevicesResult, SaveResult, LoadResult, RigResetResult, RigInfoResult, DefaultResult,
                            AutostartResult, ProfilesResult, BoardsZonesResult, SetBoardResult, ServiceResult>;

struct Outcome {
    Result result;
    Diagnostics diagnostics;
};

}  // namespace kx::tool
