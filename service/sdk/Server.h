// The sockets: a listener and a connection per client, all on one event
// loop, on the pieces net/ shares with the page's server. A connection splits
// its bytes into packets, answers what needs no board (the protocol version)
// and hands the rest to the library thread; the answers come back through the
// ISink side of the server.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "service/lighting/LibraryLoop.h"
#include "service/net/Allow.h"
#include "service/net/Listener.h"
#include "service/net/Log.h"
#include "service/net/Net.h"
#include "service/sdk/Requests.h"

namespace kx::service {

// Every limit a client meets.
struct Limits {
    uint32_t maxClients = 16;
    size_t maxOutput = 1u << 20;                  // bytes waiting to be sent to one client
    std::chrono::milliseconds stall{5000};        // an incomplete packet may pause this long
    uint32_t maxInFlight = 256;                   // requests of one client on the library side
    CAllowList allow;                             // who is served at all (--allow)
};

class CConnection;

class CServer final : public ISink {
public:
    CServer(asio::io_context& io, CLibraryLoop& library, CSdkRequests& requests, const Limits& limits, CLog& log);
    ~CServer() override;

    bool Listen(const asio::ip::tcp::endpoint& at, std::string* error);
    asio::ip::tcp::endpoint Local() const;
    // The clients connected now, from any thread; `changed` runs on the loop when that number changes.
    size_t Clients() const { return m_clientCount.load(); }
    void OnClientsChanged(std::function<void()> changed) { m_clientsChanged = std::move(changed); }
    // Stops accepting and closes every connection.
    void Stop();

    // ISink, called on the library thread.
    void Send(uint64_t connection, std::vector<uint8_t> packet) override;
    void Broadcast(std::vector<uint8_t> packet, uint32_t minVersion) override;
    void Close(uint64_t connection, std::string why) override;

private:
    friend class CConnection;
    void Closed(uint64_t id);
    void CountClients();

    asio::io_context& m_io;
    CLibraryLoop& m_library;
    CSdkRequests& m_requests;
    Limits m_limits;
    CLog& m_log;
    std::map<uint64_t, std::shared_ptr<CConnection>> m_connections;
    std::atomic<size_t> m_clientCount{0};
    std::function<void()> m_clientsChanged;
    CListener m_listener;
};

}  // namespace kx::service
