// The inventory end to end through KxIllumLib.dll, as a host sees it: the
// library's own discovery over display-device fixtures, with the test WMI
// provider serving their memory sizes, and its NVIDIA adapters bound to the
// test nvapi64.dll in System32 (two simulated boards) or failing without it.
// One process per System32 layout (the library keeps nvapi64.dll once loaded):
//   WithGpuLibrary     the System32 flavour of nvapi64.dll installed
//   WithoutGpuLibrary  no nvapi64.dll in System32
#include <cstring>

#include "KxIllumLib.h"
#include "tests/windows/discovery/TestSupport.h"

using namespace kxtest;

namespace {

const wchar_t* const kRx6800 = L"PCI\\VEN_1002&DEV_73BF&SUBSYS_0E3A1002&REV_C1\\6&1A2B3C&0&00000019";
const wchar_t* const kRtx3070 = L"PCI\\VEN_10DE&DEV_2484&SUBSYS_38821462&REV_A1\\4&2B8260C3&0&0019";
const wchar_t* const kRtx4090 = L"PCI\\VEN_10DE&DEV_2684&SUBSYS_16F310DE&REV_A1\\4&3A1F0B2&0&0008";

bool GpuLibraryInSystem32() {
    wchar_t path[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + 13 >= MAX_PATH) return false;
    std::wcscat(path, L"\\nvapi64.dll");
    return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// Walk order AMD (bus 5), RTX 3070 (bus 3), RTX 4090 (bus 7); the first two
// change places, so the NVIDIA boards sit at indices 0 and 2.
void InventoryCase(bool withGpuLibrary) {
    KX_REQUIRE(RunningUnderWine());
    KX_REQUIRE(GpuLibraryInSystem32() == withGpuLibrary);
    EnsureDisplayDevicesReady();
    CTestProvider provider;
    KX_REQUIRE(provider.Ok());
    CDisplayFixtures fixtures;
    KX_REQUIRE(fixtures.Write({
        Board(kRx6800, L"AMD Radeon RX 6800", 5, 131, L"6-14-2023", L"31.0.21001.45002"),
        Board(kRtx3070, L"NVIDIA GeForce RTX 3070", 3, 132, L"1-5-2024", L"31.0.15.5176"),
        Board(kRtx4090, L"NVIDIA GeForce RTX 4090", 7, 133, L"1-5-2024", L"31.0.15.5176"),
    }));
    provider.Configure(*Scenario({
        Controller(kRtx4090, 0xFFFFFFFFu),
        Controller(kRx6800, 4092u * kMiB),
        Controller(kRtx3070, 2047u * kMiB),
    }));

    const uint32_t result = KxInitIllumLib();
    KX_CHECK_EQ(result, withGpuLibrary ? ILLUM_OK : ILLUM_ERR_GPU_API_INIT);

    ILLUM_VGA_INFO info;
    std::memset(&info, 0xA5, sizeof info);
    KX_REQUIRE(KxGetIllumVgaInfo(&info) == ILLUM_OK);
    KX_CHECK_EQ(info.adapterCount, 3);
    CheckEntry(info, 0, {VENDOR_NVIDIA, 0x10DE, 0x2484, 0x3882, 0x1462, L"NVIDIA GeForce RTX 3070", L"1-5-2024",
                         L"31.0.15.5176", 3, 0, 0, 2048});
    CheckEntry(info, 1, {VENDOR_AMD, 0x1002, 0x73BF, 0x0E3A, 0x1002, L"AMD Radeon RX 6800", L"6-14-2023",
                         L"31.0.21001.45002", 5, 0, 0, 4092});
    CheckEntry(info, 2, {VENDOR_NVIDIA, 0x10DE, 0x2684, 0x16F3, 0x10DE, L"NVIDIA GeForce RTX 4090", L"1-5-2024",
                         L"31.0.15.5176", 7, 0, 0, 4096});
    CheckEntriesEmpty(info, 3);

    // One WMI session per adapter, each left clean.
    const KxWmiStats s = provider.Stats();
    KX_CHECK_EQ(s.locatorsCreated, 3u);
    KX_CHECK_EQ(s.liveObjects, 0);
    KX_CHECK_EQ(s.overReleases, 0u);
    KX_CHECK_EQ(s.argumentFaults, 0u);
    KX_CHECK_EQ(s.blanketCalls, 3u);

    ILLUM_ZONES_INFO zones{};
    KX_CHECK_EQ(KxGetIllumZonesInfo(1, &zones), ILLUM_ERR_NO_DISPLAY);  // AMD: no display object
    if (withGpuLibrary) {
        // The n-th NVIDIA adapter drives the n-th GPU: two zones on GPU 0, one RGBW zone on GPU 1.
        KX_CHECK_EQ(KxGetIllumZonesInfo(0, &zones), ILLUM_OK);
        KX_CHECK_EQ(zones.zoneCount, 2u);
        KX_CHECK_EQ(zones.zones[0].zoneType, ILLUM_ZONE_TYPE_RGB);
        KX_CHECK_EQ(KxGetIllumZonesInfo(2, &zones), ILLUM_OK);
        KX_CHECK_EQ(zones.zoneCount, 1u);
        KX_CHECK_EQ(zones.zones[0].zoneType, ILLUM_ZONE_TYPE_RGBW);
    }
    KxFreeIllumLib();
    // The inventory outlives the display objects.
    ILLUM_VGA_INFO after;
    KX_REQUIRE(KxGetIllumVgaInfo(&after) == ILLUM_OK);
    KX_CHECK_BYTES_EQ(&after, &info, sizeof info);
}

}  // namespace

KX_TEST(WithGpuLibrary) { InventoryCase(true); }
KX_TEST(WithoutGpuLibrary) { InventoryCase(false); }

int main(int argc, char** argv) { return kx::wincheck::RunAll(argc, argv); }
