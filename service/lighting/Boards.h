// The boards as the service holds them: each NVIDIA adapter with lighting,
// its facts, the view its SDK clients set, and the writes still pending for
// its zones. Every writer goes through the same door: an SDK edit changes the
// view and marks the zones it touched, the page and the profiles queue a
// whole record for a zone. A slot then writes the zone's latest value, so
// writers that come faster than the slots are coalesced and the last one
// lands (CPacer keeps the slots); a value the board refuses is tried again at
// later slots, with backoff, for up to 5 s. Memory is fixed per board.
//
// An effect runs on a board's zones through the same slots: at each slot the
// zone taken gets the effect's value at that moment (computed as it lands, so
// the pacing delays no frame and the clock cannot drift), without a heap
// allocation. A write from elsewhere to a zone under an effect (an SDK
// client's mode change, the page, a profile, another host seen at the next
// read) wins: the effect stops on that board, with one line, and the zones
// keep the last frame.
//
// It runs on the one thread that owns the library and is driven from outside:
// the time comes in, export calls go out through ILibrary, log lines through
// a callback. No sockets, no clock of its own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KxIllumLib.h"
#include "host/Effect.h"
#include "host/openrgb/Mapping.h"
#include "service/lighting/Library.h"
#include "service/lighting/Pacer.h"

namespace kx {
struct AdapterKey;
}

namespace kx::service {

using LogLine = std::function<void(const std::string& line)>;

// One board across rescans: a board found again keeps its id, a new one gets a new id.
using BoardId = uint64_t;

// What the page's API reads and writes.
struct ZoneState {
    uint32_t zone = 0;
    ILLUM_ZONE_INFO info = {};
    ILLUM_ZONE_CONTROL control = {};
};
// A board's effect: what runs, and whether in step with other boards.
struct BoardEffect {
    kx::Effect effect;
    bool sync = false;
};
struct BoardState {
    int32_t adapter = 0;
    std::string description;
    ILLUM_PCI_LOCATION pci = {};
    std::vector<ZoneState> zones;
    std::optional<BoardEffect> effect;  // the zones show its frames
};
enum class ZoneLookup { Found, NoBoard, NoZone, ReadFailed };
// Whether a read shows the writes still pending (what will land) or the board as it is.
enum class WithPending { Yes, No };

// How one zone's whole record ended: landed (read back), a library call
// failed, or it never reached the board (`error`: the board went away, the service stops).
struct WriteLanded {
    CallResult result;
    std::string error;
    ILLUM_ZONE_CONTROL control = {};  // read back after the write, when it landed
    bool Ok() const { return result.Ok() && error.empty(); }
};
using WriteDone = std::function<void(const WriteLanded&)>;

// Told, on the library thread, of each zone's write as it lands and of each
// board that goes away (a rescan that does not find it again, Stop).
class ILandings {
public:
    virtual ~ILandings() = default;
    virtual void Landed(BoardId board, uint32_t zone) = 0;
    virtual void Gone(BoardId board) = 0;
    // An effect started or stopped on the board (its frames are landings like any other).
    virtual void EffectChanged(BoardId) {}
};

class CBoards {
public:
    CBoards(ILibrary& library, LogLine log, PacingOptions options);
    ~CBoards();
    CBoards(const CBoards&) = delete;
    CBoards& operator=(const CBoards&) = delete;

    // KxInitIllumLib and the first reading of the boards; the init result.
    uint32_t Start();
    // KxFreeIllumLib. Call once Idle() (or to drop what is pending).
    void Stop();
    // KxFreeIllumLib, KxInitIllumLib and the boards read again. A board found
    // again (same key, same zones) keeps its view, its pending writes and its pacing.
    void Rescan();

    // The boards, in adapter order (index 0 to Count() - 1).
    size_t Count() const { return m_boards.size(); }
    const openrgb::BoardFacts& Facts(size_t index) const;
    const kx::AdapterKey& Key(size_t index) const;
    BoardId Id(size_t index) const;
    std::optional<size_t> IndexOf(BoardId board) const;
    // The inventory and init result of the last (re)start.
    const ILLUM_VGA_INFO& Inventory() const { return m_vga; }
    uint32_t InitResult() const { return m_initResult; }

    // Every board's zones, their controls including the writes still pending;
    // false with the read that failed, `boards` then holding the boards before the one that failed.
    bool Snapshot(std::vector<BoardState>* boards, CallResult* failed);
    ZoneLookup ReadZone(int32_t adapter, uint32_t zone, ZoneState* state, CallResult* failed,
                        WithPending pending = WithPending::Yes);
    // The view an SDK client reads back: the one it set while every zone still
    // shows what the service wrote there, else the view the zones' controls show.
    const openrgb::LightingView& View(size_t index);
    // The zones of board `index` whose latest value has not landed (bit i: zone i).
    uint32_t PendingZones(size_t index) const;

    // An edit of board `index`'s view (read from the board first when not
    // known or when another host changed it, looked at once a slot at most): `edit` changes the view and sets
    // the zones it changed, or returns false and leaves it. False also when
    // the view could not be read.
    using ViewEdit = std::function<bool(openrgb::LightingView* view, uint32_t* zones)>;
    bool QueueEdit(size_t index, Time arrived, const ViewEdit& edit);
    // A whole record for one zone; `done`, when given, once that zone's write
    // landed or failed. A later write to the zone before it lands (a record or
    // an edit) supersedes this one: every completion reports the write that landed.
    ZoneLookup QueueRecord(int32_t adapter, uint32_t zone, const ILLUM_ZONE_CONTROL& control, Time arrived,
                           WriteDone done = {});
    // An effect on board `index` from `now` on, every zone of it; the writes
    // still pending for its zones give way to it (their completions report its first frame).
    void StartEffect(size_t index, const kx::Effect& effect, Time now);
    // One effect on the boards `indices` in step: one start, and a rainbow
    // wave runs across their zones in PCI order.
    void StartEffectInStep(const std::vector<size_t>& indices, const kx::Effect& effect, Time now);
    // Stops board `index`'s effect, the zones keeping the last frame, with a
    // line "adapter 1: Rainbow Wave stopped: WHY"; nothing when none runs.
    void StopEffect(size_t index, const std::string& why);
    // Every board's, with no line (the service stops: the last frame stays lit).
    void EndEffects();
    std::optional<BoardEffect> EffectOf(size_t index) const;
    // The index of the board of adapter `adapter`.
    std::optional<size_t> IndexOfAdapter(int32_t adapter) const;

    // Who is told of landings and departures, in the order they started watching.
    void Watch(ILandings* landings) { m_landings.push_back(landings); }
    void Unwatch(ILandings* landings) { std::erase(m_landings, landings); }

    // Lands the writes that are due at `now`.
    void Tick(Time now);
    // When Tick has work next; nothing while no write is pending.
    std::optional<Time> NextDue() const;
    bool Idle() const;

private:
    struct Board;
    struct Completion {
        Board* board;
        uint32_t zone;
        WriteDone done;
    };

    void ReadBoards(std::vector<std::unique_ptr<Board>>* boards);
    bool ReadControls(Board& board, ILLUM_ZONE_CONTROL* controls, bool withPending, CallResult* failed = nullptr);
    // The board's view, read again from its zones when another host changed
    // them; false when it is not known and the zones cannot be read.
    bool RefreshView(Board& board);
    Board* FindBoard(int32_t adapter);
    // What a zone with a pending write will land as, given what the board reads now.
    ILLUM_ZONE_CONTROL Pending(const Board& board, uint32_t zone, const ILLUM_ZONE_CONTROL& read) const;
    void Land(Board& board, Time now);
    // Whether another host changed a zone under the effect since it was last
    // written; the effect is stopped then, with its line.
    // The bench's figures of a write that went to the board (`frame`: an effect's).
    void Record(const Board& board, uint32_t zone, const ILLUM_ZONE_CONTROL& control, Time setAt, bool frame);
    bool StoppedByOtherHost(Board& board, uint32_t zone, const ILLUM_ZONE_CONTROL& read);
    void EndEffect(Board& board, const std::string* why);
    void Begin(Board& board, const kx::Effect& effect, Time now, uint32_t first, uint32_t count, bool sync);
    // After a refused write: whether the zone is tried again (a line at the first refusal and when it gives up).
    bool RetryLater(Board& board, uint32_t zone, Time now, const CallResult& failed);
    void Completed(Board& board, uint32_t zone, const WriteLanded& outcome);
    std::vector<WriteDone> TakeCompletions(const std::function<bool(const Completion&)>& which);
    void DropCompletions(const std::function<bool(const Completion&)>& which, const std::string& why);

    ILibrary& m_library;
    LogLine m_log;
    PacingOptions m_options;
    std::vector<ILandings*> m_landings;
    bool m_started = false;
    std::vector<std::unique_ptr<Board>> m_boards;
    std::vector<Completion> m_completions;
    BoardId m_nextId = 1;
    ILLUM_VGA_INFO m_vga = {};
    uint32_t m_initResult = ILLUM_OK;
};

}  // namespace kx::service
