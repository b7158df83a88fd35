#include "host/Profile.h"

#include <algorithm>
#include <initializer_list>

#include "host/AdapterText.h"
#include "host/JsonRead.h"
#include "host/ZoneControlJson.h"

namespace kx {

namespace {

using Json = nlohmann::ordered_json;

struct ProfileError {
    std::string message;
};

[[noreturn]] void Fail(const std::string& where, const std::string& what) { throw ProfileError{where + ": " + what}; }

const Json& Member(const Json& object, const char* key, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) Fail(where + "." + key, "missing");
    return *it;
}

void RefuseUnknownKeys(const Json& object, const std::string& where, std::initializer_list<const char*> known) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == "comment") continue;
        if (std::none_of(known.begin(), known.end(), [&](const char* k) { return it.key() == k; }))
            Fail(where + "." + DescribeJsonKey(it.key()), "unknown key");
    }
}

uint16_t Id(const Json& object, const char* key, const std::string& where) {
    const Json& v = Member(object, key, where);
    uint64_t n = 0;
    if (!v.is_string() || v.get<std::string>().size() != 4 || !ParseUnsigned("0x" + v.get<std::string>(), &n))
        Fail(where + "." + key, DescribeJsonValue(v) + " is not 4 hexadecimal digits");
    return static_cast<uint16_t>(n);
}

ProfileZone ParseZone(const Json& z, const std::string& where) {
    if (!z.is_object()) Fail(where, "must be an object");
    RefuseUnknownKeys(z, where, {"zone", "type", "control"});
    ProfileZone zone;
    const Json& index = Member(z, "zone", where);
    if (!index.is_number_unsigned() || index.get<uint64_t>() >= ILLUM_MAX_ZONES)
        Fail(where + ".zone", DescribeJsonValue(index) + " is not a zone index (0-31)");
    zone.zone = index.get<uint32_t>();
    const Json& type = Member(z, "type", where);
    const bool typeOk = type.is_string() ? ParseZoneType(type.get<std::string>(), &zone.type)
                                         : (type.is_number_unsigned() && type.get<uint64_t>() <= 0xFFFFFFFFu);
    if (!typeOk)
        Fail(where + ".type", DescribeJsonValue(type) + " is not a zone type (RGB, COLOR_FIXED, RGBW, SINGLE_COLOR)");
    if (type.is_number()) zone.type = type.get<uint32_t>();
    const Json& control = Member(z, "control", where);
    if (!control.is_object() || !control.contains("mode")) Fail(where + ".control", "must be an object with a mode");
    // What a board holds, since that is what a profile saves; and only the
    // modes a board takes, so that nothing the check lets through is refused
    // by the board halfway through a load.
    ILLUM_ZONE_CONTROL scratch = {};
    std::string error;
    const Json& mode = *control.find("mode");
    if (!ZoneControlFromJson(Json{{"mode", mode}}, zone.type, &scratch, &error)) Fail(where + ".control", error);
    if (scratch.controlMode > ILLUM_CTRL_MODE_PIECEWISE_LINEAR)
        Fail(where + ".control", "mode: " + DescribeJsonValue(mode) + " is not a mode a board takes (manual, piecewise)");
    if (!ZoneControlFromJson(control, zone.type, &scratch, &error, ZoneValueRange::Stored)) Fail(where + ".control", error);
    zone.control = control;
    return zone;
}

ProfileAdapter ParseAdapter(const Json& a, const std::string& where) {
    if (!a.is_object()) Fail(where, "must be an object");
    RefuseUnknownKeys(a, where,
                      {"pci", "vendorId", "deviceId", "subsysVendorId", "subsysDeviceId", "description", "zones", "effect"});
    ProfileAdapter adapter;
    const Json& pci = Member(a, "pci", where);
    if (!pci.is_string() || !ParsePci(pci.get<std::string>(), &adapter.key.pci))
        Fail(where + ".pci", DescribeJsonValue(pci) + " is not a PCI location (BB:DD.F)");
    adapter.key.vendorId = Id(a, "vendorId", where);
    adapter.key.deviceId = Id(a, "deviceId", where);
    adapter.key.subsysVendorId = Id(a, "subsysVendorId", where);
    adapter.key.subsysDeviceId = Id(a, "subsysDeviceId", where);
    if (auto d = a.find("description"); d != a.end()) {
        if (!d->is_string()) Fail(where + ".description", "must be a string");
        adapter.description = d->get<std::string>();
    }
    if (auto e = a.find("effect"); e != a.end()) {
        ProfileEffect effect;
        std::string why;
        if (!EffectFromJson(*e, &effect.effect, &effect.sync, &why)) Fail(where + ".effect", why);
        adapter.effect = effect;
    }
    const Json& zones = Member(a, "zones", where);
    if (!zones.is_array()) Fail(where + ".zones", "must be an array");
    for (size_t i = 0; i < zones.size(); ++i) {
        const std::string at = where + ".zones[" + std::to_string(i) + "]";
        ProfileZone zone = ParseZone(zones[i], at);
        for (const ProfileZone& earlier : adapter.zones)
            if (earlier.zone == zone.zone) Fail(at + ".zone", "zone " + std::to_string(zone.zone) + " appears twice");
        adapter.zones.push_back(std::move(zone));
    }
    return adapter;
}

}  // namespace

bool AdapterKey::SameIds(const AdapterKey& o) const {
    return vendorId == o.vendorId && deviceId == o.deviceId && subsysVendorId == o.subsysVendorId &&
           subsysDeviceId == o.subsysDeviceId;
}

bool AdapterKey::operator==(const AdapterKey& o) const {
    return SameIds(o) && pci.bus == o.pci.bus && pci.device == o.pci.device && pci.function == o.pci.function;
}

AdapterKey KeyOf(const ILLUM_VGA_INFO& info, int32_t index) {
    AdapterKey key;
    key.pci = info.pciLocation[index];
    key.vendorId = info.vendorId[index];
    key.deviceId = info.deviceId[index];
    key.subsysVendorId = info.subsysVendorId[index];
    key.subsysDeviceId = info.subsysDeviceId[index];
    return key;
}

std::string KeyText(const AdapterKey& key) {
    return PciText(key.pci) + " " + IdPairText(key.vendorId, key.deviceId) + " " +
           IdPairText(key.subsysVendorId, key.subsysDeviceId);
}

Json MakeProfile(const std::vector<SavedAdapter>& adapters) {
    Json out = {{"kxillumProfile", kProfileVersion}, {"adapters", Json::array()}};
    for (const SavedAdapter& a : adapters) {
        Json zones = Json::array();
        for (const SavedZone& z : a.zones) {
            // A type without a name is saved as its number, so the file reads back.
            const char* name = ZoneTypeName(z.control.zoneType);
            zones.push_back({{"zone", z.zone},
                             {"type", name ? Json(name) : Json(z.control.zoneType)},
                             {"control", ZoneControlToJson(z.control)}});
        }
        Json adapter = {{"pci", PciText(a.key.pci)},
                        {"vendorId", Hex4(a.key.vendorId)},
                        {"deviceId", Hex4(a.key.deviceId)},
                        {"subsysVendorId", Hex4(a.key.subsysVendorId)},
                        {"subsysDeviceId", Hex4(a.key.subsysDeviceId)},
                        {"description", a.description}};
        if (a.effect) adapter["effect"] = EffectToJson(a.effect->effect, a.effect->sync);
        adapter["zones"] = zones;
        out["adapters"].push_back(adapter);
    }
    return out;
}

bool ParseProfile(std::string_view text, Profile* profile, std::string* error) {
    Json root;
    if (!ParseJsonDocument(text, &root, error)) return false;
    try {
        if (!root.is_object()) Fail("profile", "must be an object");
        RefuseUnknownKeys(root, "profile", {"kxillumProfile", "adapters"});
        const Json& version = Member(root, "kxillumProfile", "profile");
        if (version != kProfileVersion)
            Fail("kxillumProfile", DescribeJsonValue(version) + " is not a profile version this tool reads (1)");
        const Json& adapters = Member(root, "adapters", "profile");
        if (!adapters.is_array()) Fail("adapters", "must be an array");
        Profile parsed;
        for (size_t i = 0; i < adapters.size(); ++i) {
            const std::string at = "adapters[" + std::to_string(i) + "]";
            ProfileAdapter adapter = ParseAdapter(adapters[i], at);
            for (const ProfileAdapter& earlier : parsed.adapters)
                if (earlier.key == adapter.key) Fail(at, "adapter " + KeyText(adapter.key) + " appears twice");
            parsed.adapters.push_back(std::move(adapter));
        }
        *profile = std::move(parsed);
        return true;
    } catch (const ProfileError& e) {
        *error = e.message;
    } catch (const std::exception& e) {
        *error = e.what();
    }
    return false;
}

bool ReadProfileFile(const std::string& path, Profile* profile, std::string* error) {
    std::string text, why;
    if (ReadTextFile(path, kProfileMaxBytes, &text, &why) != ReadFileStatus::Ok) {
        *error = why;
        return false;
    }
    if (!ParseProfile(text, profile, &why)) {
        *error = path + ": " + why;
        return false;
    }
    return true;
}

std::vector<ProfileMatch> MatchProfile(const Profile& profile, const std::vector<ProfileCandidate>& candidates) {
    std::vector<ProfileMatch> matches(profile.adapters.size());
    std::vector<bool> taken(candidates.size(), false);
    for (size_t p = 0; p < profile.adapters.size(); ++p) {
        for (size_t c = 0; c < candidates.size(); ++c) {
            if (!taken[c] && candidates[c].key == profile.adapters[p].key) {
                matches[p].index = candidates[c].index;
                taken[c] = true;
                break;
            }
        }
    }
    // A board in another slot: only when one board and one profile entry are
    // left with those IDs, so two like boards are never swapped by guesswork.
    for (size_t p = 0; p < profile.adapters.size(); ++p) {
        if (matches[p].index >= 0) continue;
        const AdapterKey& key = profile.adapters[p].key;
        size_t found = candidates.size();
        int count = 0;
        for (size_t c = 0; c < candidates.size(); ++c)
            if (!taken[c] && candidates[c].key.SameIds(key)) {
                found = c;
                ++count;
            }
        int rivals = 0;
        for (size_t q = 0; q < profile.adapters.size(); ++q)
            if (matches[q].index < 0 && profile.adapters[q].key.SameIds(key)) ++rivals;
        if (count == 1 && rivals == 1) {
            matches[p].index = candidates[found].index;
            matches[p].byIdsOnly = true;
            taken[found] = true;
        }
    }
    return matches;
}

std::vector<ProfileMatch> MatchProfile(const Profile& profile, const ILLUM_VGA_INFO& inventory) {
    std::vector<ProfileCandidate> candidates;
    const int32_t count = inventory.adapterCount < ILLUM_MAX_ADAPTERS ? inventory.adapterCount : ILLUM_MAX_ADAPTERS;
    for (int32_t j = 0; j < count; ++j)
        if (inventory.vendorKind[j] == VENDOR_NVIDIA) candidates.push_back({j, KeyOf(inventory, j)});
    return MatchProfile(profile, candidates);
}

}  // namespace kx
