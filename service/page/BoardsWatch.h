// How open event streams learn of other processes' changes to the boards.
// Where the boards' lighting lives in files that tell of a change (the
// simulated rig's state store on Linux), a change of them calls back within a
// few milliseconds; elsewhere (Windows: a board tells nobody of a change) the
// boards are looked at every `poll`. Runs only between Start and Stop, on the
// event loop, so a service with no stream open never wakes for it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "service/net/Net.h"

namespace kx::service {

// A platform's source of change notices; Open answers nullptr where there is none.
class IChangeNotices {
public:
    virtual ~IChangeNotices() = default;
    // Calls `notice` on the event loop for each batch of changes; `gone` once the
    // notices end for good (the folder went away), after which nothing calls.
    static std::unique_ptr<IChangeNotices> Open(asio::io_context& io, std::function<void()> notice,
                                                std::function<void()> gone);
};

class CBoardsWatch {
public:
    using Changed = std::function<void()>;
    CBoardsWatch(asio::io_context& io, std::chrono::milliseconds poll, Changed changed);
    ~CBoardsWatch();
    CBoardsWatch(const CBoardsWatch&) = delete;
    CBoardsWatch& operator=(const CBoardsWatch&) = delete;

    void Start();
    void Stop();
    // Whether changes come as notices (false: the poll).
    bool Notified() const { return m_notices != nullptr; }

private:
    void ArmPoll();
    void Noticed();

    asio::io_context& m_io;
    std::chrono::milliseconds m_poll;
    Changed m_changed;
    asio::steady_timer m_timer;
    bool m_running = false;
    bool m_timerArmed = false;
    std::unique_ptr<IChangeNotices> m_notices;
};

}  // namespace kx::service
