#include "service/SimulatedBoards.h"

namespace kx::service {

// The DLL drives the boards through the driver's own GPU API.
bool BoardsAreSimulated() noexcept { return false; }

}  // namespace kx::service
