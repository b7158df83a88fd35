// The GPU API provider on Windows: nvapi_QueryInterface of nvapi64.dll,
// loaded from System32 alone. The library's binding asks again at each
// initialisation until it gets one, so a failed look must leave nothing held.
#include <cstring>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "src/gpuapi/GpuApi.h"

namespace kx {

NvQueryInterfaceFn DefaultGpuProvider() noexcept {
    // System32 only: a copy planted next to the host or in the current
    // directory must never be picked up by the default search order.
    HMODULE module = ::LoadLibraryExW(L"nvapi64.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return nullptr;
    const FARPROC entry = ::GetProcAddress(module, "nvapi_QueryInterface");
    if (entry == nullptr) {
        ::FreeLibrary(module);  // not the GPU API; nothing refers to it
        return nullptr;
    }
    // The one conversion from FARPROC to the entry's real type. The library
    // stays loaded for the life of the process: the handles it gave out live in it.
    NvQueryInterfaceFn queryInterface;
    static_assert(sizeof queryInterface == sizeof entry);
    std::memcpy(&queryInterface, &entry, sizeof queryInterface);
    return queryInterface;
}

}  // namespace kx
