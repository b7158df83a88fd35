#include "service/page/BoardsWatch.h"

namespace kx::service {

namespace {

// A writer's transaction comes as several notices (the journal, then its
// index): one look a little after the first covers them all, and a storm of
// notices costs at most one look per this.
constexpr std::chrono::milliseconds kNoticeSettle{15};

}  // namespace

CBoardsWatch::CBoardsWatch(asio::io_context& io, std::chrono::milliseconds poll, Changed changed)
    : m_io(io), m_poll(poll), m_changed(std::move(changed)), m_timer(io) {}

CBoardsWatch::~CBoardsWatch() { Stop(); }

void CBoardsWatch::Start() {
    if (m_running) return;
    m_running = true;
    m_notices = IChangeNotices::Open(m_io, [this] { Noticed(); }, [this] {
        // The notices ended: the poll takes over.
        asio::post(m_io, [this] {
            m_notices.reset();
            if (m_running) ArmPoll();
        });
    });
    if (!m_notices) ArmPoll();
}

void CBoardsWatch::Stop() {
    m_running = false;
    m_notices.reset();
    m_timerArmed = false;
    m_timer.cancel();
}

void CBoardsWatch::ArmPoll() {
    if (!m_running || m_timerArmed) return;
    m_timerArmed = true;
    m_timer.expires_after(m_poll);
    m_timer.async_wait([this](const boost::system::error_code& ec) {
        if (ec || !m_timerArmed) return;
        m_timerArmed = false;
        m_changed();
        if (!m_notices) ArmPoll();
    });
}

void CBoardsWatch::Noticed() {
    if (!m_running || m_timerArmed) return;
    m_timerArmed = true;
    m_timer.expires_after(kNoticeSettle);
    m_timer.async_wait([this](const boost::system::error_code& ec) {
        if (ec || !m_timerArmed) return;
        m_timerArmed = false;
        m_changed();
    });
}

}  // namespace kx::service
