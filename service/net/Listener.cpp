/*
 * Runs an accept loop that either refuses a socket with one log line or moves it to the server
 * through m_take. Listen starts the loop, each completion starts the next accept, and Stop ends it
 * by closing the acceptor.
 */
#include "service/net/Listener.h"

namespace kx::service {

using asio::ip::tcp;

std::string ConnectionLabel(const std::string& who, const tcp::socket& socket, uint64_t id) {
    error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    return who + " " + (ec ? std::string("?") : EndpointText(peer)) + " (#" + std::to_string(id) + ")";
}

CListener::CListener(asio::io_context& io, CLog& log, Terms terms, Count open, Take take)
    : m_log(log), m_terms(std::move(terms)), m_open(std::move(open)), m_take(std::move(take)), m_acceptor(io) {}

bool CListener::Listen(const tcp::endpoint& at, std::string* error) {
    if (!OpenAcceptor(m_acceptor, at, error, m_terms.option)) return false;
    Accept();
    return true;
}

tcp::endpoint CListener::Local() const {
    error_code ec;
    return m_acceptor.local_endpoint(ec);
}

void CListener::Stop() {
    m_stopping = true;
    error_code ec;
    m_acceptor.close(ec);
}

std::string CListener::Refusal(const tcp::socket& socket) const {
    if (!m_terms.allow.Empty()) {
        error_code ec;
        const tcp::endpoint peer = socket.remote_endpoint(ec);
        // A peer whose address can no longer be read cannot be matched to the list, so it is
        // refused too.
        if (ec || !m_terms.allow.Admits(peer.address())) return "not in --allow " + m_terms.allow.Text();
    }
    const size_t open = m_open();
    // With a limit of 16, a client arriving while 15 are open is taken, and one arriving while 16
    // are open is refused.
    if (open >= m_terms.limit) return std::to_string(open) + " " + m_terms.full;
    return {};
}

void CListener::Accept() {
    m_acceptor.async_accept([this](const error_code& ec, tcp::socket socket) {
        // Must come before the Accept() below: on a closed acceptor each new accept would fail and
        // start another without end.
        if (m_stopping || !m_acceptor.is_open()) return;
        if (!ec) {
            const uint64_t id = m_nextId++;
            // Made while the socket is still open and ours, as the peer's address is read from it.
            std::string label = ConnectionLabel(m_terms.who, socket, id);
            const std::string refusal = Refusal(socket);
            if (!refusal.empty()) {
                m_log.Client(label + " refused: " + refusal);
                error_code ignored;
                socket.close(ignored);
            } else {
                m_take(Accepted{std::move(socket), id, std::move(label)});
            }
        } else if (ec != asio::error::operation_aborted) {
            m_log.Always("accept (" + m_terms.who + "s): " + ec.message());
        }
        Accept();
    });
}

}  // namespace kx::service
