/*
 * Turns the boards' present lighting into profile text and profile text back into queued writes
 * and effects. Saving takes a snapshot of every board and hands the text to the named store or the
 * default file. Loading parses the text, plans it against the boards present, queues one write per
 * zone and then starts the effects. Load and LoadText answer through a callback once the writes
 * have landed, while the Logged variants return at once and put problems in the log.
 */
#include "service/lighting/Profiles.h"

#include <algorithm>
#include <memory>

#include "host/AdapterText.h"
#include "host/Profile.h"
#include "host/ZoneControlJson.h"

namespace kx::service {

namespace {

// The name must equal a listed one exactly, so a file that List filters out counts as absent here,
// and so does a different spelling that the file system itself might accept.
bool Listed(IProfileStore& store, const std::string& name) {
    const std::vector<std::string> names = store.List();
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::vector<std::string> CProfileLoads::Names() {
    // 1000 names of at most 100 bytes keep a list packet near 100 KB, well within
    // the SDK's packet and output limits, and the page's list as small.
    std::vector<std::string> names = m_store.List();
    std::sort(names.begin(), names.end());
    // The sizes are unsigned, so the comparison comes before the subtraction. With a limit of
    // 1000, 1003 names give 3 left out and the list is cut to 1000; 40 names give 0 and the list
    // stays whole.
    const size_t leftOut = names.size() > kMaxListedProfiles ? names.size() - kMaxListedProfiles : 0;
    names.resize(names.size() - leftOut);
    // Logged only when the number changes, so a client that asks for the list again and again does
    // not fill the log.
    if (leftOut != m_leftOut && leftOut > 0)
        m_log("profiles: the list holds the first " + std::to_string(kMaxListedProfiles) + " in name order; " +
              std::to_string(leftOut) + " more are left out");
    m_leftOut = leftOut;
    return names;
}

std::optional<size_t> CProfileLoads::DefaultOf(const std::vector<std::string>& names) {
    std::string defaultText, error;
    if (!m_defaults.Read(&defaultText, &error)) return std::nullopt;
    return DefaultProfileIndex(
        names,
        [this](const std::string& name) {
            // A profile that cannot be read becomes an empty text, which never matches since an
            // empty default is ruled out beforehand. One bad file therefore does not stop the
            // search.
            std::string text, why;
            return m_store.Read(name, &text, &why) ? text : std::string();
        },
        defaultText);
}

bool CProfileLoads::CurrentProfile(std::string* text, SaveOutcome* out) {
    std::vector<BoardState> boards;
    // One unreadable zone fails the whole save, so a profile never holds half the lighting. The
    // number of boards already in the list serves as the index of the board that failed.
    if (!m_boards.Snapshot(&boards, &out->result)) {
        out->error = "adapter " + std::to_string(m_boards.Facts(boards.size()).adapter) +
                     ": a zone could not be read; nothing saved";
        return false;
    }
    std::vector<kx::SavedAdapter> saved;
    for (size_t i = 0; i < boards.size(); ++i) {
        kx::SavedAdapter a{m_boards.Key(i), boards[i].description, {}, {}};
        // A running effect is kept with the frame its zones show.
        if (boards[i].effect) a.effect = kx::ProfileEffect{boards[i].effect->effect, boards[i].effect->sync};
        for (const ZoneState& z : boards[i].zones) a.zones.push_back({z.zone, z.control});
        out->zones += a.zones.size();
        saved.push_back(std::move(a));
    }
    out->adapters = saved.size();
    *text = kx::MakeProfile(saved).dump(2) + "\n";
    return true;
}

SaveOutcome CProfileLoads::Save(const std::string& name) {
    SaveOutcome out;
    std::string text;
    if (!CurrentProfile(&text, &out)) return out;
    out.saved = m_store.Write(name, text, &out.error);
    if (out.saved) out.error.clear();
    return out;
}

void CProfileLoads::Load(const std::string& name, Time arrived, LoadDone done) {
    ProfileLoad out;
    std::string text;
    // For an unlisted name the read is skipped and the error is still empty, so the message is
    // made below. A failed read keeps the store's own message.
    if (!Listed(m_store, name) || !m_store.Read(name, &text, &out.error)) {
        out.status = ProfileLoad::Status::NotFound;
        if (out.error.empty()) out.error = "no profile \"" + name + "\"";
        done(std::move(out));
        return;
    }
    LoadText(text, arrived, std::move(done));
}

// `done` is called once on every path: at once for an invalid text or when nothing was queued,
// otherwise from the last write to land.
void CProfileLoads::LoadText(const std::string& text, Time arrived, LoadDone done) {
    ProfileLoad out;
    kx::Profile profile;
    if (!kx::ParseProfile(text, &profile, &out.error)) {
        out.status = ProfileLoad::Status::Invalid;
        done(std::move(out));
        return;
    }
    out.plan = Plan(profile);
    // Each queued zone reports once it landed; the last report answers.
    struct Job {
        ProfileLoad load;
        size_t pending = 0;
        LoadDone done;
    };
    // Shared because the completions outlive this call: each holds a reference, and the last one
    // to run still needs the plan and `done`.
    auto job = std::make_shared<Job>();
    job->load = std::move(out);
    job->done = std::move(done);
    // Completions run only as writes land, never while queueing: counting them here is in time.
    Queue(job->load.plan, arrived, [job](size_t a, size_t w) -> WriteDone {
        // Counts only zones that really were queued, since Queue asks for a completion just before
        // queueing. Of three planned zones with one unreadable, `pending` reaches 2, and the
        // second landing brings it to 0 and answers.
        ++job->pending;
        return [job, a, w](const WriteLanded& landed) {
            kx::PlannedWrite& write = job->load.plan.adapters[a].writes[w];
            if (landed.Ok())
                write.applied = true;
            else
                write.failed = kx::LibraryFailure{
                    landed.result.code, landed.result.call,
                    landed.error.empty() ? std::string(landed.result.call) + " failed" : landed.error};
            if (--job->pending == 0) job->done(std::move(job->load));
        };
    });
    // If every board was refused or every zone failed before queueing, no completion will ever
    // run, so the answer has to come from here.
    if (job->pending == 0) job->done(std::move(job->load));
}

RemoveOutcome CProfileLoads::Remove(const std::string& name, std::string* error) {
    if (!Listed(m_store, name)) {
        *error = "no profile \"" + name + "\"";
        return RemoveOutcome::NotFound;
    }
    return m_store.Remove(name, error) ? RemoveOutcome::Removed : RemoveOutcome::Failed;
}

void CProfileLoads::SaveLogged(const std::string& who, const std::string& name) {
    const SaveOutcome saved = Save(name);
    if (!saved.saved) m_log(who + ": save profile \"" + name + "\": " + saved.error);
}

void CProfileLoads::LoadLogged(const std::string& who, const std::string& name, Time arrived) {
    std::string text, error;
    if (!m_store.Read(name, &text, &error)) {
        m_log(who + ": load profile \"" + name + "\": " + error + "; nothing written");
        return;
    }
    ApplyLogged(who, "load profile \"" + name + "\"", text, arrived);
}

void CProfileLoads::RemoveLogged(const std::string& who, const std::string& name) {
    std::string error;
    if (!m_store.Remove(name, &error)) m_log(who + ": delete profile \"" + name + "\": " + error);
}

// True means the text was valid and its writes were queued, not that they landed.
bool CProfileLoads::ApplyLogged(const std::string& who, const std::string& what, const std::string& text,
                                Time arrived) {
    std::string error;
    kx::Profile profile;
    if (!kx::ParseProfile(text, &profile, &error)) {
        m_log(who + ": " + what + ": " + error + "; nothing written");
        return false;
    }
    kx::ProfilePlan plan = Plan(profile);
    // Without a completion, a write that fails later leaves no trace in the plan. The log below
    // must follow this call, because Queue records in the plan the zones it could not queue.
    Queue(plan, arrived, {});
    LogPlan(who, what, plan);
    return true;
}

bool CProfileLoads::ApplyDefaultLogged(const std::string& when, Time arrived, std::string* why) {
    std::string text;
    if (!m_defaults.Read(&text, why)) return false;
    // The parse error itself is already in the log by the time this returns false; `*why` gets
    // only the short form.
    if (ApplyLogged("default profile" + when, m_defaults.Where(), text, arrived)) return true;
    *why = m_defaults.Where() + " is not a valid profile";
    return false;
}

SaveOutcome CProfileLoads::SaveDefault() {
    SaveOutcome out;
    std::string text;
    // A profile of nothing would blank what logon and resume restore.
    if (m_boards.Count() == 0) out.error = "no NVIDIA board with lighting here";
    // The chain stops at the first failure, so the default file is written only when there is a
    // board and all of its zones were read.
    out.saved = out.error.empty() && CurrentProfile(&text, &out) && m_defaults.Write(text, &out.error);
    if (out.saved) out.error.clear();
    return out;
}

void CProfileLoads::SaveDefaultLogged(const std::string& who) {
    const SaveOutcome out = SaveDefault();
    if (out.saved) {
        m_log(who + ": save mode: the lighting of " + std::to_string(out.adapters) + " boards (" +
              std::to_string(out.zones) + " zones) is the default profile now, " + m_defaults.Where());
        return;
    }
    m_log(who + ": save mode: " + out.error + "; the default profile is as it was");
}

// Describes the boards as they are now, so a profile saved with other boards present is matched
// afresh at every load.
kx::ProfilePlan CProfileLoads::Plan(const kx::Profile& profile) const {
    std::vector<kx::PlanBoard> boards;
    for (size_t i = 0; i < m_boards.Count(); ++i) {
        const openrgb::BoardFacts& facts = m_boards.Facts(i);
        boards.push_back({facts.adapter, m_boards.Key(i), kx::ZoneTypesOf(facts.zones.data(), facts.zoneCount), {}});
    }
    return kx::PlanProfile(profile, boards);
}

// Failures are per zone: one that cannot be read or converted is marked in `plan` and skipped, and
// the rest are still queued. A load can therefore be partly applied.
void CProfileLoads::Queue(kx::ProfilePlan& plan, Time arrived, const Completion& completion) {
    for (size_t a = 0; a < plan.adapters.size(); ++a) {
        kx::AdapterPlan& adapter = plan.adapters[a];
        if (adapter.verdict != kx::AdapterVerdict::Write) continue;
        for (size_t w = 0; w < adapter.writes.size(); ++w) {
            kx::PlannedWrite& write = adapter.writes[w];
            // The profile's control goes over what the zone holds, not over a write still pending.
            ZoneState state;
            CallResult failed;
            if (m_boards.ReadZone(adapter.adapter, write.zone, &state, &failed, WithPending::No) != ZoneLookup::Found) {
                // A null `call` means no library call failed, so the lookup itself found nothing;
                // that is how a missing board is told from a read error.
                write.failed = kx::LibraryFailure{failed.code, failed.call,
                                                  failed.call != nullptr ? std::string(failed.call) + " failed"
                                                                         : "the board is gone"};
                continue;
            }
            ILLUM_ZONE_CONTROL control = state.control;
            std::string why;
            // Checked against what a board holds when the profile was parsed.
            if (!ZoneControlFromJson(write.control, write.type, &control, &why, ZoneValueRange::Stored)) {
                write.failed = kx::LibraryFailure{ILLUM_OK, nullptr, why};
                continue;
            }
            m_boards.QueueRecord(adapter.adapter, write.zone, control, arrived, completion ? completion(a, w) : WriteDone{});
        }
    }
    // Effects come after the zone writes, because a write to a zone under an effect would stop
    // that effect.
    StartEffects(plan, arrived);
}

void CProfileLoads::StartEffects(const kx::ProfilePlan& plan, Time arrived) {
    // Boards saved in step with the same effect start in step again; the others each on their own.
    std::vector<std::pair<kx::Effect, std::vector<size_t>>> inStep;
    for (const kx::AdapterPlan& adapter : plan.adapters) {
        if (adapter.verdict != kx::AdapterVerdict::Write || !adapter.effect) continue;
        const std::optional<size_t> index = m_boards.IndexOfAdapter(adapter.adapter);
        // A board that is no longer found is passed over, and the other boards still start their
        // effects.
        if (!index) continue;
        if (!adapter.effect->sync) {
            m_boards.StartEffect(*index, adapter.effect->effect, arrived);
            continue;
        }
        // Groups form by equal effect. If adapters 0 and 2 were saved in step with one effect and
        // adapter 1 in step with another, the result is two groups, {0, 2} and {1}, each started
        // with a single call so that its boards share a start.
        auto group = std::find_if(inStep.begin(), inStep.end(), [&](const auto& g) { return g.first == adapter.effect->effect; });
        if (group == inStep.end()) group = inStep.insert(inStep.end(), {adapter.effect->effect, {}});
        group->second.push_back(*index);
    }
    for (const auto& [effect, indices] : inStep) m_boards.StartEffectInStep(indices, effect, arrived);
}

// Warnings about the whole profile come first, then each adapter's lines in plan order: the
// refusal for a board not written, or one line per failed zone. A load without trouble logs
// nothing.
void CProfileLoads::LogPlan(const std::string& who, const std::string& what, const kx::ProfilePlan& plan) const {
    const std::string prefix = who + ": " + what + ": ";
    for (const std::string& warning : plan.warnings) m_log(prefix + warning);
    for (const kx::AdapterPlan& adapter : plan.adapters) {
        if (adapter.verdict != kx::AdapterVerdict::Write) {
            for (const std::string& line : kx::RefusalLines(adapter)) m_log(prefix + line);
            continue;
        }
        for (const kx::PlannedWrite& write : adapter.writes)
            if (write.failed) m_log(prefix + kx::FailedWriteLine(adapter, write));
    }
}

}  // namespace kx::service
