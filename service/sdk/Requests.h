// What the SDK protocol's requests do to the boards, on the library thread:
// counts and controller data (an answer that waits for the writes received
// before it, so a client reads back what it set), edits of a controller's
// view, rescans, profiles by name, and the refusals. Answers go out through
// ISink; refusals and failures are log lines naming the client. No sockets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/openrgb/Protocol.h"
#include "service/lighting/Boards.h"
#include "service/lighting/Profiles.h"

namespace kx::service {

// Where the answers go.
class ISink {
public:
    virtual ~ISink() = default;
    virtual void Send(uint64_t connection, std::vector<uint8_t> packet) = 0;
    // To every connection on protocol `minVersion` or later.
    virtual void Broadcast(std::vector<uint8_t> packet, uint32_t minVersion) = 0;
    // Ends a connection once what was sent to it is written, with `why` in its close line.
    virtual void Close(uint64_t connection, std::string why) = 0;
};

// Who sent a request: the connection and its line prefix ("client 127.0.0.1:5000 (#3)").
struct Origin {
    uint64_t connection = 0;
    std::string label;
};

class CSdkRequests final : ILandings {
public:
    CSdkRequests(CBoards& boards, CProfileLoads& profiles, ISink& sink, LogLine log);
    ~CSdkRequests() override;
    CSdkRequests(const CSdkRequests&) = delete;
    CSdkRequests& operator=(const CSdkRequests&) = delete;

    // One request, then the writes due at `now`. Whatever handling it throws
    // (a profile store that fails, memory) refuses this request alone, with a line.
    void Handle(const Origin& from, const openrgb::Request& request, Time arrived, Time now);
    // A connection went away: its waiting requests are dropped.
    void Forget(uint64_t connection);

private:
    // A controller-data request that waits for the writes received before it.
    struct Waiting {
        BoardId board;
        uint64_t connection;
        uint32_t device;
        uint32_t version;
        uint32_t zones;  // pending zones at the time of the request that have not landed yet
    };

    void Dispatch(const Origin& from, const openrgb::Request& request, Time arrived);
    void Landed(BoardId board, uint32_t zone) override;
    void Gone(BoardId board) override;
    void Answer(size_t index, uint64_t connection, uint32_t device, uint32_t version);
    void Refuse(const Origin& from, const openrgb::Request& request, const std::string& why);

    CBoards& m_boards;
    CProfileLoads& m_profiles;
    ISink& m_sink;
    LogLine m_log;
    std::vector<Waiting> m_waiting;
};

}  // namespace kx::service
