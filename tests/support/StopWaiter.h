// A thread blocked in CStopRequest::Wait, begun before the constructor
// returns, as the service's watcher waits: for the stop request's tests on
// every OS.
#pragma once

#include <atomic>
#include <thread>

#include "host/StopRequest.h"

namespace kx::test {

class CWaiter {
public:
    explicit CWaiter(const CStopRequest& stop)
        : m_thread([this, &stop] {
              m_started = true;
              m_result = stop.Wait();
          }) {
        while (!m_started) std::this_thread::yield();
    }
    ~CWaiter() {
        if (m_thread.joinable()) m_thread.join();
    }
    CWaiter(const CWaiter&) = delete;
    CWaiter& operator=(const CWaiter&) = delete;

    // What Wait answered.
    int Join() {
        m_thread.join();
        return m_result;
    }

private:
    std::atomic<bool> m_started{false};
    int m_result = -1;
    std::thread m_thread;
};

}  // namespace kx::test
