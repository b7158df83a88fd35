// The discovery platform seam: the handful of operating-system operations that
// adapter discovery needs. The Win32 backend implements it over SetupAPI, the
// registry, GetVersionExW and WMI; the simulator implements it over a scripted
// machine. Discovery takes it as a parameter; nothing here is a platform type.
#pragma once

#include <cstdint>

#include "KxIllumLib.h"

namespace kx {

using WChar = ILLUM_WCHAR;  // one UTF-16 unit

// Capacities the walk hands to the platform.
constexpr uint32_t kInstanceIdCapacity = 260;     // units, terminator included
constexpr uint32_t kRegistryValueBytes = 1024;    // bytes per value read

// One video-controller object of the management instrumentation, as read by
// the platform: each property present or not (a failed Get, a null value or a
// value of another type counts as not present).
constexpr uint32_t kPnpDeviceIdCapacity = 512;    // units, terminator included; longer texts are cut
struct VideoController {
    bool hasPnpDeviceId = false;
    WChar pnpDeviceId[kPnpDeviceIdCapacity] = {};
    bool hasAdapterRam = false;
    uint32_t adapterRam = 0;                      // bytes
};

// At most one request of this many objects is made.
constexpr uint32_t kVideoControllerBatch = 10;
struct VideoControllerBatch {
    uint32_t count = 0;
    VideoController items[kVideoControllerBatch];
};

class DiscoveryPlatform {
public:
    using RegKey = void*;  // an open key, owned by the platform until CloseKey

    virtual ~DiscoveryPlatform() = default;

    // Device database: the present devices of the display class.
    // 0 on success, else the system's last-error code.
    virtual uint32_t OpenDisplayDevices() noexcept = 0;
    // Makes the device at `position` current; false ends the walk.
    virtual bool SelectDevice(uint32_t position) noexcept = 0;
    // The current device's instance ID into `capacity` units, terminated;
    // false when it cannot be had or does not fit.
    virtual bool ReadInstanceId(WChar* buffer, uint32_t capacity) noexcept = 0;
    // Called once after the walk when OpenDisplayDevices succeeded.
    virtual void CloseDisplayDevices() noexcept = 0;

    // Registry below HKEY_LOCAL_MACHINE, read-only. OpenKey: 0 on success.
    virtual int32_t OpenKey(const WChar* path, RegKey* key) noexcept = 0;
    // Reads value `name` into `buffer`; *size is its capacity in bytes on entry
    // and the number of bytes stored on success. 0 on success; any other status
    // (absent value, value longer than the buffer) counts as absent.
    virtual int32_t ReadValue(RegKey key, const WChar* name, void* buffer, uint32_t* size) noexcept = 0;
    virtual void CloseKey(RegKey key) noexcept = 0;

    // The operating system's major version; false when it cannot be had.
    virtual bool GetOsMajorVersion(uint32_t* major) noexcept = 0;

    // One request for "Win32_VideoController" objects (at most
    // kVideoControllerBatch). False when the query failed before any object
    // could be fetched; true with batch.count objects otherwise.
    virtual bool FetchVideoControllers(VideoControllerBatch* batch) noexcept = 0;
};

// The platform of this build: Win32 on Windows, the simulated machine elsewhere.
DiscoveryPlatform& DefaultDiscoveryPlatform() noexcept;

}  // namespace kx
