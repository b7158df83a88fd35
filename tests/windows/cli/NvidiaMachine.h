// The machine of the kxillum.exe tests on NVIDIA boards, as a user with two of
// them and an AMD board has it: display-device fixtures for the SetupAPI and
// registry walk; the test WMI provider (kxtest_wmi.dll beside the program,
// registered for the locator's class) serving their memory sizes to the tool's
// own processes through a scenario file; and the test nvapi64.dll in System32
// with the rig it sets up when loaded (GPU 0: an RGB and a SINGLE_COLOR zone,
// GPU 1: one RGBW zone).
//
// Walked in key order (AMD on bus 5, RTX 3060 on bus 3, RTX 4080 on bus 10),
// listed by WMI in another. The inventory puts its first two in bus order, so
// the NVIDIA boards sit at indices 0 and 2; the n-th NVIDIA adapter drives GPU n.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tests/windows/discovery/TestSupport.h"

namespace kxtest {

// One inventory entry of the machine, as the tool shows it.
struct CAdapterRow {
    const char* vendor;
    const char* description;
    const char* vendorId;
    const char* deviceId;
    const char* subsysVendorId;
    const char* subsysDeviceId;
    int bus;
    const char* pci;
    uint32_t memoryMB;
    const char* driverVersion;
};
extern const CAdapterRow kNvidiaMachineInventory[3];

// A file beside the program whose path stands in the program's environment
// under `variable` (so the processes it starts see it), for the owner's lifetime.
class CEnvironmentFile {
public:
    CEnvironmentFile(const wchar_t* variable, const wchar_t* name);
    ~CEnvironmentFile();
    CEnvironmentFile(const CEnvironmentFile&) = delete;
    CEnvironmentFile& operator=(const CEnvironmentFile&) = delete;

    // Writes the file whole; false when it could not be written or named.
    bool Write(const void* data, size_t bytes);
    bool Ok() const { return m_ok; }
    const std::wstring& Path() const { return m_path; }

private:
    const wchar_t* m_variable;
    std::wstring m_path;
    bool m_ok = false;
};

// The machine for the tool's processes; `scenarioBytes` cuts the scenario file short.
class CNvidiaMachine {
public:
    explicit CNvidiaMachine(size_t scenarioBytes = sizeof(KxWmiScenario));

    bool Ok() const { return m_ok; }
    const CTestProvider& Provider() const { return m_provider; }

private:
    CTestProvider m_provider;
    CDisplayFixtures m_fixtures;
    CEnvironmentFile m_file;
    bool m_ok = false;
};

// Fixtures write below HKLM: only ever inside Wine.
#define KX_NVIDIA_MACHINE(name, ...)     \
    KX_REQUIRE(RunningUnderWine());      \
    EnsureDisplayDevicesReady();         \
    ::kxtest::CNvidiaMachine name{__VA_ARGS__}; \
    KX_REQUIRE(name.Ok())

// The PCI instance IDs of the machine's boards.
extern const wchar_t* const kRx7900;
extern const wchar_t* const kRtx3060;
extern const wchar_t* const kRtx4080;

}  // namespace kxtest
