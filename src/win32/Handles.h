// Owners for the Win32 and COM resources of the Windows backend: each closes
// what it holds exactly once, on every path, with no exception anywhere.
// Shaped after WIL's unique_any and com_ptr_nothrow, written here.
//
//   CUniqueHKey key;      RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key.Put());
//   CUniqueDevInfo set(SetupDiGetClassDevsW(...));   if (!set) ...
//   CUniqueBstr name = MakeBstr(L"Win32_VideoController");
//   CUniqueVariant value; object->Get(L"AdapterRAM", 0, value.Put(), nullptr, nullptr);
//   CComPtr<IWbemLocator> locator; CoCreateInstance(..., locator.PutVoid());
//   CComApartment com(COINIT_MULTITHREADED);   // CoUninitialize only if it joined
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <setupapi.h>

#include <utility>

namespace kx::win32 {

// An owner of one value of a handle-like type. Traits give the type, the value
// that means "nothing held" and how to close a held value:
//   struct Traits { using Type = ...; static Type Invalid() noexcept; static void Close(Type) noexcept; };
template <typename Traits>
class CUniqueAny {
public:
    using Type = typename Traits::Type;

    CUniqueAny() noexcept : m_value(Traits::Invalid()) {}
    explicit CUniqueAny(Type value) noexcept : m_value(value) {}
    ~CUniqueAny() { Reset(); }

    CUniqueAny(const CUniqueAny&) = delete;
    CUniqueAny& operator=(const CUniqueAny&) = delete;

    Type Get() const noexcept { return m_value; }
    explicit operator bool() const noexcept { return m_value != Traits::Invalid(); }

    // Closes the held value (if any) and takes `value`.
    void Reset(Type value = Traits::Invalid()) noexcept {
        const Type old = std::exchange(m_value, value);
        if (old != Traits::Invalid()) Traits::Close(old);
    }
    // Gives up ownership without closing.
    [[nodiscard]] Type Release() noexcept { return std::exchange(m_value, Traits::Invalid()); }
    // For out-parameters: closes the held value, then hands out its slot.
    Type* Put() noexcept {
        Reset();
        return &m_value;
    }

private:
    Type m_value;
};

namespace traits {

struct HKeyTraits {
    using Type = HKEY;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type key) noexcept { ::RegCloseKey(key); }
};

struct DevInfoTraits {
    using Type = HDEVINFO;
    static Type Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Close(Type set) noexcept { ::SetupDiDestroyDeviceInfoList(set); }
};

struct ModuleTraits {
    using Type = HMODULE;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type module) noexcept { ::FreeLibrary(module); }
};

struct BstrTraits {
    using Type = BSTR;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type text) noexcept { ::SysFreeString(text); }
};

}  // namespace traits

using CUniqueHKey = CUniqueAny<traits::HKeyTraits>;        // RegCloseKey
using CUniqueDevInfo = CUniqueAny<traits::DevInfoTraits>;  // SetupDiDestroyDeviceInfoList; INVALID_HANDLE_VALUE is empty
using CUniqueModule = CUniqueAny<traits::ModuleTraits>;    // FreeLibrary
using CUniqueBstr = CUniqueAny<traits::BstrTraits>;        // SysFreeString

// A BSTR copy of `text`; empty (not valid) when it cannot be allocated.
inline CUniqueBstr MakeBstr(const wchar_t* text) noexcept { return CUniqueBstr(::SysAllocString(text)); }

// A VARIANT that is VariantInit'ed on construction and VariantClear'ed when
// replaced or destroyed.
class CUniqueVariant {
public:
    CUniqueVariant() noexcept { ::VariantInit(&m_value); }
    ~CUniqueVariant() { Reset(); }
    CUniqueVariant(const CUniqueVariant&) = delete;
    CUniqueVariant& operator=(const CUniqueVariant&) = delete;

    const VARIANT& Get() const noexcept { return m_value; }
    void Reset() noexcept {
        ::VariantClear(&m_value);  // leaves it VT_EMPTY
    }
    // For out-parameters (IWbemClassObject::Get): clears, then hands out the slot.
    VARIANT* Put() noexcept {
        Reset();
        return &m_value;
    }

private:
    VARIANT m_value;
};

// An owning COM interface pointer: Release on reset and destruction; moved,
// never copied. Nothing throws.
template <typename T>
class CComPtr {
public:
    CComPtr() noexcept = default;
    // Takes over a reference the caller already owns (no AddRef).
    static CComPtr Attach(T* pointer) noexcept {
        CComPtr result;
        result.m_ptr = pointer;
        return result;
    }
    ~CComPtr() { Reset(); }

    CComPtr(const CComPtr&) = delete;
    CComPtr& operator=(const CComPtr&) = delete;
    CComPtr(CComPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    CComPtr& operator=(CComPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            m_ptr = std::exchange(other.m_ptr, nullptr);
        }
        return *this;
    }

    T* Get() const noexcept { return m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }

    void Reset() noexcept {
        if (T* old = std::exchange(m_ptr, nullptr)) old->Release();
    }
    // For out-parameters: releases the held pointer, then hands out its slot.
    T** Put() noexcept {
        Reset();
        return &m_ptr;
    }
    // The same slot as void** (CoCreateInstance).
    void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }

private:
    T* m_ptr = nullptr;
};

// Joins the calling thread to a COM apartment for the owner's lifetime.
// CoUninitialize runs only when CoInitializeEx succeeded (S_OK or S_FALSE);
// a thread already in another model (RPC_E_CHANGED_MODE) is left alone.
class CComApartment {
public:
    explicit CComApartment(DWORD model = COINIT_MULTITHREADED) noexcept
        : m_result(::CoInitializeEx(nullptr, model)) {}
    ~CComApartment() {
        if (SUCCEEDED(m_result)) ::CoUninitialize();
    }
    CComApartment(const CComApartment&) = delete;
    CComApartment& operator=(const CComApartment&) = delete;

private:
    HRESULT m_result;
};

}  // namespace kx::win32
