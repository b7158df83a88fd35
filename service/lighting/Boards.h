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
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KxIllumLib.h"
#include "host/openrgb/Mapping.h"
#include "host/openrgb/Protocol.h"

namespace kx {
struct Profile;
}

namespace kx::service {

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

// What the page's API reads and writes, on the library thread.
struct ZoneState {
    uint32_t zone = 0;
    ILLUM_ZONE_INFO info = {};
    ILLUM_ZONE_CONTROL control = {};
};
struct BoardState {
    int32_t adapter = 0;
    std::string description;
    ILLUM_PCI_LOCATION pci = {};
    std::vector<ZoneState> zones;
};
// A library call that failed (code and export), or none.
struct CallResult {
    uint32_t code = ILLUM_OK;
    const char* call = nullptr;
    bool Ok() const { return code == ILLUM_OK && call == nullptr; }
};
// How one zone's write ended: landed (read back), a library call failed, or
// it never reached the board (`error`: the board went away, the service stops).
struct WriteLanded {
    CallResult result;
    std::string error;
    ILLUM_ZONE_CONTROL control = {};  // read back after the write, when it landed
    bool Ok() const { return result.Ok() && error.empty(); }
};
using WriteDone = std::function<void(const WriteLanded&)>;
enum class ZoneLookup { Found, NoBoard, NoZone, ReadFailed };

struct LoadedZone {
    int32_t adapter = -1;     // -1: no board of this machine matches the profile's
    std::string key;          // the profile adapter's "03:00.0 10DE:2204 1462:3880"
    std::optional<uint32_t> zone;
    std::string reason;       // not applied: why
    CallResult result;        // not applied because a library call failed
};
struct LoadOutcome {
    enum class Status { Loaded, NotFound, Invalid } status = Status::Loaded;
    std::string error;  // NotFound, Invalid: why
    std::vector<LoadedZone> applied, notApplied;
};
struct SaveOutcome {
    bool saved = false;
    size_t adapters = 0, zones = 0;
    std::string error;  // not saved: why
    CallResult result;  // not saved because a read failed
};
enum class RemoveOutcome { Removed, NotFound, Failed };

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

    // The page's API. The inventory and init result of the last (re)start.
    const ILLUM_VGA_INFO& Inventory() const { return m_vga; }
    uint32_t InitResult() const { return m_initResult; }
    // Every board's zones, their controls including the writes still pending;
    // false with the read that failed.
    bool Snapshot(std::vector<BoardState>* boards, CallResult* failed);
    ZoneLookup ReadZone(int32_t adapter, uint32_t zone, ZoneState* state, CallResult* failed);
    // A whole control for one zone, through the paced writes; `done` once
    // that zone's write landed or failed. A later write to the zone before
    // it lands supersedes this one: both report the write that landed.
    ZoneLookup WriteZone(int32_t adapter, uint32_t zone, const ILLUM_ZONE_CONTROL& control, Time arrived,
                         WriteDone done);
    std::vector<std::string> ProfileNames() { return m_profiles.List(); }
    // The current lighting (pending writes included) as profile `name`.
    SaveOutcome SaveProfileNamed(const std::string& name);
    // `done` once every zone the profile writes has landed.
    void LoadProfileNamed(const std::string& name, Time arrived, std::function<void(LoadOutcome)> done);
    RemoveOutcome DeleteProfileNamed(const std::string& name, std::string* error);

private:
    struct Board;
    struct Waiting;
    struct WriteWaiter {
        Board* board;
        uint32_t zone;
        WriteDone done;
    };

    void Rescan(Time now);
    void ReadBoards(std::vector<std::unique_ptr<Board>>* boards);
    bool ReadControls(Board& board, ILLUM_ZONE_CONTROL* controls, bool withPending, CallResult* failed = nullptr);
    Board* FindBoard(int32_t adapter);
    void QueueRaw(Board& board, uint32_t zone, const ILLUM_ZONE_CONTROL& control, Time arrived);
    // What a zone with a pending write will land as, given what the board reads now.
    ILLUM_ZONE_CONTROL Pending(const Board& board, uint32_t zone, const ILLUM_ZONE_CONTROL& read) const;
    std::vector<WriteDone> TakeWriteWaiters(const std::function<bool(const WriteWaiter&)>& which);
    void Landed(Board& board, uint32_t zone, const WriteLanded& outcome);
    void DropWriteWaiters(const std::function<bool(const WriteWaiter&)>& which, const std::string& why);
    // Queues a parsed profile's zones; `queued` gets each zone written, in `applied`'s order.
    void QueueProfile(const Origin& from, const std::string& what, const kx::Profile& profile, Time arrived,
                      std::vector<LoadedZone>* applied, std::vector<LoadedZone>* notApplied,
                      std::vector<std::pair<Board*, uint32_t>>* queued);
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
    std::vector<WriteWaiter> m_writeWaiters;
    ILLUM_VGA_INFO m_vga = {};
    uint32_t m_initResult = ILLUM_OK;
};

}  // namespace kx::service
