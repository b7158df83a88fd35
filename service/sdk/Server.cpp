#include "service/sdk/Server.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "host/PrintableText.h"
#include "host/openrgb/Client.h"
#include "service/net/Connection.h"

namespace kx::service {

using asio::ip::tcp;

namespace {

// Shared with the library thread: how many of this client's requests it holds.
struct Flow {
    std::atomic<uint32_t> inFlight{0};
    std::atomic<bool> paused{false};
};

}  // namespace

class CConnection final : public CConnectionCore {
public:
    CConnection(CServer& server, Accepted accepted)
        : CConnectionCore(std::move(accepted), server.m_log, server.m_limits.maxOutput, "disconnected"),
          m_server(server), m_flow(std::make_shared<Flow>()) {}

    uint32_t Version() const { return m_client.Version(); }

    void Start() { Read(); }

    // The library side finished enough of this client's requests: go on with what is buffered, then read.
    void Resume() {
        if (!IsClosed() && !m_reading) Continue();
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
                CancelTimer();
                return;
            }
        }
        ArmStallTimer();
        Read();
    }

    // The service stops: what the client sent before that still lands (its
    // whole packets already on this socket), then the connection closes.
    void Finish() {
        if (IsClosed()) return;
        error_code ec;
        size_t left = Socket().available(ec);
        while (!ec && left > 0) {
            const size_t n = Socket().read_some(asio::buffer(m_buffer.data(), std::min(left, m_buffer.size())), ec);
            if (ec || n == 0) break;
            m_stream.Append(m_buffer.data(), n);
            left -= std::min(left, n);
        }
        if (Consume() != Consumed::Closed) Close("the service stops");
    }

private:
    // The close line names the client as it named itself.
    std::string Who() const override {
        return m_client.Name().empty() ? Label() : Label() + " \"" + m_client.Name() + "\"";
    }

    void Closed() override {
        const uint64_t id = Id();
        CSdkRequests& requests = m_server.m_requests;
        m_server.m_library.Post([&requests, id] { requests.Forget(id); });
        m_server.Closed(id);
    }

    void Read() {
        m_reading = true;
        auto self = shared_from_this();
        Socket().async_read_some(asio::buffer(m_buffer), [this, self](const error_code& ec, size_t n) {
            m_reading = false;
            if (IsClosed()) return;
            if (ec) {
                Close(Reason(ec));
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
            openrgb::CClient::Outcome outcome;
            // A packet whose decoding throws (memory) is refused alone; the client and the others carry on.
            try {
                outcome = m_client.Handle(header, body);
            } catch (const std::exception& e) {
                outcome.verdict = openrgb::CClient::Verdict::Refuse;
                outcome.reason = "packet " + std::to_string(header.id) + ": the service failed: " + PrintableText(e.what(), 200);
            }
            switch (outcome.verdict) {
            case openrgb::CClient::Verdict::Reply: Enqueue(std::move(outcome.reply)); break;
            case openrgb::CClient::Verdict::Refuse: m_server.m_log.Client(Label() + ": refused " + outcome.reason); break;
            case openrgb::CClient::Verdict::Ignore: break;
            case openrgb::CClient::Verdict::Forward: Forward(std::move(outcome.request), arrived); break;
            }
            if (IsClosed()) return Consumed::Closed;
        }
        return Consumed::AtLimit;
    }

    void Forward(openrgb::Request request, Time arrived) {
        m_flow->inFlight.fetch_add(1);
        Origin origin{Id(), Label()};
        CSdkRequests& requests = m_server.m_requests;
        asio::io_context& io = m_server.m_io;
        const uint32_t limit = m_server.m_limits.maxInFlight;
        std::weak_ptr<CConnection> weak = Self<CConnection>();
        std::shared_ptr<Flow> flow = m_flow;
        m_server.m_library.Post([&requests, &io, origin = std::move(origin), request = std::move(request), arrived, flow,
                                 weak, limit] {
            requests.Handle(origin, request, arrived, Clock::now());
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
            CancelTimer();
            return;
        }
        // Each read that brings bytes starts the wait again: only a pause ends the connection.
        const std::chrono::milliseconds stall = m_server.m_limits.stall;
        ArmTimer(stall, [this, stall] {
            return "an incomplete packet (" + std::to_string(m_stream.Buffered()) + " bytes) stalled for " +
                   std::to_string(stall.count()) + " ms";
        });
    }

    CServer& m_server;
    std::shared_ptr<Flow> m_flow;
    std::array<uint8_t, 16384> m_buffer = {};
    openrgb::CPacketStream m_stream;
    openrgb::CClient m_client;
    bool m_reading = false;
};

CServer::CServer(asio::io_context& io, CLibraryLoop& library, CSdkRequests& requests, const Limits& limits, CLog& log)
    : m_io(io), m_library(library), m_requests(requests), m_limits(limits), m_log(log),
      m_listener(io, log,
                 {"client", limits.maxClients,
                  "clients are connected (--max-clients " + std::to_string(limits.maxClients) + ")", limits.allow,
                  "--listen"},
                 [this] { return m_connections.size(); },
                 [this](Accepted accepted) {
                     auto c = std::make_shared<CConnection>(*this, std::move(accepted));
                     m_connections[c->Id()] = c;
                     CountClients();
                     m_log.Client(c->Label() + " connected");
                     c->Start();
                 }) {}

CServer::~CServer() = default;

bool CServer::Listen(const tcp::endpoint& at, std::string* error) { return m_listener.Listen(at, error); }

tcp::endpoint CServer::Local() const { return m_listener.Local(); }

void CServer::Closed(uint64_t id) {
    m_connections.erase(id);
    CountClients();
}

void CServer::CountClients() {
    m_clientCount = m_connections.size();
    if (m_clientsChanged) m_clientsChanged();
}

void CServer::Stop() {
    m_listener.Stop();
    auto connections = m_connections;  // Close() erases from the map
    for (auto& [id, c] : connections) c->Finish();
}

void CServer::Send(uint64_t connection, std::vector<uint8_t> packet) {
    asio::post(m_io, [this, connection, packet = std::move(packet)]() mutable {
        auto it = m_connections.find(connection);
        if (it == m_connections.end()) return;
        const std::shared_ptr<CConnection> c = it->second;  // Enqueue may close it, and Close forgets it
        c->Enqueue(std::move(packet));
    });
}

void CServer::Close(uint64_t connection, std::string why) {
    asio::post(m_io, [this, connection, why = std::move(why)]() mutable {
        auto it = m_connections.find(connection);
        if (it == m_connections.end()) return;
        const std::shared_ptr<CConnection> c = it->second;  // the close forgets it
        c->CloseAfterWrite(std::move(why));
    });
}

void CServer::Broadcast(std::vector<uint8_t> packet, uint32_t minVersion) {
    asio::post(m_io, [this, packet = std::move(packet), minVersion] {
        auto connections = m_connections;
        for (auto& [id, c] : connections)
            if (c->Version() >= minVersion) c->Enqueue(packet);
    });
}

}  // namespace kx::service
