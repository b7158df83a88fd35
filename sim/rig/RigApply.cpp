#include "sim/rig/RigApply.h"

#include <cstdio>
#include <initializer_list>

#include "src/gpuapi/ZoneLayout.h"
#include "sim/SimGpu.h"
#include "sim/SimMachine.h"

namespace kx::sim {

// Only adapters that discovery keeps get a GPU, so every rig fits the simulator.
static_assert(ILLUM_MAX_ADAPTERS <= kMaxSimGpus);

namespace {

// Texts were checked when the rig was parsed.
Text Wide(const std::string& text) {
    std::u16string wide;
    Utf8ToUtf16(text, &wide);
    return Text(wide.begin(), wide.end());
}

// Each device's driver key, numbered as the display class numbers them.
Text DriverKeyName(size_t index) {
    char name[64];
    std::snprintf(name, sizeof name, "{4d36e968-e325-11ce-bfc1-08002be10318}\\%04u", static_cast<unsigned>(index));
    return Wide(name);
}

void StoreInitialControl(SimGpu& gpu, int zone, const RigZone& z) {
    for (uint8_t* block : {gpu.zoneControl, gpu.zoneControlDefault}) {
        uint8_t* entry = block + zone_control::kEntries + static_cast<size_t>(zone) * zone_control::kEntrySize;
        StoreField<uint32_t>(entry, zone_control::kType, z.type);
        StoreField<uint32_t>(entry, zone_control::kMode, z.control.controlMode);
        WriteZoneFields(z.control, entry);
    }
}

void StoreDeviceSync(SimGpu& gpu, int device, const RigDevice& d) {
    uint8_t* entry = gpu.deviceControl + device_control::kEntries + static_cast<size_t>(device) * device_control::kEntrySize;
    StoreField<uint8_t>(entry, device_control::kSyncFlag, d.syncFlag);
    StoreField<uint64_t>(entry, device_control::kSyncTimestamp, d.syncTimestamp);
}

}  // namespace

void ApplyRig(const Rig& rig, Machine& machine, GpuModel& gpus) {
    machine.Reset();
    machine.SetOsMajorVersion(rig.osMajor);
    for (size_t i = 0; i < rig.adapters.size(); ++i) {
        const RigAdapter& a = rig.adapters[i];
        DisplayRef display = machine.AddDisplay(Wide(a.instanceId));
        display.Bus(a.bus, a.device, a.function);
        if (a.hasDescription) display.Desc(Wide(a.description));
        display.Driver(DriverKeyName(i));
        if (a.hasDriverDate) display.DriverDate(Wide(a.driverDate));
        if (a.hasDriverVersion) display.DriverVersion(Wide(a.driverVersion));
    }
    for (const RigAdapter& a : rig.adapters)
        if (a.hasController) machine.AddController(Wide(a.instanceId), a.adapterRam);

    gpus.Reset();
    for (size_t i : InventoryOrder(rig)) {
        const RigAdapter& a = rig.adapters[i];
        if (!a.hasGpu) continue;
        const int number = gpus.AddGpu();
        SimGpu* gpu = gpus.Gpu(number);
        if (gpu == nullptr) break;  // the parser keeps rigs within kMaxSimGpus
        for (const RigZone& z : a.gpu.zones) {
            const int zone = gpus.AddZone(number, z.type, z.location, z.deviceIndex, z.providerIndex);
            if (zone >= 0) StoreInitialControl(*gpu, zone, z);
        }
        for (const RigDevice& d : a.gpu.devices) {
            const int device = gpus.AddDevice(number, d.type, d.ctrlModeMask, d.data);
            if (device >= 0) StoreDeviceSync(*gpu, device, d);
        }
        gpus.ListPhysical(static_cast<uint32_t>(number));
    }
}

}  // namespace kx::sim
