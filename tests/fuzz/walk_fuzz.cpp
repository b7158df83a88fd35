// The adapter walk over a simulated machine built from the input: any number
// of display devices, instance IDs of any text and length, registry values of
// any length and content (or missing, or failing to read), keys that are
// missing or refuse to open, video-controller objects of every shape and every
// platform step failing. The record sits between guard bytes; the walk must
// keep the record's invariants, balance every key it opened, release the set
// once, and give the same record when run again on the same machine.
#include <cstdio>
#include <string>

#include "tests/fuzz/FuzzSupport.h"
#include "src/discovery/EnumVgaAdapters.h"
#include "sim/SimMachine.h"

namespace {

using kx::fuzz::CFuzzInput;
using kx::sim::Text;

constexpr int32_t kVendors[] = {0x10DE, 0x1002, 0x8086, 0x0000};

Text Widen(const char* ascii) {
    Text out;
    for (const char* p = ascii; *p != 0; ++p) out += static_cast<char16_t>(*p);
    return out;
}

// A PCI instance ID of the usual shape with chosen numbers, or any text.
Text InstanceId(CFuzzInput& in) {
    if (in.Below(4) == 0) return in.Text(300);
    // One read per statement: argument order is the compiler's, and a saved
    // input must script the same machine in every build.
    const unsigned vendor = static_cast<uint16_t>(in.Pick(kVendors));
    const unsigned device = in.Take<uint16_t>();
    const unsigned subsys = in.Take<uint32_t>();
    const unsigned revision = in.Byte();
    const unsigned instance = in.Take<uint32_t>();
    const unsigned port = in.Take<uint16_t>();
    char id[128];
    std::snprintf(id, sizeof id, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%08X&REV_%02X\\4&%X&0&%04X", vendor, device, subsys,
                  revision, instance, port);
    Text out = Widen(id);
    if (in.Below(8) == 0) out.resize(in.Below(static_cast<uint32_t>(out.size() + 1)));  // cut short
    return out;
}

// How one registry value of a key is scripted.
template <typename SetText, typename SetUnterminated, typename SetRaw>
void ScriptValue(CFuzzInput& in, kx::sim::KeyRef key, const char16_t* name, const Text& wellFormed,
                 SetText setText, SetUnterminated setUnterminated, SetRaw setRaw) {
    switch (in.Below(7)) {
    case 0: break;  // absent
    case 1: setText(wellFormed); break;
    case 2: setText(in.Text(700)); break;
    case 3: setUnterminated(in.Text(700)); break;
    case 4: setRaw(in.Blob(1100)); break;  // odd lengths, no terminator, longer than the buffer
    case 5: key.ValueReadFails(name, static_cast<int32_t>(1 + in.Below(300))); break;
    default: setText(wellFormed + in.Text(40)); break;
    }
}

void ScriptDisplay(CFuzzInput& in, kx::sim::Machine& m) {
    const Text id = InstanceId(in);
    kx::sim::DisplayRef d = m.AddDisplay(id);
    const uint32_t flags = in.Byte();
    if ((flags & 0x0F) == 1) d.InstanceIdUnreadable();
    if ((flags & 0x0F) == 2) d.WithoutKey();
    if ((flags & 0x0F) == 3) d.KeyCannotOpen(static_cast<int32_t>(1 + in.Below(1000)));

    const int bus = in.Below(4) == 0 ? static_cast<int>(in.Take<int16_t>()) : static_cast<int>(in.Below(8));
    const int slot = static_cast<int>(in.Below(32));
    const int function = static_cast<int>(in.Below(8));
    char location[128];
    std::snprintf(location, sizeof location,
                  "@System32\\drivers\\pci.sys,#65536;PCI bus %%1, device %%2, function %%3;(%d,%d,%d)", bus, slot,
                  function);
    const Text desc = Widen("@oem12.inf,%nvidia_dev.2204%;  NVIDIA GeForce RTX 3090\t");
    const Text driver = Widen("{4d36e968-e325-11ce-bfc1-08002be10318}\\00") + in.Text(3);
    const Text date = Widen(" 10-4-2023 ");
    const Text version = Widen("31.0.15.3742");

    const auto deviceText = [&](const char16_t* name) { return [&d, name](const Text& t) { d.Value(name, t); }; };
    const auto deviceUnterminated = [&](const char16_t* name) {
        return [&d, name](const Text& t) { d.UnterminatedValue(name, t); };
    };
    const auto deviceRaw = [&](const char16_t* name) { return [&d, name](kx::sim::Bytes b) { d.RawValue(name, b); }; };

    ScriptValue(in, d.DeviceKey(), u"DeviceDesc", desc, deviceText(u"DeviceDesc"), deviceUnterminated(u"DeviceDesc"),
                deviceRaw(u"DeviceDesc"));
    ScriptValue(in, d.DeviceKey(), u"LocationInformation", Widen(location), deviceText(u"LocationInformation"),
                deviceUnterminated(u"LocationInformation"), deviceRaw(u"LocationInformation"));

    // The driver's key exists only for a "Driver" value made through Driver().
    switch (in.Below(4)) {
    case 0: break;
    case 1: d.RawValue(u"Driver", in.Blob(1100)); break;
    default: {
        d.Driver(driver);
        if (in.Below(10) == 0) d.DriverKeyCannotOpen(static_cast<int32_t>(1 + in.Below(1000)));
        kx::sim::KeyRef k = d.DriverKey();
        const auto text = [&d](const char16_t* name) { return [&d, name](const Text& t) { d.DriverValue(name, t); }; };
        const auto unterminated = [&d](const char16_t* name) {
            return [&d, name](const Text& t) { d.DriverUnterminatedValue(name, t); };
        };
        const auto raw = [&d](const char16_t* name) { return [&d, name](kx::sim::Bytes b) { d.DriverRawValue(name, b); }; };
        ScriptValue(in, k, u"DriverDate", date, text(u"DriverDate"), unterminated(u"DriverDate"), raw(u"DriverDate"));
        ScriptValue(in, k, u"DriverVersion", version, text(u"DriverVersion"), unterminated(u"DriverVersion"),
                    raw(u"DriverVersion"));
        break;
    }
    }
}

void ScriptController(CFuzzInput& in, kx::sim::Machine& m, const Text& matching) {
    static constexpr int32_t kRam[] = {0, 1048575, 1048576, 2147483647, static_cast<int32_t>(2147483648u),
                                       static_cast<int32_t>(4293918720u), -1};
    const Text pnp = in.Below(3) == 0 ? in.Text(600) : matching;
    const auto ram = static_cast<uint32_t>(in.Pick(kRam));
    kx::sim::ControllerRef c = m.AddController(pnp, ram);
    const uint32_t kinds = in.Byte();
    if ((kinds & 0x07) < 3) c.PnpDeviceIdAs(static_cast<kx::sim::WmiValue>(1 + (kinds & 0x07)));
    if (((kinds >> 3) & 0x07) < 3) c.AdapterRamAs(static_cast<kx::sim::WmiValue>(1 + ((kinds >> 3) & 0x07)));
}

void CheckSlotsTerminated(const ILLUM_VGA_INFO& info) {
    for (int j = 0; j < ILLUM_MAX_ADAPTERS; ++j) {
        KX_FUZZ_CHECK(info.description[j][63] == 0);
        KX_FUZZ_CHECK(info.driverDate[j][31] == 0);
        KX_FUZZ_CHECK(info.driverVersion[j][31] == 0);
    }
    KX_FUZZ_CHECK(info.reserved[0] == 0 && info.reserved[1] == 0);
}

bool EntryIsZero(const ILLUM_VGA_INFO& info, int j) {
    ILLUM_VGA_INFO probe;
    std::memset(&probe, 0, sizeof probe);
    return info.vendorKind[j] == 0 && info.videoMemoryMB[j] == 0 && info.vendorId[j] == 0 && info.deviceId[j] == 0 &&
           info.subsysDeviceId[j] == 0 && info.subsysVendorId[j] == 0 &&
           std::memcmp(info.description[j], probe.description[j], sizeof info.description[j]) == 0 &&
           std::memcmp(info.driverDate[j], probe.driverDate[j], sizeof info.driverDate[j]) == 0 &&
           std::memcmp(info.driverVersion[j], probe.driverVersion[j], sizeof info.driverVersion[j]) == 0 &&
           info.pciLocation[j].bus == 0 && info.pciLocation[j].device == 0 && info.pciLocation[j].function == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFuzzInput in(data, size);
    kx::sim::Machine m;
    switch (in.Below(3)) {
    case 0: m.SetOsMajorVersion(5); break;
    case 1: m.FailOsVersion(); break;
    default: m.SetOsMajorVersion(10); break;
    }
    const uint32_t setError = in.Below(16) == 0 ? 1 + in.Below(2000) : 0;
    if (setError != 0) m.FailDeviceSet(setError);

    const uint32_t displays = in.Below(15);
    for (uint32_t k = 0; k < displays; ++k) ScriptDisplay(in, m);
    // Mostly one well-formed controller per device first, so that whole
    // inventories come through and the checks on a full record get work.
    if (in.Below(4) != 0) {
        for (uint32_t k = 0; k < displays; ++k) {
            const uint32_t mib = 1 + in.Below(4096);
            m.AddController(m.Display(static_cast<int>(k)).Display().instanceId, mib * 1048576u - 1u);
        }
    }
    const uint32_t controllers = in.Below(13);
    for (uint32_t k = 0; k < controllers; ++k) {
        const Text matching = m.DisplayCount() == 0 ? Text() : m.Display(static_cast<int>(in.Below(m.DisplayCount()))).Display().instanceId;
        ScriptController(in, m, matching);
    }
    if (in.Below(3) == 0) {
        const uint32_t failures = in.Take<uint16_t>();
        for (unsigned step = 0; step < kx::sim::kWmiStepCount; ++step)
            if (((failures >> step) & 1u) != 0) m.FailWmi(static_cast<kx::sim::WmiStep>(step));
    }
    m.SetTimeoutObjects(in.Below(12));

    kx::fuzz::CGuardedRecord<ILLUM_VGA_INFO> record;
    std::memset(record.Bytes(), 0x5C, sizeof(ILLUM_VGA_INFO));  // the walk clears it first
    const uint32_t result = kx::EnumVgaAdapters(record.Record(), m);
    const ILLUM_VGA_INFO info = record.Copy();

    KX_FUZZ_CHECK(record.GuardsIntact());
    KX_FUZZ_CHECK(m.KeyBalance().empty());
    KX_FUZZ_CHECK(m.OpenKeyCount() == 0);
    KX_FUZZ_CHECK(m.Trace().misuse.empty());
    KX_FUZZ_CHECK(m.Trace().setOpenCalls == 1);
    CheckSlotsTerminated(info);

    if (setError != 0) {
        KX_FUZZ_CHECK(result == setError);
        KX_FUZZ_CHECK(m.Trace().setReleases == 0);
        const ILLUM_VGA_INFO zero{};
        KX_FUZZ_CHECK(std::memcmp(&info, &zero, sizeof info) == 0);
        return 0;
    }
    KX_FUZZ_CHECK(m.Trace().setReleases == 1);
    KX_FUZZ_CHECK(result == ILLUM_OK || result == ILLUM_ERR_NOT_SUPPORTED);
    KX_FUZZ_CHECK(info.adapterCount >= 0 && info.adapterCount <= ILLUM_MAX_ADAPTERS);
    const int count = info.adapterCount;
    KX_FUZZ_CHECK(count <= static_cast<int>(displays));
    // One memory query per adapter up to the first that finds nothing.
    KX_FUZZ_CHECK(m.Trace().fetchCalls <= static_cast<uint32_t>(count));
    if (result == ILLUM_OK) KX_FUZZ_CHECK(m.Trace().fetchCalls == static_cast<uint32_t>(count));
    else KX_FUZZ_CHECK(count > 0);

    bool memoryMissing = false;
    for (int j = 0; j < count; ++j) {
        KX_FUZZ_CHECK(info.pciLocation[j].bus != 0);
        const int32_t kind = info.vendorId[j] == 0x1002 ? VENDOR_AMD : info.vendorId[j] == 0x10DE ? VENDOR_NVIDIA : 0;
        KX_FUZZ_CHECK(info.vendorKind[j] == kind);
        const uint32_t mb = info.videoMemoryMB[j];
        KX_FUZZ_CHECK(mb % 4 == 0 && mb <= 4096);
        // Sizes are filled in index order up to the first adapter without one.
        if (mb == 0) memoryMissing = true;
        else KX_FUZZ_CHECK(!memoryMissing);
    }
    KX_FUZZ_CHECK(memoryMissing == (result != ILLUM_OK));
    if (count >= 2) KX_FUZZ_CHECK(info.pciLocation[0].bus <= info.pciLocation[1].bus);
    for (int j = count; j < ILLUM_MAX_ADAPTERS; ++j) {
        // A dropped device may leave its description and a bus-0 location in
        // the next free entry; nothing else lies beyond the count.
        KX_FUZZ_CHECK(info.pciLocation[j].bus == 0);
        if (j > count) KX_FUZZ_CHECK(EntryIsZero(info, j));
        KX_FUZZ_CHECK(info.vendorKind[j] == 0 && info.videoMemoryMB[j] == 0 && info.vendorId[j] == 0);
        KX_FUZZ_CHECK(info.driverDate[j][0] == 0 && info.driverVersion[j][0] == 0);
    }

    // No state survives a call: the same machine gives the same record.
    kx::fuzz::CGuardedRecord<ILLUM_VGA_INFO> again;
    KX_FUZZ_CHECK(kx::EnumVgaAdapters(again.Record(), m) == result);
    KX_FUZZ_CHECK(again.SameAs(info));
    KX_FUZZ_CHECK(again.GuardsIntact());
    return 0;
}
