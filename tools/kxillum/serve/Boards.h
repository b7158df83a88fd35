// The lighting side of the service: the boards as controllers, every client
// request that touches them, and the pacing of writes. It runs on the one
// thread that owns the library and is driven from outside: requests and the
// time come in, export calls go out through ILibrary, packets and log lines
// through ISink. No sockets, no clock of its own, so it is tested and fuzzed
// with a fake library and a fake clock.
//
// Pacing: writes to one board stay `interval` apart, one zone per slot
// (boards drop back-to-back writes). An edit marks zones dirty against the
// controller's latest view; a slot writes the next dirty zone (round robin)
// from that view, so a client streaming faster than the slots is coalesced
// to the latest value of each zone, and the last edit always lands. Memory
// is fixed per board; requests waiting for their board are bounded by the
// connections' in-flight limit.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KxIllumLib.h"
#include "host/openrgb/Mapping.h"
#include "host/openrgb/Protocol.h"

namespace kx::serve {

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;

// The exports the service calls (the real ones, or a fake in tests).
class ILibrary {
public:
    virtual ~ILibrary() = default;
    virtual uint32_t Init() = 0;
    virtual uint32_t Free() = 0;
    virtual uint32_t VgaInfo(ILLUM_VGA_INFO* info) = 0;
    virtual uint32_t ZonesInfo(int32_t adapter, ILLUM_ZONES_INFO* info) = 0;
    virtual uint32_t GetControl(int32_t adapter, ILLUM_ZONE_CONTROL* control) = 0;
    virtual uint32_t SetControl(int32_t adapter, const ILLUM_ZONE_CONTROL* control) = 0;
};

// Profiles by name (already checked as plain file names).
class IProfileStore {
public:
    virtual ~IProfileStore() = default;
    virtual std::vector<std::string> List() = 0;
    virtual bool Read(const std::string& name, std::string* text, std::string* error) = 0;
    virtual bool Write(const std::string& name, const std::string& text, std::string* error) = 0;
    virtual bool Remove(const std::string& name, std::string* error) = 0;
};

// Where the answers go.
class ISink {
public:
    virtual ~ISink() = default;
    virtual void Send(uint64_t session, std::vector<uint8_t> packet) = 0;
    // To every connection on protocol `minVersion` or later.
    virtual void Broadcast(std::vector<uint8_t> packet, uint32_t minVersion) = 0;
    virtual void Log(const std::string& line) = 0;
};

// What the bench reads: per landed write, how long its value waited.
struct WriteStats {
    uint64_t writes = 0;
    std::vector<uint32_t> agesUs;  // arrival of the latest edit of the zone to its set call
};

struct PacingOptions {
    std::chrono::milliseconds interval{30};
    bool pacing = true;           // false: every edit lands at once (the bench's latency mode)
    WriteStats* stats = nullptr;  // filled when set
    Time (*clock)() = nullptr;    // for the stats: the time of each set call (else the tick's)
};

// Who sent a request: the connection and its line prefix ("client 127.0.0.1:5000 (#3)").
struct Origin {
    uint64_t session = 0;
    std::string label;
};

class CBoards {
public:
    CBoards(ILibrary& library, IProfileStore& profiles, ISink& sink, PacingOptions options);
    ~CBoards();
    CBoards(const CBoards&) = delete;
    CBoards& operator=(const CBoards&) = delete;

    // KxInitIllumLib and the first reading of the boards; the init result.
    uint32_t Start();
    // KxFreeIllumLib. Call once Idle() (or to drop what is pending).
    void Stop();

    void Handle(const Origin& from, const openrgb::Request& request, Time arrived, Time now);
    // A profile's text applied through the paced writes (`what` names it in log lines).
    bool ApplyProfile(const Origin& from, const std::string& what, const std::string& text, Time arrived);
    // Lands the writes that are due at `now`.
    void Tick(Time now);
    // When Tick has work next; nothing while no write is pending.
    std::optional<Time> NextDue() const;
    bool Idle() const;
    // A connection went away: its waiting requests are dropped.
    void Forget(uint64_t session);

    size_t ControllerCount() const { return m_boards.size(); }
    const openrgb::BoardFacts& Facts(size_t index) const;

private:
    struct Board;
    struct Waiting;


    void Rescan(Time now);
    void ReadBoards(std::vector<std::unique_ptr<Board>>* boards);
    bool ReadControls(Board& board, ILLUM_ZONE_CONTROL* controls, bool withPending);
    void Answer(Board& board, uint64_t session, uint32_t device, uint32_t version);
    void Land(Board& board, Time now);
    void Settle(Board& board, uint32_t zone);
    void Edit(const Origin& from, const openrgb::Request& request, Time arrived);
    void SaveProfile(const Origin& from, const std::string& name);
    void LoadProfile(const Origin& from, const std::string& name, Time arrived);
    void DeleteProfile(const Origin& from, const std::string& name);
    void Refuse(const Origin& from, const openrgb::Request& request, const std::string& why);

    ILibrary& m_library;
    IProfileStore& m_profiles;
    ISink& m_sink;
    PacingOptions m_options;
    bool m_started = false;
    std::vector<std::unique_ptr<Board>> m_boards;
    std::vector<Waiting> m_waiting;
};

}  // namespace kx::serve
