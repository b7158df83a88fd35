// Counts global operator new calls (every plain, nothrow and array form) so a
// test can show that a path takes nothing from the heap. The replacement
// operators live in AllocCounter.cpp and forward to malloc/free.
#pragma once

#include <cstdint>

namespace kx::test {

// Allocations made through operator new since the process started (refused
// ones included).
uint64_t AllocationCount() noexcept;

// The next `count` allocations of the nothrow forms answer null, as on an
// exhausted heap; 0 ends it. The throwing forms are not affected.
void FailNothrowAllocations(uint32_t count) noexcept;

// Allocations made while this object is alive (nesting is fine).
class CScopedAllocCount {
public:
    CScopedAllocCount() noexcept : m_start(AllocationCount()) {}
    CScopedAllocCount(const CScopedAllocCount&) = delete;
    CScopedAllocCount& operator=(const CScopedAllocCount&) = delete;

    uint64_t Count() const noexcept { return AllocationCount() - m_start; }

private:
    uint64_t m_start;
};

}  // namespace kx::test
