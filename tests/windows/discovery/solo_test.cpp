// Discovery checks that need a process of their own, each run by name as
// its CTest arranges (tests/windows/discovery/CMakeLists.txt):
//   WineMemory...  Wine's own WMI provider, whose one controller reports the
//                  VideoMemorySize the test sets before Direct3D is loaded
//                  (read once per process)
//   OsVersion5     run with HKCU\Software\Wine\AppDefaults\<this program>
//                  Version=winxp64, so that Wine reports version 5 to it
#include <memory>

#include "src/discovery/EnumVgaAdapters.h"
#include "src/discovery/VideoMemory.h"
#include "src/discovery/win32/Win32Platform.h"
#include "tests/windows/discovery/TestSupport.h"

using namespace kxtest;

namespace {

void WineMemoryCase(const wchar_t* mib, uint32_t expectedBytes, uint32_t expectedMB) {
    KX_REQUIRE(RunningUnderWine());
    // Direct3D reads its settings when it loads: only the first query of a process sees them.
    KX_REQUIRE(::GetModuleHandleW(L"wined3d.dll") == nullptr);
    CWineVideoMemory memory(mib);
    KX_REQUIRE(memory.Ok());

    kx::CWin32DiscoveryPlatform platform;
    auto batch = std::make_unique<kx::VideoControllerBatch>();
    KX_REQUIRE(platform.FetchVideoControllers(batch.get()));
    KX_REQUIRE(batch->count == 1);
    const kx::VideoController& wine = batch->items[0];
    KX_CHECK(wine.hasPnpDeviceId);
    const std::wstring id = SlotText(wine.pnpDeviceId, kx::kPnpDeviceIdCapacity);
    std::printf("    PNPDeviceID %ls, AdapterRAM %u\n", id.c_str(), wine.adapterRam);
    KX_CHECK_EQ(id.rfind(L"PCI\\VEN_0000&DEV_0000&SUBSYS_00000000&REV_00\\", 0), 0u);
    KX_CHECK(wine.hasAdapterRam);
    KX_CHECK_EQ(wine.adapterRam, expectedBytes);

    // Wine's adapter has all-zero IDs: those match it, others do not.
    ILLUM_VGA_INFO info{};
    info.adapterCount = 2;
    info.vendorId[1] = 0x10DE;
    info.deviceId[1] = 0x2484;
    uint32_t size = 0xDEAD;
    KX_CHECK_EQ(kx::QueryVideoMemory(platform, 0, &info, &size), ILLUM_OK);
    KX_CHECK_EQ(size, expectedMB);
    KX_CHECK_EQ(kx::QueryVideoMemory(platform, 1, &info, &size), ILLUM_ERR_NOT_SUPPORTED);
    KX_CHECK_EQ(size, 0u);
}

}  // namespace

KX_TEST(WineMemory1MiBIsRaisedTo4) { WineMemoryCase(L"1", 1u * kMiB, 4); }
KX_TEST(WineMemory2047MiBIsRaisedTo2048) { WineMemoryCase(L"2047", 2047u * kMiB, 2048); }
// Wine reports at most 4095 MiB in the 32-bit AdapterRAM.
KX_TEST(WineMemory8GiBGives4096) { WineMemoryCase(L"8192", 4095u * kMiB, 4096); }

KX_TEST(OsVersion5ReadsTheFirstParentheses) {
    KX_REQUIRE(RunningUnderWine());
    EnsureDisplayDevicesReady();
    kx::CWin32DiscoveryPlatform platform;
    uint32_t major = 0;
    KX_REQUIRE(platform.GetOsMajorVersion(&major));
    KX_CHECK_EQ(major, 5u);

    CDisplayFixtures fixtures;
    CFixtureDevice board = Board(L"PCI\\VEN_10DE&DEV_2484&SUBSYS_38821462&REV_A1\\1", L"Two Brackets", -1);
    board.values.push_back(Text(L"LocationInformation", L"a(1,2,3)b(4,5,6)"));
    KX_REQUIRE(fixtures.Write({board}));
    ILLUM_VGA_INFO info{};
    // Wine's provider knows no such board; the walk's fields are filled all the same.
    KX_CHECK_EQ(kx::EnumVgaAdapters(&info), ILLUM_ERR_NOT_SUPPORTED);
    KX_CHECK_EQ(info.adapterCount, 1);
    KX_CHECK_EQ(info.pciLocation[0].bus, 1);
    KX_CHECK_EQ(info.pciLocation[0].device, 2);
    KX_CHECK_EQ(info.pciLocation[0].function, 3);
}

int main(int argc, char** argv) { return kx::wincheck::RunAll(argc, argv); }
