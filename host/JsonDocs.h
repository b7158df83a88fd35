// The JSON pieces that `kxillum --json` prints and the service's page API
// answers with, made in one place so the two never drift apart.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "KxIllumLib.h"
#include "host/ProfilePlan.h"

namespace kx {

// A result code: {"code", "hex", "name", "meaning"}; `call` (an export's name, or null) sharpens the meaning.
nlohmann::ordered_json ResultJson(uint32_t code, const char* call);
// A zone type as the documents write it: its name ("RGB"), or its number when it has none.
nlohmann::ordered_json ZoneTypeJson(uint32_t type);
// `kxillum list --json`: {"adapterCount", "adapters": [...]}.
nlohmann::ordered_json InventoryJson(const ILLUM_VGA_INFO& inventory);
// One zone as `kxillum get --json` shows it, without the adapter:
// {"zone", "type", "location", "deviceIndex", "providerIndex", "control"}.
nlohmann::ordered_json ZoneJson(int32_t zone, const ILLUM_ZONE_INFO& info, const ILLUM_ZONE_CONTROL& control);

// The document reporting a load, the same for every host:
//   {"outcome": "applied" | "partlyApplied" | "nothingApplied", "entries": N,
//    "applied": [{"adapter": 1, "zone": 0, "type": "RGB", "pci": "03:00.0",
//                 "key": "03:00.0 10DE:2204 1462:3880"}],
//    "notApplied": [{"adapter": 1 | null, "zone": 0 | null, "pci", "key",
//                    "reason", "misfits": [...] (a misfit), "call", "result" (a library call failed)}]}
// "adapter" is the board's index (null when no board matched), "pci" and
// "key" the profile adapter's. A refused adapter is one entry with "zone": null;
// a failed write one entry with its zone, "result" as ResultJson gives it.
// A write that never reached the library has its reason and no "call".
nlohmann::ordered_json LoadOutcomeJson(const ProfilePlan& plan);

}  // namespace kx
