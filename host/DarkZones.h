// Lights off and on, for every program of ours that does it (the service, the
// notification area's menu, `kxillum off`/`kxillum on`, the page): off keeps
// the brightness of each zone it darkens in one per-user file, so that `on`
// in another process (or after the service restarted) finds it; on gives it
// back to the zones that are still dark, and forgets the zones someone lit
// since. A zone is named by its adapter's key (KeyText: PCI location and IDs)
// and index, so a renumbering of adapters lights nothing wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KxIllumLib.h"

namespace kx {

struct DarkZone {
    std::string adapter;  // KeyText of its adapter
    uint32_t zone = 0;
    uint32_t brightness0 = 0, brightness1 = 0;  // what it had before off
};

// Brightness 0 on both end points a mode shows.
bool IsDark(const ILLUM_ZONE_CONTROL& control);
void Darken(ILLUM_ZONE_CONTROL* control);
// What off writes to a lit zone, and the entry it keeps; nullopt for a zone already dark.
std::optional<DarkZone> DarkenKeeping(const std::string& adapter, const ILLUM_ZONE_CONTROL& lit,
                                      ILLUM_ZONE_CONTROL* dark);
// The zone's control with its kept brightness, when it is still dark; nullopt when someone lit it since.
std::optional<ILLUM_ZONE_CONTROL> Relit(const ILLUM_ZONE_CONTROL& now, const DarkZone& kept);

// `zone` in the list, replacing an entry for the same adapter and zone.
void KeepDark(std::vector<DarkZone>* kept, DarkZone zone);

std::string DarkZonesText(const std::vector<DarkZone>& kept);
bool ParseDarkZones(std::string_view text, std::vector<DarkZone>* kept, std::string* error);

// lights-off.json in the user's configuration folder; empty when there is none.
std::string DarkZonesPath();
// An absent file reads as no zones; false when it cannot be read or is not one.
bool ReadDarkZones(const std::string& path, std::vector<DarkZone>* kept, std::string* error);
// Replaces the file whole (removes it for an empty list); a failure keeps what was there.
bool WriteDarkZones(const std::string& path, const std::vector<DarkZone>& kept, std::string* error);

}  // namespace kx
