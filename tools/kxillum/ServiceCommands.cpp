// The commands the running service does: effects (which live in its process
// alone), and lights off/on and loads while one runs, so that they stop and
// start its effects as the menu and the page do.
#include <string>
#include <string_view>
#include <vector>

#include "host/Effect.h"
#include "host/FileWrite.h"
#include "host/JsonRead.h"
#include "host/Profile.h"
#include "host/ZoneControlJson.h"
#include "tools/kxillum/Arguments.h"
#include "tools/kxillum/Commands.h"
#include "tools/kxillum/Format.h"
#include "tools/kxillum/ServiceClient.h"

namespace kx::tool {

using Json = nlohmann::ordered_json;

namespace {

std::string ByService(const RuntimeInfo& service) {
    return "(the running service, process " + std::to_string(service.pid) + ")";
}

// "adapter 1", "adapters 1 and 2", from an answer's "adapter" or "adapters".
std::string AdaptersText(const Json& answer) {
    if (answer.contains("adapter") && answer["adapter"].is_number()) return "adapter " + answer["adapter"].dump();
    std::vector<std::string> list;
    if (answer.contains("adapters") && answer["adapters"].is_array())
        for (const Json& a : answer["adapters"]) list.push_back(a.dump());
    if (list.empty()) return "no board";
    std::string text = list.size() == 1 ? "adapter " : "adapters ";
    for (size_t i = 0; i < list.size(); ++i)
        text += (i == 0 ? "" : i + 1 == list.size() ? " and " : ", ") + list[i];
    return text;
}

ServiceResult Answered(const RuntimeInfo& service, ServiceReply reply, std::string text) {
    ServiceResult result;
    result.pid = service.pid;
    result.answer = std::move(reply.body);
    result.text = std::move(text);
    return result;
}

// 10000 ms as "10", 2500 as "2.5".
std::string PeriodText(uint32_t ms) {
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        while (fraction.back() == '0') fraction.pop_back();
        text += "." + fraction;
    }
    return text;
}

std::string EffectPath(std::optional<int32_t> adapter) {
    return adapter ? "/api/adapters/" + std::to_string(*adapter) + "/effect" : std::string("/api/effect");
}

}  // namespace

std::optional<EffectKind> EffectNamed(const std::string& name) {
    // The JSON's names and the same in words, alike: rainbowWave, rainbow-wave, "Rainbow Wave", colour-cycle.
    const auto squeezed = [](std::string_view text) {
        std::string out;
        for (char c : text)
            if (c != '-' && c != '_' && c != ' ') out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (const size_t at = out.find("colour"); at != std::string::npos) out.replace(at, 6, "color");
        return out;
    };
    for (uint32_t k = 0; k < kEffectKindCount; ++k)
        if (squeezed(name) == squeezed(EffectKey(static_cast<EffectKind>(k)))) return static_cast<EffectKind>(k);
    return std::nullopt;
}

ServiceResult RunEffect(Diagnostics& diagnostics, const EffectRequest& request) {
    Json doc = Json::object();
    const std::optional<EffectKind> kind = EffectNamed(request.name);
    if (!kind) {
        std::vector<std::string> names = {"spectrum-cycle", "rainbow-wave", "color-cycle"};
        const std::string nearest = NearestName(request.name, names);
        throw Failure{kExitUsage, "effect: '" + ArgumentText(request.name) + "' is not an effect (spectrum-cycle, rainbow-wave, " +
                                      "color-cycle)" + (nearest.empty() ? "" : "; did you mean '" + nearest + "'?")};
    }
    doc["effect"] = EffectKey(*kind);
    if (request.periodMs) doc["periodMs"] = *request.periodMs;
    if (request.brightness) doc["brightness"] = *request.brightness;
    if (!request.colours.empty()) {
        Json colours = Json::array();
        for (uint32_t word : request.colours) colours.push_back(FormatColour(word));
        doc["colors"] = colours;
    }
    if (request.reverse) doc["reverse"] = true;
    // Checked here by the service's own rules, before anything is asked of it.
    Effect effect;
    bool sync = false;
    std::string why;
    if (!EffectFromJson(doc, &effect, &sync, &why)) throw Failure{kExitUsage, "effect: " + why};

    const std::optional<RuntimeInfo> service = FindService(diagnostics);
    if (!service) throw NoServiceFailure("effect");
    ServiceReply reply = AskService(*service, "PUT", EffectPath(request.adapter), &doc);
    if (!reply.Ok()) throw ServiceFailure("effect", *service, reply);
    const std::string where = AdaptersText(reply.body);
    std::string text = std::string(EffectDisplayName(effect.kind)) + " on " + where +
                       (request.adapter ? "" : ", in step") + ": a turn every " +
                       PeriodText(effect.periodMs) + " s, brightness " + std::to_string(effect.brightness) +
                       " % " + ByService(*service);
    return Answered(*service, std::move(reply), std::move(text));
}

ServiceResult RunEffectOff(Diagnostics& diagnostics, std::optional<int32_t> adapter) {
    const std::optional<RuntimeInfo> service = FindService(diagnostics);
    if (!service) throw NoServiceFailure("effect off");
    const Json none = Json::object();
    ServiceReply reply = AskService(*service, "DELETE", EffectPath(adapter), &none);
    if (!reply.Ok()) throw ServiceFailure("effect off", *service, reply);
    std::string text = "No effect runs on " + AdaptersText(reply.body) + " now; the zones keep their last frame " +
                       ByService(*service);
    return Answered(*service, std::move(reply), std::move(text));
}

std::optional<OffResult> LightsThroughService(Diagnostics& diagnostics, bool on, std::optional<int32_t> adapter,
                                              std::optional<int32_t> zone) {
    const std::optional<RuntimeInfo> service = FindService(diagnostics);
    if (!service) return std::nullopt;
    Json scope = Json::object();
    if (adapter) scope["adapter"] = *adapter;
    if (zone) scope["zone"] = *zone;
    const char* command = on ? "on" : "off";
    const ServiceReply reply = AskService(*service, "POST", on ? "/api/lights/on" : "/api/lights/off", &scope);
    if (!reply.Ok()) throw ServiceFailure(command, *service, reply);
    // The service's changes as this command reports its own, so that text and JSON read alike either way.
    OffResult result;
    result.on = on;
    result.service = service->pid;
    const Json& body = reply.body;
    result.effects = body.contains("effects") && body["effects"].is_number_unsigned() ? body["effects"].get<size_t>() : 0;
    if (body.contains("changes") && body["changes"].is_array())
        for (const Json& c : body["changes"]) {
            if (!c.is_object()) continue;
            OffResult::Zone z;
            z.adapter = c.value("adapter", 0);
            z.zone = c.value("zone", 0);
            uint32_t type = 0;
            if (c.contains("type") && c["type"].is_string() && ParseZoneType(c["type"].get<std::string>(), &type)) z.type = type;
            z.brightness = c.value("brightness", 0u);
            z.result = c.contains("result") && c["result"].is_object() ? c["result"].value("code", 0u) : 0u;
            if (z.result != ILLUM_OK)
                diagnostics.failures.push_back({kExitFailed, std::string(command) + ": adapter " + std::to_string(z.adapter) +
                                                                 " zone " + std::to_string(z.zone) + " could not be written",
                                                z.result, "KxSetIllumZonesControl"});
            result.zones.push_back(z);
        }
    return result;
}

std::optional<ServiceResult> LoadThroughService(Diagnostics& diagnostics, const std::string& file, bool isDefault) {
    const std::optional<RuntimeInfo> service = FindService(diagnostics);
    if (!service) return std::nullopt;
    std::string text, error;
    Json profile;
    Profile parsed;
    // The same checks as a load here, so that a file that is not a profile fails alike.
    if (ReadTextFile(file, kProfileMaxBytes, &text, &error) != ReadFileStatus::Ok)
        throw Failure{kExitFile, "load: " + error + "; nothing was written"};
    if (!ParseProfile(text, &parsed, &error) || !ParseJsonDocument(text, &profile, &error))
        throw Failure{kExitFile, "load: " + file + ": " + error + "; nothing was written"};
    const Json body = {{"name", file}, {"profile", profile}};
    ServiceReply reply = AskService(*service, "POST", "/api/load", &body, std::chrono::seconds(60));
    if (!reply.Ok()) throw ServiceFailure("load", *service, reply);

    const Json answer = reply.body;
    LoadOutcome outcome = LoadOutcome::Applied;
    for (LoadOutcome o : {LoadOutcome::PartlyApplied, LoadOutcome::NothingApplied})
        if (answer.value("outcome", std::string()) == LoadOutcomeName(o)) outcome = o;
    const size_t applied = answer.contains("applied") && answer["applied"].is_array() ? answer["applied"].size() : 0;
    LoadCounts counts;
    if (answer.contains("notApplied") && answer["notApplied"].is_array())
        for (const Json& entry : answer["notApplied"]) {
            const std::string where = entry.contains("adapter") && entry["adapter"].is_number()
                                          ? "adapter " + entry["adapter"].dump()
                                          : "profile adapter " + entry.value("key", std::string("?"));
            const std::string zonePart = entry.contains("zone") && entry["zone"].is_number() ? " zone " + entry["zone"].dump() : "";
            diagnostics.Warn(where + zonePart + ": " + entry.value("reason", std::string("not applied")));
            if (entry.contains("call")) ++counts.libraryFailed;
            else ++counts.leftOut;
        }
    std::string line = "Loaded " + file + ": " + Plural(applied, "entry", "entries") + " applied";
    if (answer.contains("effects") && answer["effects"].is_array())
        for (const Json& e : answer["effects"])
            line += "; " + e.value("name", std::string("an effect")) + " started on adapter " + e.value("adapter", Json(0)).dump();
    // The document `load` prints when it writes itself, the service named beside it.
    Json doc = {{"file", file}};
    for (const auto& [key, value] : reply.body.items())
        if (key != "profile") doc[key] = value;
    if (isDefault) doc["default"] = true;
    reply.body = std::move(doc);
    ServiceResult result = Answered(*service, std::move(reply), line + " " + ByService(*service));
    // The service starts every effect of the boards it wrote.
    if (std::optional<Failure> failure = LoadFailure(file, counts, outcome, 0)) diagnostics.failures.push_back(std::move(*failure));
    return result;
}

std::optional<SaveResult> SaveThroughService(Diagnostics& diagnostics, const std::string& file, bool needBoards) {
    const std::optional<RuntimeInfo> service = FindService(diagnostics);
    if (!service) return std::nullopt;
    const ServiceReply reply = AskService(*service, "GET", "/api/lighting");
    if (!reply.Ok()) throw ServiceFailure("save", *service, reply);
    const Json& profile = reply.body.contains("profile") ? reply.body["profile"] : Json();
    if (!profile.is_object() || !profile.contains("adapters") || !profile["adapters"].is_array())
        throw Failure{kExitFailed, "save: the running service (process " + std::to_string(service->pid) +
                                       ") answered no profile; " + file + " is unchanged"};
    SaveResult result;
    result.file = file;
    result.service = service->pid;
    for (const Json& adapter : profile["adapters"]) {
        ++result.adapters;
        if (adapter.is_object() && adapter.contains("zones") && adapter["zones"].is_array()) result.zones += adapter["zones"].size();
        if (adapter.is_object() && adapter.contains("effect")) ++result.effects;
    }
    // A profile of nothing would blank what the logon service restores.
    if (needBoards && result.adapters == 0)
        throw Failure{kExitFile, "save: no NVIDIA board with lighting here; " + file + " is unchanged"};
    std::string error;
    // The old profile stays whole until the new one is complete on disk.
    if (WriteFileReplacing(file, profile.dump(2) + "\n", &error) != WriteFileStatus::Ok)
        throw Failure{kExitFile, "save: " + error};
    return result;
}

}  // namespace kx::tool
