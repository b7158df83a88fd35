// Allocations made through the global operator new since the bench started
// (AllocCount.cpp replaces the allocation functions in the bench binary).
#pragma once

#include <cstdint>

namespace kx::bench {

uint64_t Allocations() noexcept;

}  // namespace kx::bench
