// The lighting state of a simulated rig between processes: every GPU's zone
// control entries and device control entries, as hexadecimal bytes, with the
// fingerprint of the rig they belong to.
//
//   {"kxillumState": 1, "rig": "<fingerprint>",
//    "gpus": [{"zones": ["<200 bytes as hex>", ...], "devices": ["<152 bytes>", ...]}]}
#pragma once

#include <cstddef>
#include <string>

namespace kx::sim {

class GpuModel;

// Copies the state onto the GPUs' current control when it belongs to this
// rig: same fingerprint, same GPUs, same zones with the same types, same
// devices. Otherwise (no file, another rig, a damaged file) changes nothing
// and returns false.
bool LoadState(const std::string& path, const std::string& fingerprint, GpuModel& gpus);

// The state document of the GPUs' current control into `buffer`, without
// touching the heap; the number of bytes, or 0 when it does not fit.
size_t FormatState(const char* fingerprint, GpuModel& gpus, char* buffer, size_t capacity) noexcept;

// Formats and writes the state: missing directories are made, the file is
// written beside its place and renamed over it, so another process never
// reads half a state. No heap is touched. False when it could not be written.
bool SaveState(const char* path, const char* fingerprint, GpuModel& gpus) noexcept;

}  // namespace kx::sim
