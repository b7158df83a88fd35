#include "service/lighting/Lights.h"

#include <algorithm>
#include <memory>

#include "host/DarkZones.h"
#include "host/HexText.h"
#include "host/Profile.h"

namespace kx::service {

namespace {

bool ReadAll(CBoards& boards, std::vector<BoardState>* states, std::string* error) {
    CallResult failed;
    if (boards.Snapshot(states, &failed)) return true;
    *error = "adapter " + std::to_string(boards.Facts(states->size()).adapter) + ": a zone could not be read";
    return false;
}

// Every write's completion, and `done` once the last one came.
struct Landings {
    LightsOutcome outcome;
    size_t left = 0;
    LightsDone done;
};

// One write ended (null: the hold Queue keeps while it queues, so that no write ends the count early).
void Ended(const std::shared_ptr<Landings>& landings, const WriteLanded* landed, size_t index) {
    if (landed != nullptr && !landed->Ok())
        landings->outcome.changes[index].result = landed->result.Ok() ? ILLUM_ERR_SET_CONTROL : landed->result.code;
    if (landed != nullptr && !landed->Ok() && landings->outcome.error.empty())
        landings->outcome.error = !landed->error.empty() ? landed->error
                                                         : std::string("a zone's write failed: ") +
                                                               (landed->result.call ? landed->result.call : "") + " " +
                                                               ResultHex(landed->result.code);
    if (--landings->left == 0) landings->done(landings->outcome);
}

// Queues the writes; `done` runs once they all landed and the caller let go of
// the hold returned (LetGo), so that it can still add to the outcome.
template <class W>
std::shared_ptr<Landings> Queue(CBoards& boards, const std::vector<W>& writes, Time arrived, LightsOutcome outcome,
                                LightsDone done) {
    auto landings = std::make_shared<Landings>();
    landings->outcome = std::move(outcome);
    landings->outcome.zones = writes.size();
    landings->done = std::move(done);
    landings->left = writes.size() + 1;
    for (const W& w : writes)
        landings->outcome.changes.push_back({w.adapter, static_cast<uint32_t>(w.control.zoneIndex), w.control.zoneType,
                                             w.control.brightness0, ILLUM_OK});
    for (size_t i = 0; i < writes.size(); ++i) {
        const W& w = writes[i];
        boards.QueueRecord(w.adapter, static_cast<uint32_t>(w.control.zoneIndex), w.control, arrived,
                           [landings, i](const WriteLanded& landed) { Ended(landings, &landed, i); });
    }
    return landings;
}

void LetGo(const std::shared_ptr<Landings>& landings) { Ended(landings, nullptr, 0); }

}  // namespace

void CLights::Off(Time arrived, LightsDone done, const LightsScope& scope) {
    LightsOutcome out;
    std::vector<DarkZone> kept;
    std::vector<BoardState> states;
    if (!ReadDarkZones(m_path, &kept, &out.error) || !ReadAll(m_boards, &states, &out.error)) return done(out);
    struct Write {
        int32_t adapter;
        ILLUM_ZONE_CONTROL control;
    };
    std::vector<Write> writes;
    for (size_t i = 0; i < states.size(); ++i) {
        const std::string key = KeyText(m_boards.Key(i));
        for (const ZoneState& z : states[i].zones) {
            if (!scope.Holds(states[i].adapter, z.zone)) continue;
            ILLUM_ZONE_CONTROL dark;
            if (std::optional<DarkZone> entry = DarkenKeeping(key, z.control, &dark)) {
                KeepDark(&kept, std::move(*entry));
                writes.push_back({states[i].adapter, dark});
            }
        }
    }
    if (writes.empty()) return done(out);
    if (!WriteDarkZones(m_path, kept, &out.error)) {
        out.error += "; nothing darkened";
        return done(out);
    }
    // The effects stop first, so that no frame lights a zone again.
    for (size_t i = 0; i < m_boards.Count(); ++i)
        if (std::optional<BoardEffect> effect = m_boards.EffectOf(i); effect && scope.HoldsBoard(m_boards.Facts(i).adapter)) {
            m_stopped.emplace_back(m_boards.Id(i), *effect);
            m_boards.StopEffect(i, "lights off");
            ++out.effects;
        }
    LetGo(Queue(m_boards, writes, arrived, out, std::move(done)));
}

void CLights::On(Time arrived, LightsDone done, const LightsScope& scope) {
    LightsOutcome out;
    std::vector<DarkZone> kept;
    std::vector<BoardState> states;
    if (!ReadDarkZones(m_path, &kept, &out.error) || !ReadAll(m_boards, &states, &out.error)) return done(out);
    if (kept.empty()) {
        out.effects = Restart(arrived, scope);
        return done(out);
    }
    struct Write {
        int32_t adapter;
        ILLUM_ZONE_CONTROL control;
    };
    std::vector<Write> writes;
    std::vector<DarkZone> left;  // zones of boards not here stay kept for a later on
    for (const DarkZone& entry : kept) {
        bool here = false;
        for (size_t i = 0; i < states.size() && !here; ++i) {
            if (KeyText(m_boards.Key(i)) != entry.adapter) continue;
            here = true;
            if (!scope.Holds(states[i].adapter, entry.zone)) {
                left.push_back(entry);
                continue;
            }
            for (const ZoneState& z : states[i].zones)
                if (z.zone == entry.zone)
                    if (std::optional<ILLUM_ZONE_CONTROL> lit = Relit(z.control, entry))
                        writes.push_back({states[i].adapter, *lit});
        }
        if (!here) left.push_back(entry);
    }
    // The entries go once their zones are queued: a file that cannot be written lights them again later, harmlessly.
    if (!WriteDarkZones(m_path, left, &out.error)) out.error += " (the zones are lit again all the same)";
    // The effects start after the writes are queued: a write to a zone under an effect would stop it.
    const std::shared_ptr<Landings> held = Queue(m_boards, writes, arrived, out, std::move(done));
    held->outcome.effects = Restart(arrived, scope);
    LetGo(held);
}

size_t CLights::Restart(Time now, const LightsScope& scope) {
    // One zone back is not its board back: an effect would light the board's other zones too.
    if (scope.zone) return 0;
    size_t started = 0;
    // Boards that ran in step start in step again; a board gone since is left out.
    std::vector<size_t> inStep;
    std::optional<kx::Effect> stepEffect;
    std::vector<std::pair<BoardId, BoardEffect>> elsewhere;  // off stopped them on boards out of this scope
    for (const auto& [id, effect] : m_stopped) {
        const std::optional<size_t> index = m_boards.IndexOf(id);
        if (!index) continue;
        if (!scope.HoldsBoard(m_boards.Facts(*index).adapter)) {
            elsewhere.emplace_back(id, effect);
            continue;
        }
        ++started;
        if (!effect.sync) {
            m_boards.StartEffect(*index, effect.effect, now);
            continue;
        }
        inStep.push_back(*index);
        stepEffect = effect.effect;
    }
    if (stepEffect) m_boards.StartEffectInStep(inStep, *stepEffect, now);
    m_stopped = std::move(elsewhere);
    return started;
}

}  // namespace kx::service
