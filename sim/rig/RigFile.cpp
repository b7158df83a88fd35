#include "sim/rig/RigFile.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include <nlohmann/json.hpp>

#include "host/JsonRead.h"
#include "host/ZoneControlJson.h"

namespace kx::sim {

namespace {

using Json = nlohmann::ordered_json;

// A failed check: where it is and what is wrong.
struct RigError {
    std::string message;
};

[[noreturn]] void Fail(const std::string& where, const std::string& what) { throw RigError{where + ": " + what}; }

void RefuseUnknownKeys(const Json& object, const std::string& where, std::initializer_list<const char*> known) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == "comment") continue;  // documentation inside a rig file
        if (std::none_of(known.begin(), known.end(), [&](const char* k) { return it.key() == k; }))
            Fail(where + "." + DescribeJsonKey(it.key()), "unknown key");
    }
}

const Json& RequireObject(const Json& value, const std::string& where) {
    if (!value.is_object()) Fail(where, "must be an object");
    return value;
}

const Json* Find(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

uint64_t Number(const Json& value, const std::string& where, uint64_t max) {
    if (!value.is_number_integer()) Fail(where, DescribeJsonValue(value) + " is not a whole number");
    if (!value.is_number_unsigned() || value.get<uint64_t>() > max)
        Fail(where, DescribeJsonValue(value) + " is out of range 0-" + std::to_string(max));
    return value.get<uint64_t>();
}

uint64_t NumberOr(const Json& object, const char* key, const std::string& where, uint64_t max, uint64_t fallback) {
    const Json* v = Find(object, key);
    return v ? Number(*v, where + "." + key, max) : fallback;
}

// A PCI ID: 4 hexadecimal digits ("10DE", "0x10DE") or a number.
uint16_t Id16(const Json& value, const std::string& where) {
    if (value.is_number()) return static_cast<uint16_t>(Number(value, where, 0xFFFF));
    if (!value.is_string()) Fail(where, "must be 4 hexadecimal digits, e.g. \"10DE\"");
    std::string text = value.get<std::string>();
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
    uint64_t n = 0;
    if (text.empty() || text.size() > 4 || !ParseUnsigned("0x" + text, &n))
        Fail(where, DescribeJsonValue(value) + " is not 4 hexadecimal digits");
    return static_cast<uint16_t>(n);
}

std::string Text(const Json& value, const std::string& where) {
    if (!value.is_string()) Fail(where, "must be a string");
    std::u16string wide;
    if (!Utf8ToUtf16(value.get<std::string>(), &wide)) Fail(where, "is not valid UTF-8");
    return value.get<std::string>();
}

// VEN_xxxx inside an instance ID, as discovery reads it; 0 when absent.
uint16_t VendorOfInstanceId(const std::string& id) {
    const size_t at = id.find("VEN_");
    if (at == std::string::npos || at + 8 > id.size()) return 0;
    uint64_t n = 0;
    return ParseUnsigned("0x" + id.substr(at + 4, 4), &n) ? static_cast<uint16_t>(n) : 0;
}

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return text;
}

RigZone ParseZone(const Json& value, const std::string& where) {
    const Json& z = RequireObject(value, where);
    RefuseUnknownKeys(z, where, {"type", "location", "device", "provider", "control"});
    RigZone zone;
    const Json* type = Find(z, "type");
    if (type == nullptr) Fail(where + ".type", "missing (RGB, COLOR_FIXED, RGBW, SINGLE_COLOR or a number)");
    if (type->is_string()) {
        if (!ParseZoneType(type->get<std::string>(), &zone.type))
            Fail(where + ".type", DescribeJsonValue(*type) + " is not a zone type (RGB, COLOR_FIXED, RGBW, SINGLE_COLOR)");
    } else {
        zone.type = static_cast<uint32_t>(Number(*type, where + ".type", 0xFFFFFFFFu));
    }
    zone.location = static_cast<uint32_t>(NumberOr(z, "location", where, 0xFFFFFFFFu, 0));
    zone.deviceIndex = static_cast<uint8_t>(NumberOr(z, "device", where, 255, 0));
    zone.providerIndex = static_cast<uint8_t>(NumberOr(z, "provider", where, 255, 0));
    zone.control.controlMode = ILLUM_CTRL_MODE_MANUAL;
    zone.control.zoneType = zone.type;
    if (const Json* control = Find(z, "control")) {
        std::string error;
        if (!ZoneControlFromJson(*control, zone.type, &zone.control, &error)) Fail(where + ".control", error);
    }
    return zone;
}

RigDevice ParseDevice(const Json& value, const std::string& where) {
    const Json& d = RequireObject(value, where);
    RefuseUnknownKeys(d, where, {"type", "ctrlModeMask", "data", "syncFlag", "syncTimestamp"});
    RigDevice device;
    const Json* type = Find(d, "type");
    if (type == nullptr) Fail(where + ".type", "missing (the GPU API's device type, a number)");
    device.type = static_cast<uint32_t>(Number(*type, where + ".type", 0xFFFFFFFFu));
    device.ctrlModeMask = static_cast<uint32_t>(NumberOr(d, "ctrlModeMask", where, 0xFFFFFFFFu, 0));
    if (const Json* data = Find(d, "data")) {
        if (!data->is_array() || data->size() > 4) Fail(where + ".data", "must be an array of at most 4 bytes");
        for (size_t i = 0; i < data->size(); ++i)
            device.data[i] = static_cast<uint8_t>(Number((*data)[i], where + ".data[" + std::to_string(i) + "]", 255));
    }
    device.syncFlag = static_cast<uint8_t>(NumberOr(d, "syncFlag", where, 255, 0));
    device.syncTimestamp = NumberOr(d, "syncTimestamp", where, UINT64_MAX, 0);
    return device;
}

RigGpu ParseGpu(const Json& value, const std::string& where) {
    const Json& g = RequireObject(value, where);
    RefuseUnknownKeys(g, where, {"zones", "devices"});
    RigGpu gpu;
    if (const Json* zones = Find(g, "zones")) {
        if (!zones->is_array()) Fail(where + ".zones", "must be an array");
        if (zones->size() > ILLUM_MAX_ZONES) Fail(where + ".zones", "more than 32 zones");
        for (size_t i = 0; i < zones->size(); ++i)
            gpu.zones.push_back(ParseZone((*zones)[i], where + ".zones[" + std::to_string(i) + "]"));
    }
    if (const Json* devices = Find(g, "devices")) {
        if (!devices->is_array()) Fail(where + ".devices", "must be an array");
        if (devices->size() > ILLUM_MAX_DEVICES) Fail(where + ".devices", "more than 32 devices");
        for (size_t i = 0; i < devices->size(); ++i)
            gpu.devices.push_back(ParseDevice((*devices)[i], where + ".devices[" + std::to_string(i) + "]"));
    }
    return gpu;
}

RigAdapter ParseAdapter(const Json& value, const std::string& where, size_t index) {
    const Json& a = RequireObject(value, where);
    RefuseUnknownKeys(a, where,
                      {"instanceId", "vendorId", "deviceId", "subsysVendorId", "subsysDeviceId", "revision", "bus",
                       "device", "function", "description", "driverDate", "driverVersion", "memoryMiB", "adapterRam",
                       "gpu"});
    RigAdapter adapter;
    const Json* bus = Find(a, "bus");
    if (bus == nullptr) Fail(where + ".bus", "missing (the PCI bus number)");
    adapter.bus = static_cast<uint8_t>(Number(*bus, where + ".bus", 255));
    adapter.device = static_cast<uint8_t>(NumberOr(a, "device", where, 31, 0));
    adapter.function = static_cast<uint8_t>(NumberOr(a, "function", where, 7, 0));

    const char* const idKeys[] = {"vendorId", "deviceId", "subsysVendorId", "subsysDeviceId"};
    const bool anyId = std::any_of(std::begin(idKeys), std::end(idKeys), [&](const char* k) { return Find(a, k); });
    if (const Json* id = Find(a, "instanceId")) {
        if (anyId || Find(a, "revision")) Fail(where, "give either instanceId or the IDs, not both");
        adapter.instanceId = Text(*id, where + ".instanceId");
        if (adapter.instanceId.empty()) Fail(where + ".instanceId", "is empty");
    } else {
        uint16_t ids[4] = {};
        for (int k = 0; k < 4; ++k) {
            const Json* v = Find(a, idKeys[k]);
            if (v == nullptr) Fail(where + "." + idKeys[k], "missing (or give instanceId)");
            ids[k] = Id16(*v, where + "." + idKeys[k]);
        }
        const uint16_t revision = Find(a, "revision") ? Id16(*Find(a, "revision"), where + ".revision") : 0xA1;
        if (revision > 0xFF) Fail(where + ".revision", "must be 2 hexadecimal digits");
        // SUBSYS_ holds the subsystem device ID, then the subsystem vendor ID.
        adapter.instanceId = "PCI\\VEN_" + Hex(ids[0], 4) + "&DEV_" + Hex(ids[1], 4) + "&SUBSYS_" + Hex(ids[3], 4) +
                             Hex(ids[2], 4) + "&REV_" + Hex(revision, 2) + "\\4&" +
                             Hex(0x1A000000u + static_cast<uint32_t>(index) * 0x10101u, 8) + "&0&" +
                             Hex(adapter.bus, 2) + Hex(adapter.device * 8u + adapter.function, 2);
    }
    adapter.vendorId = VendorOfInstanceId(adapter.instanceId);

    if (const Json* v = Find(a, "description")) {
        adapter.hasDescription = true;
        adapter.description = Text(*v, where + ".description");
    }
    if (const Json* v = Find(a, "driverDate")) {
        adapter.hasDriverDate = true;
        adapter.driverDate = Text(*v, where + ".driverDate");
    }
    if (const Json* v = Find(a, "driverVersion")) {
        adapter.hasDriverVersion = true;
        adapter.driverVersion = Text(*v, where + ".driverVersion");
    }

    const Json* mib = Find(a, "memoryMiB");
    const Json* ram = Find(a, "adapterRam");
    if (mib && ram) Fail(where, "give either memoryMiB or adapterRam, not both");
    if (mib) {
        const uint64_t m = Number(*mib, where + ".memoryMiB", 1u << 20);
        adapter.hasController = true;
        adapter.adapterRam = m >= 4096 ? kRigLargeAdapterRam : static_cast<uint32_t>(m * 1048576u);
    } else if (ram) {
        adapter.hasController = true;
        adapter.adapterRam = static_cast<uint32_t>(Number(*ram, where + ".adapterRam", 0xFFFFFFFFu));
    }

    if (const Json* gpu = Find(a, "gpu")) {
        if (adapter.vendorId != 0x10DE)
            Fail(where + ".gpu", "only NVIDIA adapters (vendor 10DE) have a GPU of the GPU API");
        adapter.hasGpu = true;
        adapter.gpu = ParseGpu(*gpu, where + ".gpu");
    }
    return adapter;
}

void ParseRoot(const Json& root, Rig* rig) {
    RequireObject(root, "rig");
    RefuseUnknownKeys(root, "rig", {"osMajor", "adapters"});
    Rig parsed;
    parsed.osMajor = static_cast<uint32_t>(NumberOr(root, "osMajor", "rig", 0xFFFFFFFFu, 10));
    const Json* adapters = Find(root, "adapters");
    if (adapters == nullptr || !adapters->is_array()) Fail("adapters", "missing (an array of adapters)");
    if (adapters->size() > kRigMaxAdapters) Fail("adapters", "more than " + std::to_string(kRigMaxAdapters) + " adapters");
    for (size_t i = 0; i < adapters->size(); ++i)
        parsed.adapters.push_back(ParseAdapter((*adapters)[i], "adapters[" + std::to_string(i) + "]", i));
    for (size_t i = 0; i < parsed.adapters.size(); ++i)
        for (size_t k = 0; k < i; ++k)
            if (parsed.adapters[k].instanceId == parsed.adapters[i].instanceId)
                Fail("adapters[" + std::to_string(i) + "]", "same instance ID as adapters[" + std::to_string(k) + "]");
    *rig = std::move(parsed);
}

}  // namespace

bool ParseRig(std::string_view text, Rig* rig, std::string* error) {
    Json root;
    if (!ParseJsonDocument(text, &root, error)) return false;
    try {
        ParseRoot(root, rig);
        return true;
    } catch (const RigError& e) {
        *error = e.message;
    } catch (const std::exception& e) {
        *error = e.what();
    }
    return false;
}

RigFileStatus LoadRigFile(const std::string& path, Rig* rig, std::string* text, std::string* error) {
    std::string bytes;
    switch (ReadTextFile(path, kRigFileMaxBytes, &bytes, error)) {
    case ReadFileStatus::Ok: break;
    case ReadFileStatus::NotFound: return RigFileStatus::NotFound;
    case ReadFileStatus::Unreadable: return RigFileStatus::Unreadable;
    case ReadFileStatus::TooLarge: return RigFileStatus::Invalid;
    }
    *text = std::move(bytes);
    std::string why;
    if (!ParseRig(*text, rig, &why)) {
        *error = path + ": " + why;
        return RigFileStatus::Invalid;
    }
    return RigFileStatus::Ok;
}

std::vector<size_t> InventoryOrder(const Rig& rig) {
    std::vector<size_t> order;
    for (size_t i = 0; i < rig.adapters.size() && order.size() < ILLUM_MAX_ADAPTERS; ++i)
        if (rig.adapters[i].bus != 0) order.push_back(i);
    if (order.size() >= 2 && rig.adapters[order[0]].bus > rig.adapters[order[1]].bus) std::swap(order[0], order[1]);
    return order;
}

bool Utf8ToUtf16(std::string_view text, std::u16string* out) {
    out->clear();
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0;
        size_t extra = 0;
        if (b < 0x80) {
            cp = b;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            extra = 3;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;  // a sequence cut short
        for (size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = cp << 6 | (c & 0x3F);
        }
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(cp));
        }
        i += extra + 1;
    }
    return true;
}

uint64_t Fnv1a64(std::string_view bytes) noexcept {
    uint64_t h = 0xCBF29CE484222325ull;
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ull;
    }
    return h;
}

}  // namespace kx::sim
