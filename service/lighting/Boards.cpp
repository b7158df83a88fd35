#include "service/lighting/Boards.h"

#include <algorithm>

#include "host/ZoneControlJson.h"
#include "host/openrgb/Client.h"
#include "host/AdapterText.h"
#include "host/PrintableText.h"
#include "host/Profile.h"

namespace kx::service {

using namespace kx::openrgb;

namespace {

uint32_t Bit(uint32_t zone) { return 1u << zone; }

std::string Code(uint32_t rc) { return ResultHex(rc); }

}  // namespace

struct CBoards::Board {
    BoardFacts facts;
    kx::AdapterKey key;
    LightingView view;
    bool viewKnown = false;  // false: read the view from the board before the next edit or answer
    uint32_t dirty = 0;      // zones whose latest value has not landed
    uint32_t raw = 0;        // of those, zones that land a whole record (a loaded profile) instead of the view
    std::array<ILLUM_ZONE_CONTROL, kMaxZones> rawControl = {};
    std::array<ILLUM_ZONE_CONTROL, kMaxZones> written = {};  // what the last write of each zone set
    uint32_t writtenValid = 0;
    std::array<Time, kMaxZones> arrived = {};  // when the latest edit of each zone came in
    uint32_t next = 0;                         // round robin over the dirty zones
    bool everWritten = false;
    Time lastWrite = {};
};

// A controller-data request that waits for the writes received before it.
struct CBoards::Waiting {
    Board* board;
    uint64_t session;
    uint32_t device;
    uint32_t version;
    uint32_t zones;  // dirty zones at the time of the request that have not landed yet
};

CBoards::CBoards(ILibrary& library, IProfileStore& profiles, ISink& sink, PacingOptions options)
    : m_library(library), m_profiles(profiles), m_sink(sink), m_options(options) {}

CBoards::~CBoards() = default;

const BoardFacts& CBoards::Facts(size_t index) const { return m_boards.at(index)->facts; }

uint32_t CBoards::Start() {
    const uint32_t rc = m_library.Init();
    m_initResult = rc;
    m_started = true;
    ReadBoards(&m_boards);
    return rc;
}

void CBoards::Stop() {
    if (!m_started) return;
    m_waiting.clear();
    DropWriteWaiters([](const WriteWaiter&) { return true; }, "the service stops");
    // An AMD adapter below an NVIDIA one makes this ILLUM_ERR_FREE_EMPTY_SLOT; nothing to do about it.
    m_library.Free();
    m_started = false;
}

void CBoards::ReadBoards(std::vector<std::unique_ptr<Board>>* boards) {
    boards->clear();
    ILLUM_VGA_INFO vga = {};
    m_vga = {};
    if (const uint32_t rc = m_library.VgaInfo(&vga); rc != ILLUM_OK) {
        m_sink.Log("KxGetIllumVgaInfo: " + Code(rc) + "; no controllers");
        return;
    }
    m_vga = vga;
    const int32_t count = std::clamp(vga.adapterCount, 0, ILLUM_MAX_ADAPTERS);
    for (int32_t j = 0; j < count; ++j) {
        if (vga.vendorKind[j] != VENDOR_NVIDIA) continue;
        ILLUM_ZONES_INFO zones = {};
        if (const uint32_t rc = m_library.ZonesInfo(j, &zones); rc != ILLUM_OK) {
            m_sink.Log("adapter " + std::to_string(j) + ": KxGetIllumZonesInfo: " + Code(rc) + "; not offered to clients");
            continue;
        }
        auto board = std::make_unique<Board>();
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

ILLUM_ZONE_CONTROL CBoards::Pending(const Board& board, uint32_t zone, const ILLUM_ZONE_CONTROL& read) const {
    return (board.raw & Bit(zone)) != 0 ? board.rawControl[zone]
                                        : ZoneControlFor(read, board.facts.zones[zone].zoneType, board.view, zone);
}

bool CBoards::ReadControls(Board& board, ILLUM_ZONE_CONTROL* controls, bool withPending, CallResult* failed) {
    for (uint32_t z = 0; z < board.facts.zoneCount; ++z) {
        controls[z] = ILLUM_ZONE_CONTROL{};
        controls[z].zoneIndex = static_cast<int32_t>(z);
        if (const uint32_t rc = m_library.GetControl(board.facts.adapter, &controls[z]); rc != ILLUM_OK) {
            m_sink.Log("adapter " + std::to_string(board.facts.adapter) + " zone " + std::to_string(z) +
                       ": KxGetIllumZonesControl: " + Code(rc));
            if (failed != nullptr) *failed = {rc, "KxGetIllumZonesControl"};
            return false;
        }
        if (withPending && (board.dirty & Bit(z)) != 0) controls[z] = Pending(board, z, controls[z]);
    }
    return true;
}

void CBoards::Answer(Board& board, uint64_t session, uint32_t device, uint32_t version) {
    ILLUM_ZONE_CONTROL controls[kMaxZones];
    if (ReadControls(board, controls, false)) {
        // The view stands while every zone still shows what the service last wrote
        // there; otherwise another host changed the board, and its controls tell the view.
        bool consistent = board.viewKnown;
        for (uint32_t z = 0; z < board.facts.zoneCount && consistent; ++z) {
            if ((board.dirty & Bit(z)) != 0) continue;
            consistent = (board.writtenValid & Bit(z)) != 0 && SameLighting(controls[z], board.written[z]);
        }
        if (!consistent) {
            for (uint32_t z = 0; z < board.facts.zoneCount; ++z) {
                if ((board.raw & Bit(z)) != 0) controls[z] = board.rawControl[z];
                if ((board.dirty & Bit(z)) != 0) continue;
                board.written[z] = controls[z];
                board.writtenValid |= Bit(z);
            }
            board.view = ViewOfControls(board.facts, controls);
            board.viewKnown = true;
        }
    }
    m_sink.Send(session, ControllerDataPacket(device, DescribeController(board.facts, board.view), version));
}

void CBoards::Refuse(const Origin& from, const Request& request, const std::string& why) {
    m_sink.Log(from.label + ": refused " + RequestName(request) + ": " + why);
}

void CBoards::Handle(const Origin& from, const Request& request, Time arrived, Time now) {
    const uint32_t count = static_cast<uint32_t>(m_boards.size());
    auto board = [&]() -> Board* {
        if (request.device < count) return m_boards[request.device].get();
        Refuse(from, request,
               "controller " + std::to_string(request.device) + " does not exist" +
                   (count == 0 ? std::string(" (no controllers)") : " (0-" + std::to_string(count - 1) + ")"));
        return nullptr;
    };
    switch (request.kind) {
    case RequestKind::ControllerCount: m_sink.Send(from.session, ControllerCountPacket(count)); break;
    case RequestKind::ControllerData:
        // The answer waits for the writes received before it, so a client reads back what it set.
        if (Board* b = board()) {
            if (b->dirty == 0)
                Answer(*b, from.session, request.device, request.version);
            else
                m_waiting.push_back({b, from.session, request.device, request.version, b->dirty});
        }
        break;
    case RequestKind::Rescan: Rescan(now); break;
    case RequestKind::ProfileList: m_sink.Send(from.session, ProfileListPacket(m_profiles.List())); break;
    case RequestKind::SaveProfile:
    case RequestKind::LoadProfile:
    case RequestKind::DeleteProfile: {
        std::string why;
        if (!CheckProfileName(request.text, &why)) {
            Refuse(from, request, "\"" + PrintableText(request.text, kShownNameLength) + "\": " + why);
            break;
        }
        if (request.kind == RequestKind::SaveProfile) SaveProfile(from, request.text);
        if (request.kind == RequestKind::LoadProfile) LoadProfile(from, request.text, arrived);
        if (request.kind == RequestKind::DeleteProfile) DeleteProfile(from, request.text);
        break;
    }
    case RequestKind::ResizeZone:
        // Every zone has its one LED: resizing changes nothing, but a zone that is not there is refused.
        if (Board* b = board()) {
            if (request.zone < 0 || static_cast<uint32_t>(request.zone) >= b->facts.zoneCount)
                Refuse(from, request, "zone " + std::to_string(request.zone) + " of " + std::to_string(b->facts.zoneCount));
        }
        break;
    case RequestKind::UpdateLeds:
    case RequestKind::UpdateZoneLeds:
    case RequestKind::UpdateSingleLed:
    case RequestKind::SetCustomMode:
    case RequestKind::UpdateMode:
    case RequestKind::SaveMode:
        if (board() != nullptr) Edit(from, request, arrived);
        break;
    default: break;
    }
    Tick(now);
}

void CBoards::Edit(const Origin& from, const Request& request, Time arrived) {
    Board& b = *m_boards[request.device];
    if (!b.viewKnown) {
        ILLUM_ZONE_CONTROL controls[kMaxZones];
        if (!ReadControls(b, controls, true)) return;
        b.view = ViewOfControls(b.facts, controls);
        b.viewKnown = true;
    }
    uint32_t zones = 0;
    std::string why;
    if (!ApplyEdit(request, request.version, b.facts.zoneCount, &b.view, &zones, &why)) {
        Refuse(from, request, why);
        return;
    }
    b.raw &= ~zones;
    b.dirty |= zones;
    for (uint32_t z = 0; z < b.facts.zoneCount; ++z)
        if ((zones & Bit(z)) != 0) b.arrived[z] = arrived;
}

void CBoards::Land(Board& b, Time now) {
    const uint32_t count = b.facts.zoneCount;
    uint32_t zone = count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t z = (b.next + i) % count;
        if ((b.dirty & Bit(z)) != 0) {
            zone = z;
            break;
        }
    }
    if (zone == count) {
        b.dirty = 0;
        return;
    }
    b.next = (zone + 1) % count;
    ILLUM_ZONE_CONTROL control = {};
    control.zoneIndex = static_cast<int32_t>(zone);
    uint32_t rc = m_library.GetControl(b.facts.adapter, &control);
    const std::string where = "adapter " + std::to_string(b.facts.adapter) + " zone " + std::to_string(zone);
    WriteLanded outcome;
    if (rc != ILLUM_OK) {
        m_sink.Log(where + ": KxGetIllumZonesControl: " + Code(rc) + "; the edit is not written");
        outcome.result = {rc, "KxGetIllumZonesControl"};
    } else {
        control = Pending(b, zone, control);
        control.zoneIndex = static_cast<int32_t>(zone);
        const Time setAt = m_options.stats != nullptr && m_options.clock != nullptr ? m_options.clock() : now;
        rc = m_library.SetControl(b.facts.adapter, &control);
        b.lastWrite = now;
        b.everWritten = true;
        if (rc == ILLUM_OK) {
            b.written[zone] = control;
            b.writtenValid |= Bit(zone);
        } else {
            b.writtenValid &= ~Bit(zone);
            m_sink.Log(where + ": KxSetIllumZonesControl: " + Code(rc));
            outcome.result = {rc, "KxSetIllumZonesControl"};
        }
        outcome.control = control;
        if (m_options.stats != nullptr) {
            ++m_options.stats->writes;
            const auto age = std::chrono::duration_cast<std::chrono::microseconds>(setAt - b.arrived[zone]).count();
            m_options.stats->agesUs.push_back(static_cast<uint32_t>(std::max<int64_t>(age, 0)));
        }
    }
    b.dirty &= ~Bit(zone);
    b.raw &= ~Bit(zone);
    Settle(b, zone);
    Landed(b, zone, outcome);
}

std::vector<WriteDone> CBoards::TakeWriteWaiters(const std::function<bool(const WriteWaiter&)>& which) {
    std::vector<WriteDone> done;
    for (auto it = m_writeWaiters.begin(); it != m_writeWaiters.end();) {
        if (which(*it)) {
            done.push_back(std::move(it->done));
            it = m_writeWaiters.erase(it);
        } else {
            ++it;
        }
    }
    return done;
}

void CBoards::Landed(Board& board, uint32_t zone, const WriteLanded& landed) {
    std::vector<WriteDone> done = TakeWriteWaiters([&](const WriteWaiter& w) { return w.board == &board && w.zone == zone; });
    if (done.empty()) return;
    WriteLanded outcome = landed;
    if (outcome.Ok()) {
        // What the board holds now, which is what the waiting requests answer with.
        ILLUM_ZONE_CONTROL back = {};
        back.zoneIndex = static_cast<int32_t>(zone);
        if (const uint32_t rc = m_library.GetControl(board.facts.adapter, &back); rc != ILLUM_OK)
            outcome.result = {rc, "KxGetIllumZonesControl"};
        else
            outcome.control = back;
    }
    for (WriteDone& d : done) d(outcome);
}

void CBoards::DropWriteWaiters(const std::function<bool(const WriteWaiter&)>& which, const std::string& why) {
    std::vector<WriteDone> done = TakeWriteWaiters(which);
    WriteLanded outcome;
    outcome.error = why;
    for (WriteDone& d : done) d(outcome);
}

void CBoards::Settle(Board& board, uint32_t zone) {
    for (size_t i = 0; i < m_waiting.size();) {
        Waiting& w = m_waiting[i];
        if (w.board == &board) w.zones &= ~Bit(zone);
        if (w.board == &board && w.zones == 0) {
            const Waiting done = w;
            m_waiting.erase(m_waiting.begin() + static_cast<std::ptrdiff_t>(i));
            Answer(board, done.session, done.device, done.version);
            continue;
        }
        ++i;
    }
}

void CBoards::Tick(Time now) {
    for (auto& b : m_boards) {
        while (b->dirty != 0) {
            const bool due = !m_options.pacing || !b->everWritten || now - b->lastWrite >= m_options.interval;
            if (!due) break;
            Land(*b, now);
            if (m_options.pacing) break;  // one zone per slot
        }
    }
}

std::optional<Time> CBoards::NextDue() const {
    std::optional<Time> due;
    for (const auto& b : m_boards) {
        if (b->dirty == 0) continue;
        const Time t = (!m_options.pacing || !b->everWritten) ? Time::min() : b->lastWrite + m_options.interval;
        if (!due || t < *due) due = t;
    }
    return due;
}

bool CBoards::Idle() const {
    return std::none_of(m_boards.begin(), m_boards.end(), [](const auto& b) { return b->dirty != 0; });
}

void CBoards::Forget(uint64_t session) {
    std::erase_if(m_waiting, [&](const Waiting& w) { return w.session == session; });
}

void CBoards::Rescan(Time now) {
    (void)now;
    m_library.Free();
    const uint32_t rc = m_library.Init();
    m_initResult = rc;
    if (rc != ILLUM_OK) m_sink.Log("rescan: KxInitIllumLib: " + Code(rc));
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
    std::erase_if(m_waiting, [&](const Waiting& w) {
        return std::none_of(fresh.begin(), fresh.end(), [&](const auto& b) { return b.get() == w.board; });
    });
    DropWriteWaiters(
        [&](const WriteWaiter& w) {
            return std::none_of(fresh.begin(), fresh.end(), [&](const auto& b) { return b.get() == w.board; });
        },
        "the board is gone after a rescan");
    m_boards = std::move(fresh);
    m_sink.Broadcast(DeviceListUpdatedPacket(), 1);
}

void CBoards::SaveProfile(const Origin& from, const std::string& name) {
    const SaveOutcome saved = SaveProfileNamed(name);
    if (!saved.saved) m_sink.Log(from.label + ": save profile \"" + name + "\": " + saved.error);
}

void CBoards::LoadProfile(const Origin& from, const std::string& name, Time arrived) {
    std::string text, error;
    if (!m_profiles.Read(name, &text, &error)) {
        m_sink.Log(from.label + ": load profile \"" + name + "\": " + error + "; nothing written");
        return;
    }
    ApplyProfile(from, "load profile \"" + name + "\"", text, arrived);
}

bool CBoards::ApplyProfile(const Origin& from, const std::string& what, const std::string& text, Time arrived) {
    std::string error;
    kx::Profile profile;
    if (!kx::ParseProfile(text, &profile, &error)) {
        m_sink.Log(from.label + ": " + what + ": " + error + "; nothing written");
        return false;
    }
    std::vector<LoadedZone> applied, notApplied;
    std::vector<std::pair<Board*, uint32_t>> queued;
    QueueProfile(from, what, profile, arrived, &applied, &notApplied, &queued);
    return true;
}

void CBoards::QueueProfile(const Origin& from, const std::string& what, const kx::Profile& profile, Time arrived,
                           std::vector<LoadedZone>* applied, std::vector<LoadedZone>* notApplied,
                           std::vector<std::pair<Board*, uint32_t>>* queued) {
    std::vector<kx::ProfileCandidate> candidates;
    for (auto& b : m_boards) candidates.push_back({b->facts.adapter, b->key});
    const std::vector<kx::ProfileMatch> matches = kx::MatchProfile(profile, candidates);
    for (size_t p = 0; p < profile.adapters.size(); ++p) {
        const kx::ProfileAdapter& a = profile.adapters[p];
        Board* found = matches[p].index < 0 ? nullptr : FindBoard(matches[p].index);
        if (found == nullptr) {
            m_sink.Log(from.label + ": " + what + ": adapter " + kx::KeyText(a.key) + " is not in this machine");
            notApplied->push_back({-1, kx::KeyText(a.key), std::nullopt, "no such adapter in this machine", {}});
            continue;
        }
        Board& b = *found;
        for (const kx::ProfileZone& z : a.zones) {
            LoadedZone entry{b.facts.adapter, kx::KeyText(a.key), z.zone, {}, {}};
            if (z.zone >= b.facts.zoneCount || b.facts.zones[z.zone].zoneType != z.type) {
                m_sink.Log(from.label + ": " + what + ": zone " + std::to_string(z.zone) + " of adapter " +
                           std::to_string(b.facts.adapter) + " does not match the profile's");
                entry.reason = "the board has no zone " + std::to_string(z.zone) + " of type " + ZoneTypeText(z.type);
                notApplied->push_back(std::move(entry));
                continue;
            }
            ILLUM_ZONE_CONTROL control = {};
            control.zoneIndex = static_cast<int32_t>(z.zone);
            if (const uint32_t rc = m_library.GetControl(b.facts.adapter, &control); rc != ILLUM_OK) {
                entry.reason = "KxGetIllumZonesControl failed";
                entry.result = {rc, "KxGetIllumZonesControl"};
                notApplied->push_back(std::move(entry));
                continue;
            }
            std::string why;
            // The profile was checked against what a board holds when it was parsed.
            if (!ZoneControlFromJson(z.control, z.type, &control, &why, ZoneValueRange::Stored)) {
                m_sink.Log(from.label + ": " + what + ": zone " + std::to_string(z.zone) + ": " + why);
                entry.reason = why;
                notApplied->push_back(std::move(entry));
                continue;
            }
            QueueRaw(b, z.zone, control, arrived);
            applied->push_back(std::move(entry));
            queued->push_back({&b, z.zone});
        }
    }
}

void CBoards::QueueRaw(Board& b, uint32_t zone, const ILLUM_ZONE_CONTROL& control, Time arrived) {
    b.rawControl[zone] = control;
    b.rawControl[zone].zoneIndex = static_cast<int32_t>(zone);
    b.raw |= Bit(zone);
    b.dirty |= Bit(zone);
    b.arrived[zone] = arrived;
    b.viewKnown = false;
}

CBoards::Board* CBoards::FindBoard(int32_t adapter) {
    for (auto& b : m_boards)
        if (b->facts.adapter == adapter) return b.get();
    return nullptr;
}

bool CBoards::Snapshot(std::vector<BoardState>* boards, CallResult* failed) {
    boards->clear();
    for (auto& b : m_boards) {
        ILLUM_ZONE_CONTROL controls[kMaxZones];
        if (!ReadControls(*b, controls, true, failed)) return false;
        BoardState state{b->facts.adapter, b->facts.description, b->facts.pci, {}};
        for (uint32_t z = 0; z < b->facts.zoneCount; ++z) state.zones.push_back({z, b->facts.zones[z], controls[z]});
        boards->push_back(std::move(state));
    }
    return true;
}

ZoneLookup CBoards::ReadZone(int32_t adapter, uint32_t zone, ZoneState* state, CallResult* failed) {
    Board* b = FindBoard(adapter);
    if (b == nullptr) return ZoneLookup::NoBoard;
    if (zone >= b->facts.zoneCount) return ZoneLookup::NoZone;
    ILLUM_ZONE_CONTROL control = {};
    control.zoneIndex = static_cast<int32_t>(zone);
    if (const uint32_t rc = m_library.GetControl(adapter, &control); rc != ILLUM_OK) {
        *failed = {rc, "KxGetIllumZonesControl"};
        return ZoneLookup::ReadFailed;
    }
    if ((b->dirty & Bit(zone)) != 0) control = Pending(*b, zone, control);
    *state = {zone, b->facts.zones[zone], control};
    return ZoneLookup::Found;
}

ZoneLookup CBoards::WriteZone(int32_t adapter, uint32_t zone, const ILLUM_ZONE_CONTROL& control, Time arrived,
                              WriteDone done) {
    Board* b = FindBoard(adapter);
    if (b == nullptr) return ZoneLookup::NoBoard;
    if (zone >= b->facts.zoneCount) return ZoneLookup::NoZone;
    QueueRaw(*b, zone, control, arrived);
    m_writeWaiters.push_back({b, zone, std::move(done)});
    return ZoneLookup::Found;
}

SaveOutcome CBoards::SaveProfileNamed(const std::string& name) {
    SaveOutcome out;
    std::vector<kx::SavedAdapter> saved;
    for (auto& b : m_boards) {
        ILLUM_ZONE_CONTROL controls[kMaxZones];
        if (!ReadControls(*b, controls, true, &out.result)) {
            out.error = "adapter " + std::to_string(b->facts.adapter) + ": a zone could not be read; nothing saved";
            return out;
        }
        kx::SavedAdapter a{b->key, b->facts.description, {}};
        for (uint32_t z = 0; z < b->facts.zoneCount; ++z) a.zones.push_back({z, controls[z]});
        out.zones += a.zones.size();
        saved.push_back(std::move(a));
    }
    out.adapters = saved.size();
    out.saved = m_profiles.Write(name, kx::MakeProfile(saved).dump(2) + "\n", &out.error);
    if (out.saved) out.error.clear();
    return out;
}

void CBoards::LoadProfileNamed(const std::string& name, Time arrived, std::function<void(LoadOutcome)> done) {
    LoadOutcome out;
    const std::vector<std::string> names = m_profiles.List();
    std::string text;
    if (std::find(names.begin(), names.end(), name) == names.end() || !m_profiles.Read(name, &text, &out.error)) {
        out.status = LoadOutcome::Status::NotFound;
        if (out.error.empty()) out.error = "no profile \"" + name + "\"";
        done(std::move(out));
        return;
    }
    kx::Profile profile;
    if (!kx::ParseProfile(text, &profile, &out.error)) {
        out.status = LoadOutcome::Status::Invalid;
        done(std::move(out));
        return;
    }
    std::vector<std::pair<Board*, uint32_t>> queued;
    QueueProfile({0, "page"}, "load profile \"" + name + "\"", profile, arrived, &out.applied, &out.notApplied, &queued);
    // Each queued zone reports once it landed; the last report answers.
    struct Job {
        LoadOutcome outcome;
        std::vector<bool> failed;
        size_t pending = 0;
        std::function<void(LoadOutcome)> done;
    };
    auto job = std::make_shared<Job>();
    job->outcome = std::move(out);
    job->failed.assign(queued.size(), false);
    job->pending = queued.size();
    job->done = std::move(done);
    auto finish = [](Job& j) {
        std::vector<LoadedZone> applied;
        for (size_t i = 0; i < j.outcome.applied.size(); ++i)
            (j.failed[i] ? j.outcome.notApplied : applied).push_back(std::move(j.outcome.applied[i]));
        j.outcome.applied = std::move(applied);
        j.done(std::move(j.outcome));
    };
    if (queued.empty()) {
        finish(*job);
        return;
    }
    for (size_t i = 0; i < queued.size(); ++i) {
        m_writeWaiters.push_back({queued[i].first, queued[i].second, [job, i, finish](const WriteLanded& landed) {
                                      if (!landed.Ok()) {
                                          job->failed[i] = true;
                                          LoadedZone& e = job->outcome.applied[i];
                                          e.result = landed.result;
                                          e.reason = landed.error.empty() ? std::string(landed.result.call) + " failed"
                                                                          : landed.error;
                                      }
                                      if (--job->pending == 0) finish(*job);
                                  }});
    }
}

RemoveOutcome CBoards::DeleteProfileNamed(const std::string& name, std::string* error) {
    const std::vector<std::string> names = m_profiles.List();
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        *error = "no profile \"" + name + "\"";
        return RemoveOutcome::NotFound;
    }
    return m_profiles.Remove(name, error) ? RemoveOutcome::Removed : RemoveOutcome::Failed;
}

void CBoards::DeleteProfile(const Origin& from, const std::string& name) {
    std::string error;
    if (!m_profiles.Remove(name, &error)) m_sink.Log(from.label + ": delete profile \"" + name + "\": " + error);
}

}  // namespace kx::service
