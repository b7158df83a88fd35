// Lights off and on over the boards, through the paced writes like every
// other writer: off stops the effects and darkens each lit zone, keeping its
// brightness in the user's lights-off file (host/DarkZones.h); on gives it
// back to the zones still dark and starts again the effects off stopped (those
// live in this process only, so one CLights serves the menu and the page). The file is written before any zone is: a file that cannot be
// written darkens nothing. On the library thread; `done` runs there once
// every write landed (or failed), or at once when there is nothing to write.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service/lighting/Boards.h"

namespace kx::service {

// One zone off darkened or on lit again, with its write's result.
struct LightsChange {
    int32_t adapter = 0;
    uint32_t zone = 0;
    uint32_t type = 0;        // the zone's type
    uint32_t brightness = 0;  // what it was given (end point A's)
    uint32_t result = ILLUM_OK;
};

struct LightsOutcome {
    size_t zones = 0;     // zones darkened or lit again
    size_t effects = 0;   // effects off stopped, or on started again
    std::vector<LightsChange> changes;  // each zone written, in the order queued
    std::string error;    // empty: done; else the first thing that failed
    bool Ok() const { return error.empty(); }
};
using LightsDone = std::function<void(const LightsOutcome&)>;

// Which zones: every zone of every board, or one board's (by adapter index), or one zone of it.
struct LightsScope {
    std::optional<int32_t> adapter;
    std::optional<uint32_t> zone;
    bool Holds(int32_t a, uint32_t z) const { return (!adapter || *adapter == a) && (!zone || *zone == z); }
    bool HoldsBoard(int32_t a) const { return !adapter || *adapter == a; }
};

class CLights {
public:
    // `path`: the lights-off file (DarkZonesPath() but in tests).
    CLights(CBoards& boards, std::string path) : m_boards(boards), m_path(std::move(path)) {}
    void Off(Time arrived, LightsDone done, const LightsScope& scope = {});
    void On(Time arrived, LightsDone done, const LightsScope& scope = {});

private:
    // The effects off stopped on the boards of `scope`, started again: how many.
    size_t Restart(Time now, const LightsScope& scope);

    CBoards& m_boards;
    std::string m_path;
    std::vector<std::pair<BoardId, BoardEffect>> m_stopped;  // by off, for on
};

}  // namespace kx::service
