// `kxillum serve` as a child process on a loopback port of its own, in the
// tool sandbox of the CLI tests (its own HOME and state file), with its
// stderr collected line by line; and raw sockets that speak to it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ToolRunner.h"

namespace kx::test {

class CServeProcess {
public:
    // On 127.0.0.1:0 unless extraArgs name their own --listen.
    // `extraEnv`: NAME=value entries on top of the sandbox's.
    explicit CServeProcess(const CToolSandbox& sandbox, std::vector<std::string> extraArgs = {},
                           std::vector<std::string> extraEnv = {});
    ~CServeProcess();
    CServeProcess(const CServeProcess&) = delete;
    CServeProcess& operator=(const CServeProcess&) = delete;

    uint16_t Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }
    const std::string& FirstLine() const { return m_firstLine; }
    // With --http: the page's port, from the second line ("kxillum serve: page at http://127.0.0.1:PORT/").
    uint16_t PagePort() const { return m_pagePort; }
    const std::string& PageLine() const { return m_pageLine; }
    // Waits until stderr holds `text`; false after `timeout`.
    bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::string Log();
    // SIGTERM, then the exit status (128 + signal when it was killed).
    int Stop();

private:
    pid_t m_pid = -1;
    uint16_t m_port = 0;
    uint16_t m_pagePort = 0;
    std::string m_firstLine, m_pageLine;
    int m_errFd = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_log;
};

struct Packet {
    uint32_t device = 0;
    uint32_t id = 0;
    std::vector<uint8_t> body;
};

// A blocking loopback client with time limits on every wait; from another
// address of 127/8 than 127.0.0.1 when `from` names one.
class CRawClient {
public:
    explicit CRawClient(uint16_t port, int receiveBuffer = 0, const char* from = nullptr);
    ~CRawClient();
    CRawClient(const CRawClient&) = delete;
    CRawClient& operator=(const CRawClient&) = delete;

    bool SendBytes(const std::vector<uint8_t>& bytes);
    bool SendPacket(uint32_t device, uint32_t id, const std::vector<uint8_t>& body = {});
    std::optional<Packet> Receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True once the server has closed the connection (EOF or reset), reading past what it sent.
    bool ClosedByServer(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The client's own port, as the service's lines name it.
    uint16_t LocalPort() const;

private:
    bool ReadExactly(uint8_t* out, size_t n, std::chrono::steady_clock::time_point deadline);
    int m_fd = -1;
};

std::vector<uint8_t> Le32(std::initializer_list<uint32_t> words);

}  // namespace kx::test
