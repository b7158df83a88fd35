// Whether the boards the library drives are the simulated rig's (Linux) or a
// machine's real ones (Windows): the page says so, as `kxillum list` does.
#pragma once

namespace kx::service {

bool BoardsAreSimulated() noexcept;

}  // namespace kx::service
