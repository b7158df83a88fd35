#include "tests/windows/discovery/Fixtures.h"

#include <cstring>
#include <cwchar>

namespace kxtest {

namespace {

constexpr const wchar_t* kEnumPci = L"SYSTEM\\CurrentControlSet\\Enum\\PCI";
constexpr const wchar_t* kEnumRoot = L"SYSTEM\\CurrentControlSet\\Enum\\";
constexpr const wchar_t* kDisplayClassKey =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";
constexpr const wchar_t* kClassRoot = L"SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr const wchar_t* kDisplayClassGuid = L"{4d36e968-e325-11ce-bfc1-08002be10318}";
constexpr const wchar_t* kMarker = L"KxIllumFixture";
constexpr const wchar_t* kLocatorServerKey =
    L"Software\\Classes\\CLSID\\{4590F811-1D3A-11D0-891F-00AA004B2E24}\\InprocServer32";
constexpr const wchar_t* kDirect3DKey = L"Software\\Wine\\Direct3D";

bool SetValue(HKEY key, const CRegValue& value) {
    return ::RegSetValueExW(key, value.name.empty() ? nullptr : value.name.c_str(), 0, value.type,
                            value.data.data(), static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
}

bool WriteKey(const std::wstring& path, const std::vector<CRegValue>& values) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    bool ok = SetValue(key, Text(kMarker, L"1"));
    for (const CRegValue& value : values) ok = SetValue(key, value) && ok;
    ::RegCloseKey(key);
    return ok;
}

std::vector<std::wstring> SubkeyNames(HKEY key) {
    std::vector<std::wstring> names;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = 256;
        if (::RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    return names;
}

bool HasMarker(HKEY parent, const std::wstring& subkey) {
    return ::RegGetValueW(parent, subkey.c_str(), kMarker, RRF_RT_REG_SZ, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
}

// Deletes the marked subkeys of `path` (one level, or two with `nested`).
void RemoveMarked(const wchar_t* path, bool nested) {
    HKEY parent = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &parent) != ERROR_SUCCESS) return;
    for (const std::wstring& name : SubkeyNames(parent)) {
        if (!nested) {
            if (HasMarker(parent, name)) ::RegDeleteTreeW(parent, name.c_str());
            continue;
        }
        HKEY hardware = nullptr;
        if (::RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, &hardware) != ERROR_SUCCESS) continue;
        bool removedAny = false;
        for (const std::wstring& instance : SubkeyNames(hardware)) {
            if (HasMarker(hardware, instance)) {
                ::RegDeleteTreeW(hardware, instance.c_str());
                removedAny = true;
            }
        }
        const bool empty = SubkeyNames(hardware).empty();
        ::RegCloseKey(hardware);
        if (removedAny && empty) ::RegDeleteKeyW(parent, name.c_str());
    }
    ::RegCloseKey(parent);
}

std::wstring ReadString(HKEY key, const wchar_t* name, bool* present) {
    wchar_t buffer[MAX_PATH * 2];
    DWORD bytes = sizeof(buffer);
    *present = ::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, buffer, &bytes) == ERROR_SUCCESS;
    return *present ? std::wstring(buffer) : std::wstring();
}

template <typename Fn>
Fn Entry(HMODULE module, const char* name) {
    const FARPROC entry = ::GetProcAddress(module, name);
    Fn fn;
    static_assert(sizeof(fn) == sizeof(entry));
    std::memcpy(&fn, &entry, sizeof(fn));
    return fn;
}

}  // namespace

bool RunningUnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void EnsureDisplayDevicesReady() {
    DISPLAY_DEVICEW device{};
    device.cb = sizeof(device);
    ::EnumDisplayDevicesW(nullptr, 0, &device, 0);
}

CRegValue Text(const wchar_t* name, const std::wstring& text, DWORD type) {
    return Raw(name, type, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

CRegValue Raw(const wchar_t* name, DWORD type, const void* data, size_t bytes) {
    CRegValue value;
    value.name = name;
    value.type = type;
    const auto* p = static_cast<const BYTE*>(data);
    value.data.assign(p, p + bytes);
    return value;
}

CRegValue MultiText(const wchar_t* name, const std::vector<std::wstring>& texts) {
    std::wstring joined;
    for (const std::wstring& text : texts) {
        joined += text;
        joined.push_back(L'\0');
    }
    joined.push_back(L'\0');
    return Raw(name, REG_MULTI_SZ, joined.data(), joined.size() * sizeof(wchar_t));
}

std::wstring PciLocation(int bus, int device, int function) {
    return L"@System32\\drivers\\pci.sys,#65536;PCI bus %1, device %2, function %3;(" + std::to_wstring(bus) + L"," +
           std::to_wstring(device) + L"," + std::to_wstring(function) + L")";
}

CFixtureDevice Board(const std::wstring& instanceId, const wchar_t* description, int bus, int driverNumber,
                     const wchar_t* driverDate, const wchar_t* driverVersion) {
    CFixtureDevice device;
    device.instanceId = instanceId;
    if (description != nullptr) device.values.push_back(Text(L"DeviceDesc", description));
    if (bus >= 0) device.values.push_back(Text(L"LocationInformation", PciLocation(bus, 0, 0)));
    if (driverNumber > 0) {
        wchar_t number[8];
        std::swprintf(number, 8, L"%04d", driverNumber);
        device.driverKey = std::wstring(kDisplayClassGuid) + L"\\" + number;
        device.values.push_back(Text(L"Driver", device.driverKey));
        if (driverDate != nullptr) device.driverValues.push_back(Text(L"DriverDate", driverDate));
        if (driverVersion != nullptr) device.driverValues.push_back(Text(L"DriverVersion", driverVersion));
    }
    return device;
}

CWineVideoMemory::CWineVideoMemory(const wchar_t* mib) {
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kDirect3DKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr) !=
        ERROR_SUCCESS) {
        m_key = nullptr;
        return;
    }
    m_ok = SetValue(m_key, Text(L"renderer", L"no3d")) && SetValue(m_key, Text(L"VideoMemorySize", mib));
}

CWineVideoMemory::~CWineVideoMemory() {
    if (m_key == nullptr) return;
    ::RegDeleteValueW(m_key, L"renderer");
    ::RegDeleteValueW(m_key, L"VideoMemorySize");
    ::RegCloseKey(m_key);
}

CDisplayFixtures::CDisplayFixtures() { RemoveAll(); }

CDisplayFixtures::~CDisplayFixtures() { RemoveAll(); }

bool CDisplayFixtures::Write(const std::vector<CFixtureDevice>& devices) {
    bool ok = true;
    for (const CFixtureDevice& device : devices) {
        std::vector<CRegValue> values = device.values;
        values.push_back(Text(L"ClassGUID", kDisplayClassGuid));
        ok = WriteKey(kEnumRoot + device.instanceId, values) && ok;
        if (!device.driverKey.empty()) ok = WriteKey(kClassRoot + device.driverKey, device.driverValues) && ok;
        m_written.push_back(device);
    }
    return ok;
}

void CDisplayFixtures::RemoveAll() {
    RemoveMarked(kEnumPci, true);
    RemoveMarked(kDisplayClassKey, false);
    m_written.clear();
}

CTestProvider::CTestProvider() {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    wchar_t* slash = std::wcsrchr(path, L'\\');
    if (slash == nullptr || (slash - path) + 16 >= MAX_PATH) return;
    std::wcscpy(slash + 1, L"kxtest_wmi.dll");
    m_module = ::LoadLibraryW(path);
    if (m_module == nullptr) return;
    m_configure = Entry<KxWmiConfigureFn>(m_module, "KxTestWmi_Configure");
    m_stats = Entry<KxWmiStatsFn>(m_module, "KxTestWmi_Stats");
    if (m_configure == nullptr || m_stats == nullptr) return;
    ::GetModuleFileNameW(m_module, path, MAX_PATH);

    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kLocatorServerKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return;
    m_server = ReadString(key, nullptr, &m_hadServer);
    m_model = ReadString(key, L"ThreadingModel", &m_hadModel);
    m_ok = SetValue(key, Text(L"", path)) && SetValue(key, Text(L"ThreadingModel", L"Both"));
    ::RegCloseKey(key);
    m_configure(nullptr);
}

CTestProvider::~CTestProvider() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLocatorServerKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        if (m_hadServer)
            SetValue(key, Text(L"", m_server));
        else
            ::RegDeleteValueW(key, nullptr);
        if (m_hadModel)
            SetValue(key, Text(L"ThreadingModel", m_model));
        else
            ::RegDeleteValueW(key, L"ThreadingModel");
        ::RegCloseKey(key);
    }
    // COM may still hold the module; this drops only the test's own reference.
    if (m_module != nullptr) ::FreeLibrary(m_module);
}

void CTestProvider::Configure(const KxWmiScenario& scenario) const {
    if (m_configure != nullptr) m_configure(&scenario);
}

KxWmiStats CTestProvider::Stats() const {
    KxWmiStats stats{};
    if (m_stats != nullptr) m_stats(&stats);
    return stats;
}

KxWmiValue MissingValue() { return KxWmiValue{kWmiMissing, 0, {}}; }
KxWmiValue NullValue() { return KxWmiValue{kWmiNull, 0, {}}; }

KxWmiValue TextValue(const std::wstring& text) {
    KxWmiValue value{kWmiText, 0, {}};
    std::wcsncpy(value.text, text.c_str(), kWmiTextCapacity - 1);
    return value;
}

KxWmiValue NumberValue(KxWmiValueKind kind, int64_t number) { return KxWmiValue{kind, number, {}}; }

KxWmiController Controller(const std::wstring& pnpDeviceId, uint32_t adapterRamBytes) {
    return Controller(TextValue(pnpDeviceId), NumberValue(kWmiI4, static_cast<int32_t>(adapterRamBytes)));
}

KxWmiController Controller(const KxWmiValue& pnpDeviceId, const KxWmiValue& adapterRam) {
    return KxWmiController{pnpDeviceId, adapterRam};
}

std::unique_ptr<KxWmiScenario> Scenario(const std::vector<KxWmiController>& controllers, int32_t failure,
                                        int32_t nextResult, uint32_t nextLimit) {
    auto scenario = std::make_unique<KxWmiScenario>();
    scenario->failure = failure;
    scenario->nextResult = nextResult;
    scenario->nextLimit = nextLimit;
    for (const KxWmiController& controller : controllers) {
        if (scenario->controllerCount == kWmiMaxControllers) break;
        scenario->controllers[scenario->controllerCount++] = controller;
    }
    return scenario;
}

const wchar_t* const kBoardRtx3070 = L"PCI\\VEN_10DE&DEV_2484&SUBSYS_38821462&REV_A1\\4&2B8260C3&0&0019";
const wchar_t* const kBoardRtx4090 = L"PCI\\VEN_10DE&DEV_2684&SUBSYS_16F310DE&REV_A1\\4&3A1F0B2&0&0008";

const char* CTwoNvidiaBoards::SetUp() {
    EnsureDisplayDevicesReady();
    if (!m_provider.Ok()) return "registering the test WMI provider";
    if (!m_fixtures.Write({
            Board(kBoardRtx3070, L"NVIDIA GeForce RTX 3070", 3, 132, L"1-5-2024", L"31.0.15.5176"),
            Board(kBoardRtx4090, L"NVIDIA GeForce RTX 4090", 7, 133, L"1-5-2024", L"31.0.15.5176"),
        }))
        return "writing the display-device fixtures";
    m_provider.Configure(*Scenario({Controller(kBoardRtx3070, 2048u * kMiB), Controller(kBoardRtx4090, 0xFFFFFFFFu)}));
    return nullptr;
}

}  // namespace kxtest
