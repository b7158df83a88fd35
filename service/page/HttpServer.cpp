#include "service/page/HttpServer.h"

#include <array>
#include <deque>

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

namespace kx::service {

using asio::ip::tcp;
namespace bh = boost::beast::http;

class CHttpConnection : public std::enable_shared_from_this<CHttpConnection> {
public:
    CHttpConnection(CHttpServer& server, tcp::socket socket, uint64_t id)
        : m_server(server), m_socket(std::move(socket)), m_id(id), m_timer(server.m_io),
          m_buffer(server.m_limits.maxHeader + server.m_limits.maxBody + 4096) {
        error_code ec;
        const tcp::endpoint peer = m_socket.remote_endpoint(ec);
        m_label = "page client " + (ec ? std::string("?") : EndpointText(peer)) + " (#" + std::to_string(id) + ")";
        const tcp::endpoint local = m_socket.local_endpoint(ec);
        m_place.port = server.Local().port();
        if (!ec) m_place.local = AddressText(local.address());
        m_socket.set_option(tcp::no_delay(true), ec);
    }

    uint64_t Id() const { return m_id; }
    bool Open() const { return !m_closed; }
    bool Ready() const { return m_streamReady; }

    void Start() { WaitForRequest(); }

    void Close(const std::string& why) {
        if (m_closed) return;
        m_closed = true;
        error_code ec;
        m_timer.cancel();
        m_socket.shutdown(tcp::socket::shutdown_both, ec);
        m_socket.close(ec);
        m_server.m_log.Client(m_label + " closed: " + why);
        m_server.Closed(m_id);
    }

    // A response to the request in hand; the next request is read after it.
    void Respond(const http::Response& response) {
        if (m_closed) return;
        http::Response r = response;
        if (!m_keepAlive) r.close = true;
        Enqueue(http::Serialize(r));
        if (r.close) {
            m_closeAfterWrite = true;
            if (!m_writing) Close("answered, connection: close");
            return;
        }
        WaitForRequest();
    }

    // From here on the connection carries events until either side closes it.
    void BecomeStream() {
        m_stream = true;
        m_timer.cancel();
        Enqueue(http::EventStreamHead());
        WatchForClose();
    }

    void Push(const std::string& event) {
        if (m_closed) return;
        m_streamReady = true;
        Enqueue(event);
    }

private:
    // Between requests: idle for the keep-alive limit, then the request's own limit from its first byte.
    void WaitForRequest() {
        if (m_closed) return;
        if (m_buffer.size() > 0) return ReadRequest();
        ArmTimer(m_server.m_limits.idle, "idle");
        auto self = shared_from_this();
        m_socket.async_wait(tcp::socket::wait_read, [this, self](const error_code& ec) {
            if (m_closed) return;
            if (ec) return Close(ec.message());
            ReadRequest();
        });
    }

    void ReadRequest() {
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(m_server.m_limits.maxHeader));
        m_parser->body_limit(m_server.m_limits.maxBody);
        ArmTimer(m_server.m_limits.receive, "the request did not arrive whole");
        auto self = shared_from_this();
        bh::async_read(m_socket, m_buffer, *m_parser, [this, self](const error_code& ec, size_t) {
            if (m_closed) return;
            m_timer.cancel();
            if (ec == bh::error::header_limit) return Refuse(431, "the request line and headers are over 8 KiB");
            if (ec == bh::error::body_limit) return Refuse(413, "the body is over 64 KiB");
            if (ec == bh::error::end_of_stream || ec == asio::error::eof) return Close("end of stream");
            if (ec == bh::error::buffer_overflow) return Refuse(431, "the request is too large");
            if (ec && ec.category() == bh::make_error_code(bh::error::bad_method).category()) return Refuse(400, "not HTTP: " + ec.message());
            if (ec) return Close(ec.message());
            Dispatch();
        });
    }

    void Refuse(unsigned status, const std::string& why) {
        m_server.m_log.Client(m_label + ": refused: " + why);
        http::Response r = http::ErrorResponse(status, why);
        r.close = true;
        Respond(r);
    }

    void Dispatch() {
        http::Request request;
        std::variant<http::Route, http::Response> decided;
        // Beast and the JSON parser may throw: a request never takes the service down.
        try {
            request = http::FromBeast(m_parser->get());
            decided = http::Decide(request, m_place);
        } catch (const std::exception& e) {
            decided = http::ErrorResponse(500, std::string("the service failed: ") + e.what());
        }
        m_parser.reset();
        m_keepAlive = request.keepAlive;
        if (auto* response = std::get_if<http::Response>(&decided)) {
            if (response->status >= 400)
                m_server.m_log.Client(m_label + ": " + std::to_string(response->status) + " for " + request.method + " " +
                                      request.target.substr(0, 100));
            return Respond(*response);
        }
        http::Route route = std::move(std::get<http::Route>(decided));
        if (route.kind == http::Route::Kind::Events) return m_server.OpenStream(shared_from_this());
        const bool writes = route.kind == http::Route::Kind::PutZone || route.kind == http::Route::Kind::LoadProfile;
        std::weak_ptr<CHttpConnection> weak = weak_from_this();
        CHttpServer* server = &m_server;
        asio::io_context& io = m_server.m_io;
        // A failure on the library side is the service's own news: one line, as the policy's refusals get.
        std::string what = m_label + ": " + request.method + " " + request.target.substr(0, 100);
        m_server.m_api.Handle(std::move(route), [weak, server, &io, writes, what = std::move(what)](http::Response r) {
            asio::post(io, [weak, server, writes, what, r = std::move(r)] {
                if (r.status >= 400) server->m_log.Client(what + ": " + std::to_string(r.status) + " " + r.body.substr(0, 400));
                if (auto c = weak.lock()) c->Respond(r);
                // The lighting this request changed goes out to the streams at once.
                if (writes && r.status == 200 && !server->m_stopping && !server->m_streams.empty()) server->Look();
            });
        });
    }

    // A stream's client sends nothing more; reading tells when it goes.
    void WatchForClose() {
        auto self = shared_from_this();
        m_socket.async_read_some(asio::buffer(m_scratch), [this, self](const error_code& ec, size_t) {
            if (m_closed) return;
            if (ec) return Close(ec == asio::error::eof ? "end of stream" : ec.message());
            WatchForClose();
        });
    }

    void ArmTimer(std::chrono::milliseconds after, const char* why) {
        m_timer.expires_after(after);
        std::weak_ptr<CHttpConnection> weak = weak_from_this();
        m_timer.async_wait([weak, why, after](const error_code& ec) {
            auto self = weak.lock();
            if (ec || !self || self->m_closed) return;
            self->Close(std::string(why) + " (" + std::to_string(after.count()) + " ms)");
        });
    }

    void Enqueue(std::string bytes) {
        if (m_closed) return;
        if (m_outBytes + bytes.size() > m_server.m_limits.maxOutput) {
            Close(std::to_string(m_outBytes) + " bytes wait to be sent: the client does not read (limit " +
                  std::to_string(m_server.m_limits.maxOutput) + ")");
            return;
        }
        m_outBytes += bytes.size();
        m_out.push_back(std::move(bytes));
        if (!m_writing) Write();
    }

    void Write() {
        m_writing = true;
        auto self = shared_from_this();
        asio::async_write(m_socket, asio::buffer(m_out.front()), [this, self](const error_code& ec, size_t) {
            m_writing = false;
            if (m_closed) return;
            if (ec) return Close(ec.message());
            m_outBytes -= m_out.front().size();
            m_out.pop_front();
            if (!m_out.empty()) return Write();
            if (m_closeAfterWrite) Close("answered, connection: close");
        });
    }

    CHttpServer& m_server;
    tcp::socket m_socket;
    uint64_t m_id;
    std::string m_label;
    http::Place m_place;
    asio::steady_timer m_timer;
    boost::beast::flat_buffer m_buffer;
    std::optional<bh::request_parser<bh::string_body>> m_parser;
    std::array<char, 512> m_scratch = {};
    std::deque<std::string> m_out;
    size_t m_outBytes = 0;
    bool m_writing = false;
    bool m_closed = false;
    bool m_closeAfterWrite = false;
    bool m_keepAlive = true;
    bool m_stream = false;
    bool m_streamReady = false;
};

CHttpServer::CHttpServer(asio::io_context& io, CLibraryLoop& library, CBoards& boards, const HttpLimits& limits,
                         CLog& log)
    : m_io(io), m_library(library), m_limits(limits), m_log(log),
      m_api(boards, [&library](std::function<void()> work) { library.Post(std::move(work)); }), m_acceptor(io),
      m_watch(io) {}

CHttpServer::~CHttpServer() = default;

bool CHttpServer::Listen(const tcp::endpoint& at, std::string* error) {
    if (!OpenAcceptor(m_acceptor, at, error)) return false;
    Accept();
    return true;
}

tcp::endpoint CHttpServer::Local() const {
    error_code ec;
    return m_acceptor.local_endpoint(ec);
}

void CHttpServer::Accept() {
    m_acceptor.async_accept([this](const error_code& ec, tcp::socket socket) {
        if (m_stopping || !m_acceptor.is_open()) return;
        if (!ec) {
            const uint64_t id = m_nextId++;
            if (m_connections.size() >= m_limits.maxConnections) {
                error_code ignored;
                const tcp::endpoint peer = socket.remote_endpoint(ignored);
                m_log.Client("page client " + EndpointText(peer) + " (#" + std::to_string(id) + ") refused: " +
                             std::to_string(m_connections.size()) + " page connections are open (the limit)");
                socket.close(ignored);
            } else {
                auto c = std::make_shared<CHttpConnection>(*this, std::move(socket), id);
                m_connections[id] = c;
                c->Start();
            }
        } else if (ec != asio::error::operation_aborted) {
            m_log.Always("accept (page): " + ec.message());
        }
        Accept();
    });
}

void CHttpServer::Closed(uint64_t id) {
    m_connections.erase(id);
    m_streams.erase(id);
    if (m_streams.empty() && m_watching) {
        m_watching = false;
        m_watch.cancel();
    }
}

void CHttpServer::OpenStream(const std::shared_ptr<CHttpConnection>& c) {
    if (m_streams.size() >= m_limits.maxStreams) {
        m_log.Client("page client #" + std::to_string(c->Id()) + ": refused an event stream: " +
                     std::to_string(m_streams.size()) + " are open (the limit)");
        c->Respond(http::ErrorResponse(503, std::to_string(m_streams.size()) + " event streams are open (the limit)"));
        return;
    }
    m_streams.insert(c->Id());
    c->BecomeStream();
    Look(c);
    ArmWatch();
}

void CHttpServer::ArmWatch() {
    if (m_watching || m_streams.empty() || m_stopping) return;
    m_watching = true;
    m_watch.expires_after(m_limits.watch);
    m_watch.async_wait([this](const error_code& ec) {
        if (ec || !m_watching) return;
        m_watching = false;
        Look();
        ArmWatch();
    });
}

void CHttpServer::Look(std::weak_ptr<CHttpConnection> fresh) {
    http::CApi* api = &m_api;
    m_library.Post([this, api, fresh = std::move(fresh)] {
        std::optional<std::string> doc = api->ZonesDocument();
        asio::post(m_io, [this, doc = std::move(doc), fresh] { Seen(doc, fresh); });
    });
}

void CHttpServer::Seen(const std::optional<std::string>& document, const std::weak_ptr<CHttpConnection>& fresh) {
    if (m_stopping || !document) return;
    const std::string event = http::ZonesEvent(*document);
    auto newcomer = fresh.lock();
    if (*document != m_lastDocument) {
        m_lastDocument = *document;
        auto connections = m_connections;  // a push may close one
        for (uint64_t id : std::set<uint64_t>(m_streams)) {
            auto it = connections.find(id);
            if (it == connections.end()) continue;
            // A stream that has not had its first event yet gets this one as its first.
            if (it->second->Ready() || it->second == newcomer) it->second->Push(event);
        }
    } else if (newcomer && newcomer->Open()) {
        newcomer->Push(event);
    }
}

void CHttpServer::Stop() {
    m_stopping = true;
    error_code ec;
    m_acceptor.close(ec);
    m_watching = false;
    m_watch.cancel();
    auto connections = m_connections;
    for (auto& [id, c] : connections) c->Close("the service stops");
}

}  // namespace kx::service
