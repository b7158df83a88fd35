// The nine exports behind ILibrary, called as any host calls them.
#pragma once

#include "KxIllumLib.h"
#include "service/lighting/Library.h"

namespace kx::service {

// Forwards each call to the library's exported C function and returns its code unchanged. The
// object holds no state, so instances are interchangeable, and creating or destroying one neither
// initialises nor frees the library: the caller makes both calls itself.
class CExports final : public ILibrary {
public:
    uint32_t Init() override { return KxInitIllumLib(); }
    uint32_t Free() override { return KxFreeIllumLib(); }
    uint32_t VgaInfo(ILLUM_VGA_INFO* info) override { return KxGetIllumVgaInfo(info); }
    uint32_t ZonesInfo(int32_t adapter, ILLUM_ZONES_INFO* info) override { return KxGetIllumZonesInfo(adapter, info); }
    uint32_t GetControl(int32_t adapter, ILLUM_ZONE_CONTROL* control) override {
        return KxGetIllumZonesControl(adapter, control);
    }
    uint32_t SetControl(int32_t adapter, const ILLUM_ZONE_CONTROL* control) override {
        return KxSetIllumZonesControl(adapter, control);
    }
};

}  // namespace kx::service
