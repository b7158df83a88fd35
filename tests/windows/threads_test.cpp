// KxIllumLib.dll called from several Win32 threads at once, as a host with a
// UI thread and an effects thread would: the race of tests/support/ExportRace.h
// (setters and readers on the lighting exports, one thread freeing and
// initialising the library in a loop) through the DLL's import library, over
// its own discovery of two NVIDIA display-device fixtures and the test
// nvapi64.dll in System32, scripted with two RGB zones per GPU.
#include <cstring>
#include <vector>

#include "KxIllumLib.h"
#include "tests/support/ExportRace.h"
#include "tests/windows/discovery/TestSupport.h"
#include "tests/windows/nvapi/SimNvApiControl.h"

using namespace kxtest;
using kx::test::CExportRace;

namespace {


template <typename Fn>
bool Resolve(HMODULE module, Fn& fn, const char* name) {
    const FARPROC proc = ::GetProcAddress(module, name);
    static_assert(sizeof fn == sizeof proc);
    std::memcpy(&fn, &proc, sizeof fn);
    return fn != nullptr;
}

// Two GPUs, both listed physical, with two RGB zones each.
bool ScriptGpus(HMODULE gpuLibrary) {
    SimGpuFlavorFn flavor = nullptr;
    SimGpuConfigureFn configure = nullptr;
    SimGpuAddGpuFn addGpu = nullptr;
    SimGpuAddZoneFn addZone = nullptr;
    SimGpuListFn listPhysical = nullptr;
    if (!Resolve(gpuLibrary, flavor, "SimGpu_Flavor") || !Resolve(gpuLibrary, configure, "SimGpu_Configure") ||
        !Resolve(gpuLibrary, addGpu, "SimGpu_AddGpu") || !Resolve(gpuLibrary, addZone, "SimGpu_AddZone") ||
        !Resolve(gpuLibrary, listPhysical, "SimGpu_ListPhysical"))
        return false;
    if (flavor() != kSimFlavorSystem || configure(kSimRigEmpty) != 0) return false;
    for (int g = 0; g < CExportRace::kAdapters; ++g) {
        if (addGpu() != g) return false;
        for (int z = 0; z < CExportRace::kZonesPerAdapter; ++z)
            if (addZone(g, ILLUM_ZONE_TYPE_RGB, static_cast<uint32_t>(z), 0, 0) != z) return false;
        listPhysical(static_cast<uint32_t>(g));
    }
    return true;
}

struct CThreadStart {
    CExportRace* race;
    int role;
};

DWORD WINAPI RaceThread(void* parameter) {
    const auto* start = static_cast<const CThreadStart*>(parameter);
    start->race->Run(start->role);
    return 0;
}

}  // namespace

KX_TEST(CallsFromWin32ThreadsRacingInitAndFree) {
    KX_REQUIRE(KxInitIllumLib() == ILLUM_OK);
    // Fewer cycles than natively: each initialisation walks SetupAPI and asks WMI (milliseconds under Wine).
    CExportRace race(/*initCycles=*/30, /*minCalls=*/200, /*maxCalls=*/5000);
    const std::string prepared = race.Prepare();
    if (!KX_CHECK(prepared.empty())) {
        std::printf("    %s\n", prepared.c_str());
        return;
    }
    CThreadStart starts[CExportRace::kThreads];
    HANDLE threads[CExportRace::kThreads];
    for (int role = 0; role < CExportRace::kThreads; ++role) {
        starts[role] = {&race, role};
        threads[role] = ::CreateThread(nullptr, 0, &RaceThread, &starts[role], 0, nullptr);
        if (threads[role] == nullptr) {
            // The threads made so far wait for the rest, on `race`: end here.
            std::printf("CreateThread: error %lu\n", ::GetLastError());
            ::ExitProcess(1);
        }
    }
    KX_CHECK_EQ(::WaitForMultipleObjects(CExportRace::kThreads, threads, TRUE, 100000), WAIT_OBJECT_0);
    for (HANDLE thread : threads) {
        DWORD exitCode = 1;
        KX_CHECK(::GetExitCodeThread(thread, &exitCode) && exitCode == 0);
        ::CloseHandle(thread);
    }
    race.PrintSummary();
    for (const std::string& finding : race.Findings()) kx::wincheck::Report(false, __FILE__, __LINE__, finding.c_str());
    KX_CHECK_EQ(KxFreeIllumLib(), ILLUM_OK);
}

// The session: nvapi64.dll loaded from System32 and scripted before the
// library binds its GPUs, the fixtures and the WMI provider for discovery.
int main(int argc, char** argv) {
    const auto fail = [](const char* why) {
        std::printf("set-up failed: %s\n", why);
        return 1;
    };
    if (!RunningUnderWine()) return fail("not under Wine (the fixtures write below HKLM)");
    wchar_t path[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + 13 >= MAX_PATH) return fail("no system folder");
    std::wcscat(path, L"\\nvapi64.dll");
    const HMODULE gpuLibrary = ::LoadLibraryW(path);
    if (gpuLibrary == nullptr) return fail("the test nvapi64.dll is not in System32");
    if (!ScriptGpus(gpuLibrary)) return fail("scripting the simulated GPUs");

    CTwoNvidiaBoards machine;
    if (const char* failed = machine.SetUp()) return fail(failed);
    return kx::wincheck::RunAll(argc, argv);
}
