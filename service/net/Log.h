// The service's stderr lines, from either of its threads; quiet drops the
// per-client ones (connections, refusals), never the service's own. A test
// hands it a file of its own to read them back.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace kx::service {

class CLog {
public:
    explicit CLog(bool quiet, std::FILE* to = stderr) : m_quiet(quiet), m_to(to) {}
    void Client(const std::string& line);
    void Always(const std::string& line);

private:
    bool m_quiet;
    std::FILE* m_to;
    std::mutex m_mutex;
};

}  // namespace kx::service
