// What stops a host program of ours before its time: SIGINT, SIGTERM or
// SIGHUP; on Windows Ctrl-C, Ctrl-Break, the console closing, logoff or
// shutdown. The handlers only note the request and wake whoever waits; the
// program then restores what it must itself. A closing console, a logoff or a
// shutdown is held until Done (Windows ends the process as soon as the handler
// returns).
#pragma once

#include <cstdint>

namespace kx {

// The request as a POSIX signal number, for the exit status 128 + n: Windows'
// Ctrl-C and Ctrl-Break count as SIGINT (2), a closing console, logoff and
// shutdown as SIGHUP (1).
constexpr int kStopHangUp = 1;
constexpr int kStopInterrupt = 2;
constexpr int kStopTerminate = 15;

// Windows only: whether Ctrl-C counts when the parent started the process
// with it ignored (`start /b`, a detached launcher). A POSIX handler always
// replaces an ignored SIGINT, so there both are the same.
enum class CtrlC : uint8_t {
    AsInherited,  // a short-lived command run in the background leaves Ctrl-C to its console
    Always,       // a service stops on Ctrl-C however it was started (the choice lasts for the process)
};

// One at a time: it owns the process's handlers while it lives. Every member
// may be called from any thread; the handlers run on whichever thread the
// system picks.
class CStopRequest {
public:
    explicit CStopRequest(CtrlC ctrlC = CtrlC::AsInherited);  // installs the handlers
    ~CStopRequest();  // puts the previous ones back, and lets a held console event go on
    CStopRequest(const CStopRequest&) = delete;
    CStopRequest& operator=(const CStopRequest&) = delete;

    // 0 while no request came; else the first one's number.
    int Requested() const noexcept;
    // Waits `ms` milliseconds, or less when a request comes or Cancel is
    // called meanwhile.
    void Sleep(uint32_t ms) const noexcept;
    // Blocks until a request comes or Cancel is called, with no wake-up in
    // between: the first request's number, or 0 when cancelled with none.
    // Returns at once when either happened already.
    int Wait() const noexcept;
    // Ends a Wait (and a Sleep) on another thread, and every later one: for
    // a program that stops for a reason of its own.
    void Cancel() noexcept;
    // What had to be done before the process may end is done (the lighting
    // restored, the library freed): a held console event is let go.
    void Done() noexcept;
};

}  // namespace kx
