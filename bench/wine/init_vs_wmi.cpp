// Under Wine: KxInitIllumLib on 4 adapters (display-device fixtures in the
// registry, their sizes served by the test WMI provider) against its floor,
// the 4 memory queries that discovery cannot do without, made bare: COM
// joined, the locator created, connected, the proxy blanket set, one
// enumeration and one batch request, each object's PNPDeviceID read (and the
// matching one's AdapterRAM), everything released and COM left again.
// Prints the median of several rounds of each and their ratio; and, to show
// where the rest goes, the device walk's own platform calls made bare
// (SetupAPI, registry, GetVersionExW) and the ratio against both together.
//
//   init_vs_wmi.exe ROUNDS CALLS_PER_ROUND
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <setupapi.h>
#include <wbemcli.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KxIllumLib.h"
#include "tests/windows/discovery/Fixtures.h"

namespace {

using kxtest::Board;
using kxtest::Controller;

// BareQuery passes this class and the interface below straight to CoCreateInstance, so both must
// stay in step with the IWbemLocator pointer it fills.
constexpr CLSID kWbemLocatorClass = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
constexpr IID kWbemLocatorInterface = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

// Instance IDs for the four fixtures. main uses the same strings for the registry devices and for
// the WMI controllers, which ties the two sides together.
const wchar_t* const kBoards[] = {
    L"PCI\\VEN_10DE&DEV_2484&SUBSYS_38821462&REV_A1\\4&2B8260C3&0&0019",
    L"PCI\\VEN_10DE&DEV_2684&SUBSYS_16F310DE&REV_A1\\4&3A1F0B2&0&0008",
    L"PCI\\VEN_1002&DEV_73BF&SUBSYS_0E3A1002&REV_C1\\6&1A2B3C&0&00000019",
    L"PCI\\VEN_1002&DEV_699F&SUBSYS_E3451DA2&REV_C7\\4&2A1F3B7C&0&0008",
};
// Entry i is the part of kBoards[i] between "PCI\" and "&REV", so BareQuery can find it with a
// substring search. The search is case-sensitive: keep the spelling identical when a board
// changes.
const wchar_t* const kPatterns[] = {
    L"VEN_10DE&DEV_2484&SUBSYS_38821462",
    L"VEN_10DE&DEV_2684&SUBSYS_16F310DE",
    L"VEN_1002&DEV_73BF&SUBSYS_0E3A1002",
    L"VEN_1002&DEV_699F&SUBSYS_E3451DA2",
};

using SetProxyBlanketFn = HRESULT(WINAPI*)(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD, RPC_AUTH_IDENTITY_HANDLE,
                                           DWORD);

// One memory query for the adapter whose IDs `pattern` gives; its size in MiB.
uint32_t BareQuery(const wchar_t* pattern) {
    // The result is kept because it decides at the end whether this call owes a CoUninitialize.
    // Joining and leaving on every call keeps that cost inside the measured floor.
    const HRESULT joined = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    uint32_t size = 0;
    IWbemLocator* locator = nullptr;
    if (SUCCEEDED(::CoCreateInstance(kWbemLocatorClass, nullptr, CLSCTX_INPROC_SERVER, kWbemLocatorInterface,
                                     reinterpret_cast<void**>(&locator))) &&
        locator != nullptr) {
        BSTR space = ::SysAllocString(L"ROOT\\CimV2");
        IWbemServices* services = nullptr;
        if (SUCCEEDED(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) &&
            services != nullptr) {
            // The function is looked up at run time, and ole32 is loaded and freed within each
            // query. If the load or the lookup fails, the query goes on without a blanket.
            if (HMODULE ole32 = ::LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
                const FARPROC entry = ::GetProcAddress(ole32, "CoSetProxyBlanket");
                if (entry != nullptr) {
                    SetProxyBlanketFn setBlanket;
                    // Copying the bytes turns the generic FARPROC into the typed pointer without a
                    // function-pointer cast.
                    std::memcpy(&setBlanket, &entry, sizeof setBlanket);
                    setBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                               RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
                }
                ::FreeLibrary(ole32);
            }
            BSTR type = ::SysAllocString(L"Win32_VideoController");
            IEnumWbemClassObject* objects = nullptr;
            if (SUCCEEDED(services->CreateInstanceEnum(type, 0, nullptr, &objects)) && objects != nullptr) {
                objects->Reset();
                IWbemClassObject* batch[10] = {};
                ULONG count = 0;
                // Next gives a positive success code when fewer than the 10 requested objects
                // arrive, so the test is >= 0 and not S_OK. With four controllers, count is 4 and
                // the other slots stay null.
                if (objects->Next(5000, 10, batch, &count) >= 0) {
                    BSTR pnp = ::SysAllocString(L"PNPDeviceID");
                    BSTR ram = ::SysAllocString(L"AdapterRAM");
                    for (ULONG i = 0; i < count && i < 10; ++i) {
                        VARIANT v;
                        ::VariantInit(&v);
                        // The size test comes first: once a size is found, the remaining objects
                        // are no longer asked for their ID. The type is checked before bstrVal is
                        // touched, as the property may be null.
                        if (size == 0 && SUCCEEDED(batch[i]->Get(pnp, 0, &v, nullptr, nullptr)) && v.vt == VT_BSTR &&
                            v.bstrVal != nullptr && std::wcsstr(v.bstrVal, pattern) != nullptr) {
                            VARIANT r;
                            ::VariantInit(&r);
                            // AdapterRAM arrives as a signed 32-bit value, so it is cast to
                            // unsigned before the shift; 4 GiB less one byte would otherwise be
                            // -1. Bytes become MiB, rounded up to a multiple of 4: 0xFFFFFFFF
                            // gives 4095, then 4098 & ~3 = 4096, while 4092 MiB stays 4092.
                            if (SUCCEEDED(batch[i]->Get(ram, 0, &r, nullptr, nullptr)) && r.vt == VT_I4)
                                size = ((static_cast<uint32_t>(r.lVal) >> 20) + 3u) & ~3u;
                            ::VariantClear(&r);
                        }
                        ::VariantClear(&v);
                    }
                    // Releasing in a loop of its own covers every object returned, including those
                    // skipped after the match.
                    for (ULONG i = 0; i < count && i < 10; ++i) batch[i]->Release();
                    ::SysFreeString(ram);
                    ::SysFreeString(pnp);
                }
                objects->Release();
            }
            ::SysFreeString(type);
            services->Release();
        }
        ::SysFreeString(space);
        locator->Release();
    }
    // S_FALSE means COM was already joined on this thread, yet it still counts and needs its own
    // CoUninitialize. A failed join must not be balanced.
    if (joined == S_OK || joined == S_FALSE) ::CoUninitialize();
    return size;
}

constexpr GUID kDisplayClass = {0x4D36E968, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// One value into the walk's 1024-byte buffer.
bool ReadValue(HKEY key, const wchar_t* name, wchar_t (&buffer)[513]) {
    // The size is in bytes: 1024 bytes are 512 characters, which leaves the 513th element for the
    // terminator. A longer value makes the query fail, and the function returns false.
    DWORD size = 1024;
    if (::RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return false;
    // The registry does not guarantee a terminator. A 10-byte value puts it at index 5, a full
    // 1024-byte one at index 512, the last element.
    buffer[size / sizeof(wchar_t)] = 0;
    return true;
}

// The device walk's platform calls, bare: the display class's present
// devices, each one's instance ID, device key and three values, OS version,
// driver key and its two values. The number of devices that had a location.
int BareWalk() {
    const HDEVINFO set = ::SetupDiGetClassDevsW(&kDisplayClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return -1;
    SP_DEVINFO_DATA device;
    // SetupAPI rejects the structure unless its size is set before the first enumeration call.
    device.cbSize = sizeof device;
    int found = 0;
    wchar_t id[260];
    wchar_t path[400];
    wchar_t value[513];
    for (DWORD n = 0; ::SetupDiEnumDeviceInfo(set, n, &device); ++n) {
        if (!::SetupDiGetDeviceInstanceIdW(set, &device, id, 260, nullptr)) continue;
        std::swprintf(path, 400, L"SYSTEM\\CurrentControlSet\\Enum\\%ls", id);
        HKEY key;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        // Only the cost of this read matters; its result is ignored and the next read reuses the
        // buffer.
        ReadValue(key, L"DeviceDesc", value);
        if (ReadValue(key, L"LocationInformation", value)) {
            ++found;
            OSVERSIONINFOW version;
            version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            ::GetVersionExW(&version);
#pragma GCC diagnostic pop
            // The path must be built from this value before the driver reads below overwrite the
            // buffer.
            if (ReadValue(key, L"Driver", value)) {
                std::swprintf(path, 400, L"SYSTEM\\CurrentControlSet\\Control\\Class\\%ls", value);
                HKEY driver;
                if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &driver) == ERROR_SUCCESS) {
                    ReadValue(driver, L"DriverDate", value);
                    ReadValue(driver, L"DriverVersion", value);
                    ::RegCloseKey(driver);
                }
            }
        }
        ::RegCloseKey(key);
    }
    ::SetupDiDestroyDeviceInfoList(set);
    return found;
}

// The ticks are subtracted as integers, so no precision is lost to large counter values. For
// example, 25000 ticks at 10000000 per second give 0.0025 s.
double Seconds(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER frequency) {
    return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty. Seven
// values give the one at index 3; an even count gives the upper of the middle two, with no
// averaging.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    const int calls = argc > 2 ? std::atoi(argv[2]) : 20;
    // This check has to stay ahead of every fixture call, since those write to the machine's
    // registry. Setup failures return 2; a library or bare path that does not work returns 1.
    if (!kxtest::RunningUnderWine()) {
        std::fprintf(stderr, "init_vs_wmi: writes fixtures below HKLM; run it under Wine only\n");
        return 2;
    }
    kxtest::EnsureDisplayDevicesReady();
    kxtest::CTestProvider provider;
    if (!provider.Ok()) {
        std::fprintf(stderr, "init_vs_wmi: the test WMI provider could not be registered\n");
        return 2;
    }
    kxtest::CDisplayFixtures fixtures;
    if (!fixtures.Write({
            Board(kBoards[0], L"NVIDIA GeForce RTX 3070", 3, 141, L"1-5-2024", L"31.0.15.5176"),
            Board(kBoards[1], L"NVIDIA GeForce RTX 4090", 7, 142, L"1-5-2024", L"31.0.15.5176"),
            Board(kBoards[2], L"AMD Radeon RX 6800", 5, 143, L"6-14-2023", L"31.0.21001.45002"),
            Board(kBoards[3], L"Radeon RX 550 Series", 9, 144, L"8-15-2023", L"31.0.21023.2010"),
        })) {
        std::fprintf(stderr, "init_vs_wmi: the display-device fixtures could not be written\n");
        return 2;
    }
    // The controllers are listed in a different order from the boards, so sizes have to be matched
    // by device ID, not by position.
    provider.Configure(*kxtest::Scenario({
        Controller(kBoards[1], 0xFFFFFFFFu),
        Controller(kBoards[0], 2048u * kxtest::kMiB),
        Controller(kBoards[3], 3072u * kxtest::kMiB),
        Controller(kBoards[2], 4092u * kxtest::kMiB),
    }));

    // Both must work before either is timed.
    const uint32_t first = KxInitIllumLib();
    ILLUM_VGA_INFO info;
    KxGetIllumVgaInfo(&info);
    // Two error codes are accepted beside ILLUM_OK, provided that all four adapters were still
    // reported, as the adapter count is what shows that discovery ran.
    if ((first != ILLUM_OK && first != ILLUM_ERR_GPU_API_INIT && first != ILLUM_ERR_NO_GPU) || info.adapterCount != 4) {
        std::fprintf(stderr, "init_vs_wmi: KxInitIllumLib gave 0x%08X with %d adapters\n", first, info.adapterCount);
        return 1;
    }
    // A size of 0 is BareQuery's only sign of failure, whichever step failed. Without this check a
    // query that gave up early would be timed as a very fast floor.
    for (const wchar_t* pattern : kPatterns) {
        if (BareQuery(pattern) == 0) {
            std::fprintf(stderr, "init_vs_wmi: a bare query found no size\n");
            return 1;
        }
    }

    // Also catches the -1 returned when the device list cannot be opened. More than four is
    // accepted, as other display devices may be present.
    if (BareWalk() < 4) {
        std::fprintf(stderr, "init_vs_wmi: the bare walk does not see the fixtures\n");
        return 1;
    }

    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    std::vector<double> init, bare, walk;
    // Each round times all three in turn, so a slow spell of the machine tends to touch them
    // alike.
    for (int r = 0; r < rounds; ++r) {
        LARGE_INTEGER a, b;
        ::QueryPerformanceCounter(&a);
        // Init is called again without a free in between; the single KxFreeIllumLib comes after
        // the last round.
        for (int i = 0; i < calls; ++i) KxInitIllumLib();
        ::QueryPerformanceCounter(&b);
        init.push_back(Seconds(a, b, frequency) / calls);
        ::QueryPerformanceCounter(&a);
        // One init is set against four queries, one per adapter, so the time is divided by calls
        // and not by the number of queries.
        for (int i = 0; i < calls; ++i)
            for (const wchar_t* pattern : kPatterns) BareQuery(pattern);
        ::QueryPerformanceCounter(&b);
        bare.push_back(Seconds(a, b, frequency) / calls);
        ::QueryPerformanceCounter(&a);
        for (int i = 0; i < calls; ++i) BareWalk();
        ::QueryPerformanceCounter(&b);
        walk.push_back(Seconds(a, b, frequency) / calls);
    }
    KxFreeIllumLib();
    const double initMedian = Median(init), bareMedian = Median(bare), walkMedian = Median(walk);
    std::printf("KxInitIllumLib (4 adapters, result 0x%08X): %.1f us\n", first, initMedian * 1e6);
    std::printf("4 bare WMI queries: %.1f us\n", bareMedian * 1e6);
    std::printf("bare device walk (SetupAPI, registry, GetVersionExW): %.1f us\n", walkMedian * 1e6);
    // With init at 5000 us, queries at 4000 and the walk at 1000, this prints 1.000, and the line
    // below, against the queries alone, 1.250.
    std::printf("ratio against walk and queries: %.3f\n", initMedian / (bareMedian + walkMedian));
    std::printf("ratio: %.3f\n", initMedian / bareMedian);
    return 0;
}
