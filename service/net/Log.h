// The service's stderr lines, from either of its threads; quiet drops the
// per-client ones (connections, refusals), never the service's own. A test
// hands it a file of its own to read them back.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace kx::service {

class CLog {
public:
    using Sink = std::function<void(const std::string& line)>;
    explicit CLog(bool quiet, std::FILE* to = stderr) : m_quiet(quiet), m_to(to) {}
    // Where there is no stderr to read (the notification-area program): each line, whole, to `sink`.
    CLog(bool quiet, Sink sink) : m_quiet(quiet), m_to(nullptr), m_sink(std::move(sink)) {}
    void Client(const std::string& line);
    void Always(const std::string& line);

private:
    bool m_quiet;
    std::FILE* m_to;
    Sink m_sink;
    std::mutex m_mutex;
};

}  // namespace kx::service
