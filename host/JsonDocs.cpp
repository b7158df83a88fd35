#include "host/JsonDocs.h"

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

Json TypeJson(uint32_t type) {
    const char* name = ZoneTypeName(type);
    return name ? Json(name) : Json(type);
}

}  // namespace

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
            {"type", TypeJson(info.zoneType)},
            {"location", info.location},
            {"deviceIndex", info.deviceIndex},
            {"providerIndex", info.providerIndex},
            {"control", ZoneControlToJson(control)}};
}

}  // namespace kx
