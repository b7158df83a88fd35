// A loopback HTTP/1.1 client as bytes, for the page's tests and bench: one
// connection, a limit on every wait, responses with a Content-Length body and
// server-sent events read back as they come.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/support/LoopbackSource.h"

namespace kx::test {

// Turns a byte stream from one socket into whole responses and events. ReadUntil appends whatever
// arrives to one buffer, and Receive and NextEvent cut a single message off its front, leaving any
// surplus for the next call. OpenEventStream joins the two uses: it sends the request, drops the
// response head and then reads events from the same buffer. Callers must therefore consume
// messages in the order in which the server sent them.
struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    // Pass the name in lower case, since the keys are stored that way. A missing header and an
    // empty one both give an empty string.
    std::string Header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// One loopback connection that speaks HTTP/1.1 as bytes, with a limit on
// every wait; from another address of 127/8 when `from` names one.
class CHttpClient {
public:
    explicit CHttpClient(uint16_t port, int receiveBuffer = 0, const char* from = nullptr) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Set before connecting, because TCP settles its window scaling during the handshake.
        if (receiveBuffer > 0) ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (m_fd >= 0) BindSource(m_fd, from);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            throw std::runtime_error("connect failed");
        timeval limit{10, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    ~CHttpClient() { ::close(m_fd); }
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    bool Send(const std::string& bytes) {
        // send may take only part of the bytes, so the loop goes on from the first unsent one.
        for (size_t sent = 0; sent < bytes.size();) {
            // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise
            // SIGPIPE and end the test process.
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // Reads until `enough` says the bytes so far suffice, the peer closes or the time is up.
    bool ReadUntil(const std::function<bool(const std::string&)>& enough, std::chrono::milliseconds timeout) {
        // One deadline covers all rounds, so a peer that trickles single bytes cannot stretch the
        // wait.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The buffer is tested before the socket, so a message already received in full is
        // returned without another read.
        while (!enough(m_in)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            pollfd p{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
            char buffer[16384];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                // Set on end of stream and on a receive error alike, and never cleared.
                m_eof = true;
                return enough(m_in);
            }
            m_in.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

    // The next response with a Content-Length body.
    std::optional<Reply> Receive(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        size_t end = 0;
        // The predicate also stores the position of the blank line in end, which the code below
        // relies on.
        auto headerDone = [&](const std::string& in) { return (end = in.find("\r\n\r\n")) != std::string::npos; };
        if (!ReadUntil(headerDone, timeout)) return std::nullopt;
        Reply r;
        const std::string head = m_in.substr(0, end);
        if (head.rfind("HTTP/1.1 ", 0) != 0) return std::nullopt;
        // The prefix is nine characters long, so for "HTTP/1.1 200 OK" the conversion starts at
        // 200 and stops at the space.
        r.status = std::atoi(head.c_str() + 9);
        // Here at points to the line break in front of a header line. The last line has no break
        // after it, so next becomes npos and ends the loop.
        for (size_t at = head.find("\r\n"); at != std::string::npos;) {
            const size_t next = head.find("\r\n", at + 2);
            const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
            const size_t colon = line.find(':');
            std::string name = line.substr(0, colon);
            // The cast to unsigned char matters: tolower is undefined for negative values other
            // than EOF.
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Skips the colon and one space, so lines must have the form "Name: value". A repeated
            // header keeps its last value.
            r.headers[name] = line.substr(colon + 2);
            at = next;
        }
        const size_t length = r.headers.count("content-length") ? std::stoul(r.headers["content-length"]) : 0;
        // The body wait gets the full timeout afresh. If it runs out, nothing has been erased and
        // a later call can parse the same response again.
        if (!ReadUntil([&](const std::string& in) { return in.size() >= end + 4 + length; }, timeout)) return std::nullopt;
        r.body = m_in.substr(end + 4, length);
        // With the blank line at 100 and a length of 20, this removes 124 bytes; what follows
        // belongs to the next message.
        m_in.erase(0, end + 4 + length);
        return r;
    }

    // The next server-sent event's data line.
    std::optional<std::string> NextEvent(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        size_t end = 0;
        if (!ReadUntil([&](const std::string& in) { return (end = in.find("\n\n")) != std::string::npos; }, timeout))
            return std::nullopt;
        const std::string event = m_in.substr(0, end);
        // Removed before the checks below, so an event of another kind is consumed too and gives
        // nullopt.
        m_in.erase(0, end + 2);
        const size_t data = event.find("data: ");
        if (event.find("event: zones\n") == std::string::npos || data == std::string::npos) return std::nullopt;
        return event.substr(data + 6);
    }

    bool ClosedByServer(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        // The predicate is never satisfied, so this reads until the connection ends or time runs
        // out. The bytes read stay in the buffer.
        ReadUntil([](const std::string&) { return false; }, timeout);
        return m_eof;
    }

    const std::string& Buffered() const { return m_in; }
    void Drop(size_t bytes) { m_in.erase(0, bytes); }
    uint16_t LocalPort() const { return test::LocalPort(m_fd); }

private:
    int m_fd = -1;
    std::string m_in;
    bool m_eof = false;
};

inline std::string RequestText(const std::string& method, const std::string& path, uint16_t port, const std::string& body = "",
                        bool change = false) {
    const std::string host = "127.0.0.1:" + std::to_string(port);
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (change) text += "Origin: http://" + host + "\r\nContent-Type: application/json\r\n";
    // A change with an empty body still states a length of 0.
    if (!body.empty() || change) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

// An event stream on `stream`: the request, the response's head, the first event.
inline std::optional<std::string> OpenEventStream(CHttpClient& stream, uint16_t port) {
    const auto headDone = [](const std::string& in) { return in.find("\r\n\r\n") != std::string::npos; };
    if (!stream.Send(RequestText("GET", "/api/events", port)) || !stream.ReadUntil(headDone, std::chrono::seconds(10)))
        return std::nullopt;
    if (stream.Buffered().find("Content-Type: text/event-stream") == std::string::npos) return std::nullopt;
    // Drops only the head, as the first event may have arrived in the same read.
    stream.Drop(stream.Buffered().find("\r\n\r\n") + 4);
    return stream.NextEvent();
}

}  // namespace kx::test
