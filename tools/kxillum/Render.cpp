/*
 * Turns the outcome of a command into output: one JSON document or plain text on stdout, failures
 * and hints on stderr. Render chooses by style.json, then std::visit picks the ToJson overload or
 * the Text call operator for the result type held, so a new result type needs both. The two sides
 * share small helpers that decide which values of a zone are shown and how. Diagnostics gathers
 * warnings and failures while a command runs; warnings are printed at once, failures only after
 * the result, and Exit turns what was gathered into the exit code.
 */
#include "tools/kxillum/Render.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/AdapterText.h"
#include "host/ProfilePlan.h"
#include "host/ZoneControlJson.h"
#include "host/ResultText.h"
#include "tools/kxillum/Format.h"
#include "host/JsonDocs.h"

namespace kx::tool {

namespace {

using Json = nlohmann::ordered_json;
using Rows = std::vector<std::vector<std::string>>;

// ---- pieces shared by several results -----------------------------------------

Json FailureJson(const Failure& failure) {
    // result and call are added only when the failure has them, so one that did not come from a
    // library call can have just message and exit.
    Json error = {{"message", failure.message}, {"exit", failure.exit}};
    if (failure.code) error["result"] = ResultJson(*failure.code, failure.call);
    if (failure.call) error["call"] = failure.call;
    return error;
}

Json TypeJson(uint32_t type) {
    // A type without a name is given as its number, so a reader of the JSON can still tell which
    // one it was.
    const char* name = ZoneTypeName(type);
    return name ? Json(name) : Json(type);
}

Json ZoneJson(const ZoneView& z) { return kx::ZoneJson(z.zone, z.info, z.control); }

template <size_t N>
std::string Slot(const ILLUM_WCHAR (&slot)[N]) {
    // N is deduced from the array, so the length passed on is the slot's real size and cannot
    // drift from its declaration.
    return SlotToUtf8(slot, N);
}

// Adds the unit that goes with the kind of field: 40 becomes "40%" for Percent and "40 ms" for
// Millis. Kinds without a unit, codes among them, fall to the default and give the bare number.
// truecolour matters to Colour alone.
std::string FieldText(const ZoneValueField& field, uint32_t value, bool truecolour) {
    switch (field.kind) {
    case ZoneValueKind::Colour: return Swatch(value, truecolour);
    case ZoneValueKind::Percent: return std::to_string(value) + "%";
    case ZoneValueKind::Millis: return std::to_string(value) + " ms";
    default: return std::to_string(value);
    }
}

// "A" or "A → B" for a pair of end-point fields; "-" when the zone has neither.
std::string EndPoints(const ILLUM_ZONE_CONTROL& c, const char* a, const char* b, bool truecolour) {
    // The lookups are dereferenced without a test, so a and b must be names that the field table
    // holds. The callers pass fixed names.
    const ZoneValueField& fa = *FindZoneValueField(a);
    const ZoneValueField& fb = *FindZoneValueField(b);
    // The first field decides: without it the answer is "-" and the second is not looked at. With
    // brightness 20 and 80 and both fields carried the text is "20% → 80%"; with only the first
    // carried it is "20%".
    if (!ZoneFieldCarried(fa, c.controlMode, c.zoneType)) return "-";
    std::string text = FieldText(fa, c.*fa.member, truecolour);
    if (ZoneFieldCarried(fb, c.controlMode, c.zoneType)) text += " → " + FieldText(fb, c.*fb.member, truecolour);
    return text;
}

// Joins the timing side of a control into one line, leaving out fields that the zone's mode and
// type do not carry. The text is empty when none is carried, and callers then print no cycle line
// for the zone.
std::string CycleText(const ILLUM_ZONE_CONTROL& c) {
    std::string text;
    for (size_t i = 0; i < kZoneValueFieldCount; ++i) {
        const ZoneValueField& f = ZoneValueFields()[i];
        // groupCount is let in by comparing the member pointer, because its kind is neither Code
        // nor Millis and would not pass by itself. Colours and percentages are dropped here, as
        // the table columns show them.
        if (f.kind != ZoneValueKind::Code && f.kind != ZoneValueKind::Millis && f.member != &ILLUM_ZONE_CONTROL::groupCount)
            continue;
        if (!ZoneFieldCarried(f, c.controlMode, c.zoneType)) continue;
        if (!text.empty()) text += ", ";
        // "cycle kind" reads as "kind" after the line's own "cycle:".
        text += std::string(f.kind == ZoneValueKind::Code ? "kind" : f.label) + " " + FieldText(f, c.*f.member, false);
    }
    return text;
}

std::string ZoneHeading(int32_t adapter, const ZoneView& z) {
    return "Adapter " + std::to_string(adapter) + ", zone " + std::to_string(z.zone) + ": " + ZoneTypeText(z.info.zoneType) +
           ", location " + std::to_string(z.info.location) + ", device " + std::to_string(z.info.deviceIndex) +
           ", provider " + std::to_string(z.info.providerIndex) + "\n";
}

std::string ControlLines(const ILLUM_ZONE_CONTROL& c, bool truecolour) {
    Rows rows = {{"  mode", ControlModeText(c.controlMode)}};
    for (size_t i = 0; i < kZoneValueFieldCount; ++i) {
        const ZoneValueField& f = ZoneValueFields()[i];
        // What is carried depends on mode and type, so two zones given the same edit can list
        // different rows.
        if (ZoneFieldCarried(f, c.controlMode, c.zoneType)) rows.push_back({std::string("  ") + f.label, FieldText(f, c.*f.member, truecolour)});
    }
    return RenderTable(rows);
}

// One line per adapter: a swatch for each zone (grey for brightness-only zones).
std::string DemoFrameText(const DemoResult& demo, bool live, bool truecolour) {
    std::string text;
    for (int32_t a : demo.adapters) {
        // A live line starts with the escape sequence that erases the whole line, so a shorter
        // frame leaves nothing of the one before. Each adapter takes exactly one line, even one
        // without zones, and DrawDemoFrame counts on that when it moves the cursor back.
        std::string line = (live ? "\x1b[2K adapter " : "adapter ") + std::to_string(a) + "  ";
        for (const DemoResult::Zone& z : demo.zones) {
            if (z.adapter != a) continue;
            const bool colour = z.shown.zoneType == ILLUM_ZONE_TYPE_RGB || z.shown.zoneType == ILLUM_ZONE_TYPE_RGBW;
            // Only RGB and RGBW zones are drawn from color0; the other types show brightness0 as a
            // grey.
            line += " " + (colour ? Swatch(z.shown.color0, truecolour) : GreySwatch(z.shown.brightness0, truecolour));
        }
        text += line + "\n";
    }
    return text;
}

// ---- each result as JSON --------------------------------------------------------

Json ToJson(const std::monostate&) { return Json::object(); }

Json ToJson(const ListResult& r) { return InventoryJson(r.inventory); }

Json ToJson(const ZonesResult& r) {
    Json zones = Json::array();
    for (const ZoneView& z : r.zones) zones.push_back(ZoneJson(z));
    return {{"adapter", r.adapter}, {"zoneCount", r.zoneCount}, {"zones", zones}};
}

Json ToJson(const GetResult& r) {
    Json doc = {{"adapter", r.adapter}};
    // The zone's keys are merged into the same object, so adapter stands beside them and not
    // around them.
    doc.update(ZoneJson(r.zone));
    return doc;
}

Json ToJson(const SetResult& r) {
    return {{"adapter", r.adapter},
            {"zone", r.before.zone},
            {"type", TypeJson(r.before.info.zoneType)},
            {"before", ZoneControlToJson(r.before.control)},
            {"after", ZoneControlToJson(r.after)}};
}

Json ToJson(const OffResult& r) {
    Json zones = Json::array();
    for (const OffResult::Zone& z : r.zones)
        zones.push_back({{"adapter", z.adapter},
                         {"zone", z.zone},
                         {"brightness", z.brightness},
                         {"result", ResultJson(z.result, "KxSetIllumZonesControl")}});
    Json doc = {{"zones", zones}};
    // service holds a process id, and 0 means that no service took part. The service and effects
    // keys are then absent rather than zero.
    if (r.service != 0) {
        doc["service"] = {{"pid", r.service}};
        doc["effects"] = r.effects;
    }
    return doc;
}

Json ToJson(const DemoResult& r) {
    // A demo without zones gets a short document of zeros, without the timing, restored and
    // lastFrame keys.
    if (r.zones.empty()) return {{"frames", 0}, {"writes", 0}, {"zones", 0}};
    Json last = Json::array();
    for (const DemoResult::Zone& z : r.zones)
        last.push_back({{"adapter", z.adapter}, {"zone", z.zone}, {"control", ZoneControlToJson(z.shown)}});
    return {{"frames", r.frames}, {"writes", r.writes},   {"zones", r.zones.size()}, {"intervalMs", r.intervalMs},
            {"seconds", r.seconds}, {"restored", r.restored}, {"lastFrame", last}};
}

Json ToJson(const DevicesResult& r) {
    // The two queries are reported apart: each part has its own result, and its count and devices
    // appear only when that query returned ILLUM_OK. One can fail while the other still shows its
    // data.
    Json info = {{"result", ResultJson(r.infoResult, "KxGetIllumDevicesInfo")}};
    if (r.infoResult == ILLUM_OK) {
        Json devices = Json::array();
        // The second test keeps the index within ILLUM_MAX_DEVICES even if the library reports a
        // larger count. deviceCount below is still given as reported, so it can exceed the length
        // of the list.
        for (uint32_t d = 0; d < r.info.deviceCount && d < ILLUM_MAX_DEVICES; ++d) {
            const ILLUM_DEVICE_INFO& e = r.info.devices[d];
            devices.push_back({{"device", d},
                               {"deviceType", e.deviceType},
                               {"ctrlModeMask", e.ctrlModeMask},
                               {"deviceData", {e.deviceData[0], e.deviceData[1], e.deviceData[2], e.deviceData[3]}}});
        }
        info["deviceCount"] = r.info.deviceCount;
        info["devices"] = devices;
    }
    Json control = {{"result", ResultJson(r.controlResult, "KxGetIllumDevicesControl")}};
    if (r.controlResult == ILLUM_OK) {
        Json devices = Json::array();
        for (uint32_t d = 0; d < r.control.deviceCount && d < ILLUM_MAX_DEVICES; ++d) {
            const ILLUM_DEVICE_CONTROL& e = r.control.devices[d];
            devices.push_back({{"device", d}, {"deviceType", e.deviceType}, {"syncFlag", e.syncFlag}, {"syncTimestamp", e.syncTimestamp}});
        }
        control["deviceCount"] = r.control.deviceCount;
        control["devices"] = devices;
    }
    return {{"adapter", r.adapter}, {"info", info}, {"control", control}};
}

Json ToJson(const SaveResult& r) {
    Json doc = {{"file", r.file}, {"adapters", r.adapters}, {"zones", r.zones}};
    if (r.isDefault) doc["default"] = true;
    if (r.service != 0) doc["service"] = {{"pid", r.service}};
    return doc;
}

Json ToJson(const LoadResult& r) {
    Json doc = {{"file", r.file}};
    // The outcome of the plan is merged into the top level, next to file, rather than nested under
    // a key.
    doc.update(LoadOutcomeJson(r.plan));
    if (r.isDefault) doc["default"] = true;
    return doc;
}

size_t ProfileZoneCount(const Profile& profile) {
    size_t zones = 0;
    for (const ProfileAdapter& a : profile.adapters) zones += a.zones.size();
    return zones;
}

Json ToJson(const DefaultResult& r) {
    // Path answers from the file name and exists alone and does not look at the profile. Show
    // leaves the switch for the return below, the one that includes the whole document.
    switch (r.action) {
    case DefaultResult::Action::Path: return {{"file", r.file}, {"exists", r.exists}};
    case DefaultResult::Action::Set:
        return {{"file", r.file}, {"from", r.from}, {"adapters", r.profile.adapters.size()}, {"zones", ProfileZoneCount(r.profile)}};
    case DefaultResult::Action::Show: break;
    }
    return {{"file", r.file}, {"adapters", r.profile.adapters.size()}, {"zones", ProfileZoneCount(r.profile)}, {"profile", r.document}};
}

const char* AutostartActionName(AutostartResult::Action action) {
    switch (action) {
    case AutostartResult::Action::On: return "on";
    case AutostartResult::Action::Off: return "off";
    case AutostartResult::Action::Status: break;
    }
    return "status";
}

// True only for an entry of ours without a fault whose target is this very executable. An unknown
// executable path counts as no match. The JSON and the text both use this test, so they cannot
// disagree.
bool PointsHere(const AutostartResult& r) {
    return r.entry.state == AutostartState::Ours && r.entry.fault.empty() && !r.executable.empty() &&
           SameExecutable(r.entry.target, r.executable);
}

Json ToJson(const AutostartResult& r) {
    const AutostartEntry& e = r.entry;
    const char* state = e.state == AutostartState::Ours ? "ours" : e.state == AutostartState::Foreign ? "foreign" : "absent";
    // The keys are the same in every state; what does not apply is null, not left out. Target and
    // fault are given for an entry of ours alone, while command is also shown for a foreign entry.
    return {{"action", AutostartActionName(r.action)},
            {"state", state},
            {"location", e.location},
            {"command", e.state == AutostartState::Absent ? Json(nullptr) : Json(e.command)},
            {"target", e.state == AutostartState::Ours ? Json(e.target) : Json(nullptr)},
            {"fault", e.state == AutostartState::Ours && !e.fault.empty() ? Json(e.fault) : Json(nullptr)},
            {"executable", r.executable},
            {"oldForm", e.state == AutostartState::Ours && e.oldForm},
            {"log", r.log.empty() ? Json(nullptr) : Json(r.log)},
            {"pointsHere", PointsHere(r)},
            {"changed", r.changed}};
}

Json ToJson(const ServiceResult& r) {
    Json doc = {{"service", {{"pid", r.pid}}}};
    // The answer's keys join the top level, and a key of the same name replaces the one set above.
    // An answer that is not an object is left out.
    if (r.answer.is_object()) doc.update(r.answer);
    return doc;
}

Json ToJson(const RigResetResult& r) { return {{"stateFile", r.stateFile}, {"removed", r.removed}}; }

Json ToJson(const BoardsZonesResult& r) {
    Json boards = Json::array();
    // Uses the overload for one board, so each element has the same shape as the output for a
    // single adapter.
    for (const ZonesResult& board : r.boards) boards.push_back(ToJson(board));
    return {{"adapters", boards}};
}

Json ToJson(const SetBoardResult& r) {
    Json zones = Json::array();
    for (const SetResult& zone : r.zones) zones.push_back(ToJson(zone));
    return {{"adapter", r.adapter}, {"zones", zones}};
}

Json ToJson(const ProfilesResult& r) {
    // default is the name and not the index, and null when no listed profile is the default.
    return {{"folder", r.folder}, {"profiles", r.names}, {"default", r.defaultIndex ? Json(r.names[*r.defaultIndex]) : Json()}};
}

Json ToJson(const RigInfoResult& r) {
    return {{"rig", r.rig ? Json(*r.rig) : Json(nullptr)}, {"stateFile", r.stateFile}, {"stateExists", r.stateExists},
            {"stateBytes", r.stateBytes}};
}

// ---- each result as text ----------------------------------------------------------

struct Text {
    // Set by Render as Text{style.truecolour} and handed on to the swatch helpers. The call
    // operators below are const and keep no state between results.
    bool truecolour;

    std::string operator()(const std::monostate&) const { return ""; }

    std::string operator()(const ListResult& r) const {
        const ILLUM_VGA_INFO& v = r.inventory;
        // The reported count is capped before it is used as an index into the inventory's arrays.
        const int32_t count = v.adapterCount < ILLUM_MAX_ADAPTERS ? v.adapterCount : ILLUM_MAX_ADAPTERS;
        if (count == 0) return "No display adapters.\n";
        Rows rows = {{"#", "Vendor", "Description", "Vendor:Device", "Subsystem", "PCI", "Memory", "Driver", "Date"}};
        std::string lighting;
        for (int32_t j = 0; j < count; ++j) {
            rows.push_back({std::to_string(j), VendorName(v.vendorKind[j]), Slot(v.description[j]),
                            IdPairText(v.vendorId[j], v.deviceId[j]),
                            IdPairText(v.subsysVendorId[j], v.subsysDeviceId[j]), PciText(v.pciLocation[j]),
                            std::to_string(v.videoMemoryMB[j]) + " MiB", Slot(v.driverVersion[j]), Slot(v.driverDate[j])});
            // Gathers the NVIDIA indexes for the closing line: adapters 0 and 2 give "Lighting:
            // adapter 0, 2".
            if (v.vendorKind[j] == VENDOR_NVIDIA) lighting += (lighting.empty() ? "" : ", ") + std::to_string(j);
        }
        return RenderTable(rows) + "Lighting: " + (lighting.empty() ? std::string("no NVIDIA adapter") : "adapter " + lighting) +
               "\n" + (r.simulated.empty() ? "" : r.simulated + "\n");
    }

    std::string operator()(const ZonesResult& r) const {
        std::string text = "Adapter " + std::to_string(r.adapter) + (r.label.empty() ? "" : ": " + r.label) + ", " +
                           Plural(r.zoneCount, "zone", "zones") + "\n";
        if (r.zones.empty()) return text;
        Rows rows = {{"Zone", "Type", "Location", "Device", "Provider", "Mode", "Colour", "Brightness", "White"}};
        std::string cycles;
        for (const ZoneView& z : r.zones) {
            const ILLUM_ZONE_INFO& i = z.info;
            const ILLUM_ZONE_CONTROL& c = z.control;
            rows.push_back({std::to_string(z.zone), ZoneTypeText(i.zoneType), std::to_string(i.location),
                            std::to_string(i.deviceIndex), std::to_string(i.providerIndex), ControlModeText(c.controlMode),
                            EndPoints(c, "color0", "color1", truecolour), EndPoints(c, "brightness0", "brightness1", false),
                            EndPoints(c, "white0", "white1", false)});
            const std::string cycle = CycleText(c);
            // Cycle lines are collected apart and put after the table, since their length varies
            // and would break up the columns.
            if (!cycle.empty()) cycles += "  zone " + std::to_string(z.zone) + " cycle: " + cycle + "\n";
        }
        return text + RenderTable(rows) + cycles;
    }

    std::string operator()(const GetResult& r) const { return ZoneHeading(r.adapter, r.zone) + ControlLines(r.zone.control, truecolour); }

    // The heading comes from before, which holds the zone's info, but the values are those read
    // back after the write.
    std::string operator()(const SetResult& r) const { return ZoneHeading(r.adapter, r.before) + ControlLines(r.after, truecolour); }

    std::string operator()(const BoardsZonesResult& r) const {
        if (r.boards.empty()) return "No NVIDIA adapter with lighting.\n";
        std::string text;
        // Calls the operator for one board, with an empty line between boards but none before the
        // first.
        for (const ZonesResult& board : r.boards) text += (text.empty() ? "" : "\n") + (*this)(board);
        return text;
    }

    std::string operator()(const SetBoardResult& r) const {
        std::string text;
        for (const SetResult& zone : r.zones) text += (text.empty() ? "" : "\n") + (*this)(zone);
        return text;
    }

    // Serves both off and on, told apart by r.on. Only zones with ILLUM_OK get a line here,
    // because Render prints the messages of failures on stderr.
    std::string operator()(const OffResult& r) const {
        if (r.noAdapter) return std::string("No NVIDIA adapter: nothing to turn ") + (r.on ? "on" : "off") + ".\n";
        std::string text;
        if (r.on && r.zones.empty()) text = "No zone that off darkened is still dark: nothing to light again.\n";
        for (const OffResult::Zone& z : r.zones)
            if (z.result == ILLUM_OK)
                text += "adapter " + std::to_string(z.adapter) + " zone " + std::to_string(z.zone) + " (" + ZoneTypeText(z.type) +
                        "): " + (r.on ? "on, brightness " + std::to_string(z.brightness) : std::string("off")) + "\n";
        // With service 4120 and 2 effects, off ends in "(through the running service, process
        // 4120; stopped 2 effects until `kxillum on`)". With 0 effects the part after the process
        // number is left out.
        if (r.service != 0)
            text += std::string("(through the running service, process ") + std::to_string(r.service) +
                    (r.effects == 0 ? std::string()
                                    : std::string(r.on ? "; started again " : "; stopped ") +
                                          Plural(r.effects, "effect", "effects") + (r.on ? "" : " until `kxillum on`")) +
                    ")\n";
        return text;
    }

    std::string operator()(const DemoResult& r) const {
        if (r.zones.empty()) return "No NVIDIA zones to animate.\n";
        // A demo drawn live already has its last frame on the screen, so the frame is printed here
        // only when it was not drawn live and the demo ran to its end.
        std::string text = !r.drawnLive && r.completed ? DemoFrameText(r, false, truecolour) : "";
        char summary[160];
        // keep is tested before restored: when the last frame is meant to stay, the line says
        // nothing about restoring. The cast matches the type that %llu expects on every platform.
        std::snprintf(summary, sizeof summary, "demo: %u frames, %llu zone writes in %.1f s%s\n", r.frames,
                      static_cast<unsigned long long>(r.writes), r.seconds,
                      r.keep ? "; the last frame stays" : r.restored ? "; lighting restored" : "; lighting not fully restored");
        return text + summary;
    }

    std::string operator()(const DevicesResult& r) const {
        std::string text;
        if (r.infoResult == ILLUM_OK) {
            text += "Adapter " + std::to_string(r.adapter) + ": " + Plural(r.info.deviceCount, "device", "devices") + "\n";
            Rows rows = {{"Device", "Type", "Control modes", "Data"}};
            for (uint32_t d = 0; d < r.info.deviceCount && d < ILLUM_MAX_DEVICES; ++d) {
                const ILLUM_DEVICE_INFO& e = r.info.devices[d];
                // The mask takes 0x and eight digits, 10 characters, plus the closing null, which
                // fits in 16.
                char mask[16], data[32];
                std::snprintf(mask, sizeof mask, "0x%08X", static_cast<unsigned>(e.ctrlModeMask));
                std::snprintf(data, sizeof data, "%02X %02X %02X %02X", e.deviceData[0], e.deviceData[1], e.deviceData[2], e.deviceData[3]);
                rows.push_back({std::to_string(d), std::to_string(e.deviceType), mask, data});
            }
            text += RenderTable(rows);
        }
        if (r.controlResult == ILLUM_OK) {
            Rows rows = {{"Device", "Type", "Sync", "Timestamp"}};
            for (uint32_t d = 0; d < r.control.deviceCount && d < ILLUM_MAX_DEVICES; ++d) {
                const ILLUM_DEVICE_CONTROL& e = r.control.devices[d];
                rows.push_back({std::to_string(d), std::to_string(e.deviceType), e.syncFlag ? "yes" : "no", std::to_string(e.syncTimestamp)});
            }
            text += "Control:\n" + RenderTable(rows);
        }
        return text;
    }

    std::string operator()(const SaveResult& r) const {
        return "Saved " + Plural(r.adapters, "adapter", "adapters") + ", " + Plural(r.zones, "zone", "zones") + " to " + r.file +
               (r.isDefault ? ", the default profile" : "") +
               (r.effects > 0 ? " (with the running " + Plural(r.effects, "effect", "effects") + ")" : "") + "\n";
    }

    std::string operator()(const LoadResult& r) const {
        std::string text;
        for (const AdapterPlan& a : r.plan.adapters) {
            // A refused adapter prints its reasons and none of its writes; the others get one line
            // per write, applied or failed.
            if (a.verdict != AdapterVerdict::Write) {
                for (const std::string& line : RefusalLines(a)) text += line + "\n";
                continue;
            }
            for (const PlannedWrite& w : a.writes) {
                if (w.applied)
                    text += "adapter " + std::to_string(a.adapter) + " (" + PciText(a.pci) + ") zone " + std::to_string(w.zone) +
                            " " + ZoneTypeText(w.type) + ": applied\n";
                else
                    text += FailedWriteLine(a, w) + "\n";
            }
        }
        const LoadCounts counts = CountLoad(r.plan);
        std::string summary;
        switch (LoadOutcomeOf(r.plan)) {
        case LoadOutcome::PartlyApplied: summary = "; partly applied"; break;
        case LoadOutcome::NothingApplied: summary = "; nothing applied"; break;
        case LoadOutcome::Applied: break;
        }
        // With 3 of 5 entries applied and 1 of 2 adapters left out, the last line ends in ";
        // partly applied, 1 of 2 profile adapters left out". The count is added after the outcome,
        // so it can follow either wording.
        if (counts.leftOut > 0)
            summary += ", " + std::to_string(counts.leftOut) + " of " +
                       Plural(r.plan.adapters.size(), "profile adapter", "profile adapters") + " left out";
        return text + "Loaded " + std::to_string(counts.applied) + " of " + std::to_string(counts.entries) +
               " profile entries from " + r.file + (r.isDefault ? ", the default profile" : "") + summary + "\n";
    }

    std::string operator()(const DefaultResult& r) const {
        const std::string counts = Plural(r.profile.adapters.size(), "adapter", "adapters") + ", " +
                                   Plural(ProfileZoneCount(r.profile), "zone", "zones");
        switch (r.action) {
        case DefaultResult::Action::Path: return r.file + "\n";
        case DefaultResult::Action::Set: return "Copied " + r.from + " to " + r.file + ", the default profile (" + counts + ")\n";
        case DefaultResult::Action::Show: break;
        }
        std::string text = "Default profile " + r.file + ": " + counts + "\n";
        for (const ProfileAdapter& a : r.profile.adapters) {
            text += KeyText(a.key) + (a.description.empty() ? "" : "  " + a.description) + "\n";
            Rows rows = {{"Zone", "Type", "Mode", "Colour", "Brightness", "White"}};
            std::string cycles;
            for (const ProfileZone& z : a.zones) {
                // There is no board to read here, so the control starts from zeros. zoneType is
                // set by hand because EndPoints and CycleText use it to decide which fields the
                // zone carries.
                ILLUM_ZONE_CONTROL c = {};
                c.zoneType = z.type;
                std::string why;
                // Checked when the file was read, against what a board holds.
                ZoneControlFromJson(z.control, z.type, &c, &why, ZoneValueRange::Stored);
                rows.push_back({std::to_string(z.zone), ZoneTypeText(z.type), ControlModeText(c.controlMode),
                                EndPoints(c, "color0", "color1", truecolour), EndPoints(c, "brightness0", "brightness1", false),
                                EndPoints(c, "white0", "white1", false)});
                const std::string cycle = CycleText(c);
                if (!cycle.empty()) cycles += "  zone " + std::to_string(z.zone) + " cycle: " + cycle + "\n";
            }
            const std::string table = RenderTable(rows);
            // Indents the finished table line by line. For "ab\ncd\n" the first newline is at 2,
            // so three characters are taken with it and the next line starts at 3.
            for (size_t start = 0; start < table.size();) {
                const size_t end = table.find('\n', start);
                text += "  " + table.substr(start, end - start + 1);
                start = end == std::string::npos ? table.size() : end + 1;
            }
            text += cycles;
        }
        return text;
    }

    std::string operator()(const AutostartResult& r) const {
        const AutostartEntry& e = r.entry;
        // After off, an absent entry is the wanted end, and changed tells whether it was removed
        // now or had not been there. For the other actions, an absent entry is handled by the
        // switch below.
        if (r.action == AutostartResult::Action::Off && e.state == AutostartState::Absent)
            return r.changed ? "Autostart off: removed " + e.location + "\n" : "Autostart was off: nothing at " + e.location + "\n";
        switch (e.state) {
        case AutostartState::Absent: return "Autostart is off: nothing at " + e.location + "\n";
        case AutostartState::Foreign:
            // on and off say why they refused on stderr.
            if (r.action != AutostartResult::Action::Status) return "";
            return "Autostart: " + e.location + " holds an entry kxillum did not write (left alone):\n  " + e.command + "\n";
        case AutostartState::Ours: break;
        }
        // From here on the entry is ours. The description is built once, and the returns below
        // each put their own opening before it, except for the broken entry, which has its own
        // text.
        std::string starts = e.location + " starts\n  " + e.command + "\n";
        if (e.oldForm)
            starts += "  (the old form: the console program; `kxillum autostart on` replaces it with the windowless one)\n";
        if (!r.log.empty()) starts += "  its log: " + r.log + "\n";
        // The outcome of on is told before the tests for a fault, the old form and the target, so
        // those verdicts are given for the remaining actions only.
        if (r.action == AutostartResult::Action::On) return (r.changed ? "Autostart on: at logon " : "Autostart was on: at logon ") + starts;
        if (!e.fault.empty())
            return "Autostart is broken: " + e.location + " would not start at logon (" + e.fault + "):\n  " + e.command +
                   "\n(kxillum autostart on writes it again)\n";
        // Tested before PointsHere, so an entry in the old form is called that even when its
        // target is a different program.
        if (e.oldForm) return "Autostart is on, in the old form: at logon " + starts;
        if (PointsHere(r)) return "Autostart is on: at logon " + starts;
        return "Autostart is on for another kxillum: at logon " + starts + "this kxillum is " +
               (r.executable.empty() ? std::string("unknown") : r.executable) + " (kxillum autostart on points the entry here)\n";
    }

    std::string operator()(const ServiceResult& r) const { return r.text + "\n"; }

    std::string operator()(const RigResetResult& r) const {
        return r.removed ? "Removed " + r.stateFile + ": the rig starts again from its initial lighting.\n"
                         : "Nothing to reset: " + r.stateFile + " does not exist.\n";
    }

    std::string operator()(const ProfilesResult& r) const {
        std::string text = r.names.empty() ? "No profiles in " + r.folder + "\n"
                                           : Plural(r.names.size(), "profile", "profiles") + " in " + r.folder + ":\n";
        for (size_t i = 0; i < r.names.size(); ++i)
            text += "  " + r.names[i] + (r.defaultIndex == i ? "  (default: kxillum default path)" : "") + "\n";
        return text;
    }

    std::string operator()(const RigInfoResult& r) const {
        // The state is told by the first case that holds: no path, no file yet, not a regular
        // file, and only then the size in bytes.
        return "Rig:   " + (r.rig ? *r.rig : std::string("the embedded default rig (KXILLUM_RIG is not set)")) + "\n" +
               "State: " +
               (r.stateFile.empty()  ? std::string("none (KXILLUM_STATE and HOME are not set)")
                : !r.stateExists   ? r.stateFile + " (not written yet)"
                : !r.stateRegular  ? r.stateFile + " (not a regular file: the library cannot use it)"
                                   : r.stateFile + " (" + std::to_string(r.stateBytes) + " bytes)") +
               "\n";
    }
};

}  // namespace

// Prints at once, so a warning appears even if the command fails later, and keeps the text because
// RenderJson lists the warnings in the document.
void Diagnostics::Warn(const std::string& message) {
    std::fprintf(stderr, "kxillum: warning: %s\n", message.c_str());
    warnings.push_back(message);
}

// A failure outweighs a stop by signal. Without failures, a stop by signal 2 gives kExitSignalBase
// + 2, and a stoppedBy of 0 means that no signal came.
int Diagnostics::Exit() const {
    if (!failures.empty()) return failures.back().exit;
    return stoppedBy != 0 ? kExitSignalBase + stoppedBy : kExitOk;
}

void RenderJson(const Outcome& outcome) {
    const Diagnostics& d = outcome.diagnostics;
    Json doc = std::visit([](const auto& r) { return ToJson(r); }, outcome.result);
    // error and warnings are added beside the result's own keys, and only when there are some, so
    // a reader can test for the key itself.
    if (!d.failures.empty()) doc["error"] = FailureJson(d.failures.front());
    if (!d.warnings.empty()) doc["warnings"] = d.warnings;
    // Text from drivers, paths or files may not be valid UTF-8. With the replace handler such
    // bytes become the replacement character; the default handler would throw and no document
    // would be printed.
    std::printf("%s\n", doc.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
}

void Render(const Outcome& outcome, const RenderStyle& style) {
    const Diagnostics& d = outcome.diagnostics;
    if (style.json) {
        RenderJson(outcome);
    } else {
        std::fputs(std::visit(Text{style.truecolour}, outcome.result).c_str(), stdout);
    }
    // stdout is buffered and stderr normally is not, so without this flush the messages could show
    // up above the result when both go to one terminal. Failures go to stderr in JSON mode too,
    // which leaves stdout a single document.
    std::fflush(stdout);
    for (const Failure& failure : d.failures) std::fprintf(stderr, "kxillum: %s\n", failure.message.c_str());
    for (const std::string& hint : d.hints) std::fprintf(stderr, "  %s\n", hint.c_str());
}

void DrawDemoFrame(const DemoResult& demo, bool truecolour) {
    std::string text;
    // Moves the cursor up one line per adapter, so 2 adapters give a move of 2 and the new frame
    // covers the old one. frames must still be 0 at the first call, when there is nothing to go
    // back over, and nothing else may be printed between frames.
    if (demo.frames > 0) text = "\x1b[" + std::to_string(demo.adapters.size()) + "F";  // back to the first line
    std::fputs((text + DemoFrameText(demo, true, truecolour)).c_str(), stdout);
    // Flushed at every frame, as the buffer could otherwise hold frames back and show several at
    // once.
    std::fflush(stdout);
}

}  // namespace kx::tool
