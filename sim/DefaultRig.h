// The embedded default rig of the simulator: an AMD adapter on bus 1 and two
// NVIDIA boards on buses 3 and 5, as a Linux host sees them without a rig file.
#pragma once

namespace kx::sim {

class Machine;
class GpuModel;

// The discovery side: resets `machine` and adds the three display devices
// with their registry keys and video-controller objects. The GPU side (the two
// NVIDIA boards' GPUs and zones) is added by ApplyDefaultGpus below.
void ApplyDefaultRig(Machine& machine);

// The GPU side: resets `gpus`, adds the GPU of the bus-3 board (an RGB and an
// RGBW zone) and of the bus-5 board (a single-colour and a colour-fixed zone)
// and lists them as physical GPUs in that order, the order in which the
// inventory names the two boards.
void ApplyDefaultGpus(GpuModel& gpus);

// TheMachine() and Gpus() back to the default rig.
void ResetToDefaultRig();

}  // namespace kx::sim
