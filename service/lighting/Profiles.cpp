#include "service/lighting/Profiles.h"

#include <algorithm>
#include <memory>

#include "host/AdapterText.h"
#include "host/Profile.h"
#include "host/ZoneControlJson.h"

namespace kx::service {

namespace {

bool Listed(IProfileStore& store, const std::string& name) {
    const std::vector<std::string> names = store.List();
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

SaveOutcome CProfileLoads::Save(const std::string& name) {
    SaveOutcome out;
    std::vector<BoardState> boards;
    if (!m_boards.Snapshot(&boards, &out.result)) {
        out.error = "adapter " + std::to_string(m_boards.Facts(boards.size()).adapter) +
                    ": a zone could not be read; nothing saved";
        return out;
    }
    std::vector<kx::SavedAdapter> saved;
    for (size_t i = 0; i < boards.size(); ++i) {
        kx::SavedAdapter a{m_boards.Key(i), boards[i].description, {}};
        for (const ZoneState& z : boards[i].zones) a.zones.push_back({z.zone, z.control});
        out.zones += a.zones.size();
        saved.push_back(std::move(a));
    }
    out.adapters = saved.size();
    out.saved = m_store.Write(name, kx::MakeProfile(saved).dump(2) + "\n", &out.error);
    if (out.saved) out.error.clear();
    return out;
}

void CProfileLoads::Load(const std::string& name, Time arrived, LoadDone done) {
    LoadOutcome out;
    std::string text;
    if (!Listed(m_store, name) || !m_store.Read(name, &text, &out.error)) {
        out.status = LoadOutcome::Status::NotFound;
        if (out.error.empty()) out.error = "no profile \"" + name + "\"";
        done(std::move(out));
        return;
    }
    kx::Profile profile;
    if (!kx::ParseProfile(text, &profile, &out.error)) {
        out.status = LoadOutcome::Status::Invalid;
        done(std::move(out));
        return;
    }
    // Each queued zone reports once it landed; the last report answers.
    struct Job {
        LoadOutcome outcome;
        std::vector<bool> failed;
        size_t pending = 0;
        LoadDone done;
    };
    auto job = std::make_shared<Job>();
    job->outcome = std::move(out);
    job->done = std::move(done);
    auto finish = [](Job& j) {
        std::vector<LoadedZone> applied;
        for (size_t i = 0; i < j.outcome.applied.size(); ++i)
            (j.failed[i] ? j.outcome.notApplied : applied).push_back(std::move(j.outcome.applied[i]));
        j.outcome.applied = std::move(applied);
        j.done(std::move(j.outcome));
    };
    Queue("page", "load profile \"" + name + "\"", profile, arrived, &job->outcome, [job, finish](size_t i) -> WriteDone {
        return [job, i, finish](const WriteLanded& landed) {
            if (!landed.Ok()) {
                job->failed[i] = true;
                LoadedZone& e = job->outcome.applied[i];
                e.result = landed.result;
                e.reason = landed.error.empty() ? std::string(landed.result.call) + " failed" : landed.error;
            }
            if (--job->pending == 0) finish(*job);
        };
    });
    // Completions run only as writes land, never while queueing: counting them now is in time.
    job->pending = job->outcome.applied.size();
    job->failed.assign(job->pending, false);
    if (job->pending == 0) finish(*job);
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

bool CProfileLoads::ApplyLogged(const std::string& who, const std::string& what, const std::string& text,
                                Time arrived) {
    std::string error;
    kx::Profile profile;
    if (!kx::ParseProfile(text, &profile, &error)) {
        m_log(who + ": " + what + ": " + error + "; nothing written");
        return false;
    }
    Queue(who, what, profile, arrived, nullptr, {});
    return true;
}

void CProfileLoads::Queue(const std::string& who, const std::string& what, const kx::Profile& profile, Time arrived,
                          LoadOutcome* out, const std::function<WriteDone(size_t applied)>& completion) {
    auto skip = [out](LoadedZone entry) {
        if (out != nullptr) out->notApplied.push_back(std::move(entry));
    };
    std::vector<kx::ProfileCandidate> candidates;
    for (size_t i = 0; i < m_boards.Count(); ++i) candidates.push_back({m_boards.Facts(i).adapter, m_boards.Key(i)});
    const std::vector<kx::ProfileMatch> matches = kx::MatchProfile(profile, candidates);
    for (size_t p = 0; p < profile.adapters.size(); ++p) {
        const kx::ProfileAdapter& a = profile.adapters[p];
        std::optional<size_t> found;
        for (size_t i = 0; i < m_boards.Count() && matches[p].index >= 0 && !found; ++i)
            if (m_boards.Facts(i).adapter == matches[p].index) found = i;
        if (!found) {
            m_log(who + ": " + what + ": adapter " + kx::KeyText(a.key) + " is not in this machine");
            skip({-1, kx::KeyText(a.key), std::nullopt, "no such adapter in this machine", {}});
            continue;
        }
        const openrgb::BoardFacts& facts = m_boards.Facts(*found);
        for (const kx::ProfileZone& z : a.zones) {
            LoadedZone entry{facts.adapter, kx::KeyText(a.key), z.zone, {}, {}};
            if (z.zone >= facts.zoneCount || facts.zones[z.zone].zoneType != z.type) {
                m_log(who + ": " + what + ": zone " + std::to_string(z.zone) + " of adapter " +
                      std::to_string(facts.adapter) + " does not match the profile's");
                entry.reason = "the board has no zone " + std::to_string(z.zone) + " of type " + ZoneTypeText(z.type);
                skip(std::move(entry));
                continue;
            }
            // The profile's control goes over what the zone holds, not over a write still pending.
            ZoneState state;
            CallResult failed;
            if (m_boards.ReadZone(facts.adapter, z.zone, &state, &failed, WithPending::No) != ZoneLookup::Found) {
                entry.reason = "KxGetIllumZonesControl failed";
                entry.result = failed;
                skip(std::move(entry));
                continue;
            }
            ILLUM_ZONE_CONTROL control = state.control;
            std::string why;
            // The profile was checked against what a board holds when it was parsed.
            if (!ZoneControlFromJson(z.control, z.type, &control, &why, ZoneValueRange::Stored)) {
                m_log(who + ": " + what + ": zone " + std::to_string(z.zone) + ": " + why);
                entry.reason = why;
                skip(std::move(entry));
                continue;
            }
            WriteDone done = completion && out != nullptr ? completion(out->applied.size()) : WriteDone{};
            m_boards.QueueRecord(facts.adapter, z.zone, control, arrived, std::move(done));
            if (out != nullptr) out->applied.push_back(std::move(entry));
        }
    }
}

}  // namespace kx::service
