// A parsed rig onto the simulator: the display devices, registry keys and
// video-controller objects of the machine, and the GPUs with their zones,
// devices and initial control, listed in inventory order.
#pragma once

#include "sim/rig/RigFile.h"

namespace kx::sim {

class Machine;
class GpuModel;

void ApplyRig(const Rig& rig, Machine& machine, GpuModel& gpus);

}  // namespace kx::sim
