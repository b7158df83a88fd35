/*
 * KxIllumLib: display adapter inventory and RGB lighting control of NVIDIA boards.
 *
 * Plain C interface. Every export returns a 32-bit result code (ILLUM_OK or one of
 * the ILLUM_ERR_ codes below; KxInitIllumLib may also return a Windows system error
 * code from adapter discovery). Records are fixed-layout, little-endian and are
 * copied between the caller and the library as raw bytes; the library keeps no
 * pointer to a caller's record after a call returns.
 *
 * Any thread may call the library: calls are serialised, so none overlaps
 * KxInitIllumLib or KxFreeIllumLib.
 *
 * Valid C99 and C++.
 */
#ifndef KXILLUMLIB_H
#define KXILLUMLIB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Version --------------------------------------------------------------- */
/* The release this header belongs to; KXILLUM_VERSION compares as one number
 * (#if KXILLUM_VERSION >= KXILLUM_MAKE_VERSION(0, 1, 0)). */
#define KXILLUM_VERSION_MAJOR 0
#define KXILLUM_VERSION_MINOR 1
#define KXILLUM_VERSION_PATCH 0
#define KXILLUM_MAKE_VERSION(major, minor, patch) (((major) << 16) | ((minor) << 8) | (patch))
#define KXILLUM_VERSION KXILLUM_MAKE_VERSION(KXILLUM_VERSION_MAJOR, KXILLUM_VERSION_MINOR, KXILLUM_VERSION_PATCH)

/* ---- Export macro -------------------------------------------------------- */
#if defined(_WIN32)
#  if defined(KXILLUM_BUILDING)
#    define KXILLUM_API /* the DLL exports through its .def file */
#  else
#    define KXILLUM_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define KXILLUM_API __attribute__((visibility("default")))
#else
#  define KXILLUM_API
#endif

/* No exception leaves an export; C++ hosts see it in the type. */
#if defined(__cplusplus)
#  define KXILLUM_NOEXCEPT noexcept
#else
#  define KXILLUM_NOEXCEPT
#endif

/* ---- Compile-time layout checks, usable from C99 and C++ ----------------- */
#if defined(__cplusplus)
#  define ILLUM_STATIC_ASSERT(cond, name) static_assert(cond, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#  define ILLUM_STATIC_ASSERT(cond, name) _Static_assert(cond, #name)
#else
#  define ILLUM_STATIC_ASSERT(cond, name) typedef char illum_static_assert_##name[(cond) ? 1 : -1]
#endif

/* ---- Text: UTF-16 code units, zero-terminated in fixed slots ------------- */
#if defined(_WIN32)
typedef wchar_t ILLUM_WCHAR; /* 16-bit on Windows: the platform's wide character */
#elif defined(__cplusplus)
typedef char16_t ILLUM_WCHAR;
#else
typedef uint16_t ILLUM_WCHAR;
#endif
ILLUM_STATIC_ASSERT(sizeof(ILLUM_WCHAR) == 2, illum_wchar_is_utf16);

/* ---- Result codes -------------------------------------------------------- */
/* The library's own codes are 0x20000000 plus a small number: bit 29, which
 * Windows system error codes leave clear, is set in all of them. */
#define ILLUM_OK                    0x00000000u
#define ILLUM_ERR_NOT_SUPPORTED     0x20000002u /* the display class does not offer the operation; or no video memory size found */
#define ILLUM_ERR_NULL_POINTER      0x20000003u /* a record pointer is null */
#define ILLUM_ERR_NO_DISPLAY        0x20000006u /* no display object at this adapter index */
#define ILLUM_ERR_FREE_EMPTY_SLOT   0x20000008u /* an adapter below adapterCount has no display object */
#define ILLUM_ERR_UNKNOWN_VENDOR    0x2000000Au /* an adapter of the inventory is neither AMD nor NVIDIA */
#define ILLUM_ERR_GPU_API_INIT      0x20000010u /* the GPU API could not be initialised */
#define ILLUM_ERR_NO_GPU            0x20000011u /* the GPU API lists no GPU for this adapter */
#define ILLUM_ERR_GET_INFO          0x20000012u /* the GPU API's information call failed */
#define ILLUM_ERR_GET_CONTROL       0x20000013u /* the GPU API's get-control call failed */
#define ILLUM_ERR_SET_CONTROL       0x20000014u /* the GPU API's set-control call failed */
#define ILLUM_ERR_INVALID_ARGUMENT  0x20000015u /* a zone index or device count is out of range */

/* ---- Limits and codes ---------------------------------------------------- */
#define ILLUM_MAX_ADAPTERS 10
#define ILLUM_MAX_ZONES    32
#define ILLUM_MAX_DEVICES  32

#define VENDOR_AMD    1 /* PCI vendor 0x1002 */
#define VENDOR_NVIDIA 2 /* PCI vendor 0x10DE */

#define ILLUM_ZONE_TYPE_RGB          1u /* red, green, blue and a brightness */
#define ILLUM_ZONE_TYPE_COLOR_FIXED  2u /* colour fixed by the hardware; brightness only */
#define ILLUM_ZONE_TYPE_RGBW         3u /* red, green, blue, white and a brightness */
#define ILLUM_ZONE_TYPE_SINGLE_COLOR 4u /* single colour; brightness only */

#define ILLUM_CTRL_MODE_MANUAL           0u /* steady: one set of values */
#define ILLUM_CTRL_MODE_PIECEWISE_LINEAR 1u /* cycle between end point A and end point B */

/* ---- Adapter inventory: 2756 bytes --------------------------------------- */
typedef struct ILLUM_PCI_LOCATION {
    uint8_t bus;
    uint8_t device;
    uint8_t function;
} ILLUM_PCI_LOCATION;

typedef struct ILLUM_VGA_INFO {
    int32_t adapterCount;                              /* valid entries, 0 to 10 */
    int32_t vendorKind[ILLUM_MAX_ADAPTERS];            /* VENDOR_AMD, VENDOR_NVIDIA or 0 */
    uint32_t videoMemoryMB[ILLUM_MAX_ADAPTERS];        /* MiB, raised to a multiple of 4 */
    uint16_t vendorId[ILLUM_MAX_ADAPTERS];
    uint16_t deviceId[ILLUM_MAX_ADAPTERS];
    uint16_t subsysDeviceId[ILLUM_MAX_ADAPTERS];
    uint16_t subsysVendorId[ILLUM_MAX_ADAPTERS];
    ILLUM_WCHAR description[ILLUM_MAX_ADAPTERS][64];   /* at most 63 units + terminator */
    ILLUM_WCHAR driverDate[ILLUM_MAX_ADAPTERS][32];    /* at most 31 units + terminator */
    ILLUM_WCHAR driverVersion[ILLUM_MAX_ADAPTERS][32];
    ILLUM_PCI_LOCATION pciLocation[ILLUM_MAX_ADAPTERS];
    uint8_t reserved[2];                               /* always 0 */
} ILLUM_VGA_INFO;

ILLUM_STATIC_ASSERT(sizeof(ILLUM_PCI_LOCATION) == 3, pci_location_size);
ILLUM_STATIC_ASSERT(sizeof(ILLUM_VGA_INFO) == 2756, vga_info_size);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_VGA_INFO, adapterCount) == 0, vga_adapterCount);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_VGA_INFO, vendorKind) == 4, vga_vendorKind);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_VGA_INFO, videoMemoryMB) == 44, vga_videoMemoryMB);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_VGA_INFO, vendorId) == 84, vga_vendorId);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_VGA_INFO, deviceId) == 104, vga_deviceId);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_VGA_INFO, subsysDeviceId) == 124, vga_subsysDeviceId);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_VGA_INFO, subsysVendorId) == 144, vga_subsysVendorId);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_VGA_INFO, description) == 164, vga_description);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_VGA_INFO, driverDate) == 1444, vga_driverDate);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_VGA_INFO, driverVersion) == 2084, vga_driverVersion);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_VGA_INFO, pciLocation) == 2724, vga_pciLocation);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_VGA_INFO, reserved) == 2754, vga_reserved);

/* ---- Zones: ILLUM_ZONES_INFO 516 bytes, ILLUM_ZONE_CONTROL 68 bytes ------- */
typedef struct ILLUM_ZONE_INFO {
    uint32_t deviceIndex;   /* illumination device that drives the zone */
    uint32_t providerIndex;
    uint32_t location;      /* GPU API location code, passed through */
    uint32_t zoneType;      /* ILLUM_ZONE_TYPE_*, 0: no zone */
} ILLUM_ZONE_INFO;

typedef struct ILLUM_ZONES_INFO {
    ILLUM_ZONE_INFO zones[ILLUM_MAX_ZONES];
    uint32_t zoneCount;
} ILLUM_ZONES_INFO;

/* Colour words pack red | green << 8 | blue << 16; bits 24-31 read as 0 and are
 * ignored on writing. Byte fields keep their low 8 bits, times their low 16. */
typedef struct ILLUM_ZONE_CONTROL {
    int32_t zoneIndex;        /* zone addressed, 0 to 31; always input */
    uint32_t controlMode;     /* ILLUM_CTRL_MODE_* */
    uint32_t zoneType;        /* ILLUM_ZONE_TYPE_* */
    uint32_t color0;          /* end point A (manual: the colour) */
    uint32_t color1;          /* end point B */
    uint32_t brightness0;     /* percent */
    uint32_t brightness1;
    uint32_t white0;
    uint32_t white1;
    uint32_t cycleKind;       /* GPU API cycle type code, all 32 bits */
    uint32_t groupCount;
    uint32_t riseMs;
    uint32_t fallMs;
    uint32_t timeAMs;
    uint32_t timeBMs;
    uint32_t groupIdleMs;
    uint32_t phaseOffsetMs;
} ILLUM_ZONE_CONTROL;

ILLUM_STATIC_ASSERT(sizeof(ILLUM_ZONE_INFO) == 16, zone_info_size);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONE_INFO, deviceIndex) == 0, zi_deviceIndex);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONE_INFO, providerIndex) == 4, zi_providerIndex);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONE_INFO, location) == 8, zi_location);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONE_INFO, zoneType) == 12, zi_zoneType);
ILLUM_STATIC_ASSERT(sizeof(ILLUM_ZONES_INFO) == 516, zones_info_size);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONES_INFO, zoneCount) == 512, zones_zoneCount);
ILLUM_STATIC_ASSERT(sizeof(ILLUM_ZONE_CONTROL) == 68, zone_control_size);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONE_CONTROL, zoneIndex) == 0, zc_zoneIndex);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONE_CONTROL, controlMode) == 4, zc_controlMode);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONE_CONTROL, zoneType) == 8, zc_zoneType);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONE_CONTROL, color0) == 12, zc_color0);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONE_CONTROL, color1) == 16, zc_color1);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONE_CONTROL, brightness0) == 20, zc_brightness0);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONE_CONTROL, brightness1) == 24, zc_brightness1);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONE_CONTROL, white0) == 28, zc_white0);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONE_CONTROL, white1) == 32, zc_white1);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONE_CONTROL, cycleKind) == 36, zc_cycleKind);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONE_CONTROL, groupCount) == 40, zc_groupCount);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONE_CONTROL, riseMs) == 44, zc_riseMs);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONE_CONTROL, fallMs) == 48, zc_fallMs);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONE_CONTROL, timeAMs) == 52, zc_timeAMs);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONE_CONTROL, timeBMs) == 56, zc_timeBMs);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONE_CONTROL, groupIdleMs) == 60, zc_groupIdleMs);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_ZONE_CONTROL, phaseOffsetMs) == 64, zc_phaseOffsetMs);

/* ---- Devices: ILLUM_DEVICES_INFO 388 bytes, ILLUM_DEVICES_CONTROL 520 bytes */
typedef struct ILLUM_DEVICE_INFO {
    uint32_t deviceType;
    uint32_t ctrlModeMask;
    uint8_t deviceData[4];  /* type 1 and 3: [0] only; type 2: all four */
} ILLUM_DEVICE_INFO;

typedef struct ILLUM_DEVICES_INFO {
    uint32_t deviceCount;   /* 0 to ILLUM_MAX_DEVICES */
    ILLUM_DEVICE_INFO devices[ILLUM_MAX_DEVICES];
} ILLUM_DEVICES_INFO;

typedef struct ILLUM_DEVICE_CONTROL {
    uint32_t deviceType;
    uint8_t syncFlag;       /* read as 0 or 1 */
    uint8_t reserved[3];    /* never read or written by the library */
    uint64_t syncTimestamp;
} ILLUM_DEVICE_CONTROL;

typedef struct ILLUM_DEVICES_CONTROL {
    uint32_t deviceCount;   /* 0 to ILLUM_MAX_DEVICES; signed on writing */
    uint8_t reserved[4];    /* never read or written by the library */
    ILLUM_DEVICE_CONTROL devices[ILLUM_MAX_DEVICES];
} ILLUM_DEVICES_CONTROL;

ILLUM_STATIC_ASSERT(sizeof(ILLUM_DEVICE_INFO) == 12, device_info_size);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_DEVICE_INFO, ctrlModeMask) == 4, di_ctrlModeMask);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_DEVICE_INFO, deviceData) == 8, di_deviceData);
ILLUM_STATIC_ASSERT(sizeof(ILLUM_DEVICES_INFO) == 388, devices_info_size);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_DEVICES_INFO, devices) == 4, dsi_devices);
ILLUM_STATIC_ASSERT(sizeof(ILLUM_DEVICE_CONTROL) == 16, device_control_size);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_DEVICE_CONTROL, syncFlag) == 4, dc_syncFlag);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_DEVICE_CONTROL, syncTimestamp) == 8, dc_syncTimestamp);
ILLUM_STATIC_ASSERT(sizeof(ILLUM_DEVICES_CONTROL) == 520, devices_control_size);
ILLUM_STATIC_ASSERT(offsetof(ILLUM_DEVICES_CONTROL, devices) == 8, dsc_devices);

/* ---- The nine exports (ordinals 1-9 in alphabetical order) --------------- */
/* Takes the inventory and creates a display object for each NVIDIA adapter. */
KXILLUM_API uint32_t KxInitIllumLib(void) KXILLUM_NOEXCEPT;
/* Destroys the display objects from index 0 up to the first empty entry. An
 * empty entry below adapterCount (an adapter that is not NVIDIA, as adapter 0
 * of a machine with an AMD card first) stops it with ILLUM_ERR_FREE_EMPTY_SLOT:
 * the objects from there on stay, and the next KxInitIllumLib replaces them. */
KXILLUM_API uint32_t KxFreeIllumLib(void) KXILLUM_NOEXCEPT;
/* Copies the inventory (all 2756 bytes) into the caller's record. */
KXILLUM_API uint32_t KxGetIllumVgaInfo(ILLUM_VGA_INFO* info) KXILLUM_NOEXCEPT;

KXILLUM_API uint32_t KxGetIllumZonesInfo(int32_t adapterIndex, ILLUM_ZONES_INFO* info) KXILLUM_NOEXCEPT;
/* Reads the zone named by control->zoneIndex into the fields its mode and type carry. */
KXILLUM_API uint32_t KxGetIllumZonesControl(int32_t adapterIndex, ILLUM_ZONE_CONTROL* control) KXILLUM_NOEXCEPT;
/* Writes one zone; the caller's record is only read. */
KXILLUM_API uint32_t KxSetIllumZonesControl(int32_t adapterIndex, const ILLUM_ZONE_CONTROL* control) KXILLUM_NOEXCEPT;

KXILLUM_API uint32_t KxGetIllumDevicesInfo(int32_t adapterIndex, ILLUM_DEVICES_INFO* info) KXILLUM_NOEXCEPT;
KXILLUM_API uint32_t KxGetIllumDevicesControl(int32_t adapterIndex, ILLUM_DEVICES_CONTROL* control) KXILLUM_NOEXCEPT;
/* The caller's record is only read. */
KXILLUM_API uint32_t KxSetIllumDevicesControl(int32_t adapterIndex, const ILLUM_DEVICES_CONTROL* control) KXILLUM_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* KXILLUMLIB_H */
