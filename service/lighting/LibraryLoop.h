// The thread that owns the library: its own event loop, where every request
// that touches the boards runs, and one timer for the next paced write. While
// nothing is pending the timer is not armed and the thread sleeps in the loop.
#pragma once

#include <functional>
#include <thread>

#include "service/lighting/Boards.h"
#include "service/net/Net.h"

namespace kx::service {

class CLibraryLoop {
public:
    explicit CLibraryLoop(CBoards& boards);
    ~CLibraryLoop();
    CLibraryLoop(const CLibraryLoop&) = delete;
    CLibraryLoop& operator=(const CLibraryLoop&) = delete;

    void Start();
    // Runs `work` on the library thread, then arms the timer for what it left pending.
    template <class F>
    void Post(F work) {
        asio::post(m_io, [this, work = std::move(work)]() mutable {
            work();
            Rearm();
        });
    }
    // Ends the effects (their last frames stay lit), lands what is pending
    // (paced as ever), frees the library, ends the thread.
    void Drain();
    void Join();

private:
    void Rearm();
    void FinishIfDrained();

    CBoards& m_boards;
    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_guard;
    asio::steady_timer m_timer;
    std::thread m_thread;
    bool m_draining = false;
};

}  // namespace kx::service
