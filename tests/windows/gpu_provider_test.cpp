// The GPU API provider of the Win32 backend against real LoadLibrary calls:
// the test nvapi64.dll (tests/windows/nvapi) is found in System32 and nowhere
// else, its entry drives the binding and the display objects, and a missing
// library or entry gives the binding's own statuses.
//
// Each group runs in a process of its own, with System32 and the planted
// copies arranged by its CTest (the library, once loaded, stays):
//   System32_  the System32 flavour installed; nothing planted
//   Absent_    no nvapi64.dll in System32; planted copies beside this program
//              and in the current directory
//   Planted_   the System32 flavour installed and planted copies as above
//   NoEntry_   a nvapi64.dll without nvapi_QueryInterface in System32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "src/display/Display.h"
#include "src/gpuapi/GpuApi.h"
#include "tests/windows/WinCheck.h"
#include "tests/windows/nvapi/SimNvApiControl.h"

using kx::NvOp;
using kx::NvStatus;

namespace {

constexpr const wchar_t* kGpuLibrary = L"nvapi64.dll";

// The module that holds `address`, or null.
HMODULE ModuleOf(const void* address) {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &module);
    return module;
}

const void* Address(kx::NvQueryInterfaceFn fn) {
    const void* p;
    static_assert(sizeof p == sizeof fn);
    std::memcpy(&p, &fn, sizeof p);
    return p;
}

bool SamePath(const wchar_t* a, const wchar_t* b) { return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL; }

void ModulePath(HMODULE module, wchar_t (&path)[MAX_PATH]) {
    path[0] = L'\0';
    GetModuleFileNameW(module, path, MAX_PATH);
}

// <folder>\nvapi64.dll
void LibraryIn(const wchar_t* folder, wchar_t (&path)[MAX_PATH]) {
    std::wcscpy(path, folder);
    std::wcscat(path, L"\\");
    std::wcscat(path, kGpuLibrary);
}

void System32Library(wchar_t (&path)[MAX_PATH]) {
    wchar_t folder[MAX_PATH];
    GetSystemDirectoryW(folder, MAX_PATH);
    LibraryIn(folder, path);
}

void ProgramFolderLibrary(wchar_t (&path)[MAX_PATH]) {
    wchar_t folder[MAX_PATH];
    GetModuleFileNameW(nullptr, folder, MAX_PATH);
    if (wchar_t* slash = std::wcsrchr(folder, L'\\')) *slash = L'\0';
    LibraryIn(folder, path);
}

void CurrentFolderLibrary(wchar_t (&path)[MAX_PATH]) {
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    LibraryIn(folder, path);
}

bool FileExists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// The control exports of a loaded test library.
struct CSimControl {
    HMODULE module = nullptr;

    template <typename Fn>
    Fn Get(const char* name) const {
        Fn fn = nullptr;
        if (module == nullptr) return fn;
        const FARPROC entry = GetProcAddress(module, name);
        static_assert(sizeof fn == sizeof entry);
        std::memcpy(&fn, &entry, sizeof fn);
        return fn;
    }
    int32_t Flavor() const {
        auto fn = Get<SimGpuFlavorFn>("SimGpu_Flavor");
        return fn ? fn() : -1;
    }
    bool Configure(int32_t rig) const {
        auto fn = Get<SimGpuConfigureFn>("SimGpu_Configure");
        return fn != nullptr && fn(rig) == 0;
    }
    int32_t HandleNumber(void* handle) const {
        auto fn = Get<SimGpuHandleNumberFn>("SimGpu_HandleNumber");
        return fn ? fn(handle) : -2;
    }
    void* Handle(uint32_t gpu) const {
        auto fn = Get<SimGpuHandleFn>("SimGpu_Handle");
        return fn ? fn(gpu) : nullptr;
    }
    uint32_t Calls(NvOp op) const {
        auto fn = Get<SimGpuCallsFn>("SimGpu_Calls");
        return fn ? fn(static_cast<uint32_t>(op)) : 0xFFFFFFFFu;
    }
    uint32_t CallsFor(NvOp op, uint32_t gpu) const {
        auto fn = Get<SimGpuCallsForHandleFn>("SimGpu_CallsForHandle");
        return fn ? fn(static_cast<uint32_t>(op), gpu) : 0xFFFFFFFFu;
    }
    void Inject(NvOp op, int32_t status, int32_t times) const {
        if (auto fn = Get<SimGpuInjectStatusFn>("SimGpu_InjectStatus")) fn(static_cast<uint32_t>(op), status, times);
    }
    void SetMissing(NvOp op, bool missing) const {
        if (auto fn = Get<SimGpuSetEntryMissingFn>("SimGpu_SetEntryMissing")) fn(static_cast<uint32_t>(op), missing);
    }
    const uint8_t* ZoneControlEntry(int32_t gpu, uint32_t zone) const {
        auto fn = Get<SimGpuZoneControlEntryFn>("SimGpu_ZoneControlEntry");
        return fn ? fn(gpu, zone) : nullptr;
    }
};

// The test library behind the platform's provider (null when there is none).
CSimControl ProviderLibrary() {
    const kx::NvQueryInterfaceFn provider = kx::DefaultGpuProvider();
    return CSimControl{provider ? ModuleOf(Address(provider)) : nullptr};
}

const ILLUM_VGA_INFO g_info{};

// One call of an operation through a binding, with arguments the simulator
// accepts (a handle it issued, a block with the right version word).
NvStatus CallOp(kx::GpuApi& api, NvOp op, void* gpu) {
    static kx::NvPhysicalGpuHandle handles[kx::kNvMaxPhysicalGpus];
    static uint8_t block[8192];
    uint32_t count = 0;
    std::memset(block, 0, sizeof block);
    auto withVersion = [](uint32_t version) {
        kx::StoreField<uint32_t>(block, 0, version);
        return static_cast<void*>(block);
    };
    auto handle = static_cast<kx::NvPhysicalGpuHandle>(gpu);
    switch (op) {
    case NvOp::Initialize: return api.Initialize();
    case NvOp::EnumPhysicalGPUs: return api.EnumPhysicalGPUs(handles, &count);
    case NvOp::EnumTCCPhysicalGPUs: return api.EnumTCCPhysicalGPUs(handles, &count);
    case NvOp::ZonesGetInfo: return api.ZonesGetInfo(handle, withVersion(kx::zone_info::kVersion));
    case NvOp::ZonesGetControl: return api.ZonesGetControl(handle, withVersion(kx::zone_control::kVersion));
    case NvOp::ZonesSetControl: return api.ZonesSetControl(handle, withVersion(kx::zone_control::kVersion));
    case NvOp::DevicesGetInfo: return api.DevicesGetInfo(handle, withVersion(kx::device_info::kVersion));
    case NvOp::DevicesGetControl: return api.DevicesGetControl(handle, withVersion(kx::device_control::kVersion));
    case NvOp::DevicesSetControl: return api.DevicesSetControl(handle, withVersion(kx::device_control::kVersion));
    case NvOp::Count: break;
    }
    return 1;
}

constexpr NvOp kAllOps[] = {NvOp::Initialize,      NvOp::EnumPhysicalGPUs,  NvOp::EnumTCCPhysicalGPUs,
                            NvOp::ZonesGetInfo,    NvOp::ZonesGetControl,   NvOp::ZonesSetControl,
                            NvOp::DevicesGetInfo,  NvOp::DevicesGetControl, NvOp::DevicesSetControl};

// The planted copies that the arrangement promises are really there (and a
// plain LoadLibrary would take one), so that not loading them means something.
void CheckPlantedCopiesExist() {
    wchar_t path[MAX_PATH];
    ProgramFolderLibrary(path);
    if (!KX_CHECK(FileExists(path))) std::printf("    no planted copy at %ls\n", path);
    CurrentFolderLibrary(path);
    if (!KX_CHECK(FileExists(path))) std::printf("    no planted copy at %ls\n", path);
}

}  // namespace

// ---- System32: the test library installed where the provider looks ----

KX_TEST(System32_ProviderIsTheSystem32Library) {
    KX_CHECK(GetModuleHandleW(kGpuLibrary) == nullptr);  // nothing loads it before the provider
    const CSimControl sim = ProviderLibrary();
    KX_REQUIRE(sim.module != nullptr);
    wchar_t loaded[MAX_PATH], expected[MAX_PATH];
    ModulePath(sim.module, loaded);
    System32Library(expected);
    if (!KX_CHECK(SamePath(loaded, expected))) std::printf("    loaded %ls\n", loaded);
    KX_CHECK_EQ(sim.Flavor(), kSimFlavorSystem);
    // Asked again, the provider is the same entry of the same module.
    KX_CHECK_EQ(Address(kx::DefaultGpuProvider()), Address(kx::DefaultGpuProvider()));
    KX_CHECK(GetModuleHandleW(kGpuLibrary) == sim.module);
}

KX_TEST(System32_InitBindsTheGpusInListOrder) {
    const CSimControl sim = ProviderLibrary();
    KX_REQUIRE(sim.module != nullptr);
    struct Case {
        int32_t rig;
        uint32_t gpuCount;
    };
    static const Case kCases[] = {{kSimRigTwoBoards, 2}, {kSimRigWithTcc, 3}};
    for (const Case& c : kCases) {
        KX_REQUIRE(sim.Configure(c.rig));
        for (uint32_t index = 0; index < c.gpuCount; ++index) {
            kx::CNvDisplayTu display;
            KX_CHECK_EQ(display.Init(&g_info, static_cast<int32_t>(index)), ILLUM_OK);
            KX_CHECK_EQ(sim.HandleNumber(display.m_hPhysicalGpu), index);
            KX_CHECK_EQ(display.m_hPhysicalGpu, sim.Handle(index));
        }
        KX_CHECK_EQ(sim.Calls(NvOp::Initialize), c.gpuCount);
        KX_CHECK_EQ(sim.Calls(NvOp::EnumPhysicalGPUs), c.gpuCount);
        KX_CHECK_EQ(sim.Calls(NvOp::EnumTCCPhysicalGPUs), c.gpuCount);
    }
}

KX_TEST(System32_InitFailuresComeFromTheLibrary) {
    const CSimControl sim = ProviderLibrary();
    KX_REQUIRE(sim.module != nullptr);

    KX_REQUIRE(sim.Configure(kSimRigTwoBoards));
    sim.Inject(NvOp::Initialize, -1, 1);
    kx::CNvDisplayTu refused;
    KX_CHECK_EQ(refused.Init(&g_info, 0), ILLUM_ERR_GPU_API_INIT);
    KX_CHECK(refused.m_hPhysicalGpu == nullptr);
    KX_CHECK_EQ(sim.Calls(NvOp::Initialize), 1u);
    KX_CHECK_EQ(sim.Calls(NvOp::EnumPhysicalGPUs), 0u);

    KX_REQUIRE(sim.Configure(kSimRigEmpty));
    kx::CNvDisplayTu none;
    KX_CHECK_EQ(none.Init(&g_info, 0), ILLUM_ERR_NO_GPU);
    KX_CHECK(none.m_hPhysicalGpu == nullptr);
    KX_CHECK_EQ(sim.Calls(NvOp::EnumTCCPhysicalGPUs), 1u);
}

KX_TEST(System32_ZonesGoToTheBoundGpu) {
    const CSimControl sim = ProviderLibrary();
    KX_REQUIRE(sim.module != nullptr);
    KX_REQUIRE(sim.Configure(kSimRigTwoBoards));
    kx::CNvDisplayTu first, second;
    KX_REQUIRE(first.Init(&g_info, 0) == ILLUM_OK);
    KX_REQUIRE(second.Init(&g_info, 1) == ILLUM_OK);

    static ILLUM_ZONES_INFO zones;
    KX_CHECK_EQ(second.GetIllumZonesInfo(1, &zones), ILLUM_OK);
    KX_CHECK_EQ(zones.zoneCount, 1u);
    KX_CHECK_EQ(zones.zones[0].zoneType, 3u);  // RGBW
    KX_CHECK_EQ(zones.zones[0].location, 2u);
    KX_CHECK_EQ(sim.CallsFor(NvOp::ZonesGetInfo, 1), 1u);
    KX_CHECK_EQ(sim.CallsFor(NvOp::ZonesGetInfo, 0), 0u);

    KX_CHECK_EQ(first.GetIllumZonesInfo(0, &zones), ILLUM_OK);
    KX_CHECK_EQ(zones.zoneCount, 2u);
    KX_CHECK_EQ(zones.zones[1].zoneType, 4u);  // SINGLE_COLOR
    KX_CHECK_EQ(zones.zones[1].location, 1u);
    KX_CHECK_EQ(zones.zones[1].providerIndex, 1u);

    // A write reaches the first board's zone 0 and nothing of the second.
    ILLUM_ZONE_CONTROL control{};
    control.zoneIndex = 0;
    control.controlMode = 0;  // manual
    control.zoneType = 1;     // RGB
    control.color0 = 0x00332211u;
    control.brightness0 = 77;
    KX_CHECK_EQ(first.SetIllumZonesControl(0, &control), ILLUM_OK);
    const uint8_t* entry = sim.ZoneControlEntry(0, 0);
    KX_REQUIRE(entry != nullptr);
    KX_CHECK_EQ(entry[8], 0x11);
    KX_CHECK_EQ(entry[9], 0x22);
    KX_CHECK_EQ(entry[10], 0x33);
    KX_CHECK_EQ(entry[11], 77);
    KX_CHECK_EQ(sim.CallsFor(NvOp::ZonesSetControl, 1), 0u);

    ILLUM_ZONE_CONTROL read{};
    read.zoneIndex = 0;
    KX_CHECK_EQ(first.GetIllumZonesControl(0, &read), ILLUM_OK);
    KX_CHECK_EQ(read.color0, 0x00332211u);
    KX_CHECK_EQ(read.brightness0, 77u);
}

KX_TEST(System32_NullEntryGivesNoEntryPointForThatOperationOnly) {
    const CSimControl sim = ProviderLibrary();
    KX_REQUIRE(sim.module != nullptr);
    KX_REQUIRE(sim.Configure(kSimRigTwoBoards));
    kx::GpuApi whole(kx::DefaultGpuProvider());
    KX_REQUIRE(whole.Initialize() == kx::kNvOk);  // the simulated API stays initialised
    for (NvOp missing : kAllOps) {
        sim.SetMissing(missing, true);
        kx::GpuApi api(kx::DefaultGpuProvider());
        for (NvOp op : kAllOps) {
            const uint32_t before = sim.Calls(op);
            const NvStatus status = CallOp(api, op, sim.Handle(0));
            if (op == missing) {
                if (!KX_CHECK_EQ(status, kx::kNvNoEntryPoint)) std::printf("    op %u\n", static_cast<unsigned>(op));
                KX_CHECK_EQ(sim.Calls(op), before);  // nothing was called
            } else {
                // Reached: the simulator counted it (its answer depends on the block).
                if (!KX_CHECK_NE(status, kx::kNvNoEntryPoint))
                    std::printf("    op %u (missing %u)\n", static_cast<unsigned>(op), static_cast<unsigned>(missing));
                KX_CHECK_EQ(sim.Calls(op), before + 1);
            }
        }
        // An entry that resolves null is asked for again: once the library
        // answers, the same binding reaches it.
        sim.SetMissing(missing, false);
        const uint32_t before = sim.Calls(missing);
        KX_CHECK_NE(CallOp(api, missing, sim.Handle(0)), kx::kNvNoEntryPoint);
        KX_CHECK_EQ(sim.Calls(missing), before + 1);
    }
}

// ---- Absent: nothing in System32, copies planted where a plain search looks ----

KX_TEST(Absent_NoProviderAndNoPlantedCopyLoaded) {
    wchar_t path[MAX_PATH];
    System32Library(path);
    KX_REQUIRE(!FileExists(path));
    CheckPlantedCopiesExist();

    KX_CHECK(kx::DefaultGpuProvider() == nullptr);
    KX_CHECK(GetModuleHandleW(kGpuLibrary) == nullptr);

    kx::GpuApi api(kx::DefaultGpuProvider());
    for (NvOp op : kAllOps)
        if (!KX_CHECK_EQ(CallOp(api, op, nullptr), kx::kNvLibraryNotFound))
            std::printf("    op %u\n", static_cast<unsigned>(op));

    kx::CNvDisplayTu display;
    KX_CHECK_EQ(display.Init(&g_info, 0), ILLUM_ERR_GPU_API_INIT);
    KX_CHECK(display.m_hPhysicalGpu == nullptr);
    static ILLUM_ZONES_INFO zones;
    KX_CHECK_EQ(display.GetIllumZonesInfo(0, &zones), ILLUM_ERR_GET_INFO);
    KX_CHECK(GetModuleHandleW(kGpuLibrary) == nullptr);
}

// Last of its group: it loads a planted copy on purpose.
KX_TEST(Absent_APlainLoadWouldHaveTakenAPlantedCopy) {
    const CSimControl planted{LoadLibraryW(kGpuLibrary)};
    KX_REQUIRE(planted.module != nullptr);
    KX_CHECK_EQ(planted.Flavor(), kSimFlavorPlanted);
}

// ---- Planted: System32 has the library, and copies are planted too ----

KX_TEST(Planted_System32LibraryWinsOverPlantedCopies) {
    CheckPlantedCopiesExist();
    const CSimControl sim = ProviderLibrary();
    KX_REQUIRE(sim.module != nullptr);
    KX_CHECK_EQ(sim.Flavor(), kSimFlavorSystem);
    wchar_t loaded[MAX_PATH], expected[MAX_PATH];
    ModulePath(sim.module, loaded);
    System32Library(expected);
    if (!KX_CHECK(SamePath(loaded, expected))) std::printf("    loaded %ls\n", loaded);

    KX_REQUIRE(sim.Configure(kSimRigTwoBoards));
    kx::CNvDisplayTu display;
    KX_CHECK_EQ(display.Init(&g_info, 1), ILLUM_OK);
    KX_CHECK_EQ(sim.HandleNumber(display.m_hPhysicalGpu), 1);
}

// ---- NoEntry: a nvapi64.dll in System32 that lacks nvapi_QueryInterface ----

KX_TEST(NoEntry_LibraryWithoutTheEntryGivesNoProvider) {
    wchar_t path[MAX_PATH];
    System32Library(path);
    KX_REQUIRE(FileExists(path));
    KX_CHECK(kx::DefaultGpuProvider() == nullptr);
    // Not the GPU API: it is not kept loaded.
    KX_CHECK(GetModuleHandleW(kGpuLibrary) == nullptr);

    kx::GpuApi api(kx::DefaultGpuProvider());
    for (NvOp op : kAllOps) KX_CHECK_EQ(CallOp(api, op, nullptr), kx::kNvLibraryNotFound);
    kx::CNvDisplayTu display;
    KX_CHECK_EQ(display.Init(&g_info, 0), ILLUM_ERR_GPU_API_INIT);

    // The file is the no-entry flavour indeed.
    const CSimControl library{LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)};
    KX_REQUIRE(library.module != nullptr);
    KX_CHECK_EQ(library.Flavor(), kSimFlavorNoEntry);
    KX_CHECK(GetProcAddress(library.module, "nvapi_QueryInterface") == nullptr);
}

int main(int argc, char** argv) { return kx::wincheck::RunAll(argc, argv); }
