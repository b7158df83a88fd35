// The GPU library looked up again through KxIllumLib.dll: a host that
// initialises before nvapi64.dll is installed gets ILLUM_ERR_GPU_API_INIT,
// and once the library is in System32 the next KxInitIllumLib of the same
// process binds the boards; from then on the library stays loaded across
// KxFreeIllumLib and later inits. A planted copy beside the program is never
// taken, on the first look or on a later one.
//
// Layout made by its CTest (windows.dll.gpu_reload): System32 holds no nvapi64.dll; the
// program's folder holds KxIllumLib.dll, kxtest_wmi.dll, the planted flavour
// as nvapi64.dll, and the System32 flavour as later\nvapi64.dll, which the
// program installs itself between the tests. The tests run in order.
#include <cstring>
#include <cwctype>
#include <string>

#include "KxIllumLib.h"
#include "tests/windows/discovery/TestSupport.h"
#include "tests/windows/nvapi/SimNvApiControl.h"

using namespace kxtest;

namespace {


std::wstring SystemGpuLibrary() {
    wchar_t path[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::wstring(path, length) + L"\\nvapi64.dll";
}

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// The nvapi64.dll loaded in this process, null when none; no reference taken,
// so a library that unloaded it would show.
HMODULE LoadedGpuLibrary() { return ::GetModuleHandleW(L"nvapi64.dll"); }

std::wstring ModulePath(HMODULE module) {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(path, length);
}

int32_t LoadedFlavor() {
    const FARPROC proc = ::GetProcAddress(LoadedGpuLibrary(), "SimGpu_Flavor");
    if (proc == nullptr) return -1;
    SimGpuFlavorFn flavor;
    static_assert(sizeof flavor == sizeof proc);
    std::memcpy(&flavor, &proc, sizeof flavor);
    return flavor();
}

void CheckInventory() {
    ILLUM_VGA_INFO info;
    KX_REQUIRE(KxGetIllumVgaInfo(&info) == ILLUM_OK);
    KX_CHECK_EQ(info.adapterCount, 2);
    KX_CHECK_EQ(info.vendorKind[0], VENDOR_NVIDIA);
    KX_CHECK_EQ(info.vendorKind[1], VENDOR_NVIDIA);
}

ILLUM_ZONE_CONTROL Manual(uint32_t colour, uint32_t brightness) {
    ILLUM_ZONE_CONTROL r;
    std::memset(&r, 0, sizeof r);
    r.zoneIndex = 0;
    r.controlMode = ILLUM_CTRL_MODE_MANUAL;
    r.zoneType = ILLUM_ZONE_TYPE_RGB;
    r.color0 = colour;
    r.brightness0 = brightness;
    return r;
}

}  // namespace

KX_TEST(FirstInitWithoutTheGpuLibrary) {
    KX_REQUIRE(::GetFileAttributesW(SystemGpuLibrary().c_str()) == INVALID_FILE_ATTRIBUTES);
    // Twice: each init looks again and still finds nothing, and never the planted copy.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::printf("    attempt %d\n", attempt);
        KX_CHECK_EQ(KxInitIllumLib(), ILLUM_ERR_GPU_API_INIT);
        CheckInventory();
        KX_CHECK(LoadedGpuLibrary() == nullptr);
        // The display objects are there, without a GPU behind them.
        ILLUM_ZONES_INFO zones;
        KX_CHECK_EQ(KxGetIllumZonesInfo(0, &zones), ILLUM_ERR_GET_INFO);
        KX_CHECK_EQ(KxFreeIllumLib(), ILLUM_OK);
    }
}

KX_TEST(LaterInitFindsTheInstalledLibrary) {
    const std::wstring later = ProgramFolder() + L"\\later\\nvapi64.dll";
    KX_REQUIRE(::CopyFileW(later.c_str(), SystemGpuLibrary().c_str(), TRUE));
    KX_CHECK_EQ(KxInitIllumLib(), ILLUM_OK);
    CheckInventory();
    const HMODULE module = LoadedGpuLibrary();
    KX_REQUIRE(module != nullptr);
    KX_CHECK_WSTREQ(Lower(ModulePath(module)).c_str(), Lower(SystemGpuLibrary()).c_str());
    KX_CHECK_EQ(LoadedFlavor(), kSimFlavorSystem);
    // The library's rig at load: GPU 0 with an RGB and a single-colour zone, GPU 1 with an RGBW zone.
    ILLUM_ZONES_INFO zones;
    KX_REQUIRE(KxGetIllumZonesInfo(0, &zones) == ILLUM_OK);
    KX_CHECK_EQ(zones.zoneCount, 2u);
    KX_CHECK_EQ(zones.zones[0].zoneType, ILLUM_ZONE_TYPE_RGB);
    KX_CHECK_EQ(zones.zones[1].zoneType, ILLUM_ZONE_TYPE_SINGLE_COLOR);
    KX_REQUIRE(KxGetIllumZonesInfo(1, &zones) == ILLUM_OK);
    KX_CHECK_EQ(zones.zoneCount, 1u);
    KX_CHECK_EQ(zones.zones[0].zoneType, ILLUM_ZONE_TYPE_RGBW);
}

// Freed and initialised again, the library keeps the same loaded instance:
// a write made before the free is still on the simulated board afterwards
// (a fresh load would start from the rig's zeros).
KX_TEST(StaysLoadedAcrossFreeAndInit) {
    const HMODULE module = LoadedGpuLibrary();
    KX_REQUIRE(module != nullptr);
    const ILLUM_ZONE_CONTROL written = Manual(0x00C08040u, 64);
    KX_REQUIRE(KxSetIllumZonesControl(0, &written) == ILLUM_OK);
    for (int round = 0; round < 2; ++round) {
        std::printf("    round %d\n", round);
        KX_CHECK_EQ(KxFreeIllumLib(), ILLUM_OK);
        KX_CHECK(LoadedGpuLibrary() == module);
        KX_CHECK_EQ(KxInitIllumLib(), ILLUM_OK);
        KX_CHECK(LoadedGpuLibrary() == module);
        ILLUM_ZONE_CONTROL read = Manual(0, 0);
        KX_REQUIRE(KxGetIllumZonesControl(0, &read) == ILLUM_OK);
        KX_CHECK_EQ(read.color0, written.color0);
        KX_CHECK_EQ(read.brightness0, written.brightness0);
    }
    KX_CHECK_EQ(KxFreeIllumLib(), ILLUM_OK);
    KX_CHECK(LoadedGpuLibrary() == module);
}

int main(int argc, char** argv) {
    const auto fail = [](const char* why) {
        std::printf("set-up failed: %s\n", why);
        return 1;
    };
    if (!RunningUnderWine()) return fail("not under Wine (the fixtures write below HKLM)");
    const std::wstring folder = ProgramFolder();
    if (folder.empty() || ::GetFileAttributesW((folder + L"\\later\\nvapi64.dll").c_str()) == INVALID_FILE_ATTRIBUTES)
        return fail("no later\\nvapi64.dll beside the program");
    if (::GetFileAttributesW((folder + L"\\nvapi64.dll").c_str()) == INVALID_FILE_ATTRIBUTES)
        return fail("no planted nvapi64.dll beside the program");

    CTwoNvidiaBoards machine;
    if (const char* failed = machine.SetUp()) return fail(failed);
    return kx::wincheck::RunAll(argc, argv);
}
