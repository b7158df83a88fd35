// Lights off and on over the boards, through the paced writes like every
// other writer: off darkens each lit zone and keeps its brightness in the
// user's lights-off file (host/DarkZones.h), on gives it back to the zones
// still dark. The file is written before any zone is: a file that cannot be
// written darkens nothing. On the library thread.
#pragma once

#include <string>

#include "service/lighting/Boards.h"

namespace kx::service {

struct LightsOutcome {
    size_t zones = 0;   // zones darkened or lit again
    std::string error;  // empty: done
    bool Ok() const { return error.empty(); }
};

class CLights {
public:
    // `path`: the lights-off file (DarkZonesPath() but in tests).
    CLights(CBoards& boards, std::string path) : m_boards(boards), m_path(std::move(path)) {}
    LightsOutcome Off(Time arrived);
    LightsOutcome On(Time arrived);

private:
    CBoards& m_boards;
    std::string m_path;
};

}  // namespace kx::service
