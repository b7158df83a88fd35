/* A minimal host of KxIllumLib: initialise, print the inventory, free. */
#include <stdio.h>

#include "KxIllumLib.h"

/* Stops at the zero unit or at capacity, so a slot filled to its last unit is not read past its
   end. A unit outside ASCII prints as '?', a surrogate pair as two. */
static void PrintText(const ILLUM_WCHAR* text, int capacity) {
    for (int i = 0; i < capacity && text[i] != 0; ++i)
        putchar(text[i] < 0x80 ? (int)text[i] : '?');
}

int main(void) {
    uint32_t rc = KxInitIllumLib();
    /* A failed init does not end the program: the inventory is still asked for and printed, and
       rc, kept untouched until the end, makes the exit status 1. */
    if (rc != ILLUM_OK) fprintf(stderr, "KxInitIllumLib: 0x%08X\n", (unsigned)rc);

    ILLUM_VGA_INFO info;
    if (KxGetIllumVgaInfo(&info) != ILLUM_OK) return 1;
    printf("%d adapter(s)\n", info.adapterCount);
    for (int j = 0; j < info.adapterCount; ++j) {
        const char* vendor = info.vendorKind[j] == VENDOR_NVIDIA ? "NVIDIA" : info.vendorKind[j] == VENDOR_AMD ? "AMD" : "other";
        printf("[%d] %-6s ", j, vendor);
        PrintText(info.description[j], 64);
        printf("\n    PCI %02X:%02X.%X  VEN_%04X DEV_%04X SUBSYS_%04X%04X  %u MiB\n    driver ",
               info.pciLocation[j].bus, info.pciLocation[j].device, info.pciLocation[j].function,
               info.vendorId[j], info.deviceId[j], info.subsysDeviceId[j], info.subsysVendorId[j],
               (unsigned)info.videoMemoryMB[j]);
        PrintText(info.driverVersion[j], 32);
        printf(" (");
        PrintText(info.driverDate[j], 32);
        printf(")\n");
    }
    /* The result is dropped, so the exit status depends on init alone. */
    KxFreeIllumLib();
    return rc == ILLUM_OK ? 0 : 1;
}
