// What stops a running demo before its time: SIGINT, SIGTERM or SIGHUP; on
// Windows Ctrl-C, Ctrl-Break or the console closing. The handlers only note
// the request and wake the main loop, which restores the lighting itself; a
// closing console is held until it has (Windows ends the process as soon as
// the handler returns).
#pragma once

#include <cstdint>

namespace kx::tool {

// The request as a POSIX signal number, for the exit status 128 + n: Windows'
// Ctrl-C and Ctrl-Break count as SIGINT (2), a closing console as SIGHUP (1).
constexpr int kStopHangUp = 1;
constexpr int kStopInterrupt = 2;
constexpr int kStopTerminate = 15;

// One at a time: it owns the process's handlers while it lives.
class CStopRequest {
public:
    CStopRequest();   // installs the handlers
    ~CStopRequest();  // puts the previous ones back, and lets a closing console go on
    CStopRequest(const CStopRequest&) = delete;
    CStopRequest& operator=(const CStopRequest&) = delete;

    // 0 while no request came; else the first one's number.
    int Requested() const noexcept;
    // Waits `ms` milliseconds, or less when a request comes meanwhile.
    void Sleep(uint32_t ms) const noexcept;
    // What had to be done before the process may end is done (the lighting
    // restored): a closing console is let go.
    void Done() noexcept;
};

}  // namespace kx::tool
