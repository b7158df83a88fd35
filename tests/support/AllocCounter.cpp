// Replacement global allocation functions for the unit tests: each counts, then
// forwards to malloc (and the deletes to free), so allocations stay visible to
// the sanitizers. The aligned forms are left to the runtime: they pair with
// each other and nothing we test uses them.
#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/support/AllocCounter.h"

namespace {

std::atomic<uint64_t> g_allocations{0};
std::atomic<uint32_t> g_nothrowFailures{0};

// Takes one refusal, if any are left.
bool RefuseNothrow() noexcept {
    uint32_t left = g_nothrowFailures.load(std::memory_order_relaxed);
    while (left > 0)
        if (g_nothrowFailures.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
    return false;
}

void* Allocate(std::size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
    for (;;) {
        if (void* p = Allocate(size)) return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

}  // namespace

namespace kx::test {
uint64_t AllocationCount() noexcept { return g_allocations.load(std::memory_order_relaxed); }
void FailNothrowAllocations(uint32_t count) noexcept { g_nothrowFailures.store(count, std::memory_order_relaxed); }
}  // namespace kx::test

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (RefuseNothrow()) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    try {
        return AllocateOrThrow(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
