#include "service/lighting/Boards.h"

#include <algorithm>
#include <tuple>

#include "host/AdapterText.h"
#include "host/HexText.h"
#include "host/Profile.h"

namespace kx::service {

using namespace kx::openrgb;

namespace {

uint32_t Bit(uint32_t zone) { return 1u << zone; }

// A write the board refuses is tried again, its wait doubling from one slot up
// to a second, until this long after the first refusal; a newer value for the
// zone starts afresh.
constexpr std::chrono::milliseconds kRetryFor{5000};
constexpr std::chrono::milliseconds kRetryFirst{30};
constexpr std::chrono::milliseconds kRetryLongest{1000};

std::string Code(uint32_t rc) { return ResultHex(rc); }

}  // namespace

struct CBoards::Board {
    explicit Board(const PacingOptions& options) : pacer(options.interval, options.pacing) {}

    BoardId id = 0;
    BoardFacts facts;
    kx::AdapterKey key;
    LightingView view;
    bool viewKnown = false;  // false: read the view from the board before the next edit or answer
    Time viewReadAt = {};    // when an edit last had the zones read
    uint32_t dirty = 0;      // zones whose latest value has not landed
    uint32_t wholeRecord = 0;  // of those, zones that land a whole record (the page, a profile) instead of the view
    std::array<ILLUM_ZONE_CONTROL, kMaxZones> records = {};
    std::array<ILLUM_ZONE_CONTROL, kMaxZones> written = {};  // what the last write of each zone set
    uint32_t writtenValid = 0;
    std::array<Time, kMaxZones> arrived = {};  // when the latest edit of each zone came in
    // Zones whose latest value was refused: tried again from retryAt on.
    uint32_t retrying = 0;
    std::array<Time, kMaxZones> retryAt = {};
    std::array<Time, kMaxZones> firstRefusal = {};
    std::array<uint32_t, kMaxZones> tries = {};
    CPacer pacer;
    // The effect on every zone of the board, when one runs; while it does no other write is pending.
    struct Run {
        kx::Effect effect;
        Time start;
        uint32_t first = 0;  // the place of zone 0 in the wave
        uint32_t count = 1;  // the places of the wave (this board's zones, or those of every board in step)
        bool sync = false;
        bool refusedOnce = false;  // a refused frame has had its line
    };
    std::optional<Run> effect;

    uint32_t AllZones() const { return facts.zoneCount >= 32 ? 0xFFFFFFFFu : (1u << facts.zoneCount) - 1; }
    // A new value for `zones`: their retries start afresh.
    void Fresh(uint32_t zones) { retrying &= ~zones; }
    // The dirty zones that may be written at `now`.
    uint32_t Writable(Time now) const {
        uint32_t waiting = 0;
        for (uint32_t z = 0; z < facts.zoneCount; ++z)
            if ((retrying & Bit(z)) != 0 && retryAt[z] > now) waiting |= Bit(z);
        return ((effect ? AllZones() : 0) | dirty) & AllZones() & ~waiting;
    }
};

CBoards::CBoards(ILibrary& library, LogLine log, PacingOptions options)
    : m_library(library), m_log(std::move(log)), m_options(options) {}

CBoards::~CBoards() = default;

const BoardFacts& CBoards::Facts(size_t index) const { return m_boards.at(index)->facts; }

const kx::AdapterKey& CBoards::Key(size_t index) const { return m_boards.at(index)->key; }

BoardId CBoards::Id(size_t index) const { return m_boards.at(index)->id; }

std::optional<size_t> CBoards::IndexOf(BoardId board) const {
    for (size_t i = 0; i < m_boards.size(); ++i)
        if (m_boards[i]->id == board) return i;
    return std::nullopt;
}

uint32_t CBoards::Start() {
    const uint32_t rc = m_library.Init();
    m_initResult = rc;
    m_started = true;
    ReadBoards(&m_boards);
    return rc;
}

void CBoards::Stop() {
    if (!m_started) return;
    for (ILandings* watcher : m_landings)
        for (auto& b : m_boards) watcher->Gone(b->id);
    DropCompletions([](const Completion&) { return true; }, "the service stops");
    // An AMD adapter below an NVIDIA one makes this ILLUM_ERR_FREE_EMPTY_SLOT; nothing to do about it.
    m_library.Free();
    m_started = false;
}

void CBoards::ReadBoards(std::vector<std::unique_ptr<Board>>* boards) {
    boards->clear();
    ILLUM_VGA_INFO vga = {};
    m_vga = {};
    if (const uint32_t rc = m_library.VgaInfo(&vga); rc != ILLUM_OK) {
        m_log("KxGetIllumVgaInfo: " + Code(rc) + "; no controllers");
        return;
    }
    m_vga = vga;
    const int32_t count = std::clamp(vga.adapterCount, 0, ILLUM_MAX_ADAPTERS);
    for (int32_t j = 0; j < count; ++j) {
        if (vga.vendorKind[j] != VENDOR_NVIDIA) continue;
        ILLUM_ZONES_INFO zones = {};
        if (const uint32_t rc = m_library.ZonesInfo(j, &zones); rc != ILLUM_OK) {
            m_log("adapter " + std::to_string(j) + ": KxGetIllumZonesInfo: " + Code(rc) + "; not offered to clients");
            continue;
        }
        auto board = std::make_unique<Board>(m_options);
        board->id = m_nextId++;
        BoardFacts& f = board->facts;
        f.adapter = j;
        f.description = kx::SlotToUtf8(vga.description[j], 64);
        f.driverVersion = kx::SlotToUtf8(vga.driverVersion[j], 32);
        f.pci = vga.pciLocation[j];
        f.vendorId = vga.vendorId[j];
        f.deviceId = vga.deviceId[j];
        f.subsysVendorId = vga.subsysVendorId[j];
        f.subsysDeviceId = vga.subsysDeviceId[j];
        f.zoneCount = std::min<uint32_t>(zones.zoneCount, kMaxZones);
        std::copy(std::begin(zones.zones), std::end(zones.zones), f.zones.begin());
        board->key = kx::KeyOf(vga, j);
        boards->push_back(std::move(board));
    }
}

void CBoards::Rescan() {
    m_library.Free();
    const uint32_t rc = m_library.Init();
    m_initResult = rc;
    if (rc != ILLUM_OK) m_log("rescan: KxInitIllumLib: " + Code(rc));
    std::vector<std::unique_ptr<Board>> fresh;
    ReadBoards(&fresh);
    // A board found again keeps its view, its pending writes and its pacing.
    for (auto& f : fresh) {
        for (auto& old : m_boards) {
            if (!old || !(old->key == f->key) || old->facts.zoneCount != f->facts.zoneCount) continue;
            bool sameZones = true;
            for (uint32_t z = 0; z < f->facts.zoneCount; ++z)
                sameZones = sameZones && old->facts.zones[z].zoneType == f->facts.zones[z].zoneType;
            if (!sameZones) continue;
            old->facts = f->facts;
            f = std::move(old);
            break;
        }
    }
    // What is left of the old list are the boards not found again.
    for (ILandings* watcher : m_landings)
        for (auto& old : m_boards)
            if (old) watcher->Gone(old->id);
    DropCompletions(
        [&](const Completion& c) {
            return std::none_of(fresh.begin(), fresh.end(), [&](const auto& b) { return b.get() == c.board; });
        },
        "the board is gone after a rescan");
    m_boards = std::move(fresh);
}

ILLUM_ZONE_CONTROL CBoards::Pending(const Board& board, uint32_t zone, const ILLUM_ZONE_CONTROL& read) const {
    return (board.wholeRecord & Bit(zone)) != 0 ? board.records[zone]
                                                : ZoneControlFor(read, board.facts.zones[zone].zoneType, board.view, zone);
}

bool CBoards::ReadControls(Board& board, ILLUM_ZONE_CONTROL* controls, bool withPending, CallResult* failed) {
    for (uint32_t z = 0; z < board.facts.zoneCount; ++z) {
        controls[z] = ILLUM_ZONE_CONTROL{};
        controls[z].zoneIndex = static_cast<int32_t>(z);
        if (const uint32_t rc = m_library.GetControl(board.facts.adapter, &controls[z]); rc != ILLUM_OK) {
            m_log("adapter " + std::to_string(board.facts.adapter) + " zone " + std::to_string(z) +
                  ": KxGetIllumZonesControl: " + Code(rc));
            if (failed != nullptr) *failed = {rc, "KxGetIllumZonesControl"};
            return false;
        }
        if (withPending && (board.dirty & Bit(z)) != 0) controls[z] = Pending(board, z, controls[z]);
    }
    return true;
}

CBoards::Board* CBoards::FindBoard(int32_t adapter) {
    const std::optional<size_t> index = IndexOfAdapter(adapter);
    return index ? m_boards[*index].get() : nullptr;
}

bool CBoards::Snapshot(std::vector<BoardState>* boards, CallResult* failed) {
    boards->clear();
    for (auto& b : m_boards) {
        ILLUM_ZONE_CONTROL controls[kMaxZones];
        if (!ReadControls(*b, controls, true, failed)) return false;
        BoardState state{b->facts.adapter, b->facts.description, b->facts.pci, {}, {}};
        if (b->effect) state.effect = BoardEffect{b->effect->effect, b->effect->sync};
        for (uint32_t z = 0; z < b->facts.zoneCount; ++z) state.zones.push_back({z, b->facts.zones[z], controls[z]});
        boards->push_back(std::move(state));
    }
    return true;
}

ZoneLookup CBoards::ReadZone(int32_t adapter, uint32_t zone, ZoneState* state, CallResult* failed,
                             WithPending pending) {
    Board* b = FindBoard(adapter);
    if (b == nullptr) return ZoneLookup::NoBoard;
    if (zone >= b->facts.zoneCount) return ZoneLookup::NoZone;
    ILLUM_ZONE_CONTROL control = {};
    control.zoneIndex = static_cast<int32_t>(zone);
    if (const uint32_t rc = m_library.GetControl(adapter, &control); rc != ILLUM_OK) {
        *failed = {rc, "KxGetIllumZonesControl"};
        return ZoneLookup::ReadFailed;
    }
    if (pending == WithPending::Yes && (b->dirty & Bit(zone)) != 0) control = Pending(*b, zone, control);
    *state = {zone, b->facts.zones[zone], control};
    return ZoneLookup::Found;
}

bool CBoards::RefreshView(Board& board) {
    ILLUM_ZONE_CONTROL controls[kMaxZones];
    if (!ReadControls(board, controls, false)) return board.viewKnown;
    // The view stands while every zone still shows what the service last wrote
    // there; otherwise another host changed the board, and its controls tell the view.
    for (uint32_t z = 0; z < board.facts.zoneCount && board.effect; ++z) StoppedByOtherHost(board, z, controls[z]);
    bool consistent = board.viewKnown;
    for (uint32_t z = 0; z < board.facts.zoneCount && consistent; ++z) {
        if ((board.dirty & Bit(z)) != 0) continue;
        consistent = (board.writtenValid & Bit(z)) != 0 && SameLighting(controls[z], board.written[z]);
    }
    if (!consistent) {
        for (uint32_t z = 0; z < board.facts.zoneCount; ++z) {
            if ((board.wholeRecord & Bit(z)) != 0) controls[z] = board.records[z];
            if ((board.dirty & Bit(z)) != 0) continue;
            board.written[z] = controls[z];
            board.writtenValid |= Bit(z);
        }
        board.view = ViewOfControls(board.facts, controls);
        board.viewKnown = true;
    }
    // Whoever started it, a running effect is the mode the board shows.
    if (board.effect) ShowEffect(board.effect->effect, &board.view);
    return true;
}

const LightingView& CBoards::View(size_t index) {
    Board& board = *m_boards.at(index);
    RefreshView(board);
    return board.view;
}

uint32_t CBoards::PendingZones(size_t index) const { return m_boards.at(index)->dirty; }

bool CBoards::QueueEdit(size_t index, Time arrived, const ViewEdit& edit) {
    Board& b = *m_boards.at(index);
    // An edit starts from what the boards hold, so a zone another host changed
    // is not written back by an edit that did not touch it. Reading every zone
    // costs a library call each: a client streaming edits has the boards read
    // again at most once a slot, as often as anything can land.
    if (!b.viewKnown || arrived - b.viewReadAt >= m_options.interval) {
        if (!RefreshView(b)) return false;
        b.viewReadAt = arrived;
    }
    uint32_t zones = 0;
    if (!edit(&b.view, &zones)) return false;
    if (zones == 0) return true;
    // An effect mode starts the effect, which lands frame by frame; any other
    // mode that writes the zones wins over a running effect.
    if (const std::optional<kx::Effect> effect = EffectOfView(b.view)) {
        Begin(b, *effect, arrived, 0, b.facts.zoneCount, false);
        return true;
    }
    if (b.effect) {
        const std::string why = std::string("an SDK client set ") + ModeAt(b.view.mode).name;
        EndEffect(b, &why);
        b.viewKnown = true;  // the view the client just set is what the zones will show
    }
    b.wholeRecord &= ~zones;
    b.dirty |= zones;
    b.Fresh(zones);
    for (uint32_t z = 0; z < b.facts.zoneCount; ++z)
        if ((zones & Bit(z)) != 0) b.arrived[z] = arrived;
    return true;
}

ZoneLookup CBoards::QueueRecord(int32_t adapter, uint32_t zone, const ILLUM_ZONE_CONTROL& control, Time arrived,
                                WriteDone done) {
    Board* b = FindBoard(adapter);
    if (b == nullptr) return ZoneLookup::NoBoard;
    if (zone >= b->facts.zoneCount) return ZoneLookup::NoZone;
    if (b->effect) {
        const std::string why = "a write to zone " + std::to_string(zone) + " wins";
        EndEffect(*b, &why);
    }
    b->records[zone] = control;
    b->records[zone].zoneIndex = static_cast<int32_t>(zone);
    b->wholeRecord |= Bit(zone);
    b->dirty |= Bit(zone);
    b->Fresh(Bit(zone));
    b->arrived[zone] = arrived;
    // The view no longer says what this zone will show: read it again before the next edit.
    b->viewKnown = false;
    if (done) m_completions.push_back({b, zone, std::move(done)});
    return ZoneLookup::Found;
}

void CBoards::Land(Board& b, Time now) {
    const std::optional<uint32_t> next = b.pacer.Take(b.Writable(now), b.facts.zoneCount);
    if (!next) return;
    const uint32_t zone = *next;
    // Read before writing: an SDK edit carries only what the view maps, so every
    // other field of the record is the board's value now, which another host may
    // have changed since the edit. A whole record lands as it was queued (the
    // fields its writer left are the zone's as read then); for it the read only
    // keeps a board that cannot be read from being written.
    ILLUM_ZONE_CONTROL control = {};
    control.zoneIndex = static_cast<int32_t>(zone);
    uint32_t rc = m_library.GetControl(b.facts.adapter, &control);
    const bool frame = b.effect.has_value();
    WriteLanded outcome;
    if (rc != ILLUM_OK) {
        outcome.result = {rc, "KxGetIllumZonesControl"};
        // A frame is not waited for: the slot is spent, the next one tries again.
        if (frame) b.pacer.Wrote(now);
    } else {
        if (frame) {
            // An effect's frame: its value at this moment. Another host's change
            // to the zone wins; a frame the zone already shows takes its slot unwritten.
            if (StoppedByOtherHost(b, zone, control)) return;
            const Board::Run& run = *b.effect;
            const kx::EffectLight light = kx::EffectAt(run.effect, {run.first + zone, run.count},
                                                       std::chrono::duration_cast<std::chrono::microseconds>(now - run.start));
            const ILLUM_ZONE_CONTROL read = control;
            control = ManualControl(read, b.facts.zones[zone].zoneType, light.colour, light.brightness);
            if ((b.writtenValid & Bit(zone)) != 0 && SameLighting(control, read)) {
                b.pacer.Wrote(now);
                return;
            }
        } else {
            control = Pending(b, zone, control);
        }
        control.zoneIndex = static_cast<int32_t>(zone);
        const Time setAt = m_options.stats != nullptr && m_options.clock != nullptr ? m_options.clock() : now;
        rc = m_library.SetControl(b.facts.adapter, &control);
        b.pacer.Wrote(now);
        if (rc == ILLUM_OK) {
            b.written[zone] = control;
            b.writtenValid |= Bit(zone);
        } else {
            b.writtenValid &= ~Bit(zone);
            outcome.result = {rc, "KxSetIllumZonesControl"};
        }
        outcome.control = control;
        if (m_options.stats != nullptr) Record(b, zone, control, setAt, frame);
    }
    if (frame) {
        // A refused frame is not tried again: the next slot carries a newer one.
        if (!outcome.result.Ok() && !b.effect->refusedOnce) {
            b.effect->refusedOnce = true;
            m_log("adapter " + std::to_string(b.facts.adapter) + " zone " + std::to_string(zone) + ": " +
                  outcome.result.call + ": " + Code(outcome.result.code) + "; the effect goes on with the next frames");
        }
    } else {
        const bool retry = !outcome.result.Ok() && RetryLater(b, zone, now, outcome.result);
        if (outcome.result.Ok() && (b.retrying & Bit(zone)) != 0) {
            m_log("adapter " + std::to_string(b.facts.adapter) + " zone " + std::to_string(zone) + ": landed at try " +
                  std::to_string(b.tries[zone] + 1));
            b.retrying &= ~Bit(zone);
        }
        if (retry) {
            for (ILandings* watcher : m_landings) watcher->Landed(b.id, zone);
            return;
        }
        b.dirty &= ~Bit(zone);
        b.wholeRecord &= ~Bit(zone);
    }
    for (ILandings* watcher : m_landings) watcher->Landed(b.id, zone);
    Completed(b, zone, outcome);
}

void CBoards::Record(const Board& b, uint32_t zone, const ILLUM_ZONE_CONTROL& control, Time setAt, bool frame) {
    WriteStats& stats = *m_options.stats;
    ++stats.writes;
    if (!frame) {
        const auto age = std::chrono::duration_cast<std::chrono::microseconds>(setAt - b.arrived[zone]).count();
        stats.agesUs.push_back(static_cast<uint32_t>(std::max<int64_t>(age, 0)));
        return;
    }
    // How far the landed hue is from the effect's at the moment of the set call.
    const Board::Run& run = *b.effect;
    const kx::EffectLight due = kx::EffectAt(run.effect, {run.first + zone, run.count},
                                             std::chrono::duration_cast<std::chrono::microseconds>(setAt - run.start));
    const std::optional<double> landed = kx::HueDegrees(control.color0), meant = kx::HueDegrees(due.colour);
    const bool colour = b.facts.zones[zone].zoneType == ILLUM_ZONE_TYPE_RGB || b.facts.zones[zone].zoneType == ILLUM_ZONE_TYPE_RGBW;
    if (colour && landed && meant) {
        const double error = std::abs(*landed - *meant);
        stats.hueErrors.push_back(static_cast<float>(std::min(error, 360 - error)));
    }
    stats.frames.push_back({b.facts.adapter, setAt});
}

bool CBoards::RetryLater(Board& b, uint32_t zone, Time now, const CallResult& failed) {
    const auto where = [&] {
        return "adapter " + std::to_string(b.facts.adapter) + " zone " + std::to_string(zone) + ": " + failed.call + ": " +
               Code(failed.code);
    };
    if ((b.retrying & Bit(zone)) == 0) {
        b.retrying |= Bit(zone);
        b.tries[zone] = 0;
        b.firstRefusal[zone] = now;
        m_log(where() + "; trying again for up to " + std::to_string(kRetryFor.count() / 1000) + " s");
    }
    ++b.tries[zone];
    if (now - b.firstRefusal[zone] >= kRetryFor) {
        m_log(where() + "; gave up after " + std::to_string(b.tries[zone]) + " tries, the zone keeps what it had");
        b.retrying &= ~Bit(zone);
        return false;
    }
    const uint32_t doublings = std::min<uint32_t>(b.tries[zone] - 1, 8);
    b.retryAt[zone] = now + std::min<std::chrono::milliseconds>(kRetryFirst * (1u << doublings), kRetryLongest);
    return true;
}

std::vector<WriteDone> CBoards::TakeCompletions(const std::function<bool(const Completion&)>& which) {
    std::vector<WriteDone> done;
    for (auto it = m_completions.begin(); it != m_completions.end();) {
        if (which(*it)) {
            done.push_back(std::move(it->done));
            it = m_completions.erase(it);
        } else {
            ++it;
        }
    }
    return done;
}

void CBoards::Completed(Board& board, uint32_t zone, const WriteLanded& landed) {
    std::vector<WriteDone> done = TakeCompletions([&](const Completion& c) { return c.board == &board && c.zone == zone; });
    if (done.empty()) return;
    WriteLanded outcome = landed;
    if (outcome.Ok()) {
        // What the board holds now, which is what the waiting writers answer with.
        ILLUM_ZONE_CONTROL back = {};
        back.zoneIndex = static_cast<int32_t>(zone);
        if (const uint32_t rc = m_library.GetControl(board.facts.adapter, &back); rc != ILLUM_OK)
            outcome.result = {rc, "KxGetIllumZonesControl"};
        else
            outcome.control = back;
    }
    for (WriteDone& d : done) d(outcome);
}

void CBoards::DropCompletions(const std::function<bool(const Completion&)>& which, const std::string& why) {
    std::vector<WriteDone> done = TakeCompletions(which);
    WriteLanded outcome;
    outcome.error = why;
    for (WriteDone& d : done) d(outcome);
}

void CBoards::Tick(Time now) {
    for (auto& b : m_boards) {
        if (b->effect) {
            if (now >= b->pacer.SlotAt()) Land(*b, now);
            continue;
        }
        while (b->Writable(now) != 0) {
            if (!b->pacer.Due(now)) break;
            Land(*b, now);
            if (b->pacer.OnePerSlot()) break;
        }
    }
}

std::optional<Time> CBoards::NextDue() const {
    std::optional<Time> due;
    for (const auto& b : m_boards) {
        if (b->effect && b->facts.zoneCount > 0) {
            const Time t = b->pacer.SlotAt();
            if (!due || t < *due) due = t;
            continue;
        }
        for (uint32_t z = 0; z < b->facts.zoneCount; ++z) {
            if ((b->dirty & Bit(z)) == 0) continue;
            Time t = b->pacer.DueAt();
            if ((b->retrying & Bit(z)) != 0) t = std::max(t, b->retryAt[z]);
            if (!due || t < *due) due = t;
        }
    }
    return due;
}

void CBoards::Begin(Board& b, const kx::Effect& effect, Time now, uint32_t first, uint32_t count, bool sync) {
    // The effect is the latest writer of every zone: what was pending gives way,
    // its completions answered by the first frame of the zone.
    b.dirty = 0;
    b.wholeRecord = 0;
    b.retrying = 0;
    // Whatever the zones show now is the starting point, not another host's change.
    b.writtenValid = 0;
    b.effect = Board::Run{effect, now, first, std::max<uint32_t>(count, 1), sync, false};
    for (ILandings* watcher : m_landings) watcher->EffectChanged(b.id);
}

void CBoards::StartEffect(size_t index, const kx::Effect& effect, Time now) {
    Board& b = *m_boards.at(index);
    Begin(b, effect, now, 0, b.facts.zoneCount, false);
}

void CBoards::StartEffectInStep(const std::vector<size_t>& indices, const kx::Effect& effect, Time now) {
    std::vector<Board*> boards;
    for (size_t i : indices) boards.push_back(m_boards.at(i).get());
    // The wave runs across the boards as they sit on the bus.
    const auto pciOrder = [](const Board* a, const Board* b) {
        const ILLUM_PCI_LOCATION &x = a->facts.pci, &y = b->facts.pci;
        return std::tie(x.bus, x.device, x.function) < std::tie(y.bus, y.device, y.function);
    };
    std::sort(boards.begin(), boards.end(), pciOrder);
    boards.erase(std::unique(boards.begin(), boards.end()), boards.end());
    uint32_t count = 0;
    for (const Board* b : boards) count += b->facts.zoneCount;
    uint32_t first = 0;
    for (Board* b : boards) {
        Begin(*b, effect, now, first, count, true);
        first += b->facts.zoneCount;
    }
}

void CBoards::EndEffect(Board& b, const std::string* why) {
    if (!b.effect) return;
    if (why != nullptr)
        m_log("adapter " + std::to_string(b.facts.adapter) + ": " + kx::EffectDisplayName(b.effect->effect.kind) +
              " stopped: " + *why);
    b.effect.reset();
    // The zones show the last frame: the view is read from them before the next edit or answer.
    b.viewKnown = false;
    for (ILandings* watcher : m_landings) watcher->EffectChanged(b.id);
}

void CBoards::StopEffect(size_t index, const std::string& why) { EndEffect(*m_boards.at(index), &why); }

void CBoards::EndEffects() {
    for (auto& b : m_boards) EndEffect(*b, nullptr);
}

std::optional<BoardEffect> CBoards::EffectOf(size_t index) const {
    const Board& b = *m_boards.at(index);
    if (!b.effect) return std::nullopt;
    return BoardEffect{b.effect->effect, b.effect->sync};
}

std::optional<size_t> CBoards::IndexOfAdapter(int32_t adapter) const {
    for (size_t i = 0; i < m_boards.size(); ++i)
        if (m_boards[i]->facts.adapter == adapter) return i;
    return std::nullopt;
}

bool CBoards::StoppedByOtherHost(Board& b, uint32_t zone, const ILLUM_ZONE_CONTROL& read) {
    if (!b.effect || (b.writtenValid & Bit(zone)) == 0 || SameLighting(read, b.written[zone])) return false;
    const std::string why = "another host changed zone " + std::to_string(zone);
    EndEffect(b, &why);
    return true;
}

bool CBoards::Idle() const {
    return std::none_of(m_boards.begin(), m_boards.end(), [](const auto& b) { return b->dirty != 0; });
}

}  // namespace kx::service
