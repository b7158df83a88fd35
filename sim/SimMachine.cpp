#include "sim/SimMachine.h"

#include <algorithm>
#include <cstring>

#include "sim/DefaultRig.h"
#include "sim/SimGpu.h"

namespace kx::sim {

namespace {

constexpr TextView kEnumPrefix = KX_TEXT("SYSTEM\\CurrentControlSet\\Enum\\");
constexpr TextView kClassPrefix = KX_TEXT("SYSTEM\\CurrentControlSet\\Control\\Class\\");
constexpr int32_t kErrorInvalidParameter = 87;

// Registry names compare without regard to ASCII case, as the registry does.
WChar Fold(WChar c) { return (c >= 'a' && c <= 'z') ? static_cast<WChar>(c - 'a' + 'A') : c; }

bool SameName(TextView a, TextView b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

Text Widen(const std::string& ascii) { return Text(ascii.begin(), ascii.end()); }

std::string Narrow(TextView text) {
    std::string out;
    for (WChar c : text) out += (c > 0 && c < 0x80) ? static_cast<char>(c) : '?';
    return out;
}

// Handles are small multiples of 16 so a stray pointer is told apart.
constexpr uintptr_t kHandleStep = 16;
DiscoveryPlatform::RegKey HandleFor(size_t opened) {
    return reinterpret_cast<DiscoveryPlatform::RegKey>((opened + 1) * kHandleStep);
}

}  // namespace

Bytes TextBytes(TextView text, bool terminated) {
    Bytes out;
    out.reserve((text.size() + 1) * 2);
    for (WChar c : text) {
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(c) & 0xFFu));
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(c) >> 8));
    }
    if (terminated) out.insert(out.end(), {0, 0});
    return out;
}

// ---- KeyRef -----------------------------------------------------------------

SimKey& KeyRef::Key() { return m_machine->m_keys[static_cast<size_t>(m_key)]; }

KeyRef& KeyRef::Value(TextView name, TextView text) { return RawValue(name, TextBytes(text, true)); }

KeyRef& KeyRef::UnterminatedValue(TextView name, TextView text) { return RawValue(name, TextBytes(text, false)); }

KeyRef& KeyRef::RawValue(TextView name, Bytes data) {
    Machine::SetValue(Key(), name, std::move(data));
    return *this;
}

KeyRef& KeyRef::ValueReadFails(TextView name, int32_t status) {
    SimValue* value = Machine::FindValue(Key(), name);
    if (value == nullptr) {
        Machine::SetValue(Key(), name, {});
        value = Machine::FindValue(Key(), name);
    }
    value->readStatus = status;
    return *this;
}

KeyRef& KeyRef::Without(TextView name) {
    auto& values = Key().values;
    values.erase(std::remove_if(values.begin(), values.end(),
                                [&](const SimValue& v) { return SameName(v.name, name); }),
                 values.end());
    return *this;
}

KeyRef& KeyRef::CannotOpen(int32_t status) {
    Key().openStatus = status;
    return *this;
}

// ---- DisplayRef -------------------------------------------------------------

SimDisplay& DisplayRef::Display() { return m_machine->m_displays[static_cast<size_t>(m_display)]; }

KeyRef DisplayRef::DeviceKey() { return KeyRef(*m_machine, Display().deviceKey); }

KeyRef DisplayRef::DriverKey() {
    if (Display().driverKey < 0) Driver(KX_TEXT("{4d36e968-e325-11ce-bfc1-08002be10318}\\") +
                                        Widen(std::to_string(10000 + m_display).substr(1)));
    return KeyRef(*m_machine, Display().driverKey);
}

DisplayRef& DisplayRef::Value(TextView name, TextView text) {
    DeviceKey().Value(name, text);
    return *this;
}

DisplayRef& DisplayRef::UnterminatedValue(TextView name, TextView text) {
    DeviceKey().UnterminatedValue(name, text);
    return *this;
}

DisplayRef& DisplayRef::RawValue(TextView name, Bytes data) {
    DeviceKey().RawValue(name, std::move(data));
    return *this;
}

DisplayRef& DisplayRef::Without(TextView name) {
    DeviceKey().Without(name);
    return *this;
}

DisplayRef& DisplayRef::Bus(uint32_t bus, uint32_t device, uint32_t function) {
    const std::string text = "@System32\\drivers\\pci.sys,#65536;PCI bus %1, device %2, function %3;(" +
                             std::to_string(bus) + "," + std::to_string(device) + "," +
                             std::to_string(function) + ")";
    return Location(Widen(text));
}

DisplayRef& DisplayRef::KeyCannotOpen(int32_t status) {
    DeviceKey().CannotOpen(status);
    return *this;
}

DisplayRef& DisplayRef::WithoutKey() {
    DeviceKey().Key().exists = false;
    return *this;
}

DisplayRef& DisplayRef::InstanceIdUnreadable() {
    Display().instanceIdUnreadable = true;
    return *this;
}

DisplayRef& DisplayRef::Driver(TextView driver) {
    Value(KX_TEXT("Driver"), driver);
    Text path(kClassPrefix);
    path += driver;
    Display().driverKey = m_machine->EnsureKey(path);
    return *this;
}

DisplayRef& DisplayRef::DriverValue(TextView name, TextView text) {
    DriverKey().Value(name, text);
    return *this;
}

DisplayRef& DisplayRef::DriverUnterminatedValue(TextView name, TextView text) {
    DriverKey().UnterminatedValue(name, text);
    return *this;
}

DisplayRef& DisplayRef::DriverRawValue(TextView name, Bytes data) {
    DriverKey().RawValue(name, std::move(data));
    return *this;
}

DisplayRef& DisplayRef::DriverKeyCannotOpen(int32_t status) {
    DriverKey().CannotOpen(status);
    return *this;
}

// ---- ControllerRef ----------------------------------------------------------

ControllerRef& ControllerRef::PnpDeviceIdAs(WmiValue kind) {
    m_machine->m_controllers[static_cast<size_t>(m_controller)].pnpKind = kind;
    return *this;
}

ControllerRef& ControllerRef::AdapterRamAs(WmiValue kind) {
    m_machine->m_controllers[static_cast<size_t>(m_controller)].ramKind = kind;
    return *this;
}

// ---- Machine: scripting -----------------------------------------------------

void Machine::Reset() { *this = Machine(); }

int Machine::FindKey(TextView path) const {
    for (size_t i = 0; i < m_keys.size(); ++i)
        if (SameName(m_keys[i].path, path)) return static_cast<int>(i);
    return -1;
}

int Machine::EnsureKey(TextView path) {
    int key = FindKey(path);
    if (key >= 0) {
        m_keys[static_cast<size_t>(key)].exists = true;
        return key;
    }
    m_keys.push_back(SimKey{Text(path), true, 0, {}});
    return static_cast<int>(m_keys.size() - 1);
}

SimValue* Machine::FindValue(SimKey& key, TextView name) {
    for (SimValue& v : key.values)
        if (SameName(v.name, name)) return &v;
    return nullptr;
}

void Machine::SetValue(SimKey& key, TextView name, Bytes data) {
    if (SimValue* v = FindValue(key, name)) {
        v->data = std::move(data);
        v->readStatus = 0;
        return;
    }
    key.values.push_back(SimValue{Text(name), std::move(data), 0});
}

DisplayRef Machine::AddDisplay(TextView instanceId) {
    Text path(kEnumPrefix);
    path += instanceId;
    SimDisplay display;
    display.instanceId = Text(instanceId);
    display.deviceKey = EnsureKey(path);
    m_displays.push_back(std::move(display));
    return DisplayRef(*this, static_cast<int>(m_displays.size() - 1));
}

KeyRef Machine::Key(TextView path) { return KeyRef(*this, EnsureKey(path)); }

ControllerRef Machine::AddController(TextView pnpDeviceId, uint32_t adapterRamBytes) {
    m_controllers.push_back(SimController{WmiValue::Present, Text(pnpDeviceId), WmiValue::Present, adapterRamBytes});
    return ControllerRef(*this, static_cast<int>(m_controllers.size() - 1));
}

// ---- Machine: the trace -----------------------------------------------------

OpenedKey* Machine::Opened(RegKey key) {
    const auto value = reinterpret_cast<uintptr_t>(key);
    if (value == 0 || value % kHandleStep != 0) return nullptr;
    const size_t index = value / kHandleStep - 1;
    return index < m_trace.openedKeys.size() ? &m_trace.openedKeys[index] : nullptr;
}

std::string Machine::KeyBalance() const {
    std::string problems;
    for (const OpenedKey& k : m_trace.openedKeys) {
        if (k.closes != 1)
            problems += "key " + Narrow(k.path) + " closed " + std::to_string(k.closes) + " times\n";
    }
    for (const std::string& m : m_trace.misuse)
        if (m.rfind("CloseKey", 0) == 0 || m.rfind("ReadValue", 0) == 0) problems += m + "\n";
    return problems;
}

uint32_t Machine::OpenKeyCount() const {
    return static_cast<uint32_t>(std::count_if(m_trace.openedKeys.begin(), m_trace.openedKeys.end(),
                                               [](const OpenedKey& k) { return k.closes == 0; }));
}

// ---- Machine: the platform --------------------------------------------------

uint32_t Machine::OpenDisplayDevices() noexcept {
    ++m_trace.setOpenCalls;
    if (m_setError != 0) return m_setError;
    if (m_setOpen) m_trace.misuse.push_back("OpenDisplayDevices while the set is open");
    m_setOpen = true;
    m_current = -1;
    return 0;
}

bool Machine::SelectDevice(uint32_t position) noexcept {
    m_trace.positionsSelected.push_back(position);
    if (!m_setOpen) {
        m_trace.misuse.push_back("SelectDevice without an open set");
        return false;
    }
    if (position >= m_displays.size()) {
        m_current = -1;
        return false;
    }
    m_current = static_cast<int>(position);
    return true;
}

bool Machine::ReadInstanceId(WChar* buffer, uint32_t capacity) noexcept {
    if (!m_setOpen || m_current < 0) {
        m_trace.misuse.push_back("ReadInstanceId without a current device");
        return false;
    }
    m_trace.instanceIdsRead.push_back(static_cast<uint32_t>(m_current));
    const SimDisplay& d = m_displays[static_cast<size_t>(m_current)];
    if (d.instanceIdUnreadable || buffer == nullptr) return false;
    if (d.instanceId.size() + 1 > capacity) return false;  // does not fit with its terminator
    std::copy(d.instanceId.begin(), d.instanceId.end(), buffer);
    buffer[d.instanceId.size()] = 0;
    return true;
}

void Machine::CloseDisplayDevices() noexcept {
    ++m_trace.setReleases;
    if (!m_setOpen) m_trace.misuse.push_back("CloseDisplayDevices without an open set");
    m_setOpen = false;
    m_current = -1;
}

int32_t Machine::OpenKey(const WChar* path, RegKey* key) noexcept {
    if (path == nullptr || key == nullptr) {
        m_trace.misuse.push_back("OpenKey with a null argument");
        return kErrorInvalidParameter;
    }
    *key = nullptr;
    const Text text(path);
    m_trace.pathsOpened.push_back(text);
    const int found = FindKey(text);
    if (found < 0 || !m_keys[static_cast<size_t>(found)].exists) return kErrorFileNotFound;
    const SimKey& k = m_keys[static_cast<size_t>(found)];
    if (k.openStatus != 0) return k.openStatus;
    m_openKeyTarget.push_back(found);
    m_trace.openedKeys.push_back(OpenedKey{k.path, 0});
    *key = HandleFor(m_trace.openedKeys.size() - 1);
    return 0;
}

int32_t Machine::ReadValue(RegKey key, const WChar* name, void* buffer, uint32_t* size) noexcept {
    OpenedKey* opened = Opened(key);
    if (opened == nullptr || opened->closes != 0) {
        m_trace.misuse.push_back("ReadValue on a key that is not open");
        return kErrorInvalidHandle;
    }
    if (name == nullptr || buffer == nullptr || size == nullptr) {
        m_trace.misuse.push_back("ReadValue with a null argument");
        return kErrorInvalidParameter;
    }
    const TextView valueName(name);
    m_trace.valueReads.push_back(ValueRead{opened->path, Text(valueName), *size});
    const size_t index = static_cast<size_t>(opened - m_trace.openedKeys.data());
    SimKey& k = m_keys[static_cast<size_t>(m_openKeyTarget[index])];
    const SimValue* value = FindValue(k, valueName);
    if (value == nullptr) return kErrorFileNotFound;
    if (value->readStatus != 0) return value->readStatus;
    if (value->data.size() > *size) {
        *size = static_cast<uint32_t>(value->data.size());
        return kErrorMoreData;
    }
    if (!value->data.empty()) std::memcpy(buffer, value->data.data(), value->data.size());
    *size = static_cast<uint32_t>(value->data.size());
    return 0;
}

void Machine::CloseKey(RegKey key) noexcept {
    OpenedKey* opened = Opened(key);
    if (opened == nullptr) {
        m_trace.misuse.push_back("CloseKey of a handle never issued");
        return;
    }
    ++opened->closes;
}

bool Machine::GetOsMajorVersion(uint32_t* major) noexcept {
    ++m_trace.osVersionCalls;
    if (m_osFails || major == nullptr) return false;
    *major = m_osMajor;
    return true;
}

bool Machine::FetchVideoControllers(VideoControllerBatch* batch) noexcept {
    ++m_trace.fetchCalls;
    if (batch == nullptr) {
        m_trace.misuse.push_back("FetchVideoControllers without a batch");
        return false;
    }
    batch->count = 0;
    const auto fails = [&](WmiStep step) { return m_wmiFails[static_cast<unsigned>(step)]; };
    if (fails(WmiStep::CoCreateInstance) || fails(WmiStep::ConnectServer) || fails(WmiStep::CreateInstanceEnum) ||
        fails(WmiStep::Next))
        return false;
    // A thread already in another apartment, or a missing proxy-blanket entry,
    // is no failure: the objects come back all the same.

    size_t count = std::min<size_t>(m_controllers.size(), kVideoControllerBatch);
    if (fails(WmiStep::NextTimeout)) count = std::min<size_t>(count, m_timeoutObjects);
    for (size_t i = 0; i < count; ++i) {
        const SimController& c = m_controllers[i];
        VideoController& item = batch->items[i];
        item = VideoController{};
        if (c.pnpKind == WmiValue::Present && !fails(WmiStep::GetPnpDeviceId)) {
            const size_t units = std::min<size_t>(c.pnpDeviceId.size(), kPnpDeviceIdCapacity - 1);
            std::copy_n(c.pnpDeviceId.begin(), units, item.pnpDeviceId);
            item.pnpDeviceId[units] = 0;
            item.hasPnpDeviceId = true;
        }
        if (c.ramKind == WmiValue::Present && !fails(WmiStep::GetAdapterRam)) {
            item.adapterRam = c.adapterRam;
            item.hasAdapterRam = true;
        }
    }
    batch->count = static_cast<uint32_t>(count);
    return true;
}

// ---- The process-wide machine -------------------------------------------------

Machine& TheMachine() {
    static Machine machine;
    static const bool rigApplied = [] {
        ApplyDefaultRig(machine);
        ApplyDefaultGpus(Gpus());
        return true;
    }();
    (void)rigApplied;
    return machine;
}

}  // namespace kx::sim
