#include "tests/windows/discovery/ImportSpy.h"

#include <objbase.h>
#include <oleauto.h>
#include <setupapi.h>

#include <cstring>

namespace kxtest {

namespace {

CSpyLog g_Log;
CSpyFaults g_Faults;

// Points the program's import slot for dll!name at `hook`; keeps the old target.
bool Patch(const char* dll, const char* name, void* hook, void** original) {
    auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return false;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
        if (::lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
        if (d->OriginalFirstThunk == 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
            DWORD protection;
            if (!::VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &protection))
                return false;
            *original = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(hook);
            ::VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
            return true;
        }
    }
    return false;
}

// The real target of each spy's slot, keyed by the spy itself.
template <auto Spy>
decltype(Spy) g_Real = nullptr;

HDEVINFO WINAPI SpyGetClassDevsW(const GUID* guid, PCWSTR enumerator, HWND window, DWORD flags) {
    ++g_Log.getClassDevsCalls;
    g_Log.classGuid = guid != nullptr ? *guid : GUID{};
    g_Log.enumeratorNull = enumerator == nullptr;
    g_Log.windowNull = window == nullptr;
    g_Log.classDevsFlags = flags;
    if (g_Faults.failGetClassDevs) {
        ::SetLastError(g_Faults.getClassDevsError);
        return INVALID_HANDLE_VALUE;
    }
    return g_Real<&SpyGetClassDevsW>(guid, enumerator, window, flags);
}

BOOL WINAPI SpyDestroyDeviceInfoList(HDEVINFO set) {
    ++g_Log.destroyCalls;
    return g_Real<&SpyDestroyDeviceInfoList>(set);
}

LSTATUS WINAPI SpyRegOpenKeyExW(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key) {
    ++g_Log.regOpenCalls;
    if (root != HKEY_LOCAL_MACHINE || options != 0 || access != KEY_READ) ++g_Log.regOpenFaults;
    g_Log.openedPaths.emplace_back(path != nullptr ? path : L"(null)");
    const LSTATUS status = g_Real<&SpyRegOpenKeyExW>(root, path, options, access, key);
    if (status == ERROR_SUCCESS) ++g_Log.regOpened;
    return status;
}

LSTATUS WINAPI SpyRegCloseKey(HKEY key) {
    ++g_Log.regCloses;
    return g_Real<&SpyRegCloseKey>(key);
}

LSTATUS WINAPI SpyRegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                   LPDWORD size) {
    ++g_Log.regQueryCalls;
    if (type != nullptr) ++g_Log.regQueryTypeAsked;
    return g_Real<&SpyRegQueryValueExW>(key, name, reserved, type, data, size);
}

BOOL WINAPI SpyGetVersionExW(LPOSVERSIONINFOW info) {
    ++g_Log.versionCalls;
    g_Log.versionSize = info != nullptr ? info->dwOSVersionInfoSize : 0;
    if (g_Faults.failVersion) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return g_Real<&SpyGetVersionExW>(info);
}

HMODULE WINAPI SpyLoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) {
    ++g_Log.loadLibraryCalls;
    g_Log.loadedName = name != nullptr ? name : L"(null)";
    g_Log.loadFlags = flags;
    if (g_Faults.failLoadLibrary) {
        ::SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    g_Log.loaded = g_Real<&SpyLoadLibraryExW>(name, file, flags);
    return g_Log.loaded;
}

BOOL WINAPI SpyFreeLibrary(HMODULE module) {
    if (module != nullptr && module == g_Log.loaded) ++g_Log.freesOfLoaded;
    return g_Real<&SpyFreeLibrary>(module);
}

FARPROC WINAPI SpyGetProcAddress(HMODULE module, LPCSTR name) {
    ++g_Log.getProcCalls;
    const bool byName = reinterpret_cast<ULONG_PTR>(name) > 0xFFFF;
    g_Log.procName = byName ? name : "#ordinal";
    if (g_Faults.hideSetProxyBlanket && byName && std::strcmp(name, "CoSetProxyBlanket") == 0) {
        ::SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return g_Real<&SpyGetProcAddress>(module, name);
}

HRESULT WINAPI SpyCoInitializeEx(LPVOID reserved, DWORD model) {
    ++g_Log.coInitCalls;
    g_Log.coInitModel = model;
    g_Log.coInitReservedNull = reserved == nullptr;
    g_Log.coInitResult = g_Real<&SpyCoInitializeEx>(reserved, model);
    return g_Log.coInitResult;
}

void WINAPI SpyCoUninitialize() {
    ++g_Log.coUninitCalls;
    g_Real<&SpyCoUninitialize>();
}

HRESULT WINAPI SpyCoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* out) {
    ++g_Log.coCreateCalls;
    g_Log.coCreateClass = clsid;
    g_Log.coCreateInterface = iid;
    g_Log.coCreateContext = context;
    g_Log.coCreateOuterNull = outer == nullptr;
    return g_Real<&SpyCoCreateInstance>(clsid, outer, context, iid, out);
}

BSTR WINAPI SpySysAllocString(const OLECHAR* text) {
    const BSTR result = g_Real<&SpySysAllocString>(text);
    if (result != nullptr) ++g_Log.bstrAllocs;
    return result;
}

void WINAPI SpySysFreeString(BSTR text) {
    if (text != nullptr) ++g_Log.bstrFrees;
    g_Real<&SpySysFreeString>(text);
}

HRESULT WINAPI SpyVariantClear(VARIANTARG* value) {
    ++g_Log.variantClears;
    if (value != nullptr && value->vt == VT_BSTR && value->bstrVal != nullptr) ++g_Log.variantBstrClears;
    return g_Real<&SpyVariantClear>(value);
}

template <auto Spy>
bool Hook(const char* dll, const char* name) {
    void* original = nullptr;
    if (!Patch(dll, name, reinterpret_cast<void*>(Spy), &original)) return false;
    std::memcpy(&g_Real<Spy>, &original, sizeof(Spy));
    return true;
}

}  // namespace

bool InstallSpy() {
    static const bool installed =
        Hook<&SpyGetClassDevsW>("setupapi.dll", "SetupDiGetClassDevsW") &
        Hook<&SpyDestroyDeviceInfoList>("setupapi.dll", "SetupDiDestroyDeviceInfoList") &
        Hook<&SpyRegOpenKeyExW>("advapi32.dll", "RegOpenKeyExW") &
        Hook<&SpyRegCloseKey>("advapi32.dll", "RegCloseKey") &
        Hook<&SpyRegQueryValueExW>("advapi32.dll", "RegQueryValueExW") &
        Hook<&SpyGetVersionExW>("kernel32.dll", "GetVersionExW") &
        Hook<&SpyLoadLibraryExW>("kernel32.dll", "LoadLibraryExW") &
        Hook<&SpyFreeLibrary>("kernel32.dll", "FreeLibrary") &
        Hook<&SpyGetProcAddress>("kernel32.dll", "GetProcAddress") &
        Hook<&SpyCoInitializeEx>("ole32.dll", "CoInitializeEx") &
        Hook<&SpyCoUninitialize>("ole32.dll", "CoUninitialize") &
        Hook<&SpyCoCreateInstance>("ole32.dll", "CoCreateInstance") &
        Hook<&SpySysAllocString>("oleaut32.dll", "SysAllocString") &
        Hook<&SpySysFreeString>("oleaut32.dll", "SysFreeString") &
        Hook<&SpyVariantClear>("oleaut32.dll", "VariantClear");
    return installed;
}

void ResetSpy() {
    g_Log = CSpyLog{};
    g_Faults = CSpyFaults{};
}

CSpyLog& SpyLog() { return g_Log; }
CSpyFaults& SpyFaults() { return g_Faults; }

}  // namespace kxtest
