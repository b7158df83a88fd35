/* The smallest host of KxIllumLib: zone 0 of every NVIDIA board at full brightness, red where it has colour. */
#include <stdio.h>

#include "KxIllumLib.h"

int main(void) {
    ILLUM_VGA_INFO vga;
    if (KxInitIllumLib() != ILLUM_OK || KxGetIllumVgaInfo(&vga) != ILLUM_OK) return 1;
    for (int j = 0; j < vga.adapterCount; ++j) {
        ILLUM_ZONE_CONTROL zone = {0}; /* zoneIndex 0; read first, so the fields not set here keep their values */
        if (vga.vendorKind[j] != VENDOR_NVIDIA || KxGetIllumZonesControl(j, &zone) != ILLUM_OK) continue;
        int colour = zone.zoneType == ILLUM_ZONE_TYPE_RGB || zone.zoneType == ILLUM_ZONE_TYPE_RGBW;
        zone.brightness0 = 100;
        if (colour) zone.color0 = 0x0000FF; /* red | green << 8 | blue << 16 */
        uint32_t rc = KxSetIllumZonesControl(j, &zone);
        printf("adapter %d zone 0: %s\n", j, rc != ILLUM_OK ? "not written" : colour ? "red, 100%" : "100%");
    }
    /* An AMD adapter before the NVIDIA ones (as on the default rig) stops the free there. */
    uint32_t rc = KxFreeIllumLib();
    return rc == ILLUM_OK || rc == ILLUM_ERR_FREE_EMPTY_SLOT ? 0 : 1;
}
