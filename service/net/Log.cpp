/*
 * Hands over one line at a time under m_mutex, which is not recursive, so a sink must not log
 * itself.
 */
#include "service/net/Log.h"

#include <cstdio>

namespace kx::service {

void CLog::Client(const std::string& line) {
    if (!m_quiet) Always(line);
}

void CLog::Always(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sink) {
        m_sink(line);
        return;
    }
    std::fprintf(m_to, "kxillum serve: %s\n", line.c_str());
    std::fflush(m_to);
}

}  // namespace kx::service
