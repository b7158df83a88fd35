/*
 * Turns a routed request into work on the boards, profiles and lights, and the outcome into a JSON
 * response. Handle posts the route to the library thread, where Run picks the case by kind and
 * passes a Response to the answer callback. Zone writes, profile loads and light switches answer
 * from a completion that may run after Run has returned, so those closures hold copies and not
 * references to the route. Failed library calls become 502, unknown boards and zones 404, and
 * exceptions 500.
 */
#include "service/page/Api.h"

#include <exception>

#include "host/AdapterText.h"
#include "host/Effect.h"
#include "host/JsonDocs.h"
#include "host/JsonRead.h"
#include "host/PrintableText.h"
#include "host/ResultText.h"
#include "host/ZoneControlJson.h"
#include "service/SimulatedBoards.h"

namespace kx::service::http {

using Json = nlohmann::ordered_json;


namespace {

// The adapter is set first because ordered_json keeps insertion order; update then merges the
// zone's own keys in behind it.
Json ZoneDoc(int32_t adapter, const ZoneState& z) {
    Json doc = {{"adapter", adapter}};
    doc.update(ZoneJson(static_cast<int32_t>(z.zone), z.info, z.control));
    return doc;
}

// 502 puts the failure on the library behind this service, not on the request. Handing the
// CallResult on lets ErrorResponse add its code and call name beside the message.
Response LibraryFailure(const CallResult& failed) {
    return ErrorResponse(502, DescribeResult(failed.code, failed.call), &failed);
}

// A completion runs inside a landed write on the library thread: nothing thrown may leave it.
template <class F>
void Guarded(const CApi::Answer& answer, F&& work) {
    // Work has to answer as its last step: a throw after that would land in a catch and answer the
    // same request twice.
    try {
        work();
    } catch (const std::exception& e) {
        answer(ErrorResponse(500, "the service failed: " + PrintableText(e.what(), 200)));
    } catch (...) {
        answer(ErrorResponse(500, "the service failed"));
    }
}

// The document `kxillum --json load` prints, with the profile's name for its file.
void AnswerLoad(const CApi::Answer& answer, const std::string& name, const ProfileLoad& loaded) {
    // The two failures return with the loader's own words, so plan is read only once the status is
    // Loaded.
    switch (loaded.status) {
    case ProfileLoad::Status::NotFound: return answer(ErrorResponse(404, loaded.error));
    case ProfileLoad::Status::Invalid:
        return answer(ErrorResponse(400, "profile \"" + name + "\" is not valid: " + loaded.error));
    case ProfileLoad::Status::Loaded: break;
    }
    Json doc = {{"profile", name}};
    doc.update(LoadOutcomeJson(loaded.plan));
    answer(JsonResponse(200, doc));
}

// Used two ways by RunLogon: as the reason in the state document and as the error of a refused
// switch.
constexpr const char* kNoLogon = "this program keeps no logon entry; `kxillum autostart` does";

// Off breaks to the final return, which also covers a value outside the enum. With no default
// label the compiler can warn when a new state has no name here.
const char* LogonStateName(LogonState state) {
    switch (state) {
    case LogonState::On: return "on";
    case LogonState::OldForm: return "old-form";
    case LogonState::OtherProgram: return "other-program";
    case LogonState::Foreign: return "foreign";
    case LogonState::Off: break;
    }
    return "off";
}

// An empty command or fault becomes null, so all five keys are present whatever the state. The
// case without hooks never gets here: RunLogon answers it with available false.
Json LogonJson(const LogonStatus& status) {
    return {{"available", true},
            {"state", LogonStateName(status.state)},
            {"location", status.location},
            {"command", status.command.empty() ? Json() : Json(status.command)},
            {"fault", status.fault.empty() ? Json() : Json(status.fault)}};
}

}  // namespace

std::optional<std::string> CApi::ZonesDocument(CallResult* failed) {
    std::vector<BoardState> boards;
    // Takes the failure details when the caller passed no place for them, so Snapshot gets a valid
    // pointer either way.
    CallResult ignored;
    // One failed snapshot gives no document at all, never a list with some boards left out.
    if (!m_boards.Snapshot(&boards, failed != nullptr ? failed : &ignored)) return std::nullopt;
    Json list = Json::array();
    for (const BoardState& b : boards) {
        Json zones = Json::array();
        for (const ZoneState& z : b.zones) zones.push_back(ZoneJson(static_cast<int32_t>(z.zone), z.info, z.control));
        list.push_back({{"adapter", b.adapter},
                        {"description", b.description},
                        {"pci", PciText(b.pci)},
                        {"effect", b.effect ? EffectToJson(b.effect->effect, b.effect->sync) : Json()},
                        {"zones", zones}});
    }
    // Indent -1 keeps the document on one line, which ZonesEvent needs for its data field. The
    // replace handler swaps invalid UTF-8 for a replacement character, where the default handler
    // would throw.
    return Json{{"boards", list}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The route and answer move into the closure, so nothing points at the caller's stack once Handle
// returns. The object itself is held as a bare pointer and must outlive queued work. The lambda is
// mutable so that the route can be moved on into Run.
void CApi::Handle(Route route, Answer answer) {
    m_onLibrary([this, route = std::move(route), answer = std::move(answer)]() mutable {
        // Nothing thrown here may reach the library thread's loop: this request alone gets a 500.
        Guarded(answer, [&] { Run(std::move(route), answer); });
    });
}

// Each path must either call answer or hand it to a completion that will; a new case that does
// neither leaves the client waiting. The answer comes by reference, so a completion has to capture
// its own copy.
void CApi::Run(Route route, const Answer& answer) {
    using Kind = Route::Kind;
    switch (route.kind) {
    case Kind::Adapters: {
        Json doc = InventoryJson(m_boards.Inventory());
        doc["init"] = ResultJson(m_boards.InitResult(), "KxInitIllumLib");
        doc["simulated"] = BoardsAreSimulated();
        answer(JsonResponse(200, doc));
        return;
    }
    case Kind::Zones:
    case Kind::Events: {
        CallResult failed;
        const std::optional<std::string> doc = ZonesDocument(&failed);
        if (!doc) return answer(LibraryFailure(failed));
        // The document is already text, so it becomes the body as it stands instead of passing
        // through JsonResponse.
        Response r;
        r.body = *doc;
        answer(std::move(r));
        return;
    }
    case Kind::Zone:
    case Kind::PutZone: {
        ZoneState state;
        CallResult failed;
        // A PUT reads the zone too: it needs the type and the current control, and a missing zone
        // or failed read is then refused before a write is queued.
        switch (m_boards.ReadZone(route.adapter, route.zone, &state, &failed)) {
        case ZoneLookup::NoBoard:
            return answer(ErrorResponse(404, "adapter " + std::to_string(route.adapter) + " is not a board with lighting"));
        case ZoneLookup::NoZone:
            return answer(ErrorResponse(404, "adapter " + std::to_string(route.adapter) + " has no zone " +
                                                 std::to_string(route.zone)));
        case ZoneLookup::ReadFailed: return answer(LibraryFailure(failed));
        case ZoneLookup::Found: break;
        }
        if (route.kind == Kind::Zone) return answer(JsonResponse(200, ZoneDoc(route.adapter, state)));
        // The parser gets a copy of the current control to fill in, so state keeps the old values
        // for the completion.
        ILLUM_ZONE_CONTROL control = state.control;
        std::string why;
        if (!ZoneControlFromJson(route.control, state.info.zoneType, &control, &why, ZoneValueRange::Settable))
            return answer(ErrorResponse(400, why));
        const int32_t adapter = route.adapter;
        const ZoneState before = state;
        // The completion holds the adapter and the earlier state by value, as the write may land
        // after the route is gone.
        m_boards.QueueRecord(adapter, route.zone, control, Clock::now(), [answer, adapter, before](const WriteLanded& w) {
            Guarded(answer, [&] {
                // A write can fail with a failed library call, answered 502 with its code, or
                // without one, answered 503 with the write's own error text.
                if (!w.Ok()) {
                    if (!w.result.Ok()) return answer(LibraryFailure(w.result));
                    return answer(ErrorResponse(503, w.error));
                }
                // The zone is not read again: the answer joins the info read before the write with
                // the control reported as landed, which need not be the one asked for.
                ZoneState after = before;
                after.control = w.control;
                answer(JsonResponse(200, ZoneDoc(adapter, after)));
            });
        });
        return;
    }
    case Kind::StartEffect:
    case Kind::StopEffect: {
        // Both effect routes come down to board indices, which are not adapter numbers. If
        // Facts(0) and Facts(1) name adapters 0 and 2, a request for all boards works on indices 0
        // and 1 while its document lists [0, 2].
        std::vector<size_t> indices;
        Json adapters = Json::array();
        if (route.allBoards) {
            for (size_t i = 0; i < m_boards.Count(); ++i) indices.push_back(i);
        } else if (const std::optional<size_t> index = m_boards.IndexOfAdapter(route.adapter)) {
            indices.push_back(*index);
        } else {
            return answer(ErrorResponse(404, "adapter " + std::to_string(route.adapter) + " is not a board with lighting"));
        }
        for (size_t i : indices) adapters.push_back(m_boards.Facts(i).adapter);
        Json doc = route.allBoards ? Json{{"adapters", adapters}} : Json{{"adapter", route.adapter}};
        // Stopping comes before the body is parsed as an effect, so a DELETE needs no effect
        // document.
        if (route.kind == Kind::StopEffect) {
            for (size_t i : indices) m_boards.StopEffect(i, "stopped on request (the page or kxillum effect off)");
            doc["effect"] = nullptr;
            return answer(JsonResponse(200, doc));
        }
        kx::Effect effect;
        bool sync = false;
        std::string why;
        // Parsed before a board is touched, so a bad body leaves the running effects as they are.
        if (!EffectFromJson(route.control, &effect, &sync, &why)) return answer(ErrorResponse(400, why));
        // All boards run in step; one board on its own.
        if (route.allBoards)
            m_boards.StartEffectInStep(indices, effect, Clock::now());
        else
            m_boards.StartEffect(indices[0], effect, Clock::now());
        doc["effect"] = EffectToJson(effect, route.allBoards);
        return answer(JsonResponse(200, doc));
    }
    case Kind::Profiles: {
        const std::vector<std::string> names = m_profiles.Names();
        // The result is a position in this very list, so names must not be reordered before it is
        // used as an index below.
        const std::optional<size_t> isDefault = m_profiles.DefaultOf(names);
        answer(JsonResponse(200, {{"profiles", names}, {"default", isDefault ? Json(names[*isDefault]) : Json()}}));
        return;
    }
    case Kind::Lighting: {
        std::string text;
        SaveOutcome now;
        if (!m_profiles.LightingNow(&text, &now)) return answer(ErrorResponse(502, now.error, &now.result));
        Json profile;
        std::string why;
        // The lighting comes as text and is parsed again so that it nests in the answer as an
        // object and not as one quoted string.
        if (!ParseJsonDocument(text, &profile, &why)) return answer(ErrorResponse(500, "the lighting as a profile: " + why));
        answer(JsonResponse(200, {{"adapters", now.adapters}, {"zones", now.zones}, {"profile", profile}}));
        return;
    }
    case Kind::SaveProfile: {
        const SaveOutcome saved = m_profiles.Save(route.profile);
        // A bad result means a library call failed and gives 502; with a good result the save
        // failed for another reason, and 500 names the profile.
        if (!saved.saved) {
            if (!saved.result.Ok()) return answer(ErrorResponse(502, saved.error, &saved.result));
            return answer(ErrorResponse(500, "profile \"" + route.profile + "\" not saved: " + saved.error));
        }
        answer(JsonResponse(200, {{"profile", route.profile}, {"adapters", saved.adapters}, {"zones", saved.zones}}));
        return;
    }
    case Kind::ApplyProfile: {
        // Here the name is only a label for the answer and picks no stored profile. Decide does
        // not put it through CheckProfileName, so it is made printable and cut at 200.
        const std::string name = PrintableText(route.profile, 200);
        m_profiles.LoadText(route.control["profile"].dump(), Clock::now(), [answer, name](const ProfileLoad& loaded) {
            Guarded(answer, [&] { AnswerLoad(answer, name, loaded); });
        });
        return;
    }
    case Kind::LoadProfile: {
        const std::string name = route.profile;
        m_profiles.Load(name, Clock::now(), [answer, name](const ProfileLoad& loaded) {
            Guarded(answer, [&] { AnswerLoad(answer, name, loaded); });
        });
        return;
    }
    case Kind::LightsOff:
    case Kind::LightsOn: {
        const bool off = route.kind == Kind::LightsOff;
        // One completion serves both directions. It keeps only copies of answer and off, since it
        // may run after this call has returned.
        const LightsDone done = [answer, off](const LightsOutcome& out) {
            Guarded(answer, [&] {
                if (!out.Ok()) return answer(ErrorResponse(500, std::string(off ? "lights off: " : "lights on: ") + out.error));
                Json changes = Json::array();
                for (const LightsChange& c : out.changes)
                    changes.push_back({{"adapter", c.adapter},
                                       {"zone", c.zone},
                                       {"type", ZoneTypeJson(c.type)},
                                       {"brightness", c.brightness},
                                       {"result", ResultJson(c.result, "KxSetIllumZonesControl")}});
                answer(JsonResponse(200, {{"lights", off ? "off" : "on"},
                                          {"zones", out.zones},
                                          {"effects", out.effects},
                                          {"changes", changes}}));
            });
        };
        // Stays empty when the request named no adapter; a zone is set only together with its
        // adapter.
        LightsScope scope;
        if (route.scoped) {
            scope.adapter = route.adapter;
            const std::optional<size_t> index = m_boards.IndexOfAdapter(route.adapter);
            if (!index) return answer(ErrorResponse(404, "adapter " + std::to_string(route.adapter) + " is not a board with lighting"));
            if (route.zoneScoped) {
                // Zones count from 0, so a board with 3 zones takes 0 to 2. Decide has bounded the
                // number's size but cannot know the board's zone count.
                if (route.zone >= m_boards.Facts(*index).zoneCount)
                    return answer(ErrorResponse(404, "adapter " + std::to_string(route.adapter) + " has no zone " +
                                                         std::to_string(route.zone)));
                scope.zone = route.zone;
            }
        }
        if (off) m_lights.Off(Clock::now(), done, scope);
        else m_lights.On(Clock::now(), done, scope);
        return;
    }
    case Kind::SaveDefault:
        return RunCommand(m_commands.saveDefault, "saved", answer);
    case Kind::ApplyDefault:
        return RunCommand(m_commands.applyDefault, "applied", answer);
    case Kind::LogonState:
    case Kind::LogonOn:
    case Kind::LogonOff:
        return RunLogon(route.kind, answer);
    case Kind::DeleteProfile: {
        std::string error;
        switch (m_profiles.Remove(route.profile, &error)) {
        case RemoveOutcome::Removed: return answer(JsonResponse(200, {{"profile", route.profile}}));
        case RemoveOutcome::NotFound: return answer(ErrorResponse(404, error));
        case RemoveOutcome::Failed:
            return answer(ErrorResponse(500, "profile \"" + route.profile + "\" not deleted: " + error));
        }
        return;
    }
    }
}

// An unset command gives 501. A command that ran but did not succeed gives 409 with its text as
// the error; on success the same text stands beside the word in what.
void CApi::RunCommand(const std::function<CommandOutcome()>& command, const char* what, const Answer& answer) {
    if (!command) return answer(ErrorResponse(501, "the default profile is not served here"));
    // The menu's words, either way: what was done, or why not.
    const CommandOutcome out = command();
    if (!out.ok) return answer(ErrorResponse(409, out.text));
    answer(JsonResponse(200, {{"default", what}, {"text", out.text}}));
}

void CApi::RunLogon(Route::Kind kind, const Answer& answer) {
    const LogonHooks& hooks = m_commands.logon;
    // Without hooks a query still succeeds and says why the switch is not available, while an
    // attempt to switch is an error.
    if (!hooks.Available()) {
        if (kind == Route::Kind::LogonState) return answer(JsonResponse(200, {{"available", false}, {"why", kNoLogon}}));
        return answer(ErrorResponse(501, kNoLogon));
    }
    // Run sends only the three logon kinds here, so whatever is neither on nor off is the query.
    const LogonHooks::Call& call = kind == Route::Kind::LogonOn    ? hooks.on
                                   : kind == Route::Kind::LogonOff ? hooks.off
                                                                   : hooks.query;
    LogonStatus status;
    std::string error;
    // The status is read even after a failure: Foreign turns it into a conflict, 409, and other
    // states give 500.
    if (!call(&status, &error)) return answer(ErrorResponse(status.state == LogonState::Foreign ? 409 : 500, error));
    answer(JsonResponse(200, LogonJson(status)));
}

}  // namespace kx::service::http
