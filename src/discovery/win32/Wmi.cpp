// The video-controller objects of WMI, through COM: one connection, one
// enumeration and one batch request per call, everything released before return.
#include <wbemcli.h>

#include <cstring>

#include "src/discovery/win32/Win32Platform.h"

namespace kx {

namespace {

using win32::CComApartment;
using win32::CComPtr;
using win32::CUniqueBstr;
using win32::CUniqueModule;
using win32::CUniqueVariant;
using win32::MakeBstr;

// CLSID_WbemLocator and IID_IWbemLocator, written out so that no GUID library is needed.
constexpr CLSID kWbemLocatorClass = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
constexpr IID kWbemLocatorInterface = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

constexpr long kNextTimeoutMs = 5000;

using SetProxyBlanketFn = HRESULT(WINAPI*)(IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD,
                                           RPC_AUTH_IDENTITY_HANDLE, DWORD);

// Asks for NTLM call-level authentication with impersonation on the services
// proxy. Looked up at run time, from System32 only; a missing entry skips the
// step, and its result does not matter to the query.
void SetServicesBlanket(IWbemServices* services) noexcept {
    const CUniqueModule ole32(::LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!ole32) return;
    const FARPROC entry = ::GetProcAddress(ole32.Get(), "CoSetProxyBlanket");
    if (entry == nullptr) return;
    SetProxyBlanketFn setBlanket;
    static_assert(sizeof(setBlanket) == sizeof(entry));
    std::memcpy(&setBlanket, &entry, sizeof(setBlanket));
    (void)setBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                     RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
}  // ole32.dll is released here, entry found or not

// A text value, cut to `capacity` units with its terminator.
bool ReadText(const VARIANT& value, WChar* out, uint32_t capacity) noexcept {
    if (value.vt != VT_BSTR) return false;
    const BSTR text = value.bstrVal;
    const UINT length = text != nullptr ? ::SysStringLen(text) : 0;  // a null BSTR is the empty text
    uint32_t n = 0;
    while (n + 1 < capacity && n < length && text[n] != 0) {
        out[n] = text[n];
        ++n;
    }
    out[n] = 0;
    return true;
}

// A 32-bit count. WMI hands its uint32 properties over as VT_I4, so a signed
// value is taken by its bits; a 64-bit value counts only when it fits.
bool ReadNumber(const VARIANT& value, uint32_t* out) noexcept {
    switch (value.vt) {
    case VT_I1: *out = static_cast<uint32_t>(static_cast<int32_t>(value.cVal)); return true;
    case VT_UI1: *out = value.bVal; return true;
    case VT_I2: *out = static_cast<uint32_t>(static_cast<int32_t>(value.iVal)); return true;
    case VT_UI2: *out = value.uiVal; return true;
    case VT_I4: *out = static_cast<uint32_t>(value.lVal); return true;
    case VT_UI4: *out = value.ulVal; return true;
    case VT_INT: *out = static_cast<uint32_t>(value.intVal); return true;
    case VT_UINT: *out = value.uintVal; return true;
    case VT_I8:
        if (value.llVal < 0 || value.llVal > 0xFFFFFFFFll) return false;
        *out = static_cast<uint32_t>(value.llVal);
        return true;
    case VT_UI8:
        if (value.ullVal > 0xFFFFFFFFull) return false;
        *out = static_cast<uint32_t>(value.ullVal);
        return true;
    default: return false;  // VT_NULL, VT_EMPTY, text and everything else: no number
    }
}

void ReadController(IWbemClassObject* object, const CUniqueBstr& pnpName, const CUniqueBstr& ramName,
                    VideoController* out) noexcept {
    *out = VideoController{};
    if (object == nullptr) return;
    CUniqueVariant value;
    if (pnpName && SUCCEEDED(object->Get(pnpName.Get(), 0, value.Put(), nullptr, nullptr)))
        out->hasPnpDeviceId = ReadText(value.Get(), out->pnpDeviceId, kPnpDeviceIdCapacity);
    if (ramName && SUCCEEDED(object->Get(ramName.Get(), 0, value.Put(), nullptr, nullptr)))
        out->hasAdapterRam = ReadNumber(value.Get(), &out->adapterRam);
}  // the last value is cleared here

}  // namespace

bool CWin32DiscoveryPlatform::FetchVideoControllers(VideoControllerBatch* batch) noexcept {
    if (batch == nullptr) return false;
    batch->count = 0;

    // Declared first so that it is left last, after every interface is released.
    const CComApartment apartment(COINIT_MULTITHREADED);

    CComPtr<IWbemLocator> locator;
    if (FAILED(::CoCreateInstance(kWbemLocatorClass, nullptr, CLSCTX_INPROC_SERVER, kWbemLocatorInterface,
                                  locator.PutVoid())) ||
        !locator)
        return false;

    CComPtr<IWbemServices> services;
    {
        const CUniqueBstr space = MakeBstr(L"ROOT\\CimV2");
        if (!space) return false;
        if (FAILED(locator->ConnectServer(space.Get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                          services.Put())) ||
            !services)
            return false;
    }

    SetServicesBlanket(services.Get());

    CComPtr<IEnumWbemClassObject> objects;
    {
        const CUniqueBstr className = MakeBstr(L"Win32_VideoController");
        if (!className) return false;
        if (FAILED(services->CreateInstanceEnum(className.Get(), 0, nullptr, objects.Put())) || !objects)
            return false;
    }

    (void)objects->Reset();
    IWbemClassObject* fetched[kVideoControllerBatch] = {};
    ULONG returned = 0;
    const HRESULT next = objects->Next(kNextTimeoutMs, kVideoControllerBatch, fetched, &returned);
    // Whatever came back is owned from here on, on the failure path too.
    const uint32_t count = returned < kVideoControllerBatch ? static_cast<uint32_t>(returned) : kVideoControllerBatch;
    CComPtr<IWbemClassObject> owned[kVideoControllerBatch];
    for (uint32_t i = 0; i < count; ++i) owned[i] = CComPtr<IWbemClassObject>::Attach(fetched[i]);
    if (FAILED(next)) return false;

    const CUniqueBstr pnpName = MakeBstr(L"PNPDeviceID");
    const CUniqueBstr ramName = MakeBstr(L"AdapterRAM");
    for (uint32_t i = 0; i < count; ++i) ReadController(owned[i].Get(), pnpName, ramName, &batch->items[i]);
    batch->count = count;
    return true;
}

}  // namespace kx
