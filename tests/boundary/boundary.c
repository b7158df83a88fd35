/* The boundary as a C99 host sees it: the header compiles as C (its layout
 * asserts included), and the exports keep their contracts through the shared
 * library over its default simulated rig: an AMD adapter on bus 1 and NVIDIA
 * boards on buses 3 and 5. */
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "KxIllumLib.h"

static int g_failures;

#define CHECK(cond)                                                          \
    do {                                                                     \
        if (!(cond)) {                                                       \
            fprintf(stderr, "%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #cond); \
            ++g_failures;                                                    \
        }                                                                    \
    } while (0)

#define CHECK_CODE(expr, code)                                               \
    do {                                                                     \
        uint32_t got_ = (expr);                                              \
        if (got_ != (uint32_t)(code)) {                                      \
            fprintf(stderr, "%s:%d: %s returned 0x%08X, expected 0x%08X\n", __FILE__, __LINE__, #expr, \
                    (unsigned)got_, (unsigned)(code));                       \
            ++g_failures;                                                    \
        }                                                                    \
    } while (0)

/* Records with guard bytes on both sides, to catch a write past either end. */
#define GUARD 32
typedef struct {
    unsigned char before[GUARD];
    union {
        ILLUM_ZONES_INFO zonesInfo;
        ILLUM_ZONE_CONTROL zoneControl;
        ILLUM_DEVICES_INFO devicesInfo;
        ILLUM_DEVICES_CONTROL devicesControl;
        unsigned char bytes[sizeof(ILLUM_DEVICES_CONTROL)];
    } r;
    unsigned char after[GUARD];
} Guarded;

static void Fill(Guarded* g, unsigned char value) { memset(g, value, sizeof *g); }

static int Untouched(const Guarded* g, unsigned char value) {
    const unsigned char* p = (const unsigned char*)g;
    for (size_t i = 0; i < sizeof *g; ++i)
        if (p[i] != value) return 0;
    return 1;
}

static int GuardsIntact(const Guarded* g, unsigned char value) {
    for (int i = 0; i < GUARD; ++i)
        if (g->before[i] != value || g->after[i] != value) return 0;
    return 1;
}

static const int32_t kOutside[] = {-1, 10, 11, INT_MIN, INT_MAX};

/* Every lighting export at this index answers `code` and leaves the record alone. */
static void ExpectAllLightingAnswer(int32_t index, uint32_t code) {
    Guarded g;
    Fill(&g, 0x5A);
    CHECK_CODE(KxGetIllumZonesInfo(index, &g.r.zonesInfo), code);
    CHECK_CODE(KxGetIllumZonesControl(index, &g.r.zoneControl), code);
    CHECK_CODE(KxSetIllumZonesControl(index, &g.r.zoneControl), code);
    CHECK_CODE(KxGetIllumDevicesInfo(index, &g.r.devicesInfo), code);
    CHECK_CODE(KxGetIllumDevicesControl(index, &g.r.devicesControl), code);
    CHECK_CODE(KxSetIllumDevicesControl(index, &g.r.devicesControl), code);
    CHECK(Untouched(&g, 0x5A));
}

static void BeforeInit(void) {
    ILLUM_VGA_INFO info;
    memset(&info, 0xEE, sizeof info);
    CHECK_CODE(KxGetIllumVgaInfo(&info), ILLUM_OK);
    {
        const unsigned char* p = (const unsigned char*)&info;
        int allZero = 1;
        for (size_t i = 0; i < sizeof info; ++i) allZero &= p[i] == 0;
        CHECK(allZero);
    }
    CHECK_CODE(KxGetIllumVgaInfo(NULL), ILLUM_ERR_NULL_POINTER);
    for (int32_t j = 0; j < ILLUM_MAX_ADAPTERS; ++j) ExpectAllLightingAnswer(j, ILLUM_ERR_NO_DISPLAY);
    for (size_t k = 0; k < sizeof kOutside / sizeof kOutside[0]; ++k) ExpectAllLightingAnswer(kOutside[k], ILLUM_ERR_NO_DISPLAY);
    CHECK_CODE(KxFreeIllumLib(), ILLUM_OK);
}

static void Initialised(ILLUM_VGA_INFO* info) {
    CHECK_CODE(KxInitIllumLib(), ILLUM_OK);
    CHECK_CODE(KxGetIllumVgaInfo(info), ILLUM_OK);
    CHECK(info->adapterCount == 3);
    CHECK(info->vendorKind[0] == VENDOR_AMD && info->pciLocation[0].bus == 1);
    CHECK(info->vendorKind[1] == VENDOR_NVIDIA && info->pciLocation[1].bus == 3);
    CHECK(info->vendorKind[2] == VENDOR_NVIDIA && info->pciLocation[2].bus == 5);
    CHECK(info->vendorId[1] == 0x10DE && info->videoMemoryMB[1] != 0);
    CHECK(info->reserved[0] == 0 && info->reserved[1] == 0);

    ExpectAllLightingAnswer(0, ILLUM_ERR_NO_DISPLAY); /* AMD: no display object */
    for (int32_t j = 3; j < ILLUM_MAX_ADAPTERS; ++j) ExpectAllLightingAnswer(j, ILLUM_ERR_NO_DISPLAY);
    for (size_t k = 0; k < sizeof kOutside / sizeof kOutside[0]; ++k) ExpectAllLightingAnswer(kOutside[k], ILLUM_ERR_NO_DISPLAY);

    for (int32_t j = 1; j <= 2; ++j) {
        Guarded g;
        /* Zones answer; the record is written inside its bounds only. */
        Fill(&g, 0x5A);
        CHECK_CODE(KxGetIllumZonesInfo(j, &g.r.zonesInfo), ILLUM_OK);
        CHECK(g.r.zonesInfo.zoneCount == 2);
        CHECK(GuardsIntact(&g, 0x5A));
        /* The device operations are not offered by the class that initialisation creates. */
        Fill(&g, 0x5A);
        CHECK_CODE(KxGetIllumDevicesInfo(j, &g.r.devicesInfo), ILLUM_ERR_NOT_SUPPORTED);
        CHECK_CODE(KxGetIllumDevicesControl(j, &g.r.devicesControl), ILLUM_ERR_NOT_SUPPORTED);
        CHECK_CODE(KxSetIllumDevicesControl(j, &g.r.devicesControl), ILLUM_ERR_NOT_SUPPORTED);
        CHECK(Untouched(&g, 0x5A));
        /* A null record where an object stands is refused before anything is read. */
        CHECK_CODE(KxGetIllumZonesInfo(j, NULL), ILLUM_ERR_NULL_POINTER);
        CHECK_CODE(KxGetIllumZonesControl(j, NULL), ILLUM_ERR_NULL_POINTER);
        CHECK_CODE(KxSetIllumZonesControl(j, NULL), ILLUM_ERR_NULL_POINTER);
        CHECK_CODE(KxGetIllumDevicesInfo(j, NULL), ILLUM_ERR_NULL_POINTER);
        CHECK_CODE(KxGetIllumDevicesControl(j, NULL), ILLUM_ERR_NULL_POINTER);
        CHECK_CODE(KxSetIllumDevicesControl(j, NULL), ILLUM_ERR_NULL_POINTER);
    }

    /* A zone written and read back through the exports; the caller's record is only read. */
    {
        ILLUM_ZONE_CONTROL set, copy, get;
        memset(&set, 0, sizeof set);
        set.zoneIndex = 0;
        set.controlMode = ILLUM_CTRL_MODE_MANUAL;
        set.zoneType = ILLUM_ZONE_TYPE_RGB;
        set.color0 = 0xFF123456u; /* bits 24-31 are ignored */
        set.brightness0 = 80;
        copy = set;
        CHECK_CODE(KxSetIllumZonesControl(1, &set), ILLUM_OK);
        CHECK(memcmp(&set, &copy, sizeof set) == 0);
        memset(&get, 0, sizeof get);
        get.zoneIndex = 0;
        CHECK_CODE(KxGetIllumZonesControl(1, &get), ILLUM_OK);
        CHECK(get.controlMode == ILLUM_CTRL_MODE_MANUAL && get.zoneType == ILLUM_ZONE_TYPE_RGB);
        CHECK(get.color0 == 0x00123456u && get.brightness0 == 80);
    }
}

static void Freed(const ILLUM_VGA_INFO* before) {
    ILLUM_VGA_INFO after;
    /* The AMD adapter at index 0 has no object: the walk stops there at once. */
    CHECK_CODE(KxFreeIllumLib(), ILLUM_ERR_FREE_EMPTY_SLOT);
    CHECK_CODE(KxGetIllumVgaInfo(&after), ILLUM_OK);
    CHECK(memcmp(before, &after, sizeof after) == 0);
    {
        ILLUM_ZONES_INFO zones;
        CHECK_CODE(KxGetIllumZonesInfo(1, &zones), ILLUM_OK); /* objects past the stop stay usable */
    }
    /* A later initialisation replaces them. */
    CHECK_CODE(KxInitIllumLib(), ILLUM_OK);
    CHECK_CODE(KxFreeIllumLib(), ILLUM_ERR_FREE_EMPTY_SLOT);
}

/* The header's version is the project's (the build passes the project's in). */
ILLUM_STATIC_ASSERT(KXILLUM_VERSION_MAJOR == KX_PROJECT_VERSION_MAJOR, header_major_is_the_projects);
ILLUM_STATIC_ASSERT(KXILLUM_VERSION_MINOR == KX_PROJECT_VERSION_MINOR, header_minor_is_the_projects);
ILLUM_STATIC_ASSERT(KXILLUM_VERSION_PATCH == KX_PROJECT_VERSION_PATCH, header_patch_is_the_projects);
ILLUM_STATIC_ASSERT(KXILLUM_VERSION == KXILLUM_MAKE_VERSION(KX_PROJECT_VERSION_MAJOR, KX_PROJECT_VERSION_MINOR,
                                                            KX_PROJECT_VERSION_PATCH),
                    header_version_is_one_number);
#if KXILLUM_VERSION < KXILLUM_MAKE_VERSION(0, 1, 0)
#error "KXILLUM_VERSION is usable in #if"
#endif

int main(void) {
    ILLUM_VGA_INFO info;
    BeforeInit();
    Initialised(&info);
    Freed(&info);
    if (g_failures) {
        fprintf(stderr, "%d check(s) failed\n", g_failures);
        return 1;
    }
    puts("boundary: all checks passed");
    return 0;
}
