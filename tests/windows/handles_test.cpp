// The Win32 owners of src/win32/Handles.h: each closes what it holds exactly
// once, on reset, on replacement and on destruction, and never what it gave up;
// the COM pointer releases each reference it holds once, also when moved; the
// apartment guard leaves only an apartment it joined.
#include "src/win32/Handles.h"

#include <cwchar>
#include <initializer_list>
#include <utility>

#include "tests/windows/WinCheck.h"

using namespace kx::win32;

namespace {

// An object that counts its references, to watch CComPtr and CUniqueVariant.
class CCounted final : public IUnknown {
public:
    static constexpr IID kOtherIid = {0x6b1f0c1e, 0x2a3d, 0x4e5f, {0x90, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ++m_releases;
        return --m_refs;
    }

    ULONG m_refs = 1;  // the creator's reference
    ULONG m_releases = 0;
};

// A registry key is closed when its handle no longer answers.
bool KeyIsOpen(HKEY key) {
    DWORD subkeys = 0;
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr) == ERROR_SUCCESS;
}

// A handle type of the test's own: -1 is empty, every close is logged.
struct CCloseLog {
    int closed[16] = {};
    unsigned count = 0;
    bool Equals(std::initializer_list<int> expected) const {
        if (expected.size() != count) return false;
        unsigned i = 0;
        for (int v : expected)
            if (closed[i++] != v) return false;
        return true;
    }
};
CCloseLog g_closes;

struct CTestTraits {
    using Type = int;
    static Type Invalid() noexcept { return -1; }
    static void Close(Type value) noexcept {
        if (g_closes.count < 16) g_closes.closed[g_closes.count] = value;
        ++g_closes.count;
    }
};
using CTestOwner = CUniqueAny<CTestTraits>;

}  // namespace

// The owner template itself, over a handle type whose closes are logged.
KX_TEST(OwnerClosesExactlyOnceOnEveryPath) {
    g_closes = {};
    {
        CTestOwner empty;
        KX_CHECK(!empty);
        KX_CHECK_EQ(empty.Get(), -1);
        empty.Reset();  // nothing held, nothing closed
    }
    KX_CHECK_EQ(g_closes.count, 0u);

    {
        CTestOwner owner(7);
        KX_CHECK(owner);
        owner.Reset(8);  // closes 7, holds 8
        KX_CHECK(g_closes.Equals({7}));
        *owner.Put() = 9;  // closes 8, the slot now holds 9
        KX_CHECK(g_closes.Equals({7, 8}));
        KX_CHECK_EQ(owner.Get(), 9);

        CTestOwner released(11);
        KX_CHECK_EQ(released.Release(), 11);  // given up, never closed
        KX_CHECK(!released);
        KX_CHECK(g_closes.Equals({7, 8}));
    }
    // Destruction closes what is still held: 9 only.
    KX_CHECK(g_closes.Equals({7, 8, 9}));
}

KX_TEST(KeyOwnerClosesTheKey) {
    HKEY raw = nullptr;
    {
        CUniqueHKey key;
        KX_CHECK(!key);
        KX_REQUIRE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_READ, key.Put()) == ERROR_SUCCESS);
        KX_REQUIRE(key);
        raw = key.Get();
        KX_CHECK(KeyIsOpen(raw));
    }
    KX_CHECK(!KeyIsOpen(raw));

    HKEY kept = nullptr;
    {
        CUniqueHKey key;
        KX_REQUIRE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_READ, key.Put()) == ERROR_SUCCESS);
        kept = key.Release();
    }
    KX_CHECK(KeyIsOpen(kept));
    RegCloseKey(kept);
}

KX_TEST(DeviceSetOwnerTreatsInvalidHandleAsEmpty) {
    CUniqueDevInfo none(INVALID_HANDLE_VALUE);
    KX_CHECK(!none);
    CUniqueDevInfo empty;
    KX_CHECK_EQ(empty.Get(), INVALID_HANDLE_VALUE);
    CUniqueDevInfo set(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES));
    KX_CHECK(set);
    set.Reset();
    KX_CHECK_EQ(set.Get(), INVALID_HANDLE_VALUE);
}

KX_TEST(ModuleOwnerFreesTheLibrary) {
    // A library that nothing else in this program loads: the test GPU library
    // without the entry, from the build folder beside this program.
    wchar_t path[MAX_PATH + 40];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (wchar_t* slash = wcsrchr(path, L'\\')) slash[1] = L'\0';
    wcscat(path, L"nvapi\\noentry\\nvapi64.dll");
    KX_REQUIRE(GetModuleHandleW(L"nvapi64.dll") == nullptr);
    {
        CUniqueModule module(LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
        KX_REQUIRE(module);
        KX_CHECK(GetModuleHandleW(L"nvapi64.dll") == module.Get());
    }
    KX_CHECK(GetModuleHandleW(L"nvapi64.dll") == nullptr);
}

KX_TEST(BstrOwnerCopiesTheText) {
    CUniqueBstr text = MakeBstr(L"Win32_VideoController");
    KX_REQUIRE(text);
    KX_CHECK_WSTREQ(text.Get(), L"Win32_VideoController");
    KX_CHECK_EQ(SysStringLen(text.Get()), 21u);
}

KX_TEST(VariantOwnerClearsWhatItHolds) {
    CCounted object;
    {
        CUniqueVariant value;
        KX_CHECK_EQ(value.Get().vt, VT_EMPTY);
        VARIANT* slot = value.Put();
        slot->vt = VT_UNKNOWN;
        slot->punkVal = &object;
        object.AddRef();
        KX_CHECK_EQ(value.Get().vt, VT_UNKNOWN);
        KX_CHECK_EQ(object.m_refs, 2u);

        value.Put();  // cleared before reuse
        KX_CHECK_EQ(object.m_refs, 1u);
        KX_CHECK_EQ(value.Get().vt, VT_EMPTY);

        slot = value.Put();
        slot->vt = VT_UNKNOWN;
        slot->punkVal = &object;
        object.AddRef();
    }
    KX_CHECK_EQ(object.m_refs, 1u);
    KX_CHECK_EQ(object.m_releases, 2u);
}

KX_TEST(ComPointerReleasesEachReferenceOnce) {
    CCounted object;
    {
        auto owner = CComPtr<IUnknown>::Attach(&object);  // takes the creator's reference
        KX_CHECK_EQ(object.m_refs, 1u);
        {
            CComPtr<IUnknown> moved = std::move(owner);  // the reference moves, nothing is counted
            KX_CHECK(!owner);
            KX_CHECK(moved.Get() == &object);
            KX_CHECK_EQ(object.m_refs, 1u);
            object.AddRef();
            owner = CComPtr<IUnknown>::Attach(&object);
            CComPtr<IUnknown>& alias = moved;
            moved = std::move(alias);  // self-move keeps it
            KX_CHECK(moved.Get() == &object);
            KX_CHECK_EQ(object.m_refs, 2u);
        }
        KX_CHECK_EQ(object.m_refs, 1u);
        *owner.Put() = nullptr;  // Put releases what was held
        KX_CHECK_EQ(object.m_refs, 0u);
    }
    KX_CHECK_EQ(object.m_refs, 0u);
    KX_CHECK_EQ(object.m_releases, 2u);
}

KX_TEST(ComApartmentLeavesOnlyWhatItJoined) {
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    KX_REQUIRE(CoGetApartmentType(&type, &qualifier) == CO_E_NOTINITIALIZED);
    {
        CComApartment mta(COINIT_MULTITHREADED);
        KX_CHECK_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
        {
            CComApartment again(COINIT_MULTITHREADED);  // S_FALSE: joined once more
            {
                CComApartment other(COINIT_APARTMENTTHREADED);  // RPC_E_CHANGED_MODE: not joined
            }
            // Leaving the refused join must not have undone one of the others.
            KX_CHECK_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
            KX_CHECK_EQ(type, APTTYPE_MTA);
        }
        // The S_FALSE join was undone once; the first still holds.
        KX_CHECK_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
        KX_CHECK_EQ(type, APTTYPE_MTA);
    }
    KX_CHECK_EQ(CoGetApartmentType(&type, &qualifier), CO_E_NOTINITIALIZED);
}

int main(int argc, char** argv) { return kx::wincheck::RunAll(argc, argv); }
