/*
 * Runs one event loop on one thread and keeps a single timer set to the boards' next due time.
 * Each posted job and each tick ends in Rearm, which sets the timer again or, with nothing due,
 * checks whether a drain is complete. Drain then Join lands pending writes; the destructor alone
 * stops the loop without waiting for them.
 */
#include "service/lighting/LibraryLoop.h"

namespace kx::service {

CLibraryLoop::CLibraryLoop(CBoards& boards)
    : m_boards(boards), m_guard(asio::make_work_guard(m_io)), m_timer(m_io) {}

CLibraryLoop::~CLibraryLoop() {
    m_guard.reset();
    m_io.stop();
    Join();
}

void CLibraryLoop::Start() {
    m_thread = std::thread([this] { m_io.run(); });
}

void CLibraryLoop::Join() {
    if (m_thread.joinable()) m_thread.join();
}

void CLibraryLoop::Rearm() {
    const std::optional<Time> due = m_boards.NextDue();
    if (!due) {
        m_timer.cancel();
        FinishIfDrained();
        return;
    }
    const Time now = Clock::now();
    // Moving the expiry cancels an outstanding wait, so repeated calls replace the timer's wait
    // instead of adding to it.
    m_timer.expires_at(*due < now ? now : *due);
    m_timer.async_wait([this](const error_code& ec) {
        if (ec) return;  // re-armed or cancelled
        m_boards.Tick(Clock::now());
        Rearm();
    });
}

void CLibraryLoop::Drain() {
    asio::post(m_io, [this] {
        m_draining = true;
        // The effects end where they are: the last frame stays lit.
        m_boards.EndEffects();
        Rearm();
    });
}

void CLibraryLoop::FinishIfDrained() {
    if (!m_draining || !m_boards.Idle()) return;
    m_boards.Stop();
    m_guard.reset();
}

}  // namespace kx::service
