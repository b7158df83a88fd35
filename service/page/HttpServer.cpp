/*
 * Runs the HTTP connections and event streams on the event loop. A connection waits for a first
 * byte, reads one request and has it decided; it then answers at once, passes the route to the API
 * or becomes an event stream, and reads the next request only after an answer is queued. The
 * server keeps connections by id and the ids of streams in a second set. Boards are read on the
 * library thread: a look is posted there, its document is posted back, and streams are sent it
 * when it differs from the last one.
 */
#include "service/page/HttpServer.h"

#include <algorithm>
#include <array>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include "host/PrintableText.h"
#include "service/net/Connection.h"

namespace kx::service {

using asio::ip::tcp;
namespace bh = boost::beast::http;

// The handler of each pending socket operation holds a shared pointer to the connection, so the
// object can outlive its removal from the server's map. Handlers therefore test IsClosed before
// they do anything else.
class CHttpConnection final : public CConnectionCore {
public:
    // The buffer's ceiling leaves room for the largest head and the largest body together, plus
    // 4096 bytes. A read that would outgrow it ends in buffer_overflow, which ReadFailed answers
    // with 431.
    CHttpConnection(CHttpServer& server, Accepted accepted)
        : CConnectionCore(std::move(accepted), server.m_log, server.m_limits.maxOutput, "closed"), m_server(server),
          m_buffer(server.m_limits.maxHeader + std::max(server.m_limits.maxBody, server.m_limits.maxProfileBody) + 4096) {
        error_code ec;
        const tcp::endpoint local = Socket().local_endpoint(ec);
        m_place.port = server.Local().port();
        m_place.pageFiles = server.m_limits.pageFiles;
        if (!ec) m_place.local = AddressText(local.address());
        const tcp::endpoint peer = Socket().remote_endpoint(ec);
        // Both lookups share ec: a failed local lookup leaves the address empty, and a failed peer
        // lookup leaves localUser false, so an unknown peer does not count as this machine's own.
        m_place.localUser = !ec && IsLocalUser(peer.address());
    }

    bool Open() const { return !IsClosed(); }
    bool Ready() const { return m_streamReady; }

    void Start() { WaitForRequest(); }

    // A response to the request in hand; the next request is read after it.
    void Respond(const http::Response& response) {
        if (IsClosed()) return;
        // The copy lets close be switched on for a client that asked not to keep the connection;
        // that has to be settled before Serialize sees the response.
        http::Response r = response;
        if (!m_keepAlive) r.close = true;
        Enqueue(http::Serialize(r));
        if (r.close) return CloseAfterWrite("answered, connection: close");
        WaitForRequest();
    }

    // From here on the connection carries events until either side closes it.
    void BecomeStream() {
        m_stream = true;
        // A stream may have nothing to send for hours, so no time limit may be left running on it.
        CancelTimer();
        Enqueue(http::EventStreamHead());
        WatchForClose();
    }

    void Push(const std::string& event) {
        if (IsClosed()) return;
        // Set once the first event is queued. Seen reads it to tell the streams that take every
        // change from those still waiting for their own first look.
        m_streamReady = true;
        Enqueue(event);
    }

private:
    void Closed() override { m_server.Closed(Id()); }

    // Between requests: idle for the keep-alive limit, then the request's own limit from its first byte.
    void WaitForRequest() {
        if (IsClosed()) return;
        // The last read may have brought in bytes of a following request. They have already left
        // the socket, so waiting for it to become readable could run into the idle limit with a
        // request in hand.
        if (m_buffer.size() > 0) return ReadRequest();
        CloseAfter(m_server.m_limits.idle, "idle");
        auto self = shared_from_this();
        Socket().async_wait(tcp::socket::wait_read, [this, self](const error_code& ec) {
            if (IsClosed()) return;
            if (ec) return Close(ec.message());
            ReadRequest();
        });
    }

    void ReadRequest() {
        // A Beast parser takes a single message, so each request gets a new one. The buffer stays,
        // as it may hold the start of the next request.
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(m_server.m_limits.maxHeader));
        m_parser->body_limit(m_server.m_limits.maxBody);
        CloseAfter(m_server.m_limits.receive, "the request did not arrive whole");
        auto self = shared_from_this();
        // The head first: a whole profile may be a larger body than any other request's.
        bh::async_read_header(Socket(), m_buffer, *m_parser, [this, self](const error_code& ec, size_t) {
            if (IsClosed()) return;
            if (ec) {
                CancelTimer();
                return ReadFailed(ec);
            }
            if (http::TakesProfileBody(m_parser->get().target())) m_parser->body_limit(m_server.m_limits.maxProfileBody);
            bh::async_read(Socket(), m_buffer, *m_parser, [this, self](const error_code& ec2, size_t) {
                if (IsClosed()) return;
                CancelTimer();
                if (ec2) return ReadFailed(ec2);
                Dispatch();
            });
        });
    }

    // The order of the tests matters. The last one compares only the category, which all of
    // Beast's HTTP errors share, so the limits and the end of the stream must be picked out before
    // it or they would be answered with 400. A socket error such as a reset has another category
    // and closes the connection without an answer.
    void ReadFailed(const error_code& ec) {
        if (ec == bh::error::header_limit) return Refuse(431, "the request line and headers are over 8 KiB");
        if (ec == bh::error::body_limit)
            return Refuse(413, "the body is over " + std::to_string(http::TakesProfileBody(m_parser->get().target())
                                                                        ? m_server.m_limits.maxProfileBody / 1024
                                                                        : m_server.m_limits.maxBody / 1024) +
                                   " KiB");
        if (ec == bh::error::end_of_stream || ec == asio::error::eof) return Close("end of stream");
        if (ec == bh::error::buffer_overflow) return Refuse(431, "the request is too large");
        if (ec && ec.category() == bh::make_error_code(bh::error::bad_method).category()) return Refuse(400, "not HTTP: " + ec.message());
        Close(ec.message());
    }

    void Refuse(unsigned status, const std::string& why) {
        m_server.m_log.Client(Label() + ": refused: " + why);
        http::Response r = http::ErrorResponse(status, why);
        // Part of the refused request may be unread, so there is no telling where a next one would
        // start; the connection cannot be used again.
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
            decided = http::ErrorResponse(500, "the service failed: " + PrintableText(e.what(), 200));
        } catch (...) {
            decided = http::ErrorResponse(500, "the service failed");
        }
        m_parser.reset();
        // Respond reads this later, in the API's case after a trip through the library thread, so
        // it is set before the paths part.
        m_keepAlive = request.keepAlive;
        if (auto* response = std::get_if<http::Response>(&decided)) {
            if (response->status >= 400)
                m_server.m_log.Client(Label() + ": " + std::to_string(response->status) + " for " + request.method + " " +
                                      request.target.substr(0, 100));
            return Respond(*response);
        }
        http::Route route = std::move(std::get<http::Route>(decided));
        if (route.kind == http::Route::Kind::Events) return m_server.OpenStream(Self<CHttpConnection>());
        // The client may leave while the library works. A weak pointer does not hold the
        // connection for that time, and a failure is still logged when nobody is left to answer.
        // No timer runs meanwhile: the receive limit was cancelled once the request was whole, and
        // the idle limit starts again in Respond.
        std::weak_ptr<CHttpConnection> weak = Self<CHttpConnection>();
        CHttpServer* server = &m_server;
        asio::io_context& io = m_server.m_io;
        // A failure on the library side is the service's own news: one line, as the policy's refusals get.
        std::string what = Label() + ": " + request.method + " " + request.target.substr(0, 100);
        // (The lighting it changes reaches the streams as it lands, as every write of the service does.)
        m_server.m_api.Handle(std::move(route), [weak, server, &io, what = std::move(what)](http::Response r) {
            // The answer goes back through the event loop, because the connection's state and
            // socket belong there and not to the library thread.
            asio::post(io, [weak, server, what, r = std::move(r)] {
                if (r.status >= 400) server->m_log.Client(what + ": " + std::to_string(r.status) + " " + r.body.substr(0, 400));
                if (auto c = weak.lock()) c->Respond(r);
            });
        });
    }

    // A stream's client sends nothing more; reading tells when it goes.
    void WatchForClose() {
        auto self = shared_from_this();
        // Whatever arrives is dropped, up to 512 bytes at a time. A read has to be pending
        // throughout, since its error is what reports the client's departure.
        Socket().async_read_some(asio::buffer(m_scratch), [this, self](const error_code& ec, size_t) {
            if (IsClosed()) return;
            if (ec) return Close(Reason(ec));
            WatchForClose();
        });
    }

    void CloseAfter(std::chrono::milliseconds after, const char* why) {
        // With the default idle limit the reason reads "idle (30000 ms)". The lambda keeps why as
        // a bare pointer until the timer fires, so callers must pass string literals.
        ArmTimer(after, [why, after] { return std::string(why) + " (" + std::to_string(after.count()) + " ms)"; });
    }

    CHttpServer& m_server;
    http::Place m_place;
    boost::beast::flat_buffer m_buffer;
    std::optional<bh::request_parser<bh::string_body>> m_parser;
    std::array<char, 512> m_scratch = {};
    bool m_keepAlive = true;
    bool m_stream = false;
    bool m_streamReady = false;
};

CHttpServer::CHttpServer(asio::io_context& io, CLibraryLoop& library, CBoards& boards, CProfileLoads& profiles,
                         CLights& lights, const HttpLimits& limits, CLog& log, http::PageCommands commands)
    : m_io(io), m_boards(boards), m_library(library), m_limits(limits), m_log(log),
      m_api(boards, profiles, lights, [&library](std::function<void()> work) { library.Post(std::move(work)); },
            std::move(commands)),
      m_listener(io, log,
                 {"page client", limits.maxConnections, "page connections are open (the limit)", limits.allow, "--http"},
                 [this] { return m_connections.size(); },
                 [this](Accepted accepted) {
                     // The map owns the connection between operations, and its size is what the
                     // listener is given as the number open. The entry is made before Start so
                     // that Closed finds it whenever the connection ends.
                     auto c = std::make_shared<CHttpConnection>(*this, std::move(accepted));
                     m_connections[c->Id()] = c;
                     c->Start();
                 }),
      m_watch(io, limits.watch, [this] { Look(); }) {
    // Before the library thread starts, and after it ends: CBoards lives on that thread.
    m_boards.Watch(&m_changes);
}

CHttpServer::~CHttpServer() { m_boards.Unwatch(&m_changes); }

// Runs on the library thread, hence the atomics. If ten zones land before the event loop gets its
// turn, the first sets queued and posts a look, and the other nine return at once.
void CHttpServer::Changes::Changed() {
    if (!streams.load() || queued.exchange(true)) return;
    asio::post(server.m_io, [this] {
        // Cleared before Look posts the read: a landing from here on queues another look, while an
        // earlier one is already in the boards when this read runs. Clearing it afterwards could
        // lose a landing that came just behind the read.
        queued = false;
        if (!server.m_stopping && !server.m_streams.empty()) server.Look();
    });
}

bool CHttpServer::Listen(const tcp::endpoint& at, std::string* error) { return m_listener.Listen(at, error); }

tcp::endpoint CHttpServer::Local() const { return m_listener.Local(); }

bool CHttpServer::Listening() const { return m_listener.Listening(); }

// Called for ordinary connections and streams alike; erasing an id that is not in the set does
// nothing. When the last stream goes, the flag drops and landings stop posting looks.
void CHttpServer::Closed(uint64_t id) {
    m_connections.erase(id);
    m_streams.erase(id);
    m_changes.streams = !m_streams.empty();
    if (m_streams.empty()) m_watch.Stop();
}

void CHttpServer::OpenStream(const std::shared_ptr<CHttpConnection>& c) {
    if (m_streams.size() >= m_limits.maxStreams) {
        m_log.Client("page client #" + std::to_string(c->Id()) + ": refused an event stream: " +
                     std::to_string(m_streams.size()) + " are open (the limit)");
        // With the default limit of 8, the ninth stream gets this. It is an ordinary answer, so
        // the connection may go on to send other requests.
        c->Respond(http::ErrorResponse(503, std::to_string(m_streams.size()) + " event streams are open (the limit)"));
        return;
    }
    m_streams.insert(c->Id());
    m_changes.streams = true;
    c->BecomeStream();
    // The newcomer is named because an unchanged document is pushed to nobody else; without it, a
    // new stream would stay empty until the next change.
    Look(c);
    if (!m_stopping) m_watch.Start();
}

// Goes to the library thread for the document and comes back to the event loop with it, where the
// maps of connections may be used. The newcomer is held weakly, so a client that leaves during the
// trip is not kept.
void CHttpServer::Look(std::weak_ptr<CHttpConnection> fresh) {
    http::CApi* api = &m_api;
    m_library.Post([this, api, fresh = std::move(fresh)] {
        std::optional<std::string> doc = api->ZonesDocument();
        asio::post(m_io, [this, doc = std::move(doc), fresh] { Seen(doc, fresh); });
    });
}

// Say stream A has document X and B has just joined. If B's look finds X again, only B is sent it;
// if it finds Y, both are. A stream C that still waits for its own look is skipped here, and is
// served as the newcomer when that look returns.
void CHttpServer::Seen(const std::optional<std::string>& document, const std::weak_ptr<CHttpConnection>& fresh) {
    if (m_stopping || !document) return;
    const std::string event = http::ZonesEvent(*document);
    auto newcomer = fresh.lock();
    if (*document != m_lastDocument) {
        m_lastDocument = *document;
        auto connections = m_connections;  // a push may close one
        // The set is copied for the same reason as the map: a push that closes its connection
        // calls Closed, which erases from both.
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
    // Raised first, so that looks already under way end in Seen without a push.
    m_stopping = true;
    m_listener.Stop();
    m_watch.Stop();
    // Close leads to Closed, which erases from m_connections; looping over the map itself would
    // lose its place.
    auto connections = m_connections;
    for (auto& [id, c] : connections) c->Close("the service stops");
}

}  // namespace kx::service
