// Profiles by name over the boards: list, save the current lighting, load
// through the paced writes, delete. One place for every caller: the page
// (which answers with the outcome), the SDK clients (which get no answer, so
// each failure is a log line naming the client) and the default profile the
// service applies at start and after a resume. On the library thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "service/lighting/Boards.h"
#include "service/lighting/ProfileFolder.h"

namespace kx {
struct Profile;
}

namespace kx::service {

struct LoadedZone {
    int32_t adapter = -1;  // -1: no board of this machine matches the profile's
    std::string key;       // the profile adapter's "03:00.0 10DE:2204 1462:3880"
    std::optional<uint32_t> zone;
    std::string reason;  // not applied: why
    CallResult result;   // not applied because a library call failed
};
struct LoadOutcome {
    enum class Status { Loaded, NotFound, Invalid } status = Status::Loaded;
    std::string error;  // NotFound, Invalid: why
    std::vector<LoadedZone> applied, notApplied;
};
struct SaveOutcome {
    bool saved = false;
    size_t adapters = 0, zones = 0;
    std::string error;  // not saved: why
    CallResult result;  // not saved because a read failed
};
enum class RemoveOutcome { Removed, NotFound, Failed };

class CProfileLoads {
public:
    using LoadDone = std::function<void(LoadOutcome)>;
    CProfileLoads(CBoards& boards, IProfileStore& store, LogLine log)
        : m_boards(boards), m_store(store), m_log(std::move(log)) {}

    std::vector<std::string> Names() { return m_store.List(); }

    // For the page. The current lighting (pending writes included) as profile `name`.
    SaveOutcome Save(const std::string& name);
    // A listed profile through the paced writes; `done` once every zone it writes has landed.
    void Load(const std::string& name, Time arrived, LoadDone done);
    // NotFound when `name` is not listed.
    RemoveOutcome Remove(const std::string& name, std::string* error);

    // For an SDK client, `who` its line prefix ("client 127.0.0.1:5000 (#3)").
    void SaveLogged(const std::string& who, const std::string& name);
    void LoadLogged(const std::string& who, const std::string& name, Time arrived);
    void RemoveLogged(const std::string& who, const std::string& name);
    // A profile's text through the paced writes (`what` names it in the lines);
    // false, after a line, when it is not a valid profile.
    bool ApplyLogged(const std::string& who, const std::string& what, const std::string& text, Time arrived);

private:
    // The rule of every load: each profile adapter onto the board it matches;
    // a zone that the board has not, or of another type, is skipped with a
    // line, every other zone is queued as a whole record (the profile's control
    // over what the zone holds). Each entry goes to `out` when given, and each
    // zone queued gets `completion(its index in out->applied)` when given.
    void Queue(const std::string& who, const std::string& what, const kx::Profile& profile, Time arrived,
               LoadOutcome* out, const std::function<WriteDone(size_t applied)>& completion);

    CBoards& m_boards;
    IProfileStore& m_store;
    LogLine m_log;
};

}  // namespace kx::service
