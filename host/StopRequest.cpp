// The request as every OS notes it; the handlers and the waiting are per OS.
#include "host/StopRequest.h"

#include <atomic>

#include "host/Platform.h"

namespace kx {

namespace {

std::atomic<int> g_requested{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

}  // namespace

namespace platform {

void NoteStopRequest(int request) noexcept {
    int none = 0;
    g_requested.compare_exchange_strong(none, request);
}

void ClearStopRequest() noexcept { g_requested = 0; }

}  // namespace platform

int CStopRequest::Requested() const noexcept { return g_requested.load(); }

}  // namespace kx
