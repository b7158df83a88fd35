// Ctrl-C, Ctrl-Break, the console closing, logoff and shutdown through a
// console handler, which the system runs on a thread of its own. It notes the
// request and sets an event that waiters wait on; for the events after which
// Windows ends the process it then holds on until Done.
#include "host/StopRequest.h"

#include <atomic>

#include "host/Platform.h"
#include "host/win32/Windows.h"

namespace kx {

namespace {

// Made once and kept for the process: a console handler may still wait on
// them when the object has gone.
HANDLE StopEvent() {
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}
HANDLE CancelEvent() {
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}
HANDLE DoneEvent() {
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

std::atomic<bool> g_cancelled{false};

// Without the events (none could be made) a wait looks again this often.
constexpr DWORD kNoEventLookMs = 100;

BOOL WINAPI OnConsoleEvent(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        platform::NoteStopRequest(kStopInterrupt);
        ::SetEvent(StopEvent());
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        platform::NoteStopRequest(kStopHangUp);
        ::SetEvent(StopEvent());
        // The process ends when this returns; the system allows about 5 s.
        ::WaitForSingleObject(DoneEvent(), 4500);
        return TRUE;
    default:
        return FALSE;
    }
}

// Until a request or Cancel, or `ms` pass.
void WaitForStopOrCancel(DWORD ms) {
    const HANDLE events[] = {StopEvent(), CancelEvent()};
    if (::WaitForMultipleObjects(2, events, FALSE, ms) == WAIT_FAILED) ::Sleep(ms < kNoEventLookMs ? ms : kNoEventLookMs);
}

}  // namespace

CStopRequest::CStopRequest(CtrlC ctrlC) {
    platform::ClearStopRequest();
    g_cancelled = false;
    ::ResetEvent(StopEvent());
    ::ResetEvent(CancelEvent());
    ::ResetEvent(DoneEvent());
    // The inherited "ignore Ctrl-C" is the process's own attribute: it is not put back afterwards.
    if (ctrlC == CtrlC::Always) ::SetConsoleCtrlHandler(nullptr, FALSE);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

CStopRequest::~CStopRequest() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    Done();
}

void CStopRequest::Sleep(uint32_t ms) const noexcept {
    if (Requested() == 0 && !g_cancelled.load()) WaitForStopOrCancel(ms);
}

int CStopRequest::Wait() const noexcept {
    for (;;) {
        if (const int request = Requested(); request != 0) return request;
        if (g_cancelled.load()) return 0;
        WaitForStopOrCancel(INFINITE);
    }
}

void CStopRequest::Cancel() noexcept {
    g_cancelled = true;
    ::SetEvent(CancelEvent());
}

void CStopRequest::Done() noexcept { ::SetEvent(DoneEvent()); }

}  // namespace kx
