/*
 * Carries out the SDK protocol's requests against the boards and profiles, and sends the replies
 * through a sink. Handle passes a request to Dispatch and then ticks the boards; lighting edits
 * are queued on a board, not written on the spot. A request for a controller's data that finds
 * writes pending is parked in m_waiting, and the boards' Landed calls release it zone by zone.
 * Parked entries leave by being answered, or when their board or connection goes.
 */
#include "service/sdk/Requests.h"

#include <algorithm>
#include <exception>

#include "host/openrgb/Mapping.h"
#include "host/PrintableText.h"
#include "host/ProfileName.h"

namespace kx::service {

using namespace kx::openrgb;

CSdkRequests::CSdkRequests(CBoards& boards, CProfileLoads& profiles, ISink& sink, LogLine log)
    : m_boards(boards), m_profiles(profiles), m_sink(sink), m_log(std::move(log)) {
    m_boards.Watch(this);
}

// The boards hold a bare pointer to this object from the constructor on, so it must be withdrawn
// before the object goes.
CSdkRequests::~CSdkRequests() { m_boards.Unwatch(this); }

void CSdkRequests::Refuse(const Origin& from, const Request& request, const std::string& why) {
    m_log(from.label + ": refused " + RequestName(request) + ": " + why);
}

// The index is where the board stands now, and device is the number the client asked with. They
// can differ after a rescan, and the reply has to carry the client's own number.
void CSdkRequests::Answer(size_t index, uint64_t connection, uint32_t device, uint32_t version) {
    const LightingView& view = m_boards.View(index);
    m_sink.Send(connection, ControllerDataPacket(device, DescribeController(m_boards.Facts(index), view), version));
}

void CSdkRequests::Handle(const Origin& from, const Request& request, Time arrived, Time now) {
    try {
        Dispatch(from, request, arrived);
    } catch (const std::exception& e) {
        Refuse(from, request, "the service failed: " + PrintableText(e.what(), 200));
    } catch (...) {
        Refuse(from, request, "the service failed");
    }
    // Reached after a refused or failed request too, because the exceptions end above; writes
    // queued earlier do not have to wait for a request that succeeds.
    m_boards.Tick(now);
}

void CSdkRequests::Dispatch(const Origin& from, const Request& request, Time arrived) {
    const uint32_t count = static_cast<uint32_t>(m_boards.Count());
    // Three controllers give " (0-2)". None is a case of its own, since count - 1 would wrap round
    // to 4294967295.
    const auto range = [count] { return count == 0 ? std::string(" (no controllers)") : " (0-" + std::to_string(count - 1) + ")"; };
    auto board = [&]() -> bool {
        if (request.device < count) return true;
        Refuse(from, request, "controller " + std::to_string(request.device) + " does not exist" + range());
        return false;
    };
    switch (request.kind) {
    case RequestKind::ControllerCount: m_sink.Send(from.connection, ControllerCountPacket(count)); break;
    case RequestKind::ControllerData:
        // The protocol has no answer for a controller that is not there, and a
        // client waits for one: it is told by the end of its connection instead.
        if (request.device >= count) {
            m_sink.Close(from.connection, "asked for the data of controller " + std::to_string(request.device) +
                                              ", which does not exist" + range());
            break;
        }
        // The answer waits for the writes received before it, so a client reads back what it set.
        if (const uint32_t pending = m_boards.PendingZones(request.device); pending == 0)
            Answer(request.device, from.connection, request.device, request.version);
        else
            m_waiting.push_back({m_boards.Id(request.device), from.connection, request.device, request.version, pending});
        break;
    case RequestKind::Rescan: {
        // Told to the clients the packet list names: those whose protocol has the notice.
        constexpr openrgb::Answer kTold = FindPacket(kRequestRescanDevices)->answer;
        // Stops the build if the packet list no longer gives a rescan this notice, as the
        // broadcast below relies on it.
        static_assert(kTold.notifies && kTold.notice == kDeviceListUpdated);
        // Comes before the broadcast, so that a client which asks again on the notice is told of
        // the new boards.
        m_boards.Rescan();
        m_sink.Broadcast(DeviceListUpdatedPacket(), kTold.noticeSince);
        break;
    }
    case RequestKind::ProfileList: m_sink.Send(from.connection, ProfileListPacket(m_profiles.Names())); break;
    case RequestKind::SaveProfile:
    case RequestKind::LoadProfile:
    case RequestKind::DeleteProfile: {
        std::string why;
        // The name comes from the client, so it is checked before any of the three profile calls
        // can use it; the log shows it in printable form and cut to length.
        if (!CheckProfileName(request.text, &why)) {
            Refuse(from, request, "\"" + PrintableText(request.text, kShownNameLength) + "\": " + why);
            break;
        }
        if (request.kind == RequestKind::SaveProfile) m_profiles.SaveLogged(from.label, request.text);
        if (request.kind == RequestKind::LoadProfile) m_profiles.LoadLogged(from.label, request.text, arrived);
        if (request.kind == RequestKind::DeleteProfile) m_profiles.RemoveLogged(from.label, request.text);
        break;
    }
    case RequestKind::ResizeZone:
        // Every zone has its one LED: resizing changes nothing, but a zone that is not there is refused.
        if (board()) {
            const uint32_t zones = m_boards.Facts(request.device).zoneCount;
            // Valid zones run from 0 to zones - 1: with 5 zones, 4 passes and 5 is refused as
            // "zone 5 of 5".
            if (request.zone < 0 || static_cast<uint32_t>(request.zone) >= zones)
                Refuse(from, request, "zone " + std::to_string(request.zone) + " of " + std::to_string(zones));
        }
        break;
    case RequestKind::UpdateLeds:
    case RequestKind::UpdateZoneLeds:
    case RequestKind::UpdateSingleLed:
    case RequestKind::SetCustomMode:
    case RequestKind::UpdateMode:
    case RequestKind::SaveMode:
        if (board()) {
            const uint32_t zoneCount = m_boards.Facts(request.device).zoneCount;
            std::string why;
            bool refused = false;
            // Two results are kept apart. Only ApplyEdit turning the request down sets refused and
            // why, so a false from QueueEdit for another cause is not logged as a refusal with an
            // empty reason.
            const bool queued = m_boards.QueueEdit(request.device, arrived, [&](LightingView* view, uint32_t* zones) {
                refused = !ApplyEdit(request, request.version, zoneCount, view, zones, &why);
                return !refused;
            });
            if (refused) Refuse(from, request, why);
            // What the boards will show, pending writes included, is what comes back after sleep.
            if (queued && request.kind == RequestKind::SaveMode) m_profiles.SaveDefaultLogged(from.label);
        }
        break;
    default: break;
    }
}

// Each entry holds a bit for every zone it still waits for. With zones 0 and 2 pending the mask is
// 5; zone 0 landing leaves 4, zone 2 leaves 0, and the answer goes out. Zones must stay below 32
// for the shift to be valid.
void CSdkRequests::Landed(BoardId board, uint32_t zone) {
    for (size_t i = 0; i < m_waiting.size();) {
        Waiting& w = m_waiting[i];
        if (w.board == board) w.zones &= ~(1u << zone);
        if (w.board == board && w.zones == 0) {
            // Copied because the erase ends the life of what w refers to. The next entry then
            // moves into place i, so the loop goes on without counting up.
            const Waiting done = w;
            m_waiting.erase(m_waiting.begin() + static_cast<std::ptrdiff_t>(i));
            // Looked up by id, as the board's index may have changed since the request was parked.
            if (const std::optional<size_t> index = m_boards.IndexOf(board))
                Answer(*index, done.connection, done.device, done.version);
            continue;
        }
        ++i;
    }
}

// A board that is gone has no landings left to clear these entries' bits, so they would stay for
// good.
void CSdkRequests::Gone(BoardId board) {
    std::erase_if(m_waiting, [&](const Waiting& w) { return w.board == board; });
}

// Drops what a connection still waits for, so that a later landing does not send to a client that
// has left.
void CSdkRequests::Forget(uint64_t connection) {
    std::erase_if(m_waiting, [&](const Waiting& w) { return w.connection == connection; });
}

}  // namespace kx::service
