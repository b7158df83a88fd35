#include "service/lighting/Lights.h"

#include <algorithm>

#include "host/DarkZones.h"
#include "host/Profile.h"

namespace kx::service {

namespace {

bool ReadAll(CBoards& boards, std::vector<BoardState>* states, std::string* error) {
    CallResult failed;
    if (boards.Snapshot(states, &failed)) return true;
    *error = "adapter " + std::to_string(boards.Facts(states->size()).adapter) + ": a zone could not be read";
    return false;
}

}  // namespace

LightsOutcome CLights::Off(Time arrived) {
    LightsOutcome out;
    std::vector<DarkZone> kept;
    std::vector<BoardState> states;
    if (!ReadDarkZones(m_path, &kept, &out.error) || !ReadAll(m_boards, &states, &out.error)) return out;
    struct Write {
        int32_t adapter;
        ILLUM_ZONE_CONTROL control;
    };
    std::vector<Write> writes;
    for (size_t i = 0; i < states.size(); ++i) {
        const std::string key = KeyText(m_boards.Key(i));
        for (const ZoneState& z : states[i].zones) {
            ILLUM_ZONE_CONTROL dark;
            if (std::optional<DarkZone> entry = DarkenKeeping(key, z.control, &dark)) {
                KeepDark(&kept, std::move(*entry));
                writes.push_back({states[i].adapter, dark});
            }
        }
    }
    if (writes.empty()) return out;
    if (!WriteDarkZones(m_path, kept, &out.error)) {
        out.error += "; nothing darkened";
        return out;
    }
    for (const Write& w : writes)
        m_boards.QueueRecord(w.adapter, static_cast<uint32_t>(w.control.zoneIndex), w.control, arrived);
    out.zones = writes.size();
    return out;
}

LightsOutcome CLights::On(Time arrived) {
    LightsOutcome out;
    std::vector<DarkZone> kept;
    std::vector<BoardState> states;
    if (!ReadDarkZones(m_path, &kept, &out.error) || !ReadAll(m_boards, &states, &out.error)) return out;
    if (kept.empty()) return out;
    std::vector<DarkZone> left;  // zones of boards not here stay kept for a later on
    for (const DarkZone& entry : kept) {
        bool here = false;
        for (size_t i = 0; i < states.size() && !here; ++i) {
            if (KeyText(m_boards.Key(i)) != entry.adapter) continue;
            here = true;
            for (const ZoneState& z : states[i].zones)
                if (z.zone == entry.zone)
                    if (std::optional<ILLUM_ZONE_CONTROL> lit = Relit(z.control, entry)) {
                        m_boards.QueueRecord(states[i].adapter, z.zone, *lit, arrived);
                        ++out.zones;
                    }
        }
        if (!here) left.push_back(entry);
    }
    if (!WriteDarkZones(m_path, left, &out.error)) out.error += " (the zones were lit again)";
    return out;
}

}  // namespace kx::service
