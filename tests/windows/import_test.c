/* A C99 host linked through the import library (libKxIllumLib.dll.a): the
 * header compiles as C for Windows, the imports resolve at load time, and the
 * library runs its whole lifecycle in a bare Wine prefix, whose one display
 * adapter has no PCI location and so never enters the inventory (its
 * description may stay in entry 0, which adapterCount 0 leaves unused). */
#include <stdio.h>
#include <string.h>

#include "KxIllumLib.h"

static unsigned g_failures;

#define CHECK_EQ(a, b)                                                                              \
    do {                                                                                            \
        unsigned long long left_ = (unsigned long long)(a), right_ = (unsigned long long)(b);       \
        if (left_ != right_) {                                                                      \
            ++g_failures;                                                                           \
            printf("%s:%d: check failed: %s == %s\n    left:  0x%llx\n    right: 0x%llx\n", __FILE__, \
                   __LINE__, #a, #b, left_, right_);                                                \
        }                                                                                           \
    } while (0)

int main(void) {
    static ILLUM_VGA_INFO info;
    static ILLUM_ZONES_INFO zones;
    int32_t index;

    CHECK_EQ(KxGetIllumVgaInfo(NULL), ILLUM_ERR_NULL_POINTER);
    CHECK_EQ(KxFreeIllumLib(), ILLUM_OK);

    CHECK_EQ(KxInitIllumLib(), ILLUM_OK);
    memset(&info, 0xAB, sizeof info);
    CHECK_EQ(KxGetIllumVgaInfo(&info), ILLUM_OK);
    CHECK_EQ(info.adapterCount, 0);
    CHECK_EQ(info.vendorKind[0], 0);
    for (index = 0; index < ILLUM_MAX_ADAPTERS; ++index) CHECK_EQ(KxGetIllumZonesInfo(index, &zones), ILLUM_ERR_NO_DISPLAY);
    CHECK_EQ(KxFreeIllumLib(), ILLUM_OK);
    CHECK_EQ(KxInitIllumLib(), ILLUM_OK);
    CHECK_EQ(KxFreeIllumLib(), ILLUM_OK);

    printf("import: %u failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
