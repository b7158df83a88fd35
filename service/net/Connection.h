// What a connection of either server does with its socket, whatever it
// speaks: the bytes it owes its peer, queued up to maxOutput with one write
// in flight (past that the peer does not read and is dropped), one timer that
// closes it after a pause, and the close, once, with its reason in one line.
// The protocol's part derives from it and reads the socket its own way.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "service/net/Listener.h"
#include "service/net/Log.h"
#include "service/net/Net.h"

namespace kx::service {

class CConnectionCore : public std::enable_shared_from_this<CConnectionCore> {
public:
    using Bytes = std::vector<uint8_t>;

    // `closed` is the verb of the close line: "client ... (#3) disconnected: end of stream".
    CConnectionCore(Accepted accepted, CLog& log, size_t maxOutput, std::string closed);
    virtual ~CConnectionCore();
    CConnectionCore(const CConnectionCore&) = delete;
    CConnectionCore& operator=(const CConnectionCore&) = delete;

    uint64_t Id() const { return m_id; }
    const std::string& Label() const { return m_label; }
    bool IsClosed() const { return m_closed; }
    // Bytes queued and not yet written.
    size_t Queued() const { return m_outBytes; }

    void Enqueue(Bytes bytes);
    void Enqueue(std::string_view bytes);
    // Closes with `why` once what is queued is written (at once when nothing is).
    void CloseAfterWrite(std::string why);
    void Close(const std::string& why);

protected:
    asio::ip::tcp::socket& Socket() { return m_socket; }
    // Closes with why() when `after` passes before the next ArmTimer or CancelTimer.
    void ArmTimer(std::chrono::milliseconds after, std::function<std::string()> why);
    void CancelTimer();
    // A failed read's reason: "end of stream" when the peer closed, else the error.
    static std::string Reason(const error_code& ec);
    template <class T>
    std::shared_ptr<T> Self() {
        return std::static_pointer_cast<T>(shared_from_this());
    }

    // How the close line names the connection.
    virtual std::string Who() const { return m_label; }
    // After the close line, once: the server lets the connection go.
    virtual void Closed() = 0;

private:
    void Write();

    CLog& m_log;
    asio::ip::tcp::socket m_socket;
    uint64_t m_id;
    std::string m_label;
    size_t m_maxOutput;
    std::string m_closedVerb;
    asio::steady_timer m_timer;
    uint64_t m_timerArms = 0;  // a wait that fired as it was re-armed or cancelled is stale
    std::deque<Bytes> m_out;
    size_t m_outBytes = 0;
    bool m_writing = false;
    bool m_closed = false;
    bool m_closeAfterWrite = false;
    std::string m_closeWhy;
};

}  // namespace kx::service
