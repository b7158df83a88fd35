// The test WMI provider: IWbemLocator -> IWbemServices -> IEnumWbemClassObject
// -> IWbemClassObject, just what a Win32_VideoController query uses (every
// other method answers E_NOTIMPL), serving the objects of the scenario that
// the test configured and recording how the client called and released them.
// Objects are never freed, so that a Release too many is counted, not a crash.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemcli.h>

#include <cstring>
#include <cwchar>
#include <new>

#include "tests/windows/discovery/TestWmiControl.h"

namespace {

constexpr CLSID kWbemLocatorClass = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
constexpr IID kIidWbemLocator = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
constexpr IID kIidWbemServices = {0x9556DC99, 0x828C, 0x11CF, {0xA3, 0x7E, 0x00, 0xAA, 0x00, 0x32, 0x40, 0xC7}};
constexpr IID kIidEnumWbemClassObject = {0x027947E1, 0xD731, 0x11CE, {0xA3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
constexpr IID kIidWbemClassObject = {0xDC12A681, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
constexpr IID kIidClientSecurity = {0x0000013D, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

KxWmiScenario g_Scenario;
KxWmiStats g_Stats;
bool g_Configured = false;  // by KxTestWmi_Configure, in this process

void Fault() { ++g_Stats.argumentFaults; }

// A BSTR carries its length in front; a plain string's "length" is whatever lies there.
bool IsBstrNamed(const wchar_t* name, const wchar_t* expected) {
    if (name == nullptr) return false;
    const bool isBstr = ::SysStringLen(const_cast<BSTR>(name)) == std::wcslen(name);
    if (!isBstr) ++g_Stats.nonBstrNames;
    return std::wcscmp(name, expected) == 0;
}

// The scenario of another process, for one that configured none: false when
// the variable names something other than one whole, valid scenario.
bool LoadScenarioFile() {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(kWmiScenarioVariable, path, MAX_PATH);
    if (length == 0) {
        g_Scenario = KxWmiScenario{};
        return true;
    }
    if (length >= MAX_PATH) return false;
    const HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    DWORD read = 0;
    const bool whole = ::GetFileSizeEx(file, &size) && size.QuadPart == sizeof(KxWmiScenario) &&
                       ::ReadFile(file, &g_Scenario, sizeof(KxWmiScenario), &read, nullptr) &&
                       read == sizeof(KxWmiScenario);
    ::CloseHandle(file);
    // Next indexes the controllers by the count: a count past the array must not be served.
    if (whole && g_Scenario.controllerCount <= kWmiMaxControllers) return true;
    g_Scenario = KxWmiScenario{};
    return false;
}

void CopyName(wchar_t* out, size_t capacity, const wchar_t* name) {
    out[0] = 0;
    if (name != nullptr) std::wcsncat(out, name, capacity - 1);
}

// Reference counting shared by all objects: one count per object, live until it reaches 0.
class CCounted {
protected:
    CCounted() { ++g_Stats.liveObjects; }
    ULONG AddRefCounted() { return ++m_refs; }
    ULONG ReleaseCounted() {
        if (m_refs == 0) {
            ++g_Stats.overReleases;
            return 0;
        }
        if (--m_refs == 0) --g_Stats.liveObjects;
        return m_refs;
    }

private:
    ULONG m_refs = 1;
};

#define KX_COUNTED_UNKNOWN                                                  \
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefCounted(); }  \
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseCounted(); }

class CClassObject final : public IWbemClassObject, private CCounted {
public:
    explicit CClassObject(const KxWmiController& controller) : m_controller(controller) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (iid != kIidUnknown && iid != kIidWbemClassObject) return E_NOINTERFACE;
        *out = static_cast<IWbemClassObject*>(this);
        AddRef();
        return S_OK;
    }
    KX_COUNTED_UNKNOWN

    HRESULT STDMETHODCALLTYPE Get(LPCWSTR name, LONG flags, VARIANT* value, CIMTYPE* type, LONG* flavor) override {
        ++g_Stats.getCalls;
        if (flags != 0 || type != nullptr || flavor != nullptr) Fault();
        if (value == nullptr) {
            Fault();
            return WBEM_E_INVALID_PARAMETER;
        }
        const KxWmiValue* property = nullptr;
        if (IsBstrNamed(name, L"PNPDeviceID"))
            property = &m_controller.pnpDeviceId;
        else if (IsBstrNamed(name, L"AdapterRAM"))
            property = &m_controller.adapterRam;
        else
            Fault();
        if (property == nullptr || property->kind == kWmiMissing) return WBEM_E_NOT_FOUND;
        return Fill(*property, value);
    }

    HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Put(LPCWSTR, LONG, VARIANT*, CIMTYPE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndEnumeration() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetObjectText(LONG, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG, IWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SpawnInstance(LONG, IWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CompareTo(LONG, IWbemClassObject*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR, BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR, LONG, IWbemClassObject**, IWbemClassObject**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR, LONG, IWbemClassObject*, IWbemClassObject*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NextMethod(LONG, BSTR*, IWbemClassObject**, IWbemClassObject**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EndMethodEnumeration() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR, BSTR*) override { return E_NOTIMPL; }

private:
    static HRESULT Fill(const KxWmiValue& property, VARIANT* value) {
        ::VariantInit(value);
        switch (property.kind) {
        case kWmiNull: value->vt = VT_NULL; break;
        case kWmiText:
            value->vt = VT_BSTR;
            value->bstrVal = ::SysAllocString(property.text);
            if (value->bstrVal == nullptr) return WBEM_E_OUT_OF_MEMORY;
            ++g_Stats.valueBstrs;
            break;
        case kWmiNullBstr: value->vt = VT_BSTR; value->bstrVal = nullptr; break;
        case kWmiI4: value->vt = VT_I4; value->lVal = static_cast<LONG>(property.number); break;
        case kWmiUI4: value->vt = VT_UI4; value->ulVal = static_cast<ULONG>(property.number); break;
        case kWmiI2: value->vt = VT_I2; value->iVal = static_cast<SHORT>(property.number); break;
        case kWmiUI1: value->vt = VT_UI1; value->bVal = static_cast<BYTE>(property.number); break;
        case kWmiI8: value->vt = VT_I8; value->llVal = property.number; break;
        case kWmiUI8: value->vt = VT_UI8; value->ullVal = static_cast<ULONGLONG>(property.number); break;
        case kWmiBool: value->vt = VT_BOOL; value->boolVal = property.number != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
        case kWmiR8: value->vt = VT_R8; value->dblVal = static_cast<double>(property.number); break;
        default: return WBEM_E_NOT_FOUND;
        }
        return WBEM_S_NO_ERROR;
    }

    KxWmiController m_controller;
};

class CEnumerator final : public IEnumWbemClassObject, private CCounted {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (iid != kIidUnknown && iid != kIidEnumWbemClassObject) return E_NOINTERFACE;
        *out = static_cast<IEnumWbemClassObject*>(this);
        AddRef();
        return S_OK;
    }
    KX_COUNTED_UNKNOWN

    HRESULT STDMETHODCALLTYPE Reset() override {
        ++g_Stats.resetCalls;
        m_position = 0;
        return WBEM_S_NO_ERROR;
    }

    HRESULT STDMETHODCALLTYPE Next(LONG timeout, ULONG count, IWbemClassObject** objects, ULONG* returned) override {
        ++g_Stats.nextCalls;
        g_Stats.nextTimeout = timeout;
        g_Stats.nextCount = count;
        if (objects == nullptr || returned == nullptr) {
            Fault();
            return WBEM_E_INVALID_PARAMETER;
        }
        *returned = 0;
        if (g_Scenario.failure == kWmiFailNext) return WBEM_E_FAILED;

        ULONG n = 0;
        while (n < count && m_position < g_Scenario.controllerCount &&
               (g_Scenario.nextLimit == 0 || n < g_Scenario.nextLimit)) {
            objects[n++] = new (std::nothrow) CClassObject(g_Scenario.controllers[m_position++]);
            if (objects[n - 1] == nullptr) return WBEM_E_OUT_OF_MEMORY;
        }
        *returned = n;
        if (g_Scenario.failure == kWmiFailNextWithObjects) return WBEM_E_FAILED;
        if (g_Scenario.nextResult != 0) return g_Scenario.nextResult;
        return n == count ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Skip(LONG, ULONG) override { return E_NOTIMPL; }

private:
    uint32_t m_position = 0;
};

class CServices final : public IWbemServices, public IClientSecurity, private CCounted {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (iid == kIidUnknown || iid == kIidWbemServices)
            *out = static_cast<IWbemServices*>(this);
        else if (iid == kIidClientSecurity)
            *out = static_cast<IClientSecurity*>(this);
        else
            return E_NOINTERFACE;
        AddRefCounted();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefCounted(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseCounted(); }

    // IClientSecurity: what CoSetProxyBlanket forwards to.
    HRESULT STDMETHODCALLTYPE QueryBlanket(IUnknown*, DWORD*, DWORD*, OLECHAR**, DWORD*, DWORD*, void**,
                                           DWORD*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetBlanket(IUnknown* proxy, DWORD authn, DWORD authz, OLECHAR* principal,
                                         DWORD level, DWORD impersonation, void* identity,
                                         DWORD capabilities) override {
        ++g_Stats.blanketCalls;
        const DWORD args[5] = {authn, authz, level, impersonation, capabilities};
        std::memcpy(g_Stats.blanketArgs, args, sizeof(args));
        IUnknown* self = static_cast<IWbemServices*>(this);
        g_Stats.blanketPointersSet = (principal != nullptr) + (identity != nullptr) + (proxy != self);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CopyProxy(IUnknown*, IUnknown**) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR filter, LONG flags, IWbemContext* context,
                                                 IEnumWbemClassObject** out) override {
        ++g_Stats.enumCalls;
        CopyName(g_Stats.classSeen, 64, filter);
        if (!IsBstrNamed(filter, L"Win32_VideoController") || flags != 0 || context != nullptr) Fault();
        if (out == nullptr) {
            Fault();
            return WBEM_E_INVALID_PARAMETER;
        }
        *out = nullptr;
        if (g_Scenario.failure == kWmiFailEnum) return WBEM_E_INVALID_CLASS;
        if (g_Scenario.failure == kWmiFailEnumNull) return WBEM_S_NO_ERROR;
        *out = new (std::nothrow) CEnumerator;
        return *out != nullptr ? WBEM_S_NO_ERROR : WBEM_E_OUT_OF_MEMORY;
    }

    HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**,
                                            IWbemCallResult**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG, IWbemObjectSink**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject**,
                                        IWbemCallResult**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR, LONG, IWbemContext*, IWbemCallResult**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR, LONG, IWbemContext*, IWbemCallResult**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                        IEnumWbemClassObject**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                             IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                                    IEnumWbemClassObject**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                                         IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                         IWbemClassObject**, IWbemCallResult**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                              IWbemObjectSink*) override {
        return E_NOTIMPL;
    }
};

class CLocator final : public IWbemLocator, private CCounted {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (iid != kIidUnknown && iid != kIidWbemLocator) return E_NOINTERFACE;
        *out = static_cast<IWbemLocator*>(this);
        AddRef();
        return S_OK;
    }
    KX_COUNTED_UNKNOWN

    HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR resource, const BSTR user, const BSTR password,
                                            const BSTR locale, LONG securityFlags, const BSTR authority,
                                            IWbemContext* context, IWbemServices** out) override {
        ++g_Stats.connectCalls;
        CopyName(g_Stats.namespaceSeen, 32, resource);
        if (!IsBstrNamed(resource, L"ROOT\\CimV2") || user != nullptr || password != nullptr ||
            locale != nullptr || securityFlags != 0 || authority != nullptr || context != nullptr)
            Fault();
        APTTYPE type;
        APTTYPEQUALIFIER qualifier;
        g_Stats.apartmentAtConnect = SUCCEEDED(::CoGetApartmentType(&type, &qualifier)) ? type : -1;
        if (out == nullptr) {
            Fault();
            return WBEM_E_INVALID_PARAMETER;
        }
        *out = nullptr;
        if (g_Scenario.failure == kWmiFailConnect) return WBEM_E_INVALID_NAMESPACE;
        if (g_Scenario.failure == kWmiFailConnectNull) return WBEM_S_NO_ERROR;
        CServices* services = new (std::nothrow) CServices;
        *out = services;
        return services != nullptr ? WBEM_S_NO_ERROR : WBEM_E_OUT_OF_MEMORY;
    }
};

class CLocatorFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (iid != kIidUnknown && iid != kIidClassFactory) return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // Static: COM's references to it keep nothing alive.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        if (!g_Configured && !LoadScenarioFile()) return E_FAIL;
        if (g_Scenario.failure == kWmiFailCreate) return E_FAIL;
        CLocator* locator = new (std::nothrow) CLocator;
        if (locator == nullptr) return E_OUTOFMEMORY;
        ++g_Stats.locatorsCreated;
        const HRESULT hr = locator->QueryInterface(iid, out);
        locator->Release();  // the construction reference; the query's own one remains on success
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

CLocatorFactory g_Factory;

}  // namespace

extern "C" {

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (clsid != kWbemLocatorClass) return CLASS_E_CLASSNOTAVAILABLE;
    return g_Factory.QueryInterface(iid, out);
}

HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g_Stats.liveObjects == 0 ? S_OK : S_FALSE; }

void KxTestWmi_Configure(const KxWmiScenario* scenario) {
    g_Configured = true;
    if (scenario != nullptr)
        g_Scenario = *scenario;
    else
        g_Scenario = KxWmiScenario{};
    g_Stats = KxWmiStats{};
}

void KxTestWmi_Stats(KxWmiStats* stats) {
    if (stats != nullptr) *stats = g_Stats;
}

}  // extern "C"
