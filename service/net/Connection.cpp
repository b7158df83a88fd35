/*
 * Sends queued bytes over one socket, a buffer at a time, and ends the connection exactly once.
 * Enqueue starts a write only when none is in flight; each completion in Write then starts the
 * next until m_out is empty. Timer expiry, write errors and a full queue all end in Close, after
 * which m_closed makes later calls and pending handlers return early.
 */
#include "service/net/Connection.h"

#include <boost/asio/write.hpp>

namespace kx::service {

using asio::ip::tcp;

CConnectionCore::CConnectionCore(Accepted accepted, CLog& log, size_t maxOutput, std::string closed)
    : m_log(log), m_socket(std::move(accepted.socket)), m_id(accepted.id), m_label(std::move(accepted.label)),
      m_maxOutput(maxOutput), m_closedVerb(std::move(closed)), m_timer(m_socket.get_executor()) {
    error_code ec;
    m_socket.set_option(tcp::no_delay(true), ec);
}

CConnectionCore::~CConnectionCore() = default;

void CConnectionCore::Enqueue(Bytes bytes) {
    if (m_closed) return;
    // The buffer in flight still counts, since m_outBytes drops only on completion. With a limit
    // of 100 and 60 waiting, 40 more are queued and 41 close the connection.
    if (m_outBytes + bytes.size() > m_maxOutput) {
        Close(std::to_string(m_outBytes) + " bytes wait to be sent: the client does not read (limit " +
              std::to_string(m_maxOutput) + ")");
        return;
    }
    m_outBytes += bytes.size();
    m_out.push_back(std::move(bytes));
    if (!m_writing) Write();
}

void CConnectionCore::Enqueue(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    Enqueue(Bytes(data, data + bytes.size()));
}

void CConnectionCore::CloseAfterWrite(std::string why) {
    if (m_closed) return;
    if (!m_writing) return Close(why);
    m_closeAfterWrite = true;
    m_closeWhy = std::move(why);
}

void CConnectionCore::Close(const std::string& why) {
    if (m_closed) return;
    m_closed = true;
    CancelTimer();
    error_code ec;
    m_socket.shutdown(tcp::socket::shutdown_both, ec);
    m_socket.close(ec);
    m_log.Client(Who() + " " + m_closedVerb + ": " + why);
    Closed();
}

void CConnectionCore::ArmTimer(std::chrono::milliseconds after, std::function<std::string()> why) {
    m_timer.expires_after(after);
    // Cancelling cannot recall a wait that has already expired and whose handler is queued without
    // an error. If wait 5 is re-armed as 6, its handler finds 5 != 6 and returns.
    const uint64_t arm = ++m_timerArms;
    std::weak_ptr<CConnectionCore> weak = weak_from_this();
    m_timer.async_wait([weak, arm, why = std::move(why)](const error_code& ec) {
        auto self = weak.lock();
        if (ec || !self || self->m_closed || self->m_timerArms != arm) return;
        self->Close(why());
    });
}

void CConnectionCore::CancelTimer() {
    ++m_timerArms;
    m_timer.cancel();
}

std::string CConnectionCore::Reason(const error_code& ec) {
    return ec == asio::error::eof ? "end of stream" : ec.message();
}

void CConnectionCore::Write() {
    m_writing = true;
    // Keeps this object, and with it the front buffer, alive until the handler runs: Asio does not
    // copy the bytes. The buffer is popped only there.
    auto self = shared_from_this();
    asio::async_write(m_socket, asio::buffer(m_out.front()), [this, self](const error_code& ec, size_t) {
        m_writing = false;
        if (m_closed) return;
        if (ec) return Close(ec.message());
        m_outBytes -= m_out.front().size();
        m_out.pop_front();
        if (!m_out.empty()) return Write();
        if (m_closeAfterWrite) Close(m_closeWhy);
    });
}

}  // namespace kx::service
