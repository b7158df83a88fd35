// The simulated machine behind the discovery seam: display devices in the
// order the device database lists them, the registry keys below
// HKEY_LOCAL_MACHINE that discovery reads, the OS major version and the
// management instrumentation's video-controller objects, with failure
// injection for every platform step and a trace of what discovery did, so
// tests can prove the contract (keys closed once, set released, caps kept).
//
//   sim::Machine m;
//   m.AddDisplay(u"PCI\\VEN_10DE&DEV_2204&SUBSYS_38801462&REV_A1\\4&1234&0&0008")
//       .Desc(u"@oem12.inf,%nvidia_dev.2204%;NVIDIA GeForce RTX 3090")
//       .Location(u"@System32\\drivers\\pci.sys,#65536;PCI bus %1, device %2, function %3;(3,0,0)")
//       .Driver(u"{4d36e968-e325-11ce-bfc1-08002be10318}\\0001")
//       .DriverDate(u"10-4-2023")
//       .DriverVersion(u"31.0.15.3742");
//   m.AddController(u"PCI\\VEN_10DE&DEV_2204&SUBSYS_38801462&REV_A1\\4&1234&0&0008", 4293918720u);
//
// Not a lighting path: it uses the standard containers freely.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/discovery/Parsers.h"
#include "src/discovery/Platform.h"

namespace kx::sim {

using Text = std::basic_string<WChar>;
using TextView = std::basic_string_view<WChar>;
using Bytes = std::vector<uint8_t>;

// System error numbers the simulated platform answers with.
constexpr int32_t kErrorFileNotFound = 2;        // absent key or value
constexpr int32_t kErrorAccessDenied = 5;        // a key that cannot be opened
constexpr int32_t kErrorInvalidHandle = 6;       // a key that is not open
constexpr int32_t kErrorMoreData = 234;          // value longer than the caller's buffer

// The value's bytes as UTF-16 little-endian, with or without a zero unit.
Bytes TextBytes(TextView text, bool terminated = true);

// The instrumentation steps of one video-controller request, in order.
enum class WmiStep : unsigned {
    CoInitializeEx,      // fails (thread in another model): the query runs all the same
    CoCreateInstance,    // fatal: no locator
    ConnectServer,       // fatal: no services object
    ProxyBlanket,        // "ole32.dll" or "CoSetProxyBlanket" missing: the step is skipped
    CreateInstanceEnum,  // fatal: no enumerator
    Next,                // fatal: Next returns a failure
    NextTimeout,         // Next runs out of time: only the first SetTimeoutObjects objects come back
    GetPnpDeviceId,      // Get("PNPDeviceID") fails on every object: no text
    GetAdapterRam,       // Get("AdapterRAM") fails on every object: no size
    Count
};
constexpr unsigned kWmiStepCount = static_cast<unsigned>(WmiStep::Count);

// How one property of a video-controller object reads.
enum class WmiValue {
    Present,    // text for PNPDeviceID, a 32-bit number for AdapterRAM
    Missing,    // Get fails
    Null,       // VT_NULL
    OtherType,  // a value of another type (a number for the text, a text for the number)
};

struct SimValue {
    Text name;
    Bytes data;
    int32_t readStatus = 0;  // non-zero: every read of the value answers it
};

struct SimKey {
    Text path;                    // below HKEY_LOCAL_MACHINE
    bool exists = true;
    int32_t openStatus = 0;       // non-zero: the key exists but opening answers this
    std::vector<SimValue> values;
};

struct SimDisplay {
    Text instanceId;
    bool instanceIdUnreadable = false;
    int deviceKey = -1;           // index into the keys
    int driverKey = -1;           // the Class key named by its "Driver" value, -1 none
};

struct SimController {
    WmiValue pnpKind = WmiValue::Present;
    Text pnpDeviceId;
    WmiValue ramKind = WmiValue::Present;
    uint32_t adapterRam = 0;
};

// What discovery did to the machine since the last reset.
struct OpenedKey {
    Text path;
    uint32_t closes = 0;
};
struct ValueRead {
    Text path;                    // of the key read
    Text name;
    uint32_t sizeGiven;           // the capacity in bytes handed in
};
struct MachineTrace {
    uint32_t setOpenCalls = 0;            // including refused ones
    uint32_t setReleases = 0;
    std::vector<uint32_t> positionsSelected;
    std::vector<uint32_t> instanceIdsRead;  // positions whose instance ID was asked for
    std::vector<Text> pathsOpened;        // every OpenKey, refused or not
    std::vector<OpenedKey> openedKeys;    // every successful OpenKey, one handle each
    std::vector<ValueRead> valueReads;
    uint32_t osVersionCalls = 0;
    uint32_t fetchCalls = 0;
    std::vector<std::string> misuse;      // calls the contract does not allow
};

class Machine;

// Builder over one registry key.
class KeyRef {
public:
    KeyRef(Machine& machine, int key) : m_machine(&machine), m_key(key) {}
    KeyRef& Value(TextView name, TextView text);              // REG_SZ with its terminator
    KeyRef& UnterminatedValue(TextView name, TextView text);  // no zero unit at the end
    KeyRef& RawValue(TextView name, Bytes data);
    KeyRef& ValueReadFails(TextView name, int32_t status);
    KeyRef& Without(TextView name);
    KeyRef& CannotOpen(int32_t status = kErrorAccessDenied);
    SimKey& Key();

private:
    Machine* m_machine;
    int m_key;
};

// Builder over one display device: its device key and its driver's key.
class DisplayRef {
public:
    DisplayRef(Machine& machine, int display) : m_machine(&machine), m_display(display) {}

    // Device key ("SYSTEM\CurrentControlSet\Enum\" + instance ID).
    DisplayRef& Value(TextView name, TextView text);
    DisplayRef& UnterminatedValue(TextView name, TextView text);
    DisplayRef& RawValue(TextView name, Bytes data);
    DisplayRef& Without(TextView name);
    DisplayRef& Desc(TextView text) { return Value(KX_TEXT("DeviceDesc"), text); }
    DisplayRef& Location(TextView text) { return Value(KX_TEXT("LocationInformation"), text); }
    // Location in the registry's own form "...;PCI bus %1, device %2, function %3;(b,d,f)".
    DisplayRef& Bus(uint32_t bus, uint32_t device = 0, uint32_t function = 0);
    DisplayRef& KeyCannotOpen(int32_t status = kErrorAccessDenied);
    DisplayRef& WithoutKey();
    DisplayRef& InstanceIdUnreadable();

    // "Driver" value and the key "SYSTEM\CurrentControlSet\Control\Class\" + it.
    DisplayRef& Driver(TextView driver);
    DisplayRef& DriverValue(TextView name, TextView text);
    DisplayRef& DriverUnterminatedValue(TextView name, TextView text);
    DisplayRef& DriverRawValue(TextView name, Bytes data);
    DisplayRef& DriverDate(TextView text) { return DriverValue(KX_TEXT("DriverDate"), text); }
    DisplayRef& DriverVersion(TextView text) { return DriverValue(KX_TEXT("DriverVersion"), text); }
    DisplayRef& DriverKeyCannotOpen(int32_t status = kErrorAccessDenied);

    KeyRef DeviceKey();
    KeyRef DriverKey();  // needs Driver() first
    SimDisplay& Display();

private:
    Machine* m_machine;
    int m_display;
};

// Builder over one video-controller object.
class ControllerRef {
public:
    ControllerRef(Machine& machine, int controller) : m_machine(&machine), m_controller(controller) {}
    ControllerRef& PnpDeviceIdAs(WmiValue kind);
    ControllerRef& AdapterRamAs(WmiValue kind);

private:
    Machine* m_machine;
    int m_controller;
};

class Machine final : public DiscoveryPlatform {
public:
    Machine() = default;

    // An empty machine: no devices, keys or controllers, OS major version 10,
    // no injected failure, a clear trace.
    void Reset();
    void ResetTrace() { m_trace = MachineTrace{}; }

    // ---- Scripting ---------------------------------------------------------
    // A display device at the end of the set, with its (empty) device key.
    DisplayRef AddDisplay(TextView instanceId);
    DisplayRef Display(int index) { return DisplayRef(*this, index); }
    uint32_t DisplayCount() const { return static_cast<uint32_t>(m_displays.size()); }
    // Any key, created when missing.
    KeyRef Key(TextView path);

    ControllerRef AddController(TextView pnpDeviceId, uint32_t adapterRamBytes);

    void SetOsMajorVersion(uint32_t major) { m_osMajor = major; m_osFails = false; }
    void FailOsVersion() { m_osFails = true; }

    // The device set cannot be opened; OpenDisplayDevices answers `lastError` (0 clears).
    void FailDeviceSet(uint32_t lastError) { m_setError = lastError; }
    void FailWmi(WmiStep step, bool fail = true) { m_wmiFails[static_cast<unsigned>(step)] = fail; }
    // With WmiStep::NextTimeout injected: how many objects come back.
    void SetTimeoutObjects(uint32_t objects) { m_timeoutObjects = objects; }

    // ---- What discovery did ------------------------------------------------
    const MachineTrace& Trace() const { return m_trace; }
    // "" when every opened key was closed exactly once and nothing else was
    // closed; otherwise what went wrong, one line per key.
    std::string KeyBalance() const;
    // Keys currently open.
    uint32_t OpenKeyCount() const;

    // ---- DiscoveryPlatform -------------------------------------------------
    uint32_t OpenDisplayDevices() noexcept override;
    bool SelectDevice(uint32_t position) noexcept override;
    bool ReadInstanceId(WChar* buffer, uint32_t capacity) noexcept override;
    void CloseDisplayDevices() noexcept override;
    int32_t OpenKey(const WChar* path, RegKey* key) noexcept override;
    int32_t ReadValue(RegKey key, const WChar* name, void* buffer, uint32_t* size) noexcept override;
    void CloseKey(RegKey key) noexcept override;
    bool GetOsMajorVersion(uint32_t* major) noexcept override;
    bool FetchVideoControllers(VideoControllerBatch* batch) noexcept override;

private:
    friend class KeyRef;
    friend class DisplayRef;
    friend class ControllerRef;

    int FindKey(TextView path) const;
    int EnsureKey(TextView path);
    static SimValue* FindValue(SimKey& key, TextView name);
    static void SetValue(SimKey& key, TextView name, Bytes data);
    // The opened-key record behind a handle, or null for one never issued.
    OpenedKey* Opened(RegKey key);

    std::vector<SimDisplay> m_displays;
    std::vector<SimKey> m_keys;
    std::vector<SimController> m_controllers;
    std::vector<int> m_openKeyTarget;      // per issued handle: the key it opened
    uint32_t m_osMajor = 10;
    bool m_osFails = false;
    uint32_t m_setError = 0;
    bool m_setOpen = false;
    int m_current = -1;
    bool m_wmiFails[kWmiStepCount] = {};
    uint32_t m_timeoutObjects = 0;
    MachineTrace m_trace;
};

// The process-wide machine behind DefaultDiscoveryPlatform(). Its first use
// applies the default rig to it and the default GPUs to Gpus(), so a test
// that scripts Gpus() itself should touch TheMachine() first.
Machine& TheMachine();

}  // namespace kx::sim
