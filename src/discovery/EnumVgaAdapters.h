// Adapter discovery: fills the inventory from the machine's display devices.
#pragma once

#include "KxIllumLib.h"
#include "src/discovery/Platform.h"

namespace kx {

// 0 on success (also with no adapter); the platform's last-error code when the
// display devices cannot be listed; ILLUM_ERR_NOT_SUPPORTED when an adapter's
// video memory is not found.
uint32_t EnumVgaAdapters(ILLUM_VGA_INFO* info, DiscoveryPlatform& platform) noexcept;
uint32_t EnumVgaAdapters(ILLUM_VGA_INFO* info) noexcept;

}  // namespace kx
