/* A host linked as MSVC links one: clang for the MSVC target, lld-link, the
 * MSVC import library KxIllumLib.lib. Without MSVC's C runtime (not in Debian)
 * it has its own entry point and writes through KERNEL32 alone. Every export
 * is called, so all nine imports are bound at load time; in the bare Wine
 * prefix there is no adapter in the inventory. */
#include "KxIllumLib.h"

/* The KERNEL32 calls, declared here: the Windows SDK's headers are not in Debian. */
typedef void* HANDLE;
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);
__declspec(dllimport) HANDLE __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* data, unsigned long bytes,
                                              unsigned long* written, void* overlapped);

static unsigned g_failures;

static void Say(const char* text) {
    unsigned long length = 0, written = 0;
    while (text[length] != 0) ++length;
    WriteFile(GetStdHandle((unsigned long)-11), text, length, &written, 0); /* STD_OUTPUT_HANDLE */
}

static void Check(const char* what, uint32_t actual, uint32_t expected) {
    Say(actual == expected ? "ok    " : "FAIL  ");
    Say(what);
    Say("\n");
    if (actual != expected) ++g_failures;
}

/* Static: no zero-filling helper or stack probe from a C runtime is needed. */
static ILLUM_VGA_INFO g_vga;
static ILLUM_ZONES_INFO g_zones;
static ILLUM_ZONE_CONTROL g_zone;
static ILLUM_DEVICES_INFO g_devices;
static ILLUM_DEVICES_CONTROL g_devicesControl;

void HostMain(void) {
    Check("KxGetIllumVgaInfo(NULL) answers ILLUM_ERR_NULL_POINTER", KxGetIllumVgaInfo(0), ILLUM_ERR_NULL_POINTER);
    Check("KxInitIllumLib", KxInitIllumLib(), ILLUM_OK);
    g_vga.adapterCount = -1;
    Check("KxGetIllumVgaInfo", KxGetIllumVgaInfo(&g_vga), ILLUM_OK);
    Check("no adapter in a bare prefix", (uint32_t)g_vga.adapterCount, 0);
    Check("KxGetIllumZonesInfo(0)", KxGetIllumZonesInfo(0, &g_zones), ILLUM_ERR_NO_DISPLAY);
    Check("KxGetIllumZonesControl(0)", KxGetIllumZonesControl(0, &g_zone), ILLUM_ERR_NO_DISPLAY);
    Check("KxSetIllumZonesControl(0)", KxSetIllumZonesControl(0, &g_zone), ILLUM_ERR_NO_DISPLAY);
    Check("KxGetIllumDevicesInfo(0)", KxGetIllumDevicesInfo(0, &g_devices), ILLUM_ERR_NO_DISPLAY);
    Check("KxGetIllumDevicesControl(0)", KxGetIllumDevicesControl(0, &g_devicesControl), ILLUM_ERR_NO_DISPLAY);
    Check("KxSetIllumDevicesControl(0)", KxSetIllumDevicesControl(0, &g_devicesControl), ILLUM_ERR_NO_DISPLAY);
    Check("KxFreeIllumLib", KxFreeIllumLib(), ILLUM_OK);
    Say(g_failures == 0 ? "msvc host: all passed\n" : "msvc host: failures\n");
    ExitProcess(g_failures == 0 ? 0 : 1);
}
