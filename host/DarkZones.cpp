/*
 * Computes the zone controls for lights off and on, and stores the brightness to give back in a
 * JSON file. DarkenKeeping yields both the dark control and the entry to keep, KeepDark merges
 * that entry into the list, and Relit later combines it with the zone's current control. These
 * work on values in memory and write to no board. The list goes through DarkZonesText to the file
 * and returns through ParseDarkZones, which checks each entry before the caller's list is
 * replaced.
 */
#include "host/DarkZones.h"

#include <filesystem>

#include "host/ConfigPath.h"
#include "host/FileWrite.h"
#include "host/JsonRead.h"

namespace kx {

namespace {

// 32 zones of a handful of boards, with room: a larger file is not ours.
constexpr uint64_t kMaxDarkZonesBytes = 256 * 1024;
constexpr size_t kMaxDarkZones = 32 * 64;

// The second brightness counts in the piecewise linear mode alone; in other modes it is neither
// tested nor changed.
bool TwoEnds(const ILLUM_ZONE_CONTROL& control) { return control.controlMode == ILLUM_CTRL_MODE_PIECEWISE_LINEAR; }

}  // namespace

bool IsDark(const ILLUM_ZONE_CONTROL& control) {
    return control.brightness0 == 0 && (!TwoEnds(control) || control.brightness1 == 0);
}

void Darken(ILLUM_ZONE_CONTROL* control) {
    control->brightness0 = 0;
    if (TwoEnds(*control)) control->brightness1 = 0;
}

std::optional<DarkZone> DarkenKeeping(const std::string& adapter, const ILLUM_ZONE_CONTROL& lit,
                                      ILLUM_ZONE_CONTROL* dark) {
    // A zone already dark yields no entry, so a second off cannot replace the kept brightness with
    // 0.
    if (IsDark(lit)) return std::nullopt;
    *dark = lit;
    Darken(dark);
    // Both values are kept whatever the mode; Relit decides by the mode it finds then whether the
    // second applies.
    return DarkZone{adapter, static_cast<uint32_t>(lit.zoneIndex), lit.brightness0, lit.brightness1};
}

std::optional<ILLUM_ZONE_CONTROL> Relit(const ILLUM_ZONE_CONTROL& now, const DarkZone& kept) {
    if (!IsDark(now)) return std::nullopt;
    // Starting from the current control keeps a colour or mode changed while the zone was dark;
    // the brightness alone comes from the entry.
    ILLUM_ZONE_CONTROL lit = now;
    lit.brightness0 = kept.brightness0;
    if (TwoEnds(lit)) lit.brightness1 = kept.brightness1;
    return lit;
}

void KeepDark(std::vector<DarkZone>* kept, DarkZone zone) {
    for (DarkZone& z : *kept)
        if (z.adapter == zone.adapter && z.zone == zone.zone) {
            // The newest entry wins and takes the old one's place, so a list built through here
            // holds one entry per adapter and zone.
            z = std::move(zone);
            return;
        }
    kept->push_back(std::move(zone));
}

std::string DarkZonesText(const std::vector<DarkZone>& kept) {
    nlohmann::ordered_json zones = nlohmann::ordered_json::array();
    for (const DarkZone& z : kept)
        zones.push_back({{"adapter", z.adapter},
                         {"zone", z.zone},
                         {"brightness0", z.brightness0},
                         {"brightness1", z.brightness1}});
    nlohmann::ordered_json doc;
    doc["dark"] = std::move(zones);
    return doc.dump(2) + "\n";
}

bool ParseDarkZones(std::string_view text, std::vector<DarkZone>* kept, std::string* error) {
    nlohmann::ordered_json doc;
    if (!ParseJsonDocument(text, &doc, error, 8)) return false;
    if (!doc.is_object() || !doc.contains("dark") || !doc["dark"].is_array()) {
        *error = "not a lights-off file: it needs \"dark\", a list of zones";
        return false;
    }
    if (doc["dark"].size() > kMaxDarkZones) {
        *error = "more than " + std::to_string(kMaxDarkZones) + " zones";
        return false;
    }
    std::vector<DarkZone> out;
    size_t i = 0;
    for (const auto& z : doc["dark"]) {
        const std::string where = "dark[" + std::to_string(i++) + "]";
        // The limit is compared in 64 bits before the value is narrowed, so 4294967296 is refused
        // instead of turning into 0. Negative numbers and fractions fail the unsigned test.
        const auto whole = [&z](const char* key, uint32_t max) {
            return z.contains(key) && z[key].is_number_unsigned() && z[key].get<uint64_t>() <= max;
        };
        // The object test must come first, since the lookups by key after it need an object.
        if (!z.is_object() || !z.contains("adapter") || !z["adapter"].is_string() ||
            !whole("zone", ILLUM_MAX_ZONES - 1) || !whole("brightness0", 0xFFFF) || !whole("brightness1", 0xFFFF)) {
            *error = where + ": needs \"adapter\" (text), \"zone\" (0-31), \"brightness0\" and \"brightness1\" (0-65535)";
            return false;
        }
        // Going through KeepDark folds duplicates in the file into one entry, the last one read.
        KeepDark(&out, {z["adapter"].get<std::string>(), z["zone"].get<uint32_t>(), z["brightness0"].get<uint32_t>(),
                        z["brightness1"].get<uint32_t>()});
    }
    *kept = std::move(out);
    return true;
}

std::string DarkZonesPath() { return ConfigFolderEntry("lights-off.json"); }

bool ReadDarkZones(const std::string& path, std::vector<DarkZone>* kept, std::string* error) {
    if (path.empty()) {
        *error = std::string("no configuration folder: ") + NoConfigFolderReason();
        return false;
    }
    std::string text;
    switch (ReadTextFile(path, kMaxDarkZonesBytes, &text, error)) {
        case ReadFileStatus::Ok: break;
        // No file is the normal state when nothing is kept dark, so the message from the read is
        // cleared too.
        case ReadFileStatus::NotFound:
            kept->clear();
            error->clear();
            return true;
        default: return false;
    }
    if (!ParseDarkZones(text, kept, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool WriteDarkZones(const std::string& path, const std::vector<DarkZone>& kept, std::string* error) {
    if (path.empty()) {
        *error = std::string("no configuration folder: ") + NoConfigFolderReason();
        return false;
    }
    if (kept.empty()) {
        std::error_code ec;
        // Removing a file that is not there sets no error, so writing an empty list twice succeeds
        // both times.
        std::filesystem::remove(std::filesystem::path(path), ec);
        if (ec) *error = path + ": " + ec.message();
        return !ec;
    }
    // The folder is made just when there is something to write; an empty list has returned by now.
    if (!MakeConfigFolder(std::filesystem::path(path).parent_path().string(), error)) return false;
    return WriteFileReplacing(path, DarkZonesText(kept), error) == WriteFileStatus::Ok;
}

}  // namespace kx
