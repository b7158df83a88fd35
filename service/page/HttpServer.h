// The page's sockets: a listener and a connection per browser on the same
// event loop as the SDK protocol, on the pieces net/ shares with it. A connection parses one request at a time
// with Boost.Beast, asks HttpPolicy what it is, and hands API routes to the
// library thread; event streams get the zones document whenever it changes:
// at once when the service's own write lands (an SDK client's, the page's, a
// profile's), and other processes' changes through CBoardsWatch, which runs
// only while a stream is open.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "host/Profile.h"
#include "service/lighting/Boards.h"
#include "service/page/Api.h"
#include "service/page/BoardsWatch.h"
#include "service/page/HttpPolicy.h"
#include "service/lighting/LibraryLoop.h"
#include "service/net/Allow.h"
#include "service/net/Listener.h"
#include "service/net/Log.h"
#include "service/net/Net.h"

namespace kx::service {

struct HttpLimits {
    size_t maxHeader = 8 * 1024;               // request line and headers (431)
    size_t maxBody = 64 * 1024;                // (413)
    size_t maxProfileBody = kx::kProfileMaxBytes + 64 * 1024;  // a whole profile's (POST /api/load)
    std::chrono::milliseconds receive{10000};  // a request whole, from its first byte
    std::chrono::milliseconds idle{30000};     // a keep-alive connection between requests
    uint32_t maxConnections = 32;              // more are closed at once
    uint32_t maxStreams = 8;                   // more get 503
    size_t maxOutput = 1u << 20;               // bytes waiting to be sent to one connection
    std::chrono::milliseconds watch{500};      // where the boards tell of no change: how often open streams look
    CAllowList allow;                          // who is served at all (--allow)
    bool pageFiles = true;                     // false: the JSON API alone, for our own programs
};

class CHttpConnection;

class CHttpServer {
public:
    CHttpServer(asio::io_context& io, CLibraryLoop& library, CBoards& boards, CProfileLoads& profiles, CLights& lights,
                const HttpLimits& limits, CLog& log, http::PageCommands commands = {});
    ~CHttpServer();
    CHttpServer(const CHttpServer&) = delete;
    CHttpServer& operator=(const CHttpServer&) = delete;

    bool Listen(const asio::ip::tcp::endpoint& at, std::string* error);
    asio::ip::tcp::endpoint Local() const;
    bool Listening() const;
    // Stops accepting, closes every connection and stream, stops the watch.
    void Stop();

private:
    friend class CHttpConnection;
    void Closed(uint64_t id);
    // An event stream: 503 when there are enough, else its first event.
    void OpenStream(const std::shared_ptr<CHttpConnection>& c);
    // Reads the boards on the library thread and pushes the document where it is news.
    void Look(std::weak_ptr<CHttpConnection> fresh = {});
    void Seen(const std::optional<std::string>& document, const std::weak_ptr<CHttpConnection>& fresh);

    // Told on the library thread of each write that lands and each effect that starts or stops: one look follows
    // on the event loop.
    struct Changes final : ILandings {
        explicit Changes(CHttpServer& server) : server(server) {}
        void Landed(BoardId, uint32_t) override { Changed(); }
        void Gone(BoardId) override { Changed(); }
        void EffectChanged(BoardId) override { Changed(); }
        void Changed();
        CHttpServer& server;
        std::atomic<bool> streams{false};  // a stream is open: looks are wanted
        std::atomic<bool> queued{false};   // a look is on its way: the landings since go with it
    };

    asio::io_context& m_io;
    CBoards& m_boards;
    CLibraryLoop& m_library;
    HttpLimits m_limits;
    CLog& m_log;
    http::CApi m_api;
    std::map<uint64_t, std::shared_ptr<CHttpConnection>> m_connections;
    CListener m_listener;
    CBoardsWatch m_watch;
    std::set<uint64_t> m_streams;
    std::string m_lastDocument;
    bool m_stopping = false;
    Changes m_changes{*this};
};

}  // namespace kx::service
