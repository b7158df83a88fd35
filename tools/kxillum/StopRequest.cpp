#include "tools/kxillum/StopRequest.h"

#include <atomic>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <signal.h>
#include <time.h>

#include <cerrno>
#endif

namespace kx::tool {

namespace {

std::atomic<int> g_requested{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void Note(int request) noexcept {
    int none = 0;
    g_requested.compare_exchange_strong(none, request);
}

#ifdef _WIN32

// Made once and kept for the process: a console handler may still wait on
// them when the demo's owner has gone.
HANDLE StopEvent() {
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}
HANDLE DoneEvent() {
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// Runs on a thread of its own that the system starts.
BOOL WINAPI OnConsoleEvent(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        Note(kStopInterrupt);
        ::SetEvent(StopEvent());
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        Note(kStopHangUp);
        ::SetEvent(StopEvent());
        // The process ends when this returns; the system allows about 5 s.
        ::WaitForSingleObject(DoneEvent(), 4500);
        return TRUE;
    default:
        return FALSE;
    }
}

#else

extern "C" void OnStopSignal(int signal) { Note(signal); }

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];

#endif

}  // namespace

CStopRequest::CStopRequest() {
    g_requested = 0;
#ifdef _WIN32
    ::ResetEvent(StopEvent());
    ::ResetEvent(DoneEvent());
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a sleep is cut short by the signal
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
#endif
}

CStopRequest::~CStopRequest() {
#ifdef _WIN32
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
#else
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
#endif
    Done();
}

int CStopRequest::Requested() const noexcept { return g_requested.load(); }

void CStopRequest::Sleep(uint32_t ms) const noexcept {
#ifdef _WIN32
    if (Requested() == 0) ::WaitForSingleObject(StopEvent(), ms);
#else
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal between the check and the sleep is seen at the next slot, an interval later.
    while (Requested() == 0 && ::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
#endif
}

void CStopRequest::Done() noexcept {
#ifdef _WIN32
    ::SetEvent(DoneEvent());
#endif
}

}  // namespace kx::tool
