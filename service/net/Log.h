// The service's stderr lines, from either of its threads; quiet drops the
// per-client ones (connections, refusals), never the service's own.
#pragma once

#include <mutex>
#include <string>

namespace kx::service {

class CLog {
public:
    explicit CLog(bool quiet) : m_quiet(quiet) {}
    void Client(const std::string& line);
    void Always(const std::string& line);

private:
    bool m_quiet;
    std::mutex m_mutex;
};

}  // namespace kx::service
