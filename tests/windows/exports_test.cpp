// KxIllumLib.dll as a host sees it: loaded by path, the exports of its .def
// file by name and by ordinal, its PE export and import directories, its
// version resource, and the answers of the exports before any initialisation.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>

#include "KxIllumLib.h"
#include "tests/windows/WinCheck.h"

namespace {

struct ExportName {
    const char* name;
    WORD ordinal;
};
// The .def file's list, made from it at configure time.
constexpr ExportName kExports[] = {
#define KX_EXPORT(name, ordinal) {#name, ordinal},
#include "KxIllumLibExports.h"
#undef KX_EXPORT
};
constexpr unsigned kExportCount = sizeof kExports / sizeof kExports[0];

// The DLL of this build: two folders up from the test program
// (build/<preset>/tests/windows/ -> build/<preset>/).
const wchar_t* DllPath() {
    static wchar_t path[MAX_PATH * 2];
    if (path[0] == L'\0') {
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        wchar_t* slash = std::wcsrchr(path, L'\\');
        if (slash != nullptr) *(slash + 1) = L'\0';
        std::wcscat(path, L"..\\..\\KxIllumLib.dll");
    }
    return path;
}

HMODULE Library() {
    static HMODULE module = LoadLibraryW(DllPath());
    return module;
}

template <typename Fn>
Fn Export(const char* name) {
    Fn fn;
    const FARPROC entry = GetProcAddress(Library(), name);
    static_assert(sizeof fn == sizeof entry);
    std::memcpy(&fn, &entry, sizeof fn);
    return fn;
}

const uint8_t* Image() { return reinterpret_cast<const uint8_t*>(Library()); }

const IMAGE_NT_HEADERS64* NtHeaders() {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(Image());
    return reinterpret_cast<const IMAGE_NT_HEADERS64*>(Image() + dos->e_lfanew);
}

const IMAGE_DATA_DIRECTORY& Directory(unsigned which) { return NtHeaders()->OptionalHeader.DataDirectory[which]; }

}  // namespace

KX_TEST(DllLoadsByPath) {
    KX_REQUIRE(Library() != nullptr);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(Image());
    KX_CHECK_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    KX_CHECK_EQ(NtHeaders()->Signature, IMAGE_NT_SIGNATURE);
    KX_CHECK_EQ(NtHeaders()->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    KX_CHECK((NtHeaders()->FileHeader.Characteristics & IMAGE_FILE_DLL) != 0);
    const WORD dll = NtHeaders()->OptionalHeader.DllCharacteristics;
    KX_CHECK((dll & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE) != 0);
    KX_CHECK((dll & IMAGE_DLLCHARACTERISTICS_NX_COMPAT) != 0);
}

KX_TEST(EachExportByNameAndOrdinalIsTheSameFunction) {
    KX_REQUIRE(Library() != nullptr);
    for (const ExportName& e : kExports) {
        const FARPROC byName = GetProcAddress(Library(), e.name);
        const FARPROC byOrdinal = GetProcAddress(Library(), MAKEINTRESOURCEA(e.ordinal));
        if (!KX_CHECK(byName != nullptr)) std::printf("    missing export %s\n", e.name);
        if (!KX_CHECK_EQ(byOrdinal, byName)) std::printf("    ordinal %u vs %s\n", e.ordinal, e.name);
    }
    KX_CHECK(GetProcAddress(Library(), MAKEINTRESOURCEA(kExportCount + 1)) == nullptr);
    // The C++ inside stays inside.
    KX_CHECK(GetProcAddress(Library(), "g_VgaInfo") == nullptr);
}

KX_TEST(ExportDirectoryHoldsExactlyTheDefNames) {
    KX_REQUIRE(Library() != nullptr);
    const IMAGE_DATA_DIRECTORY& dir = Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    KX_REQUIRE(dir.VirtualAddress != 0);
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(Image() + dir.VirtualAddress);
    KX_CHECK_EQ(std::strcmp(reinterpret_cast<const char*>(Image() + exports->Name), "KxIllumLib.dll"), 0);
    KX_CHECK_EQ(exports->Base, 1u);
    KX_CHECK_EQ(exports->NumberOfFunctions, kExportCount);
    KX_REQUIRE(exports->NumberOfNames == kExportCount);
    const auto* names = reinterpret_cast<const DWORD*>(Image() + exports->AddressOfNames);
    const auto* nameOrdinals = reinterpret_cast<const WORD*>(Image() + exports->AddressOfNameOrdinals);
    // The name table is sorted (the loader searches it by halves), whatever the .def's order.
    ExportName sorted[kExportCount];
    std::copy(std::begin(kExports), std::end(kExports), sorted);
    std::sort(std::begin(sorted), std::end(sorted),
              [](const ExportName& a, const ExportName& b) { return std::strcmp(a.name, b.name) < 0; });
    for (unsigned i = 0; i < kExportCount; ++i) {
        const char* name = reinterpret_cast<const char*>(Image() + names[i]);
        if (!KX_CHECK_EQ(std::strcmp(name, sorted[i].name), 0)) std::printf("    name %u is %s\n", i, name);
        KX_CHECK_EQ(nameOrdinals[i] + exports->Base, sorted[i].ordinal);
    }
}

KX_TEST(ImportsNameOnlySystemLibraries) {
    KX_REQUIRE(Library() != nullptr);
    static const char* const kAllowed[] = {"kernel32.dll", "advapi32.dll", "setupapi.dll", "ole32.dll",
                                           "oleaut32.dll", "msvcrt.dll",   "user32.dll"};
    const IMAGE_DATA_DIRECTORY& dir = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    KX_REQUIRE(dir.VirtualAddress != 0);
    unsigned count = 0;
    bool kernel32 = false;
    for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(Image() + dir.VirtualAddress); d->Name != 0;
         ++d, ++count) {
        const char* name = reinterpret_cast<const char*>(Image() + d->Name);
        bool allowed = _strnicmp(name, "api-ms-win-crt-", 15) == 0;
        for (const char* a : kAllowed) allowed = allowed || _stricmp(name, a) == 0;
        kernel32 = kernel32 || _stricmp(name, "kernel32.dll") == 0;
        if (!KX_CHECK(allowed)) std::printf("    imports %s\n", name);
    }
    KX_CHECK(count > 0);
    KX_CHECK(kernel32);
}

KX_TEST(VersionResourceNamesTheProductAndItsVersion) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(DllPath(), &ignored);
    KX_REQUIRE(size != 0);
    static uint8_t data[16384];
    KX_REQUIRE(size <= sizeof data);
    KX_REQUIRE(GetFileVersionInfoW(DllPath(), 0, size, data));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    KX_REQUIRE(VerQueryValueW(data, L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed != nullptr);
    KX_CHECK_EQ(fixed->dwSignature, 0xFEEF04BDu);
    KX_CHECK_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(KX_PROJECT_VERSION_MAJOR << 16 | KX_PROJECT_VERSION_MINOR));
    KX_CHECK_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(KX_PROJECT_VERSION_PATCH << 16));
    KX_CHECK_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    KX_CHECK_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    KX_CHECK_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    struct Expected {
        const wchar_t* key;
        const wchar_t* value;
    };
    static const Expected kStrings[] = {
        {L"\\StringFileInfo\\040904B0\\ProductName", L"KxIllum"},
        {L"\\StringFileInfo\\040904B0\\ProductVersion", KXILLUM_VERSION_TEXT},
        {L"\\StringFileInfo\\040904B0\\FileVersion", KXILLUM_VERSION_TEXT},
        {L"\\StringFileInfo\\040904B0\\OriginalFilename", L"KxIllumLib.dll"},
    };
    for (const Expected& e : kStrings) {
        wchar_t* value = nullptr;
        length = 0;
        const bool found = VerQueryValueW(data, e.key, reinterpret_cast<void**>(&value), &length) && value != nullptr;
        if (!KX_CHECK(found)) {
            std::printf("    no %ls\n", e.key);
            continue;
        }
        KX_CHECK_WSTREQ(value, e.value);
    }
}

// Before any initialisation, through the addresses a host gets by name: each
// export answers as its own contract says, so the names lead to the right code.
KX_TEST(ExportsAnswerBeforeInitialisation) {
    KX_REQUIRE(Library() != nullptr);
    using NoArgFn = uint32_t (*)();
    using VgaFn = uint32_t (*)(ILLUM_VGA_INFO*);
    using IndexFn = uint32_t (*)(int32_t, void*);

    const auto getVga = Export<VgaFn>("KxGetIllumVgaInfo");
    KX_REQUIRE(getVga != nullptr);
    KX_CHECK_EQ(getVga(nullptr), ILLUM_ERR_NULL_POINTER);
    static ILLUM_VGA_INFO info;
    std::memset(&info, 0xAB, sizeof info);
    KX_CHECK_EQ(getVga(&info), ILLUM_OK);
    static const ILLUM_VGA_INFO zero{};
    KX_CHECK_BYTES_EQ(&info, &zero, sizeof info);

    static const char* const kLighting[] = {"KxGetIllumZonesInfo",   "KxGetIllumZonesControl",
                                            "KxSetIllumZonesControl", "KxGetIllumDevicesInfo",
                                            "KxGetIllumDevicesControl", "KxSetIllumDevicesControl"};
    static uint8_t record[1024], before[1024];
    std::memset(record, 0x5A, sizeof record);
    std::memcpy(before, record, sizeof record);
    for (const char* name : kLighting) {
        const auto fn = Export<IndexFn>(name);
        if (!KX_CHECK(fn != nullptr)) continue;
        for (int32_t index = 0; index < ILLUM_MAX_ADAPTERS; ++index)
            if (!KX_CHECK_EQ(fn(index, record), ILLUM_ERR_NO_DISPLAY)) std::printf("    %s(%d)\n", name, index);
    }
    KX_CHECK_BYTES_EQ(record, before, sizeof record);

    const auto freeLib = Export<NoArgFn>("KxFreeIllumLib");
    KX_REQUIRE(freeLib != nullptr);
    KX_CHECK_EQ(freeLib(), ILLUM_OK);
}

int main(int argc, char** argv) { return kx::wincheck::RunAll(argc, argv); }
