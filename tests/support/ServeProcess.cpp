/*
 * Runs the tool's serve command as a child process and talks to it over raw sockets. The
 * constructor forks, then blocks on the child's stdout until the bound port is known, while a
 * thread gathers stderr into a log shared under a mutex. Stop signals the child, reaps it, and
 * only then joins that thread and closes its pipe. The client side exchanges packets made of a
 * 16-byte header ("ORGB", device, id, body size) and a body.
 */
#include "tests/support/ServeProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tests/support/LoopbackSource.h"

namespace kx::test {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait without limit". A deadline 5 ms
// in the past gives 0, which makes poll return at once.
int Remaining(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

CServeProcess::CServeProcess(const CToolSandbox& sandbox, std::vector<std::string> extraArgs,
                             std::vector<std::string> extraEnv) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> args = {ToolPath(), "serve", "--profiles", sandbox.Path("profiles")};
    // Port 0 lets the system pick a free port, so several servers can run side by side; the real
    // number is read from the first line.
    if (std::find(extraArgs.begin(), extraArgs.end(), "--listen") == extraArgs.end())
        args.insert(args.end(), {"--listen", "127.0.0.1:0"});
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // The environment is built from nothing, so the caller's own settings do not reach the child.
    // Only the sanitizer options below are passed on.
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + sandbox.Dir() + "/home",
                                    "KXILLUM_STATE=" + sandbox.StateFile(), "XDG_RUNTIME_DIR=" + sandbox.RuntimeDir()};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    // These arrays point into the strings of args and env, so neither vector may change between
    // here and execve. Both need the closing null pointer.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    m_pid = ::fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    // The child puts the pipes' write ends on stdout and stderr. If execve fails, _exit ends it
    // with 127 without running the exit handlers copied from the test process.
    if (m_pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent has closed its copies of the write ends by now; with them open, its reads would
    // never see end of file.
    m_errFd = err[0];
    // Started before stdout is read: a child that filled the stderr pipe would otherwise block and
    // never print the line awaited below.
    m_reader = std::thread([this] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_errFd, buffer, sizeof buffer);
            if (n <= 0) break;
            // Locked after the blocking read, so Log and WaitForLog are not held up while the
            // child is silent.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_log.append(buffer, static_cast<size_t>(n));
            m_changed.notify_all();
        }
    });
    // The first line names the bound address.
    char ch = 0;
    while (::read(out[0], &ch, 1) == 1 && ch != '\n') m_firstLine.push_back(ch);
    const bool page = std::find(extraArgs.begin(), extraArgs.end(), "--http") != extraArgs.end();
    while (page && ::read(out[0], &ch, 1) == 1 && ch != '\n') m_pageLine.push_back(ch);
    ::close(out[0]);
    // "kxillum serve: listening on 127.0.0.1:PORT (...": the port after the address's last colon.
    const size_t on = m_firstLine.find("listening on "), end = m_firstLine.find(' ', on + 13);
    const size_t colon = end == std::string::npos ? std::string::npos : m_firstLine.rfind(':', end);
    // A colon in front of "listening on " is the one in "kxillum serve:", which means the address
    // has no port.
    if (on == std::string::npos || colon == std::string::npos || colon < on)
        throw std::runtime_error("kxillum serve did not start: " + m_firstLine + " " + Log());
    m_port = static_cast<uint16_t>(std::atoi(m_firstLine.c_str() + colon + 1));
    if (page) {
        const std::string prefix = "kxillum serve: page at http://127.0.0.1:";
        // An empty line fails the prefix test first, so back() is not called on an empty string.
        if (m_pageLine.rfind(prefix, 0) != 0 || m_pageLine.back() != '/')
            throw std::runtime_error("no page line: " + m_pageLine + " " + Log());
        m_pagePort = static_cast<uint16_t>(std::atoi(m_pageLine.c_str() + prefix.size()));
    }
}

CServeProcess::~CServeProcess() {
    // After an explicit Stop the pid is -1, so the child is not signalled twice.
    if (m_pid > 0) Stop();
}

bool CServeProcess::WaitForLog(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The whole log is searched, so text that arrived before the call counts and returns at once.
    return m_changed.wait_for(lock, timeout, [&] { return m_log.find(text) != std::string::npos; });
}

// Returns a copy, since the reader thread may append as soon as the lock is released.
std::string CServeProcess::Log() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

int CServeProcess::Stop() {
    if (m_pid <= 0) return -1;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Cleared once the child is reaped, as the system may give the number to another process. A
    // second Stop then returns -1.
    m_pid = -1;
    // The reader leaves its loop when the pipe reports end of file. Joining before the close keeps
    // it from reading a closed descriptor, and leaves the log complete.
    if (m_reader.joinable()) m_reader.join();
    ::close(m_errFd);
    // An exit code is returned as it is; death by SIGTERM, signal 15, gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

CRawClient::CRawClient(uint16_t port, int receiveBuffer, const char* from) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_fd < 0) throw std::runtime_error("socket failed");
    if (receiveBuffer > 0) ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const int one = 1;  // each packet goes out as it is sent, as the service's own sockets do
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval limit{10, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // The source address has to be bound before connect, which would otherwise choose one itself.
    BindSource(m_fd, from);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) throw std::runtime_error("connect failed");
}

uint16_t CRawClient::LocalPort() const { return test::LocalPort(m_fd); }

CRawClient::~CRawClient() {
    if (m_fd >= 0) ::close(m_fd);
}

// False means the peer is gone or the send limit ran out; part of the bytes may have been sent by
// then.
bool CRawClient::SendBytes(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool CRawClient::SendPacket(uint32_t device, uint32_t id, const std::vector<uint8_t>& body) {
    // Device 1, id 2 and a 3-byte body give 19 bytes: the four letters, 01 00 00 00, 02 00 00 00,
    // 03 00 00 00 and the body.
    std::vector<uint8_t> bytes = {'O', 'R', 'G', 'B'};
    const std::vector<uint8_t> header = Le32({device, id, static_cast<uint32_t>(body.size())});
    bytes.insert(bytes.end(), header.begin(), header.end());
    bytes.insert(bytes.end(), body.begin(), body.end());
    return SendBytes(bytes);
}

bool CRawClient::ReadExactly(uint8_t* out, size_t n, Clock::time_point deadline) {
    size_t got = 0;
    while (got < n) {
        pollfd p{m_fd, POLLIN, 0};
        // The time left is worked out again each round, so partial reads share one deadline.
        if (::poll(&p, 1, Remaining(deadline)) <= 0) return false;
        const ssize_t r = ::recv(m_fd, out + got, n - got, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

std::optional<Packet> CRawClient::Receive(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    uint8_t header[16];
    // A timeout, a closed connection and a wrong magic all give nullopt. Bytes already read are
    // not put back, so the stream may no longer stand at a packet's start.
    if (!ReadExactly(header, sizeof header, deadline) || std::memcmp(header, "ORGB", 4) != 0) return std::nullopt;
    Packet p;
    uint32_t size = 0;
    // memcpy avoids a misaligned read from the byte array. It keeps the host's byte order, which
    // matches Le32 on a little-endian machine.
    std::memcpy(&p.device, header + 4, 4);
    std::memcpy(&p.id, header + 8, 4);
    std::memcpy(&size, header + 12, 4);
    p.body.resize(size);
    // The body uses what is left of the header's deadline, and an empty body needs no read.
    if (size > 0 && !ReadExactly(p.body.data(), size, deadline)) return std::nullopt;
    return p;
}

bool CRawClient::ClosedByServer(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    uint8_t sink[65536];
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, Remaining(deadline)) <= 0) return false;
        const ssize_t r = ::recv(m_fd, sink, sizeof sink, 0);
        // A reset counts as closed as well: TCP sends one when a socket is closed with unread
        // data.
        if (r == 0 || (r < 0 && errno == ECONNRESET)) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

// Lowest byte first on any host, since it shifts values instead of copying memory: 0x01020304
// becomes 04 03 02 01.
std::vector<uint8_t> Le32(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t v : words)
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
    return out;
}

}  // namespace kx::test
