// The state store's rows: one per zone entry and per device entry of every
// GPU, each holding the entry's bytes as the simulated GPU holds them. The
// rig's own entries (what a GPU shows while there is no store) are kept here
// beside the statements that read and write the rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/gpuapi/NvApiTypes.h"
#include "sim/SimGpu.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kx::sim {

enum class StoreKind { Zone, Device };
inline constexpr StoreKind kStoreKinds[] = {StoreKind::Zone, StoreKind::Device};

struct StoreKindInfo {
    const char* select;    // one GPU's rows
    const char* update;    // one row
    const char* insert;    // one row, when the store is made
    const char* validate;  // every row, in key order
    size_t entrySize;
    bool blockTypeIsRigType;  // a device's type travels with its written block
};
const StoreKindInfo& KindInfo(StoreKind kind) noexcept;

// The GPUs of the rig being loaded, and their entries as the rig made them.
class CRigEntries {
public:
    // Takes the GPUs' current control as the rig's initial lighting.
    void Capture(GpuModel& gpus) noexcept;
    void Forget() noexcept;

    uint32_t GpuCount() const noexcept { return m_gpuCount; }
    uint32_t Count(StoreKind kind, uint32_t gpu) const noexcept;
    // The GPU's current entries, which reads fill and writes take.
    uint8_t* Entries(StoreKind kind, uint32_t gpu) noexcept;
    const uint8_t* Entries(StoreKind kind, uint32_t gpu) const noexcept;
    const uint8_t* Initial(StoreKind kind, uint32_t gpu) const noexcept;
    void RestoreInitial(StoreKind kind, uint32_t gpu) noexcept;

private:
    GpuModel* m_gpus = nullptr;
    uint32_t m_gpuCount = 0;
    uint32_t m_zoneCount[kMaxSimGpus] = {};
    uint32_t m_deviceCount[kMaxSimGpus] = {};
    uint8_t m_initialZones[kMaxSimGpus][kNvMaxZones * zone_control::kEntrySize] = {};
    uint8_t m_initialDevices[kMaxSimGpus][kNvMaxDevices * device_control::kEntrySize] = {};
};

// The statements of the lighting paths, prepared once per opened store.
class CStoreRows {
public:
    enum class Written { Ok, Missing, Failed };

    CStoreRows() noexcept = default;
    CStoreRows(const CStoreRows&) = delete;
    CStoreRows& operator=(const CStoreRows&) = delete;

    // False when one could not be prepared; those that were stay until Finalize.
    bool Prepare(sqlite3* db) noexcept;
    void Finalize() noexcept;

    // A number that changes whenever another connection has changed the
    // store (SQLite's data_version): one read transaction, no rows. False
    // with *rc when it could not be read.
    bool DataVersion(int64_t* version, int* rc) noexcept;
    // The GPU's rows onto its current entries, each checked against the rig;
    // false with *rc when the read failed (the rows read so far are taken),
    // else *taken says how many rows were there.
    bool Select(StoreKind kind, uint32_t gpu, CRigEntries& rig, uint32_t* taken, int* rc) noexcept;
    // The current entries named by `changed` (bit n: entry n) in one
    // transaction. Missing: a row was not there, nothing is written. Failed:
    // nothing is written, *rc says why.
    Written Update(StoreKind kind, uint32_t gpu, uint32_t changed, const CRigEntries& rig, int* rc) noexcept;

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_select[2] = {};
    sqlite3_stmt* m_update[2] = {};
    sqlite3_stmt* m_dataVersion = nullptr;
    sqlite3_stmt* m_begin = nullptr;
    sqlite3_stmt* m_commit = nullptr;
    sqlite3_stmt* m_rollback = nullptr;
};

}  // namespace kx::sim
