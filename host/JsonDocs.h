// The JSON pieces that `kxillum --json` prints and the service's page API
// answers with, made in one place so the two never drift apart.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "KxIllumLib.h"

namespace kx {

// A result code: {"code", "hex", "name", "meaning"}; `call` (an export's name, or null) sharpens the meaning.
nlohmann::ordered_json ResultJson(uint32_t code, const char* call);
// `kxillum list --json`: {"adapterCount", "adapters": [...]}.
nlohmann::ordered_json InventoryJson(const ILLUM_VGA_INFO& inventory);
// One zone as `kxillum get --json` shows it, without the adapter:
// {"zone", "type", "location", "deviceIndex", "providerIndex", "control"}.
nlohmann::ordered_json ZoneJson(int32_t zone, const ILLUM_ZONE_INFO& info, const ILLUM_ZONE_CONTROL& control);

}  // namespace kx
