// Registry fixtures for the discovery tests under Wine: display-class devices
// below HKLM\SYSTEM\CurrentControlSet\Enum with their values and driver keys
// below Control\Class, which Wine's SetupAPI lists like real devices; and the
// test WMI provider registered for the locator's class in place of Wine's.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/windows/discovery/TestWmiControl.h"

namespace kxtest {

// True inside Wine (ntdll exports wine_get_version): the fixtures write below
// HKLM and must never run on a real machine.
bool RunningUnderWine();

// Wine builds its own display devices when a process first needs them; after
// that, fixtures written by this process stay for its lifetime.
void EnsureDisplayDevicesReady();

struct CRegValue {
    std::wstring name;
    DWORD type = REG_SZ;
    std::vector<BYTE> data;
};
CRegValue Text(const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ);  // with its terminator
CRegValue Raw(const wchar_t* name, DWORD type, const void* data, size_t bytes);
CRegValue MultiText(const wchar_t* name, const std::vector<std::wstring>& texts);  // REG_MULTI_SZ

// The location text a PCI device carries, "...;(bus,device,function)".
std::wstring PciLocation(int bus, int device, int function);

struct CFixtureDevice {
    std::wstring instanceId;            // below Enum: "PCI\<hardware key>\<instance key>"
    std::vector<CRegValue> values;      // DeviceDesc, LocationInformation, Driver... (ClassGUID is added)
    std::wstring driverKey;             // below Control\Class; empty: no driver key written
    std::vector<CRegValue> driverValues;
};

// A board with the usual values; null texts and bus < 0 leave that value out.
// driverNumber > 0 adds "Driver" = "{display class}\<4 digits>" and that key.
CFixtureDevice Board(const std::wstring& instanceId, const wchar_t* description, int bus,
                     int driverNumber = 0, const wchar_t* driverDate = nullptr,
                     const wchar_t* driverVersion = nullptr);

// The size of Wine's one video controller, "VideoMemorySize" in MiB below
// HKCU\Software\Wine\Direct3D (with the no3d renderer), for the owner's
// lifetime. Direct3D reads it once per process, when it loads.
class CWineVideoMemory {
public:
    explicit CWineVideoMemory(const wchar_t* mib);
    ~CWineVideoMemory();
    CWineVideoMemory(const CWineVideoMemory&) = delete;
    CWineVideoMemory& operator=(const CWineVideoMemory&) = delete;

    bool Ok() const { return m_ok; }

private:
    HKEY m_key = nullptr;
    bool m_ok = false;
};

// Writes devices on demand and removes them (and any left by an earlier,
// aborted run, recognised by their marker value) when destroyed.
class CDisplayFixtures {
public:
    CDisplayFixtures();
    ~CDisplayFixtures();
    CDisplayFixtures(const CDisplayFixtures&) = delete;
    CDisplayFixtures& operator=(const CDisplayFixtures&) = delete;

    bool Write(const std::vector<CFixtureDevice>& devices);
    void RemoveAll();

private:
    std::vector<CFixtureDevice> m_written;
};

// The test provider (kxtest_wmi.dll beside this program) registered as the
// WMI locator's in-process server for the owner's lifetime; the prefix's own
// registration comes back afterwards.
class CTestProvider {
public:
    CTestProvider();
    ~CTestProvider();
    CTestProvider(const CTestProvider&) = delete;
    CTestProvider& operator=(const CTestProvider&) = delete;

    bool Ok() const { return m_ok; }
    void Configure(const KxWmiScenario& scenario) const;
    KxWmiStats Stats() const;

private:
    HMODULE m_module = nullptr;
    KxWmiConfigureFn m_configure = nullptr;
    KxWmiStatsFn m_stats = nullptr;
    bool m_hadServer = false;
    std::wstring m_server;
    bool m_hadModel = false;
    std::wstring m_model;
    bool m_ok = false;
};

// Scenario building.
KxWmiValue MissingValue();
KxWmiValue NullValue();
KxWmiValue TextValue(const std::wstring& text);
KxWmiValue NumberValue(KxWmiValueKind kind, int64_t number);
// A controller as WMI shows one: PNPDeviceID text, AdapterRAM as VT_I4 of the byte count.
KxWmiController Controller(const std::wstring& pnpDeviceId, uint32_t adapterRamBytes);
KxWmiController Controller(const KxWmiValue& pnpDeviceId, const KxWmiValue& adapterRam);
// Heap-allocated (the scenario is large); failure and Next behaviour as given.
std::unique_ptr<KxWmiScenario> Scenario(const std::vector<KxWmiController>& controllers,
                                        int32_t failure = kWmiFailNone, int32_t nextResult = 0,
                                        uint32_t nextLimit = 0);

constexpr uint32_t kMiB = 1048576u;

// The machine that the lighting programs drive: an RTX 3070 on bus 3 and an
// RTX 4090 on bus 7, as display devices and as the test provider's WMI
// controllers, both removed again when the owner goes.
extern const wchar_t* const kBoardRtx3070;
extern const wchar_t* const kBoardRtx4090;
class CTwoNvidiaBoards {
public:
    // Null when the machine is ready, else what failed.
    const char* SetUp();
    const CTestProvider& Provider() const { return m_provider; }

private:
    CTestProvider m_provider;
    CDisplayFixtures m_fixtures;
};

}  // namespace kxtest
