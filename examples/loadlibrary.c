/* A Windows host that loads KxIllumLib.dll at run time: LoadLibraryW on the DLL beside the .exe, the nine exports by name. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include "KxIllumLib.h"

/* The exports' types, from the header's declarations. */
typedef uint32_t (*KxCall)(void);
typedef uint32_t (*KxGetVga)(ILLUM_VGA_INFO*);
typedef uint32_t (*KxGetZones)(int32_t, ILLUM_ZONES_INFO*);
typedef uint32_t (*KxGetZone)(int32_t, ILLUM_ZONE_CONTROL*);
typedef uint32_t (*KxSetZone)(int32_t, const ILLUM_ZONE_CONTROL*);
typedef uint32_t (*KxGetDevices)(int32_t, ILLUM_DEVICES_INFO*);
typedef uint32_t (*KxGetDevicesControl)(int32_t, ILLUM_DEVICES_CONTROL*);
typedef uint32_t (*KxSetDevicesControl)(int32_t, const ILLUM_DEVICES_CONTROL*);

static struct {
    KxCall init, free;
    KxGetVga getVgaInfo;
    KxGetZones getZonesInfo;
    KxGetZone getZonesControl;
    KxSetZone setZonesControl;
    KxGetDevices getDevicesInfo;
    KxGetDevicesControl getDevicesControl;
    KxSetDevicesControl setDevicesControl;
} kx;

/* Resolves one export by name into *slot; 0 when the DLL does not have it. */
static int Resolve(HMODULE dll, const char* name, void* slot) {
    FARPROC proc = GetProcAddress(dll, name);
    if (proc == NULL) printf("%s: not exported (error %lu)\n", name, GetLastError());
    else memcpy(slot, &proc, sizeof proc); /* a function pointer of the export's own type */
    return proc != NULL;
}

static const char* ResultName(uint32_t rc) {
    switch (rc) {
    case ILLUM_OK: return "ILLUM_OK";
    case ILLUM_ERR_NOT_SUPPORTED: return "ILLUM_ERR_NOT_SUPPORTED";
    case ILLUM_ERR_NULL_POINTER: return "ILLUM_ERR_NULL_POINTER";
    case ILLUM_ERR_NO_DISPLAY: return "ILLUM_ERR_NO_DISPLAY";
    case ILLUM_ERR_FREE_EMPTY_SLOT: return "ILLUM_ERR_FREE_EMPTY_SLOT";
    case ILLUM_ERR_UNKNOWN_VENDOR: return "ILLUM_ERR_UNKNOWN_VENDOR";
    case ILLUM_ERR_GPU_API_INIT: return "ILLUM_ERR_GPU_API_INIT";
    case ILLUM_ERR_NO_GPU: return "ILLUM_ERR_NO_GPU";
    case ILLUM_ERR_GET_INFO: return "ILLUM_ERR_GET_INFO";
    case ILLUM_ERR_GET_CONTROL: return "ILLUM_ERR_GET_CONTROL";
    case ILLUM_ERR_SET_CONTROL: return "ILLUM_ERR_SET_CONTROL";
    case ILLUM_ERR_INVALID_ARGUMENT: return "ILLUM_ERR_INVALID_ARGUMENT";
    default: return "a Windows system error code"; /* from KxInitIllumLib's adapter discovery */
    }
}

static const char* ZoneTypeName(uint32_t type) {
    switch (type) {
    case ILLUM_ZONE_TYPE_RGB: return "RGB";
    case ILLUM_ZONE_TYPE_COLOR_FIXED: return "COLOR_FIXED";
    case ILLUM_ZONE_TYPE_RGBW: return "RGBW";
    case ILLUM_ZONE_TYPE_SINGLE_COLOR: return "SINGLE_COLOR";
    default: return "?";
    }
}

int main(void) {
    /* The DLL from this program's own folder, by full path: never one from the current directory. */
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    wchar_t* slash = wcsrchr(path, L'\\');
    if (length == 0 || length >= MAX_PATH || slash == NULL || (size_t)(slash + 1 - path) + 15 > MAX_PATH) return 1;
    wcscpy(slash + 1, L"KxIllumLib.dll");
    HMODULE dll = LoadLibraryW(path);
    if (dll == NULL) {
        printf("KxIllumLib.dll: cannot be loaded (error %lu)\n", GetLastError());
        return 1;
    }
    int found = Resolve(dll, "KxInitIllumLib", &kx.init) + Resolve(dll, "KxFreeIllumLib", &kx.free) +
                Resolve(dll, "KxGetIllumVgaInfo", &kx.getVgaInfo) + Resolve(dll, "KxGetIllumZonesInfo", &kx.getZonesInfo) +
                Resolve(dll, "KxGetIllumZonesControl", &kx.getZonesControl) +
                Resolve(dll, "KxSetIllumZonesControl", &kx.setZonesControl) +
                Resolve(dll, "KxGetIllumDevicesInfo", &kx.getDevicesInfo) +
                Resolve(dll, "KxGetIllumDevicesControl", &kx.getDevicesControl) +
                Resolve(dll, "KxSetIllumDevicesControl", &kx.setDevicesControl);
    printf("KxIllumLib.dll: %d of 9 exports resolved\n", found);
    if (found != 9) return 1;

    /* Without nvapi64.dll (no NVIDIA driver) this answers ILLUM_ERR_GPU_API_INIT; the inventory is still filled. */
    uint32_t rc = kx.init();
    printf("KxInitIllumLib: 0x%08X %s\n", rc, ResultName(rc));
    static ILLUM_VGA_INFO vga; /* 2756 bytes */
    rc = kx.getVgaInfo(&vga);
    if (rc != ILLUM_OK) {
        printf("KxGetIllumVgaInfo: 0x%08X %s\n", rc, ResultName(rc));
        return 1;
    }
    printf("%d adapter(s)\n", vga.adapterCount);
    for (int j = 0; j < vga.adapterCount; ++j) {
        char name[64 * 3];
        if (WideCharToMultiByte(CP_UTF8, 0, vga.description[j], -1, name, sizeof name, NULL, NULL) == 0) name[0] = 0;
        const char* vendor = vga.vendorKind[j] == VENDOR_NVIDIA ? "NVIDIA" : vga.vendorKind[j] == VENDOR_AMD ? "AMD" : "other";
        printf("[%d] %-6s %s\n", j, vendor, name);
        if (vga.vendorKind[j] != VENDOR_NVIDIA) continue; /* only NVIDIA boards have lighting here */
        ILLUM_ZONES_INFO zones;
        rc = kx.getZonesInfo(j, &zones);
        if (rc != ILLUM_OK) {
            printf("    KxGetIllumZonesInfo: 0x%08X %s\n", rc, ResultName(rc));
            continue;
        }
        for (uint32_t z = 0; z < zones.zoneCount && z < ILLUM_MAX_ZONES; ++z) {
            ILLUM_ZONE_CONTROL zone = {0};
            zone.zoneIndex = (int32_t)z;
            rc = kx.getZonesControl(j, &zone);
            if (rc == ILLUM_OK)
                printf("    zone %u: %s, colour 0x%06X, brightness %u%%\n", z, ZoneTypeName(zones.zones[z].zoneType),
                       zone.color0, zone.brightness0);
            else
                printf("    zone %u: KxGetIllumZonesControl 0x%08X %s\n", z, rc, ResultName(rc));
        }
    }
    /* A non-NVIDIA adapter before an NVIDIA one stops the free there (ILLUM_ERR_FREE_EMPTY_SLOT): not a failure. */
    rc = kx.free();
    printf("KxFreeIllumLib: 0x%08X %s\n", rc, ResultName(rc));
    FreeLibrary(dll);
    return 0;
}
