// Random sequences of export calls against a random rig: adapters of every
// vendor on any bus, GPUs with zones and devices in the physical or TCC list
// or in none, GPU API failures injected between calls, discovery failing,
// device-capable objects placed in the table, and every lighting export called
// with any adapter index and a null or a random record between guard bytes.
// Each call's code must be one the export can answer in the state it met, no
// byte outside a record may move, a record must stay as it was wherever the
// export must not write it, and the table must follow the lifecycle rules.
#include <climits>
#include <cstring>
#include <type_traits>

#include "tests/fuzz/FuzzSupport.h"
#include "src/api/Globals.h"
#include "sim/SimGpu.h"
#include "sim/SimMachine.h"

namespace {

using kx::fuzz::CFuzzInput;
using kx::fuzz::CGuardedRecord;

constexpr int32_t kIndices[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, INT_MIN, INT_MAX};
constexpr int32_t kStatuses[] = {0, -1, -2, -3, 1};

void EmptyLibrary() {
    for (kx::CDisplay*& d : g_pDisplays) {
        delete d;
        d = nullptr;
    }
    std::memset(&g_VgaInfo, 0, sizeof g_VgaInfo);
}

kx::CDisplay* EntryAt(int32_t index) {
    return index >= 0 && index < ILLUM_MAX_ADAPTERS ? g_pDisplays[index] : nullptr;
}

void ScriptRig(CFuzzInput& in) {
    kx::sim::Machine& m = kx::sim::TheMachine();
    m.Reset();
    kx::sim::Gpus().Reset();
    static constexpr int32_t kVendors[] = {0x10DE, 0x10DE, 0x1002, 0x8086};
    const uint32_t adapters = in.Below(13);
    for (uint32_t k = 0; k < adapters; ++k) {
        const unsigned vendor = static_cast<uint16_t>(in.Pick(kVendors));
        const unsigned bus = in.Below(8);
        const bool withMemory = in.Below(8) != 0;
        char narrow[96];
        std::snprintf(narrow, sizeof narrow, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X1462&REV_A1\\4&%X&0&0008", vendor,
                      0x2200 + k, 0x3800 + k, k);
        kx::sim::Text id;
        for (const char* p = narrow; *p != 0; ++p) id += static_cast<char16_t>(*p);
        m.AddDisplay(id).Desc(u"Board").Bus(bus).Driver(u"{4d36e968-e325-11ce-bfc1-08002be10318}\\0000");
        if (withMemory) m.AddController(id, 1u << 30);
    }
    kx::sim::GpuModel& gpus = kx::sim::Gpus();
    const uint32_t count = in.Below(12);
    for (uint32_t g = 0; g < count; ++g) {
        const int gpu = gpus.AddGpu();
        if (gpu < 0) break;
        const uint32_t zones = in.Below(6);
        for (uint32_t z = 0; z < zones; ++z) {
            const uint32_t type = in.Below(6);
            const uint32_t location = in.Take<uint32_t>();
            const uint8_t device = in.Byte();
            const uint8_t provider = in.Byte();
            gpus.AddZone(gpu, type, location, device, provider);
        }
        const uint32_t devices = in.Below(5);
        for (uint32_t d = 0; d < devices; ++d) {
            uint8_t data[4];
            const uint32_t type = in.Below(5);
            const uint32_t mask = in.Take<uint32_t>();
            in.Fill(data, sizeof data);
            gpus.AddDevice(gpu, type, mask, data);
        }
        switch (in.Below(4)) {
        case 0: gpus.ListTcc(static_cast<uint32_t>(gpu)); break;
        case 1: break;  // in no list
        default: gpus.ListPhysical(static_cast<uint32_t>(gpu)); break;
        }
    }
    // Handles without lighting state can be listed too.
    if (in.Below(4) == 0) gpus.ListPhysical(kx::sim::kMaxSimGpus + in.Below(8));
}

// The table after KxInitIllumLib got past discovery: one object per NVIDIA
// adapter below the count, nothing for the others.
void CheckInitialisedTable(const kx::CDisplay* const (&before)[ILLUM_MAX_ADAPTERS]) {
    const int32_t count = g_VgaInfo.adapterCount;
    KX_FUZZ_CHECK(count >= 0 && count <= ILLUM_MAX_ADAPTERS);
    for (int32_t j = 0; j < ILLUM_MAX_ADAPTERS; ++j) {
        if (j >= count) {
            KX_FUZZ_CHECK(g_pDisplays[j] == before[j]);  // beyond the count: kept
            continue;
        }
        const bool nvidia = g_VgaInfo.vendorKind[j] == VENDOR_NVIDIA;
        KX_FUZZ_CHECK((g_pDisplays[j] != nullptr) == nvidia);
        if (nvidia) {
            KX_FUZZ_CHECK(dynamic_cast<kx::CNvDisplayTu*>(g_pDisplays[j]) != nullptr);
            KX_FUZZ_CHECK(dynamic_cast<kx::CNvDisplayAm*>(g_pDisplays[j]) == nullptr);
        }
    }
}

void CallInit() {
    const kx::CDisplay* before[ILLUM_MAX_ADAPTERS];
    std::memcpy(before, g_pDisplays, sizeof before);
    const uint32_t code = KxInitIllumLib();
    if (code == ILLUM_OK || code == ILLUM_ERR_UNKNOWN_VENDOR || code == ILLUM_ERR_GPU_API_INIT ||
        code == ILLUM_ERR_NO_GPU) {
        CheckInitialisedTable(before);
        return;
    }
    // Discovery failed: the table is left alone.
    KX_FUZZ_CHECK(code == ILLUM_ERR_NOT_SUPPORTED || (code & 0x20000000u) == 0);
    KX_FUZZ_CHECK(std::memcmp(before, g_pDisplays, sizeof before) == 0);
}

void CallFree() {
    const int32_t count = g_VgaInfo.adapterCount;
    int32_t firstEmpty = -1;
    for (int32_t j = 0; j < count && j < ILLUM_MAX_ADAPTERS; ++j)
        if (g_pDisplays[j] == nullptr) {
            firstEmpty = j;
            break;
        }
    const kx::CDisplay* before[ILLUM_MAX_ADAPTERS];
    std::memcpy(before, g_pDisplays, sizeof before);
    const ILLUM_VGA_INFO inventory = g_VgaInfo;
    const uint32_t code = KxFreeIllumLib();
    KX_FUZZ_CHECK(code == (firstEmpty >= 0 ? ILLUM_ERR_FREE_EMPTY_SLOT : ILLUM_OK));
    const int32_t emptied = firstEmpty >= 0 ? firstEmpty : (count < ILLUM_MAX_ADAPTERS ? count : ILLUM_MAX_ADAPTERS);
    for (int32_t j = 0; j < ILLUM_MAX_ADAPTERS; ++j)
        KX_FUZZ_CHECK(g_pDisplays[j] == (j < emptied ? nullptr : before[j]));
    KX_FUZZ_CHECK(std::memcmp(&inventory, &g_VgaInfo, sizeof inventory) == 0);
}

void CallVgaInfo(CFuzzInput& in) {
    if (in.Below(4) == 0) {
        KX_FUZZ_CHECK(KxGetIllumVgaInfo(nullptr) == ILLUM_ERR_NULL_POINTER);
        return;
    }
    CGuardedRecord<ILLUM_VGA_INFO> record;
    KX_FUZZ_CHECK(KxGetIllumVgaInfo(record.Record()) == ILLUM_OK);
    KX_FUZZ_CHECK(record.SameAs(g_VgaInfo));
    KX_FUZZ_CHECK(record.GuardsIntact());
}

// One lighting export: which may write the record, and what it may answer
// when the display object is there and the record is not null.
enum class Lighting { ZonesInfo, ZonesGet, ZonesSet, DevicesInfo, DevicesGet, DevicesSet };

template <typename T, typename Call>
void CallLighting(CFuzzInput& in, Lighting which, Call call) {
    const int32_t index = in.Pick(kIndices);
    const bool null = in.Below(8) == 0;
    CGuardedRecord<T> record;
    in.Fill(record.Bytes(), sizeof(T));
    if constexpr (std::is_same_v<T, ILLUM_ZONE_CONTROL>) {
        // Mostly a zone that exists.
        static constexpr int32_t kZones[] = {0, 1, 2, 3, 31, 32, -1};
        if (in.Below(4) != 0) record.Record()->zoneIndex = in.Pick(kZones, false);
    }
    const T before = record.Copy();
    const ILLUM_VGA_INFO inventory = g_VgaInfo;
    kx::CDisplay* display = EntryAt(index);

    const uint32_t code = call(index, null ? nullptr : record.Record());

    KX_FUZZ_CHECK(record.GuardsIntact());
    KX_FUZZ_CHECK(std::memcmp(&inventory, &g_VgaInfo, sizeof inventory) == 0);
    if (display == nullptr) {
        KX_FUZZ_CHECK(code == ILLUM_ERR_NO_DISPLAY);
        KX_FUZZ_CHECK(record.SameAs(before));
        return;
    }
    if (null) {
        KX_FUZZ_CHECK(code == ILLUM_ERR_NULL_POINTER);
        return;
    }
    const bool writes = which == Lighting::ZonesInfo || which == Lighting::ZonesGet ||
                        which == Lighting::DevicesInfo || which == Lighting::DevicesGet;
    if (!writes || code != ILLUM_OK) KX_FUZZ_CHECK(record.SameAs(before));

    const bool devices = dynamic_cast<kx::CNvDisplayAm*>(display) != nullptr;
    switch (which) {
    case Lighting::ZonesInfo: KX_FUZZ_CHECK(code == ILLUM_OK || code == ILLUM_ERR_GET_INFO); break;
    case Lighting::ZonesGet:
    case Lighting::ZonesSet: {
        int32_t zone = 0;
        if constexpr (std::is_same_v<T, ILLUM_ZONE_CONTROL>) zone = before.zoneIndex;
        if (zone < 0 || zone >= ILLUM_MAX_ZONES) KX_FUZZ_CHECK(code == ILLUM_ERR_INVALID_ARGUMENT);
        else if (which == Lighting::ZonesGet) KX_FUZZ_CHECK(code == ILLUM_OK || code == ILLUM_ERR_GET_CONTROL);
        else KX_FUZZ_CHECK(code == ILLUM_OK || code == ILLUM_ERR_GET_CONTROL || code == ILLUM_ERR_SET_CONTROL);
        break;
    }
    case Lighting::DevicesInfo:
        KX_FUZZ_CHECK(devices ? (code == ILLUM_OK || code == ILLUM_ERR_GET_INFO) : code == ILLUM_ERR_NOT_SUPPORTED);
        break;
    case Lighting::DevicesGet:
        KX_FUZZ_CHECK(devices ? (code == ILLUM_OK || code == ILLUM_ERR_GET_CONTROL) : code == ILLUM_ERR_NOT_SUPPORTED);
        break;
    case Lighting::DevicesSet: {
        if (!devices) {
            KX_FUZZ_CHECK(code == ILLUM_ERR_NOT_SUPPORTED);
            break;
        }
        int32_t count = 0;
        if constexpr (std::is_same_v<T, ILLUM_DEVICES_CONTROL>) count = static_cast<int32_t>(before.deviceCount);
        if (count < 0 || count > ILLUM_MAX_DEVICES) KX_FUZZ_CHECK(code == ILLUM_ERR_INVALID_ARGUMENT);
        else KX_FUZZ_CHECK(code == ILLUM_OK || code == ILLUM_ERR_SET_CONTROL);
        break;
    }
    }
    if constexpr (std::is_same_v<T, ILLUM_DEVICES_INFO> || std::is_same_v<T, ILLUM_DEVICES_CONTROL>) {
        if (code == ILLUM_OK && writes) KX_FUZZ_CHECK(record.Record()->deviceCount <= ILLUM_MAX_DEVICES);
    }
}

// A device-capable object where the test puts one, bound with the same Init.
void PlaceAm(CFuzzInput& in) {
    const uint32_t index = in.Below(ILLUM_MAX_ADAPTERS);
    const auto gpuIndex = static_cast<int32_t>(in.Below(6));
    delete g_pDisplays[index];
    auto* display = new kx::CNvDisplayAm();
    g_pDisplays[index] = display;
    const uint32_t code = display->Init(&g_VgaInfo, gpuIndex);
    KX_FUZZ_CHECK(code == ILLUM_OK || code == ILLUM_ERR_GPU_API_INIT || code == ILLUM_ERR_NO_GPU);
    if (code != ILLUM_OK) KX_FUZZ_CHECK(display->m_hPhysicalGpu == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool rigReady = (kx::sim::TheMachine(), true);  // its first use applies the default rig
    (void)rigReady;
    EmptyLibrary();
    CFuzzInput in(data, size);
    ScriptRig(in);

    for (int step = 0; step < 128 && !in.Empty(); ++step) {
        switch (in.Below(14)) {
        case 0:
        case 1: CallInit(); break;
        case 2: CallFree(); break;
        case 3: CallVgaInfo(in); break;
        case 4:
            CallLighting<ILLUM_ZONES_INFO>(in, Lighting::ZonesInfo, [](int32_t i, ILLUM_ZONES_INFO* r) {
                return KxGetIllumZonesInfo(i, r);
            });
            break;
        case 5:
            CallLighting<ILLUM_ZONE_CONTROL>(in, Lighting::ZonesGet, [](int32_t i, ILLUM_ZONE_CONTROL* r) {
                return KxGetIllumZonesControl(i, r);
            });
            break;
        case 6:
            CallLighting<ILLUM_ZONE_CONTROL>(in, Lighting::ZonesSet, [](int32_t i, ILLUM_ZONE_CONTROL* r) {
                return KxSetIllumZonesControl(i, r);
            });
            break;
        case 7:
            CallLighting<ILLUM_DEVICES_INFO>(in, Lighting::DevicesInfo, [](int32_t i, ILLUM_DEVICES_INFO* r) {
                return KxGetIllumDevicesInfo(i, r);
            });
            break;
        case 8:
            CallLighting<ILLUM_DEVICES_CONTROL>(in, Lighting::DevicesGet, [](int32_t i, ILLUM_DEVICES_CONTROL* r) {
                return KxGetIllumDevicesControl(i, r);
            });
            break;
        case 9:
            CallLighting<ILLUM_DEVICES_CONTROL>(in, Lighting::DevicesSet, [](int32_t i, ILLUM_DEVICES_CONTROL* r) {
                return KxSetIllumDevicesControl(i, r);
            });
            break;
        case 10: {
            const auto op = static_cast<kx::NvOp>(in.Below(kx::kNvOpCount));
            const int32_t status = in.Pick(kStatuses);
            const int times = static_cast<int>(in.Below(4)) - 1;
            kx::sim::Gpus().InjectStatus(op, status, times);
            break;
        }
        case 11: {
            const auto op = static_cast<kx::NvOp>(in.Below(kx::kNvOpCount));
            kx::sim::Gpus().SetEntryMissing(op, in.Bool());
            break;
        }
        case 12: PlaceAm(in); break;
        default: {
            // Discovery's platform failing on a later initialisation.
            const uint32_t what = in.Below(kx::sim::kWmiStepCount + 2);
            if (what == kx::sim::kWmiStepCount) kx::sim::TheMachine().FailDeviceSet(in.Bool() ? 31 : 0);
            else if (what < kx::sim::kWmiStepCount) kx::sim::TheMachine().FailWmi(static_cast<kx::sim::WmiStep>(what), in.Bool());
            else kx::sim::TheMachine().FailOsVersion();
            break;
        }
        }
    }

    EmptyLibrary();
    kx::sim::Gpus().Reset();
    kx::sim::TheMachine().Reset();
    return 0;
}
