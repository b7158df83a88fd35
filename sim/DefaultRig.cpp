#include "sim/DefaultRig.h"

#include "KxIllumLib.h"
#include "sim/SimGpu.h"
#include "sim/SimMachine.h"

namespace kx::sim {

namespace {

constexpr uint32_t kFourGiBAsReported = 4293918720u;  // AdapterRAM is 32-bit: boards of 4 GiB and more read so
constexpr uint32_t kTwoGiB = 2147483648u;

struct RigBoard {
    const WChar* instanceId;
    const WChar* description;
    uint32_t bus;
    const WChar* driver;
    const WChar* driverDate;
    const WChar* driverVersion;
    uint32_t adapterRam;
};

// In the order the device database lists them (sorted by instance ID).
const RigBoard kBoards[] = {
    {KX_TEXT("PCI\\VEN_1002&DEV_699F&SUBSYS_E3451DA2&REV_C7\\4&2A1F3B7C&0&0008"),
     KX_TEXT("@oem5.inf,%ati2mtag_polaris12%;Radeon RX 550 Series"), 1,
     KX_TEXT("{4d36e968-e325-11ce-bfc1-08002be10318}\\0000"), KX_TEXT("8-15-2023"), KX_TEXT("31.0.21023.2010"),
     kTwoGiB},
    {KX_TEXT("PCI\\VEN_10DE&DEV_2204&SUBSYS_38801462&REV_A1\\4&1A6F5C8B&0&0019"),
     KX_TEXT("@oem12.inf,%nvidia_dev.2204%;NVIDIA GeForce RTX 3090"), 3,
     KX_TEXT("{4d36e968-e325-11ce-bfc1-08002be10318}\\0001"), KX_TEXT("9-28-2023"), KX_TEXT("31.0.15.3758"),
     kFourGiBAsReported},
    {KX_TEXT("PCI\\VEN_10DE&DEV_2786&SUBSYS_40F11458&REV_A1\\4&3B02D7E1&0&0029"),
     KX_TEXT("@oem12.inf,%nvidia_dev.2786%;NVIDIA GeForce RTX 4070"), 5,
     KX_TEXT("{4d36e968-e325-11ce-bfc1-08002be10318}\\0002"), KX_TEXT("9-28-2023"), KX_TEXT("31.0.15.3758"),
     kFourGiBAsReported},
};

}  // namespace

void ApplyDefaultRig(Machine& machine) {
    machine.Reset();
    for (const RigBoard& b : kBoards) {
        machine.AddDisplay(b.instanceId)
            .Desc(b.description)
            .Bus(b.bus)
            .Driver(b.driver)
            .DriverDate(b.driverDate)
            .DriverVersion(b.driverVersion);
    }
    // The instrumentation lists the controllers in an order of its own.
    for (const size_t i : {1u, 2u, 0u}) machine.AddController(kBoards[i].instanceId, kBoards[i].adapterRam);
}

void ApplyDefaultGpus(GpuModel& gpus) {
    gpus.Reset();
    // Location codes are the GPU API's and pass through uninterpreted.
    const int bus3 = gpus.AddGpu();
    gpus.AddZone(bus3, ILLUM_ZONE_TYPE_RGB, 0, 0, 0);
    gpus.AddZone(bus3, ILLUM_ZONE_TYPE_RGBW, 1, 0, 0);
    const int bus5 = gpus.AddGpu();
    gpus.AddZone(bus5, ILLUM_ZONE_TYPE_SINGLE_COLOR, 0, 0, 0);
    gpus.AddZone(bus5, ILLUM_ZONE_TYPE_COLOR_FIXED, 1, 0, 0);
    gpus.ListPhysical(static_cast<uint32_t>(bus3));
    gpus.ListPhysical(static_cast<uint32_t>(bus5));
}

void ResetToDefaultRig() {
    ApplyDefaultRig(TheMachine());
    ApplyDefaultGpus(Gpus());
}

}  // namespace kx::sim
