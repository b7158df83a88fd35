#include "service/sdk/Server.h"

#include <array>
#include <cstdio>
#include <deque>

#include <boost/asio/write.hpp>

#include "host/openrgb/Client.h"

namespace kx::service {

using asio::ip::tcp;

namespace {

// Shared with the library thread: how many of this client's requests it holds.
struct Flow {
    std::atomic<uint32_t> inFlight{0};
    std::atomic<bool> paused{false};
};

}  // namespace

class CConnection : public std::enable_shared_from_this<CConnection> {
public:
    CConnection(CServer& server, tcp::socket socket, uint64_t id)
        : m_server(server), m_socket(std::move(socket)), m_id(id), m_stallTimer(server.m_io),
          m_flow(std::make_shared<Flow>()) {
        error_code ec;
        const tcp::endpoint peer = m_socket.remote_endpoint(ec);
        m_label = "client " + (ec ? std::string("?") : EndpointText(peer)) + " (#" + std::to_string(id) + ")";
        m_socket.set_option(tcp::no_delay(true), ec);
    }

    const std::string& Label() const { return m_label; }
    uint32_t Version() const { return m_client.Version(); }

    void Start() { Read(); }

    void Enqueue(std::vector<uint8_t> packet) {
        if (m_closed) return;
        if (m_outBytes + packet.size() > m_server.m_limits.maxOutput) {
            Close(std::to_string(m_outBytes) + " bytes wait to be sent: the client does not read (limit " +
                  std::to_string(m_server.m_limits.maxOutput) + ")");
            return;
        }
        m_outBytes += packet.size();
        m_out.push_back(std::move(packet));
        if (!m_writing) Write();
    }

    // The library side finished enough of this client's requests: go on with what is buffered, then read.
    void Resume() {
        if (!m_closed && !m_reading) Continue();
    }

    // Handles what is buffered, then reads on unless the client has to wait. The
    // stall timer runs only while the client owes bytes, not while it waits for us.
    void Continue() {
        for (;;) {
            const Consumed consumed = Consume();
            if (consumed == Consumed::Closed) return;
            if (consumed == Consumed::All) break;
            // Stopped at the in-flight limit with packets still buffered. If the library
            // thread caught up meanwhile, go on with them: a read now would wait for
            // bytes a client that waits for its answers never sends.
            if (Paused()) {
                m_stallTimer.cancel();
                return;
            }
        }
        ArmStallTimer();
        Read();
    }

    void Close(const std::string& why) {
        if (m_closed) return;
        m_closed = true;
        error_code ec;
        m_stallTimer.cancel();
        m_socket.shutdown(tcp::socket::shutdown_both, ec);
        m_socket.close(ec);
        const std::string name = m_client.Name().empty() ? "" : " \"" + m_client.Name() + "\"";
        m_server.m_log.Client(m_label + name + " disconnected: " + why);
        const uint64_t id = m_id;
        CBoards& boards = m_server.m_boards;
        m_server.m_library.Post([&boards, id] { boards.Forget(id); });
        m_server.Closed(m_id);
    }

private:
    void Read() {
        m_reading = true;
        auto self = shared_from_this();
        m_socket.async_read_some(asio::buffer(m_buffer), [this, self](const error_code& ec, size_t n) {
            m_reading = false;
            if (m_closed) return;
            if (ec) {
                Close(ec == asio::error::eof ? "end of stream" : ec.message());
                return;
            }
            m_stream.Append(m_buffer.data(), n);
            Continue();
        });
    }

    // A client with enough requests on the library side waits, its packets left in
    // the stream; the library thread resumes it. Checked again after raising the
    // flag, since the library thread may have finished in between.
    bool Paused() {
        const uint32_t limit = m_server.m_limits.maxInFlight;
        if (m_flow->inFlight.load() < limit) return false;
        m_flow->paused.store(true);
        if (m_flow->inFlight.load() >= limit) return true;
        return !m_flow->paused.exchange(false);
    }

    enum class Consumed { All, AtLimit, Closed };

    // Handles the whole packets buffered, up to the in-flight limit.
    Consumed Consume() {
        const Time arrived = Clock::now();
        openrgb::Header header;
        const uint8_t* body = nullptr;
        while (m_flow->inFlight.load() < m_server.m_limits.maxInFlight) {
            switch (m_stream.Pop(&header, &body)) {
            case openrgb::CPacketStream::Next::NeedMore: return Consumed::All;
            case openrgb::CPacketStream::Next::BadMagic: Close("not an OpenRGB packet (bad magic)"); return Consumed::Closed;
            case openrgb::CPacketStream::Next::TooLarge:
                Close("a packet of " + std::to_string(header.size) + " bytes (limit " +
                      std::to_string(openrgb::kMaxPacketSize) + ")");
                return Consumed::Closed;
            case openrgb::CPacketStream::Next::Packet: break;
            }
            openrgb::CClient::Outcome outcome = m_client.Handle(header, body);
            switch (outcome.verdict) {
            case openrgb::CClient::Verdict::Reply: Enqueue(std::move(outcome.reply)); break;
            case openrgb::CClient::Verdict::Refuse: m_server.m_log.Client(m_label + ": refused " + outcome.reason); break;
            case openrgb::CClient::Verdict::Ignore: break;
            case openrgb::CClient::Verdict::Forward: Forward(std::move(outcome.request), arrived); break;
            }
            if (m_closed) return Consumed::Closed;
        }
        return Consumed::AtLimit;
    }

    void Forward(openrgb::Request request, Time arrived) {
        m_flow->inFlight.fetch_add(1);
        Origin origin{m_id, m_label};
        CBoards& boards = m_server.m_boards;
        asio::io_context& io = m_server.m_io;
        const uint32_t limit = m_server.m_limits.maxInFlight;
        std::weak_ptr<CConnection> weak = weak_from_this();
        std::shared_ptr<Flow> flow = m_flow;
        m_server.m_library.Post([&boards, &io, origin = std::move(origin), request = std::move(request), arrived, flow,
                                 weak, limit] {
            boards.Handle(origin, request, arrived, Clock::now());
            // Resumed at half the limit, so that a waiting client is woken once per batch, not per packet.
            if (flow->inFlight.fetch_sub(1) - 1 <= limit / 2 && flow->paused.exchange(false)) {
                asio::post(io, [weak] {
                    if (auto c = weak.lock()) c->Resume();
                });
            }
        });
    }

    void ArmStallTimer() {
        if (!m_stream.HasPartial()) {
            m_stallTimer.cancel();
            return;
        }
        // Each read that brings bytes starts the wait again: only a pause ends the connection.
        m_stallTimer.expires_after(m_server.m_limits.stall);
        std::weak_ptr<CConnection> weak = weak_from_this();
        m_stallTimer.async_wait([weak](const error_code& ec) {
            auto self = weak.lock();
            if (ec || !self || self->m_closed) return;
            self->Close("an incomplete packet (" + std::to_string(self->m_stream.Buffered()) + " bytes) stalled for " +
                        std::to_string(self->m_server.m_limits.stall.count()) + " ms");
        });
    }

    void Write() {
        m_writing = true;
        auto self = shared_from_this();
        asio::async_write(m_socket, asio::buffer(m_out.front()), [this, self](const error_code& ec, size_t) {
            m_writing = false;
            if (m_closed) return;
            if (ec) {
                Close(ec.message());
                return;
            }
            m_outBytes -= m_out.front().size();
            m_out.pop_front();
            if (!m_out.empty()) Write();
        });
    }

    CServer& m_server;
    tcp::socket m_socket;
    uint64_t m_id;
    std::string m_label;
    asio::steady_timer m_stallTimer;
    std::shared_ptr<Flow> m_flow;
    std::array<uint8_t, 16384> m_buffer = {};
    openrgb::CPacketStream m_stream;
    openrgb::CClient m_client;
    std::deque<std::vector<uint8_t>> m_out;
    size_t m_outBytes = 0;
    bool m_writing = false;
    bool m_reading = false;
    bool m_closed = false;
};

CServer::CServer(asio::io_context& io, CLibraryLoop& library, CBoards& boards, const Limits& limits, CLog& log)
    : m_io(io), m_library(library), m_boards(boards), m_limits(limits), m_log(log), m_acceptor(io) {}

CServer::~CServer() = default;

bool CServer::Listen(const tcp::endpoint& at, std::string* error) {
    if (!OpenAcceptor(m_acceptor, at, error)) return false;
    Accept();
    return true;
}

tcp::endpoint CServer::Local() const {
    error_code ec;
    return m_acceptor.local_endpoint(ec);
}

void CServer::Accept() {
    m_acceptor.async_accept([this](const error_code& ec, tcp::socket socket) {
        if (m_stopping || !m_acceptor.is_open()) return;
        if (!ec) {
            const uint64_t id = m_nextId++;
            if (m_connections.size() >= m_limits.maxClients) {
                error_code ignored;
                const tcp::endpoint peer = socket.remote_endpoint(ignored);
                m_log.Client("client " + EndpointText(peer) + " (#" + std::to_string(id) + ") refused: " +
                             std::to_string(m_connections.size()) + " clients are connected (--max-clients " +
                             std::to_string(m_limits.maxClients) + ")");
                socket.close(ignored);
            } else {
                auto c = std::make_shared<CConnection>(*this, std::move(socket), id);
                m_connections[id] = c;
                m_log.Client(c->Label() + " connected");
                c->Start();
            }
        } else if (ec != asio::error::operation_aborted) {
            m_log.Always("accept: " + ec.message());
        }
        Accept();
    });
}

void CServer::Closed(uint64_t id) { m_connections.erase(id); }

void CServer::Stop() {
    m_stopping = true;
    error_code ec;
    m_acceptor.close(ec);
    auto connections = m_connections;  // Close() erases from the map
    for (auto& [id, c] : connections) c->Close("the service stops");
}

void CServer::Send(uint64_t session, std::vector<uint8_t> packet) {
    asio::post(m_io, [this, session, packet = std::move(packet)]() mutable {
        auto it = m_connections.find(session);
        if (it == m_connections.end()) return;
        const std::shared_ptr<CConnection> c = it->second;  // Enqueue may close it, and Close forgets it
        c->Enqueue(std::move(packet));
    });
}

void CServer::Broadcast(std::vector<uint8_t> packet, uint32_t minVersion) {
    asio::post(m_io, [this, packet = std::move(packet), minVersion] {
        auto connections = m_connections;
        for (auto& [id, c] : connections)
            if (c->Version() >= minVersion) c->Enqueue(packet);
    });
}

void CServer::Log(const std::string& line) { m_log.Client(line); }

}  // namespace kx::service
