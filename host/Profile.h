// Lighting profiles: every zone's control of every NVIDIA adapter, each
// adapter keyed by its PCI location and IDs so that a profile lands on the
// same board after the adapters were reordered. A profile is checked whole
// before anything is written.
//
//   {"kxillumProfile": 1,
//    "adapters": [{"pci": "03:00.0", "vendorId": "10DE", "deviceId": "2204",
//                  "subsysVendorId": "1462", "subsysDeviceId": "3880",
//                  "description": "NVIDIA GeForce RTX 3090",
//                  "zones": [{"zone": 0, "type": "RGB",
//                             "control": {"mode": "manual", "color0": "#FF0000", "brightness0": 100}}]}]}
//
// An adapter may also hold the effect the service ran on it when the profile
// was saved ("effect": {"effect": "rainbowWave", "periodMs": 10000, ...,
// "sync": true}, host/Effect.h); its zones then hold the frame they showed,
// which is what a host without the service applies. Profiles without it are
// read as ever, and the version stays 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "KxIllumLib.h"
#include "host/Effect.h"

namespace kx {

constexpr int kProfileVersion = 1;
// The largest profile read; ten boards of 32 piecewise zones each save as about 200 KiB.
constexpr uint64_t kProfileMaxBytes = 1u << 20;

struct AdapterKey {
    ILLUM_PCI_LOCATION pci = {};
    uint16_t vendorId = 0;
    uint16_t deviceId = 0;
    uint16_t subsysVendorId = 0;
    uint16_t subsysDeviceId = 0;

    bool SameIds(const AdapterKey& other) const;
    bool operator==(const AdapterKey& other) const;
};
AdapterKey KeyOf(const ILLUM_VGA_INFO& info, int32_t index);
// "03:00.0 10DE:2204 1462:3880" (location, vendor:device, subsystem vendor:device).
std::string KeyText(const AdapterKey& key);

struct ProfileZone {
    uint32_t zone = 0;
    uint32_t type = 0;
    nlohmann::ordered_json control;  // checked: a "mode" and fields that the (mode, type) pair carries
};

// The effect a profile adapter holds: what runs, and whether in step with the other boards that run it so.
struct ProfileEffect {
    Effect effect;
    bool sync = false;
    bool operator==(const ProfileEffect&) const = default;
};

struct ProfileAdapter {
    AdapterKey key;
    std::string description;
    std::vector<ProfileZone> zones;
    std::optional<ProfileEffect> effect;
};

struct Profile {
    std::vector<ProfileAdapter> adapters;
};

// One adapter's zones as read from the board, for saving.
struct SavedZone {
    uint32_t zone = 0;
    ILLUM_ZONE_CONTROL control = {};
};
struct SavedAdapter {
    AdapterKey key;
    std::string description;
    std::vector<SavedZone> zones;
    std::optional<ProfileEffect> effect;  // running on it while saved
};
nlohmann::ordered_json MakeProfile(const std::vector<SavedAdapter>& adapters);

// Checks the whole document; false with *error naming the place
// ("adapters[0].zones[1].control: brightness0: 300 is out of range 0-255 (as a board holds it)").
// Values are checked against what a board holds, modes against what it takes.
bool ParseProfile(std::string_view text, Profile* profile, std::string* error);
// Reads a regular file of at most kProfileMaxBytes and parses it; *error
// starts with the path.
bool ReadProfileFile(const std::string& path, Profile* profile, std::string* error);

// Where each profile adapter lands: an index of `candidates` (the machine's
// NVIDIA adapters), or -1. Exact key first; failing that, the one remaining
// candidate with the same four IDs (a board moved to another slot).
struct ProfileCandidate {
    int32_t index = 0;  // adapter index in the inventory
    AdapterKey key;
};
struct ProfileMatch {
    int32_t index = -1;  // adapter index, -1 when no board matches
    bool byIdsOnly = false;
};
std::vector<ProfileMatch> MatchProfile(const Profile& profile, const std::vector<ProfileCandidate>& candidates);
// The same against an inventory: its NVIDIA adapters are the candidates.
std::vector<ProfileMatch> MatchProfile(const Profile& profile, const ILLUM_VGA_INFO& inventory);

}  // namespace kx
