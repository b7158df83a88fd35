// The discovery platform seam: the handful of operating-system operations
// that adapter discovery needs, one virtual slot each. One of the two seams
// (the other, the GPU API provider, is src/gpuapi/GpuProvider.h); a backend
// defines every slot of both, and the top-level CMakeLists.txt picks the one
// backend that the library links:
//   kxillum_win32        src/discovery/win32 (SetupAPI, the registry, GetVersionExW, WMI through COM)
//   kxillum_rig_backend  sim/rig/RigBackend.cpp (the simulated machine of the rig, reloaded at each walk)
//   kxillum_sim_seams    sim/SimSeams.cpp (the process-wide simulated machine as its scripts leave it)
// Discovery takes the platform as a parameter, so tests hand in one of their
// own; nothing here is a platform type, and no slot may throw.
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

    // Opens the device database's set of present display-class devices.
    // 0 on success, else the system's last-error code.
    virtual uint32_t OpenDisplayDevices() noexcept = 0;
    // Makes the device at `position` of the open set current; false ends the walk.
    virtual bool SelectDevice(uint32_t position) noexcept = 0;
    // The current device's instance ID into `capacity` units, terminated;
    // false when it cannot be had or does not fit.
    virtual bool ReadInstanceId(WChar* buffer, uint32_t capacity) noexcept = 0;
    // Releases the set; called once after the walk when OpenDisplayDevices succeeded.
    virtual void CloseDisplayDevices() noexcept = 0;

    // Opens a key below HKEY_LOCAL_MACHINE for reading; 0 on success, with the
    // key in *key, else the system's status and *key null.
    virtual int32_t OpenKey(const WChar* path, RegKey* key) noexcept = 0;
    // Reads value `name` into `buffer`; *size is its capacity in bytes on entry
    // and the number of bytes stored on success. 0 on success; any other status
    // (absent value, value longer than the buffer) counts as absent.
    virtual int32_t ReadValue(RegKey key, const WChar* name, void* buffer, uint32_t* size) noexcept = 0;
    // Closes a key that OpenKey gave out; any other value is ignored.
    virtual void CloseKey(RegKey key) noexcept = 0;

    // The operating system's major version; false when it cannot be had.
    virtual bool GetOsMajorVersion(uint32_t* major) noexcept = 0;

    // One request for "Win32_VideoController" objects (at most
    // kVideoControllerBatch). False when the query failed before any object
    // could be fetched; true with batch.count objects otherwise.
    virtual bool FetchVideoControllers(VideoControllerBatch* batch) noexcept = 0;
};

// The backend's platform, the one that KxInitIllumLib walks. It lives for the
// life of the process.
DiscoveryPlatform& DefaultDiscoveryPlatform() noexcept;

}  // namespace kx
