// Adapter discovery on the real Win32 platform under Wine: SetupAPI and the
// registry over display-device fixtures written by this process, WMI through
// COM against the test provider (kxtest_wmi.dll) registered for the locator's
// class, and against Wine's own provider. The backend is linked into this
// program, so its platform calls pass through the program's import table,
// where ImportSpy records them.
#include <objbase.h>
#include <wbemcli.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/discovery/EnumVgaAdapters.h"
#include "src/discovery/VideoMemory.h"
#include "src/discovery/win32/Win32Platform.h"
#include "tests/windows/discovery/ImportSpy.h"
#include "tests/windows/discovery/TestSupport.h"

using namespace kxtest;

namespace {

constexpr CLSID kLocatorClass = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
constexpr IID kLocatorInterface = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
constexpr GUID kDisplayClass = {0x4D36E968, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// Board identities used across the tests.
const wchar_t* const kRtx3070 = L"PCI\\VEN_10DE&DEV_2484&SUBSYS_38821462&REV_A1\\4&2b8260c3&0&0019";
const wchar_t* const kRtx3070Pnp = L"PCI\\VEN_10DE&DEV_2484&SUBSYS_38821462&REV_A1\\4&2B8260C3&0&0019";
const wchar_t* const kRx6800 = L"PCI\\VEN_1002&DEV_73BF&SUBSYS_0E3A1002&REV_C1\\6&1A2B3C&0&00000019";
const wchar_t* const kArcA770 = L"PCI\\VEN_8086&DEV_56A0&SUBSYS_10208086&REV_08\\6&5D4C3B&0&00080008";

bool Prepare() {
    static const bool ready = [] {
        if (!RunningUnderWine()) {
            std::printf("not running under Wine: these tests write HKLM fixtures and stop here\n");
            return false;
        }
        EnsureDisplayDevicesReady();
        return InstallSpy();
    }();
    return ready;
}

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(::towupper(c));
    return text;
}

// An inventory holding one adapter with these IDs, for QueryVideoMemory.
ILLUM_VGA_INFO InfoWithIds(uint16_t vendor, uint16_t device, uint16_t subsysDevice, uint16_t subsysVendor) {
    ILLUM_VGA_INFO info{};
    info.adapterCount = 1;
    info.vendorId[0] = vendor;
    info.deviceId[0] = device;
    info.subsysDeviceId[0] = subsysDevice;
    info.subsysVendorId[0] = subsysVendor;
    return info;
}

// After a query through the test provider: it was made as the platform
// contract lists it, and everything it obtained was given back.
void CheckQueryClean(const KxWmiStats& s, bool servicesObtained) {
    const CSpyLog& log = SpyLog();
    KX_CHECK_EQ(s.liveObjects, 0);
    KX_CHECK_EQ(s.overReleases, 0u);
    KX_CHECK_EQ(s.argumentFaults, 0u);
    KX_CHECK_EQ(s.nonBstrNames, 0u);
    KX_CHECK_EQ(log.bstrAllocs, log.bstrFrees);
    KX_CHECK_EQ(log.variantBstrClears, static_cast<int32_t>(s.valueBstrs));
    KX_CHECK_EQ(log.coInitCalls, 1u);
    KX_CHECK_EQ(log.coInitModel, static_cast<DWORD>(COINIT_MULTITHREADED));
    KX_CHECK(log.coInitReservedNull);
    KX_CHECK_EQ(log.coUninitCalls, SUCCEEDED(log.coInitResult) ? 1u : 0u);
    KX_CHECK_EQ(log.coCreateCalls, 1u);
    KX_CHECK(log.coCreateClass == kLocatorClass);
    KX_CHECK(log.coCreateInterface == kLocatorInterface);
    KX_CHECK_EQ(log.coCreateContext, static_cast<DWORD>(CLSCTX_INPROC_SERVER));
    KX_CHECK(log.coCreateOuterNull);
    if (servicesObtained) {
        KX_CHECK_EQ(log.loadLibraryCalls, 1u);
        KX_CHECK_WSTREQ(log.loadedName.c_str(), L"ole32.dll");
        KX_CHECK_EQ(log.loadFlags, static_cast<DWORD>(LOAD_LIBRARY_SEARCH_SYSTEM32));
        KX_CHECK_EQ(log.freesOfLoaded, 1u);
        KX_CHECK_EQ(s.blanketCalls, 1u);
        KX_CHECK_EQ(s.blanketArgs[0], 10u);  // RPC_C_AUTHN_WINNT
        KX_CHECK_EQ(s.blanketArgs[1], 0u);   // RPC_C_AUTHZ_NONE
        KX_CHECK_EQ(s.blanketArgs[2], 3u);   // RPC_C_AUTHN_LEVEL_CALL
        KX_CHECK_EQ(s.blanketArgs[3], 3u);   // RPC_C_IMP_LEVEL_IMPERSONATE
        KX_CHECK_EQ(s.blanketArgs[4], 0u);   // EOAC_NONE
        KX_CHECK_EQ(s.blanketPointersSet, 0u);
    } else {
        KX_CHECK_EQ(log.loadLibraryCalls, 0u);
        KX_CHECK_EQ(s.blanketCalls, 0u);
    }
}

// After a walk: the device set and every key went back.
void CheckWalkClean() {
    const CSpyLog& log = SpyLog();
    KX_CHECK_EQ(log.getClassDevsCalls, 1u);
    KX_CHECK(log.classGuid == kDisplayClass);
    KX_CHECK(log.enumeratorNull);
    KX_CHECK(log.windowNull);
    KX_CHECK_EQ(log.classDevsFlags, static_cast<DWORD>(DIGCF_PRESENT));
    KX_CHECK_EQ(log.destroyCalls, 1u);
    KX_CHECK_EQ(log.regOpenFaults, 0u);
    KX_CHECK_EQ(log.regQueryTypeAsked, 0u);
    KX_CHECK_EQ(log.regCloses, log.regOpened);
    KX_CHECK_EQ(log.bstrAllocs, log.bstrFrees);
}

bool Opened(const std::wstring& pathPart) {
    for (const std::wstring& path : SpyLog().openedPaths)
        if (Upper(path).find(Upper(pathPart)) != std::wstring::npos) return true;
    return false;
}

}  // namespace

// ---- Wine's own WMI provider ------------------------------------------------

KX_TEST(WineProviderWalkWithoutFixtures) {
    KX_REQUIRE(Prepare());
    CDisplayFixtures fixtures;
    ILLUM_VGA_INFO info;
    std::memset(&info, 0xA5, sizeof info);
    ResetSpy();
    KX_CHECK_EQ(kx::EnumVgaAdapters(&info), 0u);
    KX_CHECK_EQ(info.adapterCount, 0);
    // Wine's adapter has a description but no location: dropped, its text left behind.
    KX_CHECK_WSTREQ(SlotText(info.description[0], 64).c_str(), L"Wine Adapter");
    KX_CHECK_EQ(SpyLog().coCreateCalls, 0u);  // no adapter, no memory query
    KX_CHECK(Opened(std::wstring(L"SYSTEM\\CurrentControlSet\\Enum\\") + kWineAdapterId));
    CheckWalkClean();
}

KX_TEST(WineProviderKnowsNoFixtureBoard) {
    KX_REQUIRE(Prepare());
    CDisplayFixtures fixtures;
    KX_REQUIRE(fixtures.Write({Board(kRtx3070, L"NVIDIA GeForce RTX 3070", 2, 201, L"1-5-2024", L"31.0.15.5176")}));
    ILLUM_VGA_INFO info{};
    ResetSpy();
    KX_CHECK_EQ(kx::EnumVgaAdapters(&info), ILLUM_ERR_NOT_SUPPORTED);
    // Everything up to the memory query stays filled.
    KX_CHECK_EQ(info.adapterCount, 1);
    CheckEntry(info, 0, {VENDOR_NVIDIA, 0x10DE, 0x2484, 0x3882, 0x1462, L"NVIDIA GeForce RTX 3070", L"1-5-2024",
                         L"31.0.15.5176", 2, 0, 0, 0});
    KX_CHECK_EQ(SpyLog().coCreateCalls, 1u);
    CheckWalkClean();
}

// ---- The platform operations one by one -------------------------------------

KX_TEST(DeviceSetListsDevicesInKeyOrder) {
    KX_REQUIRE(Prepare());
    CDisplayFixtures fixtures;
    KX_REQUIRE(fixtures.Write({Board(kRtx3070, L"a", 1), Board(kRx6800, L"b", 2)}));
    kx::CWin32DiscoveryPlatform platform;
    wchar_t id[kx::kInstanceIdCapacity];

    KX_CHECK(!platform.SelectDevice(0));  // no set yet
    ResetSpy();
    KX_REQUIRE(platform.OpenDisplayDevices() == 0);
    KX_CHECK(!platform.ReadInstanceId(id, kx::kInstanceIdCapacity));  // nothing selected yet

    std::vector<std::wstring> ids;
    for (uint32_t n = 0; n < 8 && platform.SelectDevice(n); ++n) {
        KX_CHECK(platform.ReadInstanceId(id, kx::kInstanceIdCapacity));
        ids.emplace_back(id);
    }
    KX_REQUIRE(ids.size() == 3);
    KX_CHECK_WSTREQ(ids[0].c_str(), kWineAdapterId);
    KX_CHECK_WSTREQ(ids[1].c_str(), Upper(kRx6800).c_str());
    KX_CHECK_WSTREQ(ids[2].c_str(), Upper(kRtx3070).c_str());

    // A position past the end ends the walk and leaves nothing selected.
    KX_CHECK(!platform.SelectDevice(3));
    KX_CHECK(!platform.ReadInstanceId(id, kx::kInstanceIdCapacity));
    // An ID that does not fit the capacity is refused, not cut.
    KX_CHECK(platform.SelectDevice(2));
    std::wcscpy(id, L"stale");
    KX_CHECK(!platform.ReadInstanceId(id, static_cast<uint32_t>(std::wcslen(kRtx3070))));
    KX_CHECK_EQ(id[0], L'\0');
    KX_CHECK(platform.ReadInstanceId(id, static_cast<uint32_t>(std::wcslen(kRtx3070)) + 1));

    platform.CloseDisplayDevices();
    KX_CHECK(!platform.SelectDevice(0));
    KX_CHECK_EQ(SpyLog().getClassDevsCalls, 1u);
    KX_CHECK_EQ(SpyLog().classDevsFlags, static_cast<DWORD>(DIGCF_PRESENT));
    KX_CHECK_EQ(SpyLog().destroyCalls, 1u);
    platform.CloseDisplayDevices();  // a second close releases nothing twice
    KX_CHECK_EQ(SpyLog().destroyCalls, 1u);
}

KX_TEST(DeviceSetFailureGivesTheLastError) {
    KX_REQUIRE(Prepare());
    kx::CWin32DiscoveryPlatform platform;
    struct {
        DWORD lastError;
        uint32_t expected;
    } const cases[] = {
        {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {ERROR_NOT_ENOUGH_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
        {ERROR_SUCCESS, ERROR_INVALID_HANDLE},  // a failure never reads as success
    };
    for (const auto& c : cases) {
        ResetSpy();
        SpyFaults().failGetClassDevs = true;
        SpyFaults().getClassDevsError = c.lastError;
        KX_CHECK_EQ(platform.OpenDisplayDevices(), c.expected);
        KX_CHECK(!platform.SelectDevice(0));
    }
    // Through the walk: the code comes back unchanged and the record stays all zero.
    ILLUM_VGA_INFO info;
    std::memset(&info, 0x5A, sizeof info);
    ResetSpy();
    SpyFaults().failGetClassDevs = true;
    SpyFaults().getClassDevsError = ERROR_ACCESS_DENIED;
    KX_CHECK_EQ(kx::EnumVgaAdapters(&info), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    KX_CHECK(AllZero(&info, sizeof info));
    KX_CHECK_EQ(SpyLog().destroyCalls, 0u);
    ResetSpy();
}

KX_TEST(RegistryReadsBelowLocalMachine) {
    KX_REQUIRE(Prepare());
    CDisplayFixtures fixtures;
    CFixtureDevice device = Board(kRtx3070, L"NVIDIA GeForce RTX 3070", 4);
    const std::wstring big(600, L'x');  // 1202 bytes with its terminator
    device.values.push_back(Text(L"BigValue", big));
    const BYTE binary[] = {'1', 0, '.', 0, '2', 0};
    device.values.push_back(Raw(L"BinaryValue", REG_BINARY, binary, sizeof binary));
    KX_REQUIRE(fixtures.Write({device}));

    kx::CWin32DiscoveryPlatform platform;
    const std::wstring path = std::wstring(L"SYSTEM\\CurrentControlSet\\Enum\\") + kRtx3070;
    kx::DiscoveryPlatform::RegKey key = nullptr;
    ResetSpy();
    KX_REQUIRE(platform.OpenKey(path.c_str(), &key) == 0);
    KX_REQUIRE(key != nullptr);

    struct {
        const wchar_t* name;
        bool present;
        uint32_t bytes;
    } const reads[] = {
        {L"DeviceDesc", true, (23 + 1) * 2},
        {L"BinaryValue", true, sizeof binary},  // the type is not looked at
        {L"BigValue", false, 0},                // longer than the buffer: absent
        {L"NoSuchValue", false, 0},
    };
    for (const auto& r : reads) {
        BYTE buffer[kx::kRegistryValueBytes + 8];
        std::memset(buffer, 0xEE, sizeof buffer);
        uint32_t size = kx::kRegistryValueBytes;
        const int32_t status = platform.ReadValue(key, r.name, buffer, &size);
        std::printf("    value %ls: status %d size %u\n", r.name, status, size);
        KX_CHECK_EQ(status == 0, r.present);
        if (r.present) KX_CHECK_EQ(size, r.bytes);
        // Never a byte beyond the size given.
        KX_CHECK_EQ(buffer[kx::kRegistryValueBytes], 0xEE);
    }
    wchar_t text[64] = {};
    uint32_t size = sizeof text;
    KX_CHECK_EQ(platform.ReadValue(key, L"DeviceDesc", text, &size), 0);
    KX_CHECK_WSTREQ(text, L"NVIDIA GeForce RTX 3070");

    // Missing keys fail with the registry's status and hand out nothing.
    kx::DiscoveryPlatform::RegKey missing = &text;
    KX_CHECK_EQ(platform.OpenKey(L"SYSTEM\\CurrentControlSet\\Enum\\PCI\\NO_SUCH_DEVICE", &missing),
                static_cast<int32_t>(ERROR_FILE_NOT_FOUND));
    KX_CHECK(missing == nullptr);

    platform.CloseKey(key);
    platform.CloseKey(key);      // not held any more: nothing is closed twice
    platform.CloseKey(&text);    // never handed out: ignored
    KX_CHECK_EQ(SpyLog().regOpened, 1u);
    KX_CHECK_EQ(SpyLog().regCloses, 1u);
    KX_CHECK_EQ(SpyLog().regOpenFaults, 0u);
    KX_CHECK_EQ(SpyLog().regQueryTypeAsked, 0u);
}

KX_TEST(RegistryKeysLeftOpenAreClosedByThePlatform) {
    KX_REQUIRE(Prepare());
    ResetSpy();
    {
        kx::CWin32DiscoveryPlatform platform;
        kx::DiscoveryPlatform::RegKey keys[kx::CWin32DiscoveryPlatform::kMaxOpenKeys + 1] = {};
        for (uint32_t k = 0; k < kx::CWin32DiscoveryPlatform::kMaxOpenKeys; ++k)
            KX_CHECK_EQ(platform.OpenKey(L"SYSTEM\\CurrentControlSet\\Control", &keys[k]), 0);
        // Beyond what it can hold: refused with a status, not leaked.
        KX_CHECK_EQ(platform.OpenKey(L"SYSTEM\\CurrentControlSet\\Control", &keys[4]),
                    static_cast<int32_t>(ERROR_TOO_MANY_OPEN_FILES));
        platform.CloseKey(keys[1]);
        KX_CHECK_EQ(platform.OpenKey(L"SYSTEM\\CurrentControlSet\\Control", &keys[1]), 0);
    }
    KX_CHECK_EQ(SpyLog().regOpened, kx::CWin32DiscoveryPlatform::kMaxOpenKeys + 1);
    KX_CHECK_EQ(SpyLog().regCloses, SpyLog().regOpened);
}

// The major version decides which parentheses of a location text count.
KX_TEST(OsVersionPicksTheLastParentheses) {
    KX_REQUIRE(Prepare());
    kx::CWin32DiscoveryPlatform platform;
    uint32_t major = 0;
    ResetSpy();
    KX_REQUIRE(platform.GetOsMajorVersion(&major));
    KX_CHECK_EQ(SpyLog().versionSize, 276u);
    KX_CHECK(major >= 6);
    KX_CHECK(!platform.GetOsMajorVersion(nullptr));

    CTestProvider provider;
    KX_REQUIRE(provider.Ok());
    provider.Configure(*Scenario({Controller(kRtx3070Pnp, 1024 * kMiB)}));
    CDisplayFixtures fixtures;
    CFixtureDevice board = Board(kRtx3070, L"Two Brackets", -1);
    board.values.push_back(Text(L"LocationInformation", L"a(1,2,3)b(4,5,6)"));
    KX_REQUIRE(fixtures.Write({board}));

    ILLUM_VGA_INFO info{};
    KX_CHECK_EQ(kx::EnumVgaAdapters(&info), 0u);
    KX_CHECK_EQ(info.pciLocation[0].bus, 4);
    KX_CHECK_EQ(info.pciLocation[0].device, 5);
    KX_CHECK_EQ(info.pciLocation[0].function, 6);

    // When the version cannot be had, the text is read as on a version 5 system.
    ResetSpy();
    SpyFaults().failVersion = true;
    KX_CHECK(!platform.GetOsMajorVersion(&major));
    KX_CHECK_EQ(kx::EnumVgaAdapters(&info), 0u);
    KX_CHECK(SpyLog().versionCalls >= 1u);
    KX_CHECK_EQ(info.pciLocation[0].bus, 1);
    KX_CHECK_EQ(info.pciLocation[0].device, 2);
    KX_CHECK_EQ(info.pciLocation[0].function, 3);
    ResetSpy();
}

// ---- WMI through the test provider ------------------------------------------

KX_TEST(WmiMemoryMatchAndRounding) {
    KX_REQUIRE(Prepare());
    CTestProvider provider;
    KX_REQUIRE(provider.Ok());
    const std::wstring nv = L"PCI\\VEN_10DE&DEV_2484&SUBSYS_38821462&REV_A1\\4&2B8260C3&0&0019";
    const std::wstring nvOther = L"PCI\\VEN_10DE&DEV_2488&SUBSYS_38821462&REV_A1\\4&1&0&0008";
    const std::wstring amd = L"PCI\\VEN_1002&DEV_73BF&SUBSYS_0E3A1002&REV_C1\\6&1A2B3C&0&00000019";
    const KxWmiController noId = Controller(NullValue(), NumberValue(kWmiI4, 4096));
    const KxWmiController missingId = Controller(MissingValue(), NumberValue(kWmiI4, 4096));
    std::vector<KxWmiController> eleven;
    for (int k = 0; k < 10; ++k) eleven.push_back(Controller(nvOther, 512 * kMiB));
    eleven.push_back(Controller(nv, 512 * kMiB));  // the eleventh object: never fetched

    struct {
        const char* name;
        std::vector<KxWmiController> controllers;
        int32_t nextResult;
        uint32_t nextLimit;
        uint32_t result;
        uint32_t sizeMB;
    } const cases[] = {
        {"second of three matches, raised to a multiple of 4",
         {Controller(amd, 4092 * kMiB), Controller(nv, 2047 * kMiB), Controller(nvOther, 8 * kMiB)}, 0, 0,
         ILLUM_OK, 2048},
        {"2 GiB arrives as a negative VT_I4", {Controller(nv, 2147483648u)}, 0, 0, ILLUM_OK, 2048},
        {"4095 MiB gives 4096", {Controller(nv, 4293918720u)}, 0, 0, ILLUM_OK, 4096},
        {"all 32 bits set gives 4096", {Controller(nv, 0xFFFFFFFFu)}, 0, 0, ILLUM_OK, 4096},
        {"a fraction of a MiB is dropped before rounding", {Controller(nv, 5 * kMiB + kMiB / 2)}, 0, 0, ILLUM_OK, 8},
        {"lower-case digits do not match",
         {Controller(L"PCI\\VEN_10de&DEV_2484&SUBSYS_38821462&REV_A1\\4&2B8260C3&0&0019", 2048 * kMiB)}, 0, 0,
         ILLUM_ERR_NOT_SUPPORTED, 0},
        {"the pattern may stand anywhere in the text", {Controller(L"X:VEN_10DE&DEV_2484&SUBSYS_38821462", 64 * kMiB)},
         0, 0, ILLUM_OK, 64},
        {"below 1 MiB does not end the scan", {Controller(nv, kMiB - 1), Controller(nv, 8 * kMiB)}, 0, 0, ILLUM_OK, 8},
        {"below 1 MiB and nothing after", {Controller(nv, kMiB - 1)}, 0, 0, ILLUM_ERR_NOT_SUPPORTED, 0},
        {"the first of two identical boards wins", {Controller(nv, 1024 * kMiB), Controller(nv, 2048 * kMiB)}, 0, 0,
         ILLUM_OK, 1024},
        {"null, missing and unreadable values are skipped",
         {noId, missingId, Controller(TextValue(nv), NullValue()), Controller(nv, 512 * kMiB)}, 0, 0, ILLUM_OK, 512},
        {"no controller at all", {}, 0, 0, ILLUM_ERR_NOT_SUPPORTED, 0},
        {"only the ten objects of one request are looked at", eleven, 0, 0, ILLUM_ERR_NOT_SUPPORTED, 0},
        {"a timed-out request is taken with what it returned",
         {Controller(amd, 64 * kMiB), Controller(nv, 3072 * kMiB), Controller(nv, 1024 * kMiB)}, WBEM_S_TIMEDOUT, 2,
         ILLUM_OK, 3072},
        {"objects a timed-out request did not return are not seen",
         {Controller(amd, 64 * kMiB), Controller(nvOther, 64 * kMiB), Controller(nv, 1024 * kMiB)},
         WBEM_S_TIMEDOUT, 2, ILLUM_ERR_NOT_SUPPORTED, 0},
    };
    kx::CWin32DiscoveryPlatform platform;
    const ILLUM_VGA_INFO info = InfoWithIds(0x10DE, 0x2484, 0x3882, 0x1462);
    for (const auto& c : cases) {
        std::printf("    case: %s\n", c.name);
        provider.Configure(*Scenario(c.controllers, kWmiFailNone, c.nextResult, c.nextLimit));
        ResetSpy();
        uint32_t size = 0xDEAD;
        KX_CHECK_EQ(kx::QueryVideoMemory(platform, 0, &info, &size), c.result);
        KX_CHECK_EQ(size, c.sizeMB);
        const KxWmiStats s = provider.Stats();
        KX_CHECK_EQ(s.locatorsCreated, 1u);
        KX_CHECK_EQ(s.connectCalls, 1u);
        KX_CHECK_WSTREQ(s.namespaceSeen, L"ROOT\\CimV2");
        KX_CHECK_EQ(s.apartmentAtConnect, static_cast<int32_t>(APTTYPE_MTA));
        KX_CHECK_EQ(s.enumCalls, 1u);
        KX_CHECK_WSTREQ(s.classSeen, L"Win32_VideoController");
        KX_CHECK_EQ(s.resetCalls, 1u);
        KX_CHECK_EQ(s.nextCalls, 1u);
        KX_CHECK_EQ(s.nextTimeout, 5000);
        KX_CHECK_EQ(s.nextCount, 10u);
        CheckQueryClean(s, true);
    }
}

// How each VARIANT a controller can answer with is taken by the platform.
KX_TEST(WmiValueTypes) {
    KX_REQUIRE(Prepare());
    CTestProvider provider;
    KX_REQUIRE(provider.Ok());
    const std::wstring id = L"PCI\\VEN_10DE&DEV_2484&SUBSYS_38821462&REV_A1\\1";
    struct CItem {
        KxWmiValue pnp;
        KxWmiValue ram;
        bool hasPnp;
        const wchar_t* pnpText;  // null: 511 units of 'A'
        bool hasRam;
        uint32_t ram32;
    };
    const std::wstring longText(600, L'A');
    const std::vector<std::vector<CItem>> batches = {
        {
            {TextValue(longText), NumberValue(kWmiUI4, 0x80000000ll), true, nullptr, true, 0x80000000u},
            {NumberValue(kWmiNullBstr, 0), NumberValue(kWmiI4, -1), true, L"", true, 0xFFFFFFFFu},
            {NullValue(), NumberValue(kWmiI2, 4096), false, L"", true, 4096u},
            {MissingValue(), NumberValue(kWmiUI1, 200), false, L"", true, 200u},
            {NumberValue(kWmiI4, 7), NumberValue(kWmiUI8, 0xFFFFFFFFll), false, L"", true, 0xFFFFFFFFu},
            {TextValue(id), NumberValue(kWmiUI8, 0x100000000ll), true, id.c_str(), false, 0},
            {TextValue(id), NumberValue(kWmiI8, -1), true, id.c_str(), false, 0},
            {TextValue(id), NumberValue(kWmiI8, 3221225472ll), true, id.c_str(), true, 3221225472u},
            {TextValue(id), TextValue(L"2048"), true, id.c_str(), false, 0},
            {TextValue(id), NumberValue(kWmiBool, 1), true, id.c_str(), false, 0},
        },
        {
            {TextValue(id), NumberValue(kWmiR8, 1073741824), true, id.c_str(), false, 0},
            {TextValue(id), NullValue(), true, id.c_str(), false, 0},
            {TextValue(id), MissingValue(), true, id.c_str(), false, 0},
        },
    };
    kx::CWin32DiscoveryPlatform platform;
    for (const std::vector<CItem>& items : batches) {
        std::vector<KxWmiController> controllers;
        for (const CItem& item : items) controllers.push_back(Controller(item.pnp, item.ram));
        provider.Configure(*Scenario(controllers));
        ResetSpy();
        auto batch = std::make_unique<kx::VideoControllerBatch>();
        KX_REQUIRE(platform.FetchVideoControllers(batch.get()));
        KX_REQUIRE(batch->count == items.size());
        for (size_t k = 0; k < items.size(); ++k) {
            std::printf("    object %zu\n", k);
            const kx::VideoController& got = batch->items[k];
            KX_CHECK_EQ(got.hasPnpDeviceId, items[k].hasPnp);
            const std::wstring expected = items[k].pnpText != nullptr ? items[k].pnpText : std::wstring(511, L'A');
            KX_CHECK(SlotTerminated(got.pnpDeviceId, kx::kPnpDeviceIdCapacity));
            KX_CHECK_WSTREQ(SlotText(got.pnpDeviceId, kx::kPnpDeviceIdCapacity).c_str(), expected.c_str());
            KX_CHECK_EQ(got.hasAdapterRam, items[k].hasRam);
            KX_CHECK_EQ(got.adapterRam, items[k].ram32);
        }
        CheckQueryClean(provider.Stats(), true);
    }
}

KX_TEST(WmiFailuresReleaseEverything) {
    KX_REQUIRE(Prepare());
    CTestProvider provider;
    KX_REQUIRE(provider.Ok());
    const std::vector<KxWmiController> controllers = {
        Controller(kRtx3070Pnp, 1024 * kMiB), Controller(kRtx3070Pnp, 2048 * kMiB)};
    struct {
        const char* name;
        int32_t failure;
        bool servicesObtained;
        uint32_t enumCalls;
        uint32_t nextCalls;
    } const cases[] = {
        {"locator refused", kWmiFailCreate, false, 0, 0},
        {"connection refused", kWmiFailConnect, false, 0, 0},
        {"connection without services", kWmiFailConnectNull, false, 0, 0},
        {"enumeration refused", kWmiFailEnum, true, 1, 0},
        {"enumeration without enumerator", kWmiFailEnumNull, true, 1, 0},
        {"request failed", kWmiFailNext, true, 1, 1},
        {"request failed after handing out objects", kWmiFailNextWithObjects, true, 1, 1},
    };
    kx::CWin32DiscoveryPlatform platform;
    const ILLUM_VGA_INFO info = InfoWithIds(0x10DE, 0x2484, 0x3882, 0x1462);
    for (const auto& c : cases) {
        std::printf("    case: %s\n", c.name);
        provider.Configure(*Scenario(controllers, c.failure));
        ResetSpy();
        auto batch = std::make_unique<kx::VideoControllerBatch>();
        batch->count = 7;
        KX_CHECK(!platform.FetchVideoControllers(batch.get()));
        KX_CHECK_EQ(batch->count, 0u);
        KX_CHECK_EQ(provider.Stats().enumCalls, c.enumCalls);
        KX_CHECK_EQ(provider.Stats().nextCalls, c.nextCalls);
        CheckQueryClean(provider.Stats(), c.servicesObtained);

        provider.Configure(*Scenario(controllers, c.failure));
        ResetSpy();
        uint32_t size = 0xDEAD;
        KX_CHECK_EQ(kx::QueryVideoMemory(platform, 0, &info, &size), ILLUM_ERR_NOT_SUPPORTED);
        KX_CHECK_EQ(size, 0u);
        CheckQueryClean(provider.Stats(), c.servicesObtained);
    }
    KX_CHECK(!platform.FetchVideoControllers(nullptr));
}

// The calling thread joins the multithreaded apartment for the query and
// leaves it again, unless it already belongs to another one.
KX_TEST(WmiApartmentIsLeftAsFound) {
    KX_REQUIRE(Prepare());
    CTestProvider provider;
    KX_REQUIRE(provider.Ok());
    struct {
        const char* name;
        int32_t callerModel;  // -1: the thread is in no apartment
        HRESULT joinResult;
        bool multithreadedInside;
    } const cases[] = {
        {"no apartment before", -1, S_OK, true},
        {"already multithreaded", COINIT_MULTITHREADED, S_FALSE, true},
        {"single-threaded apartment before", COINIT_APARTMENTTHREADED, RPC_E_CHANGED_MODE, false},
    };
    // The first single-threaded apartment of a process is its main one.
    auto sameKind = [](int32_t type, bool multithreaded) {
        return multithreaded ? type == APTTYPE_MTA : (type == APTTYPE_STA || type == APTTYPE_MAINSTA);
    };
    kx::CWin32DiscoveryPlatform platform;
    const ILLUM_VGA_INFO info = InfoWithIds(0x10DE, 0x2484, 0x3882, 0x1462);
    for (const auto& c : cases) {
        std::printf("    case: %s\n", c.name);
        APTTYPE type;
        APTTYPEQUALIFIER qualifier;
        KX_REQUIRE(::CoGetApartmentType(&type, &qualifier) == CO_E_NOTINITIALIZED);
        if (c.callerModel >= 0) KX_REQUIRE(SUCCEEDED(::CoInitializeEx(nullptr, static_cast<DWORD>(c.callerModel))));
        provider.Configure(*Scenario({Controller(kRtx3070Pnp, 1024 * kMiB)}));
        ResetSpy();
        uint32_t size = 0;
        KX_CHECK_EQ(kx::QueryVideoMemory(platform, 0, &info, &size), ILLUM_OK);
        KX_CHECK_EQ(size, 1024u);
        KX_CHECK_EQ(SpyLog().coInitResult, c.joinResult);
        KX_CHECK(sameKind(provider.Stats().apartmentAtConnect, c.multithreadedInside));
        CheckQueryClean(provider.Stats(), true);
        if (c.callerModel >= 0) {
            // The caller's own apartment is still there, and is the caller's to leave.
            KX_CHECK(SUCCEEDED(::CoGetApartmentType(&type, &qualifier)));
            KX_CHECK(sameKind(type, c.multithreadedInside));
            ::CoUninitialize();
        }
        KX_CHECK_EQ(::CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED);
    }
}

// The security step is looked up at run time and skipped when it cannot be had.
KX_TEST(WmiSecurityStepIsOptional) {
    KX_REQUIRE(Prepare());
    CTestProvider provider;
    KX_REQUIRE(provider.Ok());
    kx::CWin32DiscoveryPlatform platform;
    const ILLUM_VGA_INFO info = InfoWithIds(0x10DE, 0x2484, 0x3882, 0x1462);
    struct {
        const char* name;
        bool failLoad;
        bool hideEntry;
        uint32_t frees;
    } const cases[] = {
        {"entry missing: ole32.dll still released", false, true, 1},
        {"ole32.dll not loadable: nothing to release", true, false, 0},
    };
    for (const auto& c : cases) {
        std::printf("    case: %s\n", c.name);
        provider.Configure(*Scenario({Controller(kRtx3070Pnp, 256 * kMiB)}));
        ResetSpy();
        SpyFaults().failLoadLibrary = c.failLoad;
        SpyFaults().hideSetProxyBlanket = c.hideEntry;
        uint32_t size = 0;
        KX_CHECK_EQ(kx::QueryVideoMemory(platform, 0, &info, &size), ILLUM_OK);
        KX_CHECK_EQ(size, 256u);
        const KxWmiStats s = provider.Stats();
        KX_CHECK_EQ(s.blanketCalls, 0u);
        KX_CHECK_EQ(s.nextCalls, 1u);
        KX_CHECK_EQ(SpyLog().loadLibraryCalls, 1u);
        KX_CHECK_EQ(SpyLog().loadFlags, static_cast<DWORD>(LOAD_LIBRARY_SEARCH_SYSTEM32));
        KX_CHECK_EQ(SpyLog().getProcCalls, c.failLoad ? 0u : 1u);
        KX_CHECK_EQ(SpyLog().freesOfLoaded, c.frees);
        KX_CHECK_EQ(s.liveObjects, 0);
        KX_CHECK_EQ(SpyLog().bstrAllocs, SpyLog().bstrFrees);
        KX_CHECK_EQ(SpyLog().coUninitCalls, 1u);
    }
    ResetSpy();
}

// ---- The walk over fixtures, memory from the test provider ------------------

KX_TEST(WalkDropsOrdersAndFills) {
    KX_REQUIRE(Prepare());
    CTestProvider provider;
    KX_REQUIRE(provider.Ok());
    CDisplayFixtures fixtures;
    // In key order (the order of the walk), after Wine's own adapter:
    std::vector<CFixtureDevice> devices = {
        // bus 0: dropped, after writing its description into entry 0
        Board(L"PCI\\VEN_1002&DEV_6800&SUBSYS_00001002&REV_00\\1", L"Bus Zero Board", 0, 101, L"1-1-2020", L"1.0"),
        // no location: dropped, its description stays in entry 0
        Board(L"PCI\\VEN_1002&DEV_6810&SUBSYS_00001002&REV_00\\1", L"@oem3.inf,%amd%;Leftover Board", -1, 102,
              L"2-2-2020", L"2.0"),
        // bus 9, no description of its own: takes entry 0 with the leftover text
        Board(kRx6800, nullptr, 9, 103, L"  6-14-2023\t", L" 31.0.21001.45002 "),
        // bus 3: entry 1, then exchanged with entry 0
        Board(kRtx3070, L"@oem12.inf,%nvidia_dev.2484%;  NVIDIA GeForce RTX 3070\t ", -1, 104, L"1-5-2024",
              L"31.0.15.5176"),
        // bus 1 but third: keeps its place; no "Driver" value
        Board(kArcA770, L"Intel(R) Arc(TM) A770 Graphics", 1),
    };
    devices[3].values.push_back(Text(L"LocationInformation", PciLocation(3, 0, 1)));
    KX_REQUIRE(fixtures.Write(devices));
    provider.Configure(*Scenario({
        Controller(L"PCI\\VEN_8086&DEV_56A0&SUBSYS_10208086&REV_08\\6&5D4C3B&0&00080008", 0xFFFFFFFFu),
        Controller(L"PCI\\VEN_1002&DEV_73BF&SUBSYS_0E3A1002&REV_C1\\6&1A2B3C&0&00000019", 1536 * kMiB + 5),
        Controller(kRtx3070Pnp, 2147483648u),
    }));

    ILLUM_VGA_INFO info;
    std::memset(&info, 0xA5, sizeof info);
    ResetSpy();
    KX_CHECK_EQ(kx::EnumVgaAdapters(&info), 0u);
    KX_CHECK_EQ(info.adapterCount, 3);
    CheckEntry(info, 0, {VENDOR_NVIDIA, 0x10DE, 0x2484, 0x3882, 0x1462, L"NVIDIA GeForce RTX 3070", L"1-5-2024",
                         L"31.0.15.5176", 3, 0, 1, 2048});
    CheckEntry(info, 1, {VENDOR_AMD, 0x1002, 0x73BF, 0x0E3A, 0x1002, L"Leftover Board", L"6-14-2023",
                         L"31.0.21001.45002", 9, 0, 0, 1536});
    CheckEntry(info, 2, {0, 0x8086, 0x56A0, 0x1020, 0x8086, L"Intel(R) Arc(TM) A770 Graphics", L"", L"", 1, 0, 0, 4096});
    CheckEntriesEmpty(info, 3);

    CheckWalkClean();
    // One memory query per adapter, each a full COM session.
    KX_CHECK_EQ(SpyLog().coInitCalls, 3u);
    KX_CHECK_EQ(SpyLog().coUninitCalls, 3u);
    const KxWmiStats s = provider.Stats();
    KX_CHECK_EQ(s.locatorsCreated, 3u);
    KX_CHECK_EQ(s.liveObjects, 0);
    KX_CHECK_EQ(s.overReleases, 0u);
    KX_CHECK_EQ(SpyLog().variantBstrClears, static_cast<int32_t>(s.valueBstrs));
    // The driver keys are those the "Driver" values name.
    KX_CHECK(Opened(L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0103"));
    KX_CHECK(Opened(L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0104"));
    KX_CHECK(!Opened(L"\\0101"));  // dropped before its driver was looked at
}

KX_TEST(WalkStopsAtTenAdapters) {
    KX_REQUIRE(Prepare());
    CTestProvider provider;
    KX_REQUIRE(provider.Ok());
    CDisplayFixtures fixtures;
    std::vector<CFixtureDevice> devices;
    std::vector<KxWmiController> controllers;
    auto id = [](int k) {
        wchar_t text[96];
        std::swprintf(text, 96, L"PCI\\VEN_10DE&DEV_10%02X&SUBSYS_00011462&REV_A1\\4&20&0&00%02X", k, k);
        return std::wstring(text);
    };
    for (int k = 0; k < 12; ++k) {
        devices.push_back(Board(id(k), (L"Board " + std::to_wstring(k)).c_str(), k + 1));
        if (k < 10) controllers.push_back(Controller(id(k), static_cast<uint32_t>(k + 1) * 256 * kMiB));
    }
    KX_REQUIRE(fixtures.Write(devices));
    provider.Configure(*Scenario(controllers));

    ILLUM_VGA_INFO info{};
    ResetSpy();
    KX_CHECK_EQ(kx::EnumVgaAdapters(&info), 0u);
    KX_CHECK_EQ(info.adapterCount, 10);
    for (int j = 0; j < 10; ++j) {
        const std::wstring description = L"Board " + std::to_wstring(j);
        CheckEntry(info, j, {VENDOR_NVIDIA, 0x10DE, static_cast<uint16_t>(0x1000 + j), 0x0001, 0x1462,
                             description.c_str(), L"", L"", static_cast<uint8_t>(j + 1), 0, 0,
                             static_cast<uint32_t>(j + 1) * 256});
    }
    CheckEntriesEmpty(info, 10);
    // The last two devices are not even looked at.
    KX_CHECK(Opened(L"DEV_1009"));
    KX_CHECK(!Opened(L"DEV_100A"));
    KX_CHECK(!Opened(L"DEV_100B"));
    CheckWalkClean();
}

KX_TEST(WalkTextsBeyondSlotsAndBuffer) {
    KX_REQUIRE(Prepare());
    CTestProvider provider;
    KX_REQUIRE(provider.Ok());
    CDisplayFixtures fixtures;
    const std::wstring longDescription(100, L'D');
    const std::wstring longDate = L"2023-01-01 and then some more text";  // 34 units
    const std::wstring fullVersion = L"1234567890123456789012345678901";  // 31 units: exactly fits
    const std::wstring tooBig(600, L'Z');                               // 1202 bytes
    std::vector<CFixtureDevice> devices;

    // Longer than the slots, shorter than the buffer.
    devices.push_back(Board(L"PCI\\VEN_10DE&DEV_2000&SUBSYS_00011462&REV_A1\\1", (L"@x.inf;" + longDescription).c_str(),
                            4, 111, longDate.c_str(), fullVersion.c_str()));
    // Longer than the buffer: absent. Values of other types are read as text.
    CFixtureDevice other = Board(L"PCI\\VEN_10DE&DEV_2001&SUBSYS_00011462&REV_A1\\1", tooBig.c_str(), -1, 112);
    other.values.push_back(Text(L"LocationInformation", L";(5,0,0)", REG_EXPAND_SZ));
    other.driverValues.push_back(MultiText(L"DriverDate", {L"3-3-2023", L"ignored"}));
    const wchar_t version[] = {L'1', L'.', L'2', L'.', L'3'};  // no terminator
    other.driverValues.push_back(Raw(L"DriverVersion", REG_BINARY, version, sizeof version));
    devices.push_back(other);
    // A location longer than the buffer: dropped.
    CFixtureDevice dropped = Board(L"PCI\\VEN_10DE&DEV_2002&SUBSYS_00011462&REV_A1\\1", L"Dropped Board", -1);
    dropped.values.push_back(Text(L"LocationInformation", std::wstring(520, L' ') + L"(6,0,0)"));
    devices.push_back(dropped);
    // Exactly 1024 bytes with the terminator, and a "Driver" naming no key.
    CFixtureDevice full = Board(L"PCI\\VEN_10DE&DEV_2003&SUBSYS_00011462&REV_A1\\1", std::wstring(511, L'F').c_str(), 7);
    full.values.push_back(Text(L"Driver", L"{4d36e968-e325-11ce-bfc1-08002be10318}\\0999"));
    devices.push_back(full);
    KX_REQUIRE(fixtures.Write(devices));

    std::vector<KxWmiController> controllers;
    for (const wchar_t* dev : {L"2000", L"2001", L"2003"})
        controllers.push_back(
            Controller(std::wstring(L"PCI\\VEN_10DE&DEV_") + dev + L"&SUBSYS_00011462&REV_A1\\1", 128 * kMiB));
    provider.Configure(*Scenario(controllers));

    ILLUM_VGA_INFO info{};
    ResetSpy();
    KX_CHECK_EQ(kx::EnumVgaAdapters(&info), 0u);
    KX_REQUIRE(info.adapterCount == 3);

    // Slots never overflow: each text is terminated inside its slot and is
    // either the value cut to the slot or left out.
    auto cutOrEmpty = [](const ILLUM_WCHAR* slot, size_t units, const std::wstring& value) {
        const std::wstring got = SlotText(slot, units);
        KX_CHECK(SlotTerminated(slot, units));
        KX_CHECK(got.empty() || got == value.substr(0, units - 1));
    };
    cutOrEmpty(info.description[0], 64, longDescription);
    cutOrEmpty(info.driverDate[0], 32, longDate);
    KX_CHECK_WSTREQ(SlotText(info.driverVersion[0], 32).c_str(), fullVersion.c_str());
    KX_CHECK_EQ(info.pciLocation[0].bus, 4);

    KX_CHECK_WSTREQ(SlotText(info.description[1], 64).c_str(), L"");
    KX_CHECK_EQ(info.pciLocation[1].bus, 5);
    KX_CHECK_WSTREQ(SlotText(info.driverDate[1], 32).c_str(), L"3-3-2023");
    KX_CHECK_WSTREQ(SlotText(info.driverVersion[1], 32).c_str(), L"1.2.3");

    KX_CHECK_EQ(info.deviceId[2], 0x2003);
    cutOrEmpty(info.description[2], 64, std::wstring(511, L'F'));
    KX_CHECK_EQ(info.pciLocation[2].bus, 7);
    KX_CHECK(AllZero(info.driverDate[2], sizeof info.driverDate[2]));
    KX_CHECK(AllZero(info.driverVersion[2], sizeof info.driverVersion[2]));
    KX_CHECK(Opened(L"\\0999"));
    for (int j = 0; j < 3; ++j) KX_CHECK_EQ(info.videoMemoryMB[j], 128u);
    CheckEntriesEmpty(info, 3);
    CheckWalkClean();
}

// An adapter whose instance ID yields no IDs is stored, but its memory
// cannot be found: the walk fails after filling everything before it.
KX_TEST(WalkAdapterWithoutIdsFailsTheMemoryQuery) {
    KX_REQUIRE(Prepare());
    CTestProvider provider;
    KX_REQUIRE(provider.Ok());
    CDisplayFixtures fixtures;
    KX_REQUIRE(fixtures.Write({
        Board(L"PCI\\VEN_10DE&DEV_2500&SUBSYS_11111462&REV_A1\\1", L"Full Id Board", 2, 121, L"7-7-2022", L"30.0"),
        Board(L"PCI\\VEN_10DE&DEV_9\\1", L"Short Id Board", 8, 122, L"8-8-2022", L"31.0"),
    }));
    provider.Configure(*Scenario({
        Controller(L"PCI\\VEN_10DE&DEV_2500&SUBSYS_11111462&REV_A1\\1", 3221225472u),
        Controller(L"PCI\\VEN_10DE&DEV_9\\1", 1024 * kMiB),  // would need IDs to be found
    }));
    ILLUM_VGA_INFO info{};
    ResetSpy();
    KX_CHECK_EQ(kx::EnumVgaAdapters(&info), ILLUM_ERR_NOT_SUPPORTED);
    KX_CHECK_EQ(info.adapterCount, 2);
    CheckEntry(info, 0, {VENDOR_NVIDIA, 0x10DE, 0x2500, 0x1111, 0x1462, L"Full Id Board", L"7-7-2022", L"30.0", 2, 0, 0,
                         3072});
    CheckEntry(info, 1, {0, 0, 0, 0, 0, L"Short Id Board", L"8-8-2022", L"31.0", 8, 0, 0, 0});
    KX_CHECK_EQ(SpyLog().coInitCalls, 2u);
    KX_CHECK_EQ(provider.Stats().liveObjects, 0);
    CheckWalkClean();
}

KX_TEST(WalkIdenticalBoardsShareTheFirstSize) {
    KX_REQUIRE(Prepare());
    CTestProvider provider;
    KX_REQUIRE(provider.Ok());
    CDisplayFixtures fixtures;
    const std::wstring hardware = L"PCI\\VEN_10DE&DEV_2684&SUBSYS_16F310DE&REV_A1\\";
    KX_REQUIRE(fixtures.Write({
        Board(hardware + L"4&30&0&0008", L"NVIDIA GeForce RTX 4090", 2),
        Board(hardware + L"4&31&0&0010", L"NVIDIA GeForce RTX 4090", 1),
    }));
    provider.Configure(*Scenario({
        Controller(hardware + L"4&31&0&0010", kMiB / 2),  // gives 0: the scan goes on
        Controller(hardware + L"4&30&0&0008", 0xC0000000u),
        Controller(hardware + L"4&31&0&0010", 1024 * kMiB),
    }));
    ILLUM_VGA_INFO info{};
    ResetSpy();
    KX_CHECK_EQ(kx::EnumVgaAdapters(&info), 0u);
    KX_CHECK_EQ(info.adapterCount, 2);
    // Exchanged by bus, then both matched by their common IDs.
    KX_CHECK_EQ(info.pciLocation[0].bus, 1);
    KX_CHECK_EQ(info.pciLocation[1].bus, 2);
    KX_CHECK_EQ(info.videoMemoryMB[0], 3072u);
    KX_CHECK_EQ(info.videoMemoryMB[1], 3072u);
    CheckWalkClean();
}

KX_TEST(DefaultPlatformIsTheWin32One) {
    KX_REQUIRE(Prepare());
    kx::DiscoveryPlatform& platform = kx::DefaultDiscoveryPlatform();
    KX_CHECK(dynamic_cast<kx::CWin32DiscoveryPlatform*>(&platform) != nullptr);
    KX_CHECK_EQ(&kx::DefaultDiscoveryPlatform(), &platform);
}

int main(int argc, char** argv) { return kx::wincheck::RunAll(argc, argv); }
