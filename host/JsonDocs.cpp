#include "host/JsonDocs.h"

#include "host/Effect.h"

#include <string>

#include "host/AdapterText.h"
#include "host/ZoneControlJson.h"
#include "host/ResultText.h"

namespace kx {

using Json = nlohmann::ordered_json;

namespace {

template <size_t N>
std::string Slot(const ILLUM_WCHAR (&slot)[N]) {
    return SlotToUtf8(slot, N);
}

}  // namespace

Json ZoneTypeJson(uint32_t type) {
    const char* name = ZoneTypeName(type);
    return name ? Json(name) : Json(type);
}

Json ResultJson(uint32_t code, const char* call) {
    return {{"code", code}, {"hex", ResultNumber(code)}, {"name", ResultName(code)}, {"meaning", ResultMeaning(code, call)}};
}

Json InventoryJson(const ILLUM_VGA_INFO& v) {
    Json adapters = Json::array();
    for (int32_t j = 0; j < v.adapterCount && j < ILLUM_MAX_ADAPTERS; ++j)
        adapters.push_back({{"index", j},
                            {"vendor", VendorName(v.vendorKind[j])},
                            {"vendorKind", v.vendorKind[j]},
                            {"description", Slot(v.description[j])},
                            {"vendorId", Hex4(v.vendorId[j])},
                            {"deviceId", Hex4(v.deviceId[j])},
                            {"subsysVendorId", Hex4(v.subsysVendorId[j])},
                            {"subsysDeviceId", Hex4(v.subsysDeviceId[j])},
                            {"pci", PciText(v.pciLocation[j])},
                            {"bus", v.pciLocation[j].bus},
                            {"device", v.pciLocation[j].device},
                            {"function", v.pciLocation[j].function},
                            {"videoMemoryMB", v.videoMemoryMB[j]},
                            {"driverDate", Slot(v.driverDate[j])},
                            {"driverVersion", Slot(v.driverVersion[j])}});
    return {{"adapterCount", v.adapterCount}, {"adapters", adapters}};
}

Json ZoneJson(int32_t zone, const ILLUM_ZONE_INFO& info, const ILLUM_ZONE_CONTROL& control) {
    return {{"zone", zone},
            {"type", ZoneTypeJson(info.zoneType)},
            {"location", info.location},
            {"deviceIndex", info.deviceIndex},
            {"providerIndex", info.providerIndex},
            {"control", ZoneControlToJson(control)}};
}

Json LoadOutcomeJson(const ProfilePlan& plan) {
    Json applied = Json::array(), notApplied = Json::array();
    auto entry = [](const AdapterPlan& a, std::optional<uint32_t> zone) {
        return Json{{"adapter", a.adapter >= 0 ? Json(a.adapter) : Json(nullptr)},
                    {"zone", zone ? Json(*zone) : Json(nullptr)},
                    {"pci", PciText(a.key.pci)},
                    {"key", KeyText(a.key)}};
    };
    auto failed = [&](Json& doc, const LibraryFailure& f) {
        if (f.call == nullptr) return;  // it never reached the library: the reason alone
        doc["call"] = f.call;
        doc["result"] = ResultJson(f.code, f.call);
    };
    for (const AdapterPlan& a : plan.adapters) {
        if (a.verdict != AdapterVerdict::Write) {
            Json doc = entry(a, std::nullopt);
            doc["reason"] = RefusalText(a);
            if (a.verdict == AdapterVerdict::Misfit) doc["misfits"] = a.misfits;
            if (a.readFailed) failed(doc, *a.readFailed);
            notApplied.push_back(std::move(doc));
            continue;
        }
        for (const PlannedWrite& w : a.writes) {
            Json doc = entry(a, w.zone);
            doc["type"] = ZoneTypeJson(w.type);
            if (w.applied) {
                applied.push_back(std::move(doc));
            } else {
                doc["reason"] = w.failed ? w.failed->message : "not written";
                if (w.failed) failed(doc, *w.failed);
                notApplied.push_back(std::move(doc));
            }
        }
    }
    // The effects of the boards written: a host that draws effects started them, any other left the still frame.
    Json effects = Json::array();
    for (const AdapterPlan& a : plan.adapters)
        if (a.verdict == AdapterVerdict::Write && a.effect)
            effects.push_back({{"adapter", a.adapter},
                               {"name", EffectDisplayName(a.effect->effect.kind)},
                               {"effect", EffectToJson(a.effect->effect, a.effect->sync)}});
    return {{"outcome", LoadOutcomeName(LoadOutcomeOf(plan))},
            {"entries", CountLoad(plan).entries},
            {"applied", applied},
            {"notApplied", notApplied},
            {"effects", effects}};
}

}  // namespace kx
