#include "service/SimulatedBoards.h"

namespace kx::service {

// Here the library is built against the simulated machine, never a board.
bool BoardsAreSimulated() noexcept { return true; }

}  // namespace kx::service
