// DiagLog of the Win32 backend: the hand-made formatting of its one line, and
// the line itself as a debugger receives it, from a direct call and from a
// failing zone read through the real binding (the test nvapi64.dll in System32).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>
#include <cstring>
#include <cwchar>

#include "src/display/DiagLog.h"
#include "src/display/Display.h"
#include "src/display/DiagFormat.h"
#include "tests/windows/WinCheck.h"
#include "tests/windows/nvapi/SimNvApiControl.h"

namespace {

constexpr const char* kChildFlag = "--debuggee";

struct FormatCase {
    const wchar_t* format;
    int32_t status;
    size_t capacity;
    const wchar_t* expected;
};

const FormatCase kFormatCases[] = {
    {L"NvAPI_GPU_ClientIllumZonesGetInfo: %d", -5, 256, L"NvAPI_GPU_ClientIllumZonesGetInfo: -5\n"},
    {L"NvAPI_GPU_ClientIllumZonesSetControl: %d", 0, 256, L"NvAPI_GPU_ClientIllumZonesSetControl: 0\n"},
    {L"%d", INT32_MIN, 256, L"-2147483648\n"},
    {L"%d", INT32_MAX, 256, L"2147483647\n"},
    {L"%d|%d", 40, 256, L"40|40\n"},
    {L"100%% at %d%%", 7, 256, L"100% at 7%\n"},
    {L"%x %s %", 1, 256, L"%x %s %\n"},  // only %d and %% are conversions
    {L"", 1, 256, L"\n"},
    {nullptr, 3, 256, L"\n"},
    {L"abcdef", 0, 5, L"abc\n"},        // cut, the line still ends
    {L"%d", -123456, 5, L"-12\n"},      // cut inside the number
    {L"abc", 0, 5, L"abc\n"},           // fits exactly
    {L"abc", 0, 2, L"\n"},
    {L"abc", 0, 1, L""},
};

// What the debuggee sends: one direct line, then the zone read's line.
constexpr const wchar_t* kDirectLine = L"NvAPI_GPU_ClientIllumZonesGetInfo: -5\n";
constexpr const wchar_t* kZoneLine = L"NvAPI_GPU_ClientIllumZonesGetInfo: -7\n";

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
    Fn fn = nullptr;
    const FARPROC entry = module ? GetProcAddress(module, name) : nullptr;
    static_assert(sizeof fn == sizeof entry);
    std::memcpy(&fn, &entry, sizeof fn);
    return fn;
}

// The debuggee: both lines, and exit code 0 only if the zone read failed as
// the injected status says.
int Debuggee() {
    kx::DiagLog(L"NvAPI_GPU_ClientIllumZonesGetInfo: %d", -5);

    kx::CNvDisplayTu display;
    static const ILLUM_VGA_INFO info{};
    if (display.Init(&info, 0) != ILLUM_OK) return 2;
    HMODULE sim = GetModuleHandleW(L"nvapi64.dll");
    const auto inject = Export<SimGpuInjectStatusFn>(sim, "SimGpu_InjectStatus");
    if (inject == nullptr) return 3;
    inject(static_cast<uint32_t>(kx::NvOp::ZonesGetInfo), -7, 1);
    static ILLUM_ZONES_INFO zones;
    if (display.GetIllumZonesInfo(0, &zones) != ILLUM_ERR_GET_INFO) return 4;
    return 0;
}

// The text of one OUTPUT_DEBUG_STRING_EVENT, read from the debuggee one unit
// at a time up to its terminator (the event's length field is only a hint),
// wide or narrow as the system delivers it.
bool ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& s, wchar_t* out, size_t capacity) {
    const auto* at = static_cast<const uint8_t*>(static_cast<const void*>(s.lpDebugStringData));
    const size_t unit = s.fUnicode ? sizeof(wchar_t) : 1;
    size_t n = 0;
    for (; n + 1 < capacity; ++n) {
        uint16_t value = 0;
        SIZE_T got = 0;
        if (!ReadProcessMemory(process, at + n * unit, &value, unit, &got) || got != unit) return false;
        if (value == 0) break;
        out[n] = static_cast<wchar_t>(value);
    }
    out[n] = L'\0';
    return true;
}

}  // namespace

KX_TEST(FormatsTheLineByHand) {
    for (const FormatCase& c : kFormatCases) {
        wchar_t buffer[300];
        for (wchar_t& u : buffer) u = L'#';
        const size_t n = kx::FormatDiagLine(buffer, c.capacity, c.format, c.status);
        if (!KX_CHECK_WSTREQ(buffer, c.expected))
            std::printf("    format \"%ls\", status %d, capacity %zu\n", c.format ? c.format : L"(null)", c.status,
                        c.capacity);
        KX_CHECK_EQ(n, std::wcslen(c.expected));
        // Nothing written past the capacity.
        for (size_t i = c.capacity; i < sizeof buffer / sizeof buffer[0]; ++i)
            if (!KX_CHECK_EQ(buffer[i], L'#')) break;
    }
}

KX_TEST(FormatWithNoRoomWritesNothing) {
    wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
    KX_CHECK_EQ(kx::FormatDiagLine(buffer, 0, L"%d", 5), 0u);
    for (wchar_t u : buffer) KX_CHECK_EQ(u, L'#');
}

KX_TEST(LongFormatIsCutToTheLineBuffer) {
    static wchar_t format[1000];
    for (size_t i = 0; i + 1 < 1000; ++i) format[i] = L'x';
    static wchar_t buffer[kx::kDiagLineCapacity + 8];
    const size_t n = kx::FormatDiagLine(buffer, kx::kDiagLineCapacity, format, 0);
    KX_CHECK_EQ(n, kx::kDiagLineCapacity - 1);
    KX_CHECK_EQ(buffer[n - 1], L'\n');
    KX_CHECK_EQ(buffer[n], L'\0');
}

KX_TEST(LinesReachTheDebugger) {
    wchar_t command[MAX_PATH + 32];
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::swprintf(command, sizeof command / sizeof command[0], L"\"%ls\" %hs", self, kChildFlag);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    KX_REQUIRE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr,
                              &startup, &child));

    static wchar_t lines[16][300];
    unsigned count = 0;
    DWORD exitCode = 0xFFFFFFFFu;
    bool exited = false;
    while (!exited) {
        DEBUG_EVENT event{};
        // A guard against a hung debuggee, not a measurement.
        if (!KX_CHECK(WaitForDebugEvent(&event, 60000))) break;
        DWORD action = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case OUTPUT_DEBUG_STRING_EVENT:
            if (count < 16 && ReadDebugString(child.hProcess, event.u.DebugString, lines[count], 300)) ++count;
            break;
        case EXCEPTION_DEBUG_EVENT:
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                action = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            exitCode = event.u.ExitProcess.dwExitCode;
            exited = true;
            break;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, action);
    }
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);

    KX_CHECK_EQ(exitCode, 0u);
    // Our lines, in order; the system may add lines of its own around them.
    unsigned ours = 0;
    const wchar_t* const expected[] = {kDirectLine, kZoneLine};
    for (unsigned i = 0; i < count; ++i) {
        if (std::wcsncmp(lines[i], L"NvAPI_", 6) != 0) continue;
        if (ours < 2) KX_CHECK_WSTREQ(lines[i], expected[ours]);
        ++ours;
    }
    KX_CHECK_EQ(ours, 2u);
}

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], kChildFlag) == 0) return Debuggee();
    return kx::wincheck::RunAll(argc, argv);
}
