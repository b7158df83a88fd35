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

#include "host/ProfilePlan.h"
#include "service/lighting/Boards.h"
#include "service/lighting/DefaultProfile.h"
#include "service/lighting/ProfileFolder.h"

namespace kx::service {

// A load by name: the profile's plan with each write's outcome, once the
// writes landed; or why there was nothing to plan.
struct ProfileLoad {
    enum class Status { Loaded, NotFound, Invalid } status = Status::Loaded;
    std::string error;  // NotFound, Invalid: why
    kx::ProfilePlan plan;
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
    using LoadDone = std::function<void(ProfileLoad)>;
    CProfileLoads(CBoards& boards, IProfileStore& store, IDefaultProfile& defaults, LogLine log)
        : m_boards(boards), m_store(store), m_defaults(defaults), m_log(std::move(log)) {}

    // What the SDK's profile list and the page list: the first kMaxListedProfiles
    // names in name order. A folder with more has the rest left out, with a
    // line saying how many whenever that count changes.
    static constexpr size_t kMaxListedProfiles = 1000;
    std::vector<std::string> Names();
    // Which of `names` the default profile holds (DefaultProfileIndex's rule).
    std::optional<size_t> DefaultOf(const std::vector<std::string>& names);

    // For the page. The current lighting (pending writes included) as profile `name`.
    SaveOutcome Save(const std::string& name);
    // A listed profile through the paced writes; `done` once every zone it writes has landed.
    void Load(const std::string& name, Time arrived, LoadDone done);
    // A profile's text (not of the folder: the command line's load) the same way; Invalid when it is not one.
    void LoadText(const std::string& text, Time arrived, LoadDone done);
    // NotFound when `name` is not listed.
    RemoveOutcome Remove(const std::string& name, std::string* error);

    // For an SDK client, `who` its line prefix ("client 127.0.0.1:5000 (#3)").
    void SaveLogged(const std::string& who, const std::string& name);
    void LoadLogged(const std::string& who, const std::string& name, Time arrived);
    void RemoveLogged(const std::string& who, const std::string& name);
    // A profile's text through the paced writes (`what` names it in the lines);
    // false, after a line, when it is not a valid profile.
    bool ApplyLogged(const std::string& who, const std::string& what, const std::string& text, Time arrived);

    // The default profile through the paced writes (at start, after a resume:
    // `when` says which in its lines); false, with *why, when there is none or
    // it cannot be read or parsed.
    bool ApplyDefaultLogged(const std::string& when, Time arrived, std::string* why);
    // The current lighting (pending writes included) as a profile's text, for a
    // suspend to keep; false with *out saying why.
    bool LightingNow(std::string* text, SaveOutcome* out) { return CurrentProfile(text, out); }
    // The current lighting (pending writes included) as the default profile.
    SaveOutcome SaveDefault();
    // The same for a client's save mode: a line either way.
    void SaveDefaultLogged(const std::string& who);

private:
    // The one rule of every load (host/ProfilePlan.h): all or nothing per
    // board. Each write of the plan is queued as a whole record, the
    // profile's control over what the zone holds; `completion(adapter, write)`
    // is the write's completion, when given. A zone that cannot be read is
    // marked failed in the plan and not queued.
    using Completion = std::function<WriteDone(size_t adapter, size_t write)>;
    // The current lighting as a profile's text; false with *out saying why.
    bool CurrentProfile(std::string* text, SaveOutcome* out);
    kx::ProfilePlan Plan(const kx::Profile& profile) const;
    void Queue(kx::ProfilePlan& plan, Time arrived, const Completion& completion);
    // The effects the plan's boards hold, after their records: the first frames supersede them.
    void StartEffects(const kx::ProfilePlan& plan, Time arrived);
    // The plan's refusals and warnings as lines, for a caller that gets no answer.
    void LogPlan(const std::string& who, const std::string& what, const kx::ProfilePlan& plan) const;

    CBoards& m_boards;
    IProfileStore& m_store;
    IDefaultProfile& m_defaults;
    LogLine m_log;
    size_t m_leftOut = 0;  // names the last list left out
};

}  // namespace kx::service
