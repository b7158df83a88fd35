// SIGINT, SIGTERM and SIGHUP through a self-pipe: the handler notes the
// request and writes a byte, and whoever waits polls the pipe's read end, so a
// waiter on any thread wakes at once and never before.
#include "host/StopRequest.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>

#include "host/Platform.h"

namespace kx {

namespace {

// Made at the first construction and kept for the process, so that a handler
// never sees a descriptor closed under it; -1 when no pipe could be made.
int g_wakeRead = -1;
std::atomic<int> g_wakeWrite{-1};
std::atomic<bool> g_cancelled{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read from a signal handler");

// Without a pipe (no descriptor was free) a wait looks again this often; a
// signal still cuts the poll short on the thread it lands on.
constexpr int kNoPipeLookMs = 100;

void MakePipe() {
    if (g_wakeWrite.load() >= 0) return;
    int ends[2];
    if (::pipe(ends) != 0) return;
    for (const int end : ends) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    g_wakeRead = ends[0];
    g_wakeWrite = ends[1];
}

// The pipe stays readable from the first byte on, until the next object's
// construction empties it.
void EmptyPipe() {
    char bytes[64];
    while (g_wakeRead >= 0 && ::read(g_wakeRead, bytes, sizeof bytes) > 0) {
    }
}

void Wake() noexcept {
    const int fd = g_wakeWrite.load();
    if (fd < 0) return;
    const char byte = 0;
    // A full pipe is readable already, so a write refused for that loses nothing.
    [[maybe_unused]] const ssize_t wrote = ::write(fd, &byte, 1);
}

extern "C" void OnStopSignal(int signal) {
    const int saved = errno;
    platform::NoteStopRequest(signal);
    Wake();
    errno = saved;
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];

// Until the pipe is readable or `ms` pass (-1: no limit); true when it is readable.
bool PollWake(int ms) {
    pollfd wake{g_wakeRead, POLLIN, 0};
    if (g_wakeRead < 0) ms = ms < 0 ? kNoPipeLookMs : std::min(ms, kNoPipeLookMs);
    return ::poll(&wake, 1, ms) > 0;
}

}  // namespace

CStopRequest::CStopRequest(CtrlC) {
    MakePipe();
    EmptyPipe();
    platform::ClearStopRequest();
    g_cancelled = false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // The pipe wakes a waiter, so a signal need not cut other blocking calls short.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
}

CStopRequest::~CStopRequest() {
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    Done();
}

void CStopRequest::Sleep(uint32_t ms) const noexcept {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
    while (Requested() == 0 && !g_cancelled.load()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return;
        // A poll cut short by a signal goes round again; a readable pipe means a request or Cancel.
        if (PollWake(static_cast<int>(std::min<decltype(left)>(left, INT_MAX))) && g_wakeRead >= 0) return;
    }
}

int CStopRequest::Wait() const noexcept {
    for (;;) {
        if (const int request = Requested(); request != 0) return request;
        if (g_cancelled.load()) return 0;
        PollWake(-1);
    }
}

void CStopRequest::Cancel() noexcept {
    g_cancelled = true;
    Wake();
}

void CStopRequest::Done() noexcept {}

}  // namespace kx
