// One server's acceptor on the event loop: each socket gets the next id and
// its label ("client 127.0.0.1:40000 (#3)") and goes to the server. A client
// --allow does not name, and one past the limit, is closed at once, unread,
// with one line, its id spent all the same.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "service/net/Allow.h"
#include "service/net/Log.h"
#include "service/net/Net.h"

namespace kx::service {

// A connection as the listener hands it over.
struct Accepted {
    asio::ip::tcp::socket socket;
    uint64_t id;
    std::string label;
};

// "client 127.0.0.1:40000 (#3)": how every line names a connection.
std::string ConnectionLabel(const std::string& who, const asio::ip::tcp::socket& socket, uint64_t id);

class CListener {
public:
    struct Terms {
        std::string who;     // "client", "page client"
        uint32_t limit = 1;  // connections open at once
        std::string full;    // after the count in the refusal: "clients are connected (--max-clients 16)"
        CAllowList allow;    // who is served; the others do not count against the limit
        std::string option;  // the option that names the address ("--listen", "--http"), for a port in use
    };
    // How many of the server's connections are open; the connection to take over.
    using Count = std::function<size_t()>;
    using Take = std::function<void(Accepted)>;

    CListener(asio::io_context& io, CLog& log, Terms terms, Count open, Take take);
    CListener(const CListener&) = delete;
    CListener& operator=(const CListener&) = delete;

    bool Listen(const asio::ip::tcp::endpoint& at, std::string* error);
    asio::ip::tcp::endpoint Local() const;
    bool Listening() const { return m_acceptor.is_open(); }
    // No connection is taken after this.
    void Stop();

private:
    void Accept();
    // Why `socket` is closed unserved; empty when it goes to the server.
    std::string Refusal(const asio::ip::tcp::socket& socket) const;

    CLog& m_log;
    Terms m_terms;
    Count m_open;
    Take m_take;
    asio::ip::tcp::acceptor m_acceptor;
    uint64_t m_nextId = 1;
    bool m_stopping = false;
};

}  // namespace kx::service
