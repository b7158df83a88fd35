// The simulated rig's lighting as its boards' own memory: a SQLite database
// with one row per zone entry and per device entry of every GPU (the blocks'
// entries as the simulated GPU holds them), and the fingerprint of the rig it
// belongs to. Every read of a GPU's control reads its rows, every accepted
// write is one transaction on the rows it changed, so processes that drive the
// same rig see and keep each other's writes.
//
//   zone(gpu, zone, type, control BLOB)      device(gpu, device, type, control BLOB)
//   meta(key, value): 'rig' = the rig's fingerprint
//
// A store that is damaged, another program's, another rig's or does not fit
// the rig is renamed aside at the start of a session (one warning on stderr)
// and the rig starts from its initial lighting. WAL journal; created 0600.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "src/gpuapi/NvApiTypes.h"
#include "sim/SimGpu.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kx::sim {

class CStateStore {
public:
    CStateStore() noexcept = default;
    ~CStateStore() { Close(); }
    CStateStore(const CStateStore&) = delete;
    CStateStore& operator=(const CStateStore&) = delete;

    // A session starts: the GPUs' current control is the rig's initial
    // lighting; the store at `path` (empty: none, the lighting is not kept)
    // is opened when it exists, checked, and its rows are copied onto `gpus`.
    void Begin(const char* path, const char* fingerprint, GpuModel& gpus) noexcept;
    // Closes the store; the session's GPUs are forgotten.
    void Close() noexcept;

    // Read-through: the stored entries of one GPU onto its current control
    // (its initial control while there is no store). Never fails: a store
    // that cannot be read leaves the control as last known.
    void LoadZones(uint32_t gpu) noexcept;
    void LoadDevices(uint32_t gpu) noexcept;

    // Write-through: the GPU's current entries named by `changed` (bit n:
    // entry n), in one transaction; the store is made on the first write.
    // False when they could not be stored. True without a store path.
    bool StoreZones(uint32_t gpu, uint32_t changed) noexcept;
    bool StoreDevices(uint32_t gpu, uint32_t changed) noexcept;

private:
    enum class Kind { Zone, Device };
    enum class Access { Open, Absent, Unusable };
    // Ours: open and checked. Empty: a new file. Unusable: to be set aside.
    // Busy: tried again for a while. Refused: not used now, left as it is.
    enum class Check { Ours, Empty, Unusable, Busy, Refused };

    // Read, Write: may trust the open store for a while (Write makes a store
    // when there is none); ReadChecked: asks whether it is still the one at the path.
    enum class Use { Read, ReadChecked, Write };
    enum class Written { Ok, Missing, Failed };

    Access Ready(Use use) noexcept;
    bool Moved() noexcept;
    uint32_t Select(Kind kind, uint32_t gpu) noexcept;
    Written Update(Kind kind, uint32_t gpu, uint32_t changed) noexcept;
    Access Open(bool create) noexcept;
    Check Attempt(bool create, char* reason, size_t capacity) noexcept;
    Check Inspect(char* reason, size_t capacity) noexcept;
    Check Validate(char* reason, size_t capacity) noexcept;
    Check Initialise(char* reason, size_t capacity) noexcept;
    Check Failed(int rc, char* reason, size_t capacity) noexcept;
    bool Prepare(char* reason, size_t capacity) noexcept;
    bool QueryInt(const char* sql, int64_t* value, int* rc) noexcept;
    void SetAside(const char* reason) noexcept;
    void Refuse(const char* reason) noexcept;
    void CloseDb() noexcept;
    void Load(Kind kind, uint32_t gpu) noexcept;
    bool Store(Kind kind, uint32_t gpu, uint32_t changed) noexcept;
    void RestoreInitial(Kind kind, uint32_t gpu) noexcept;
    uint8_t* Entries(Kind kind, uint32_t gpu) noexcept;
    const uint8_t* Initial(Kind kind, uint32_t gpu) const noexcept;
    uint32_t Count(Kind kind, uint32_t gpu) const noexcept;
    void Warn(bool* once, const char* fmt, ...) noexcept __attribute__((format(printf, 3, 4)));

    bool m_keep = false;  // a store path was given
    char m_path[4096] = {};
    char m_fingerprint[32] = {};
    GpuModel* m_gpus = nullptr;
    uint32_t m_gpuCount = 0;
    uint32_t m_zoneCount[kMaxSimGpus] = {};
    uint32_t m_deviceCount[kMaxSimGpus] = {};
    // The rig's initial entries, what a GPU shows while there is no store.
    uint8_t m_initialZones[kMaxSimGpus][kNvMaxZones * zone_control::kEntrySize] = {};
    uint8_t m_initialDevices[kMaxSimGpus][kNvMaxDevices * device_control::kEntrySize] = {};

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_select[2] = {};
    sqlite3_stmt* m_update[2] = {};
    sqlite3_stmt* m_begin = nullptr;
    sqlite3_stmt* m_commit = nullptr;
    sqlite3_stmt* m_rollback = nullptr;
    // The file at the path when it was opened, or refused: a refused one is
    // not looked at again until another file takes its place.
    int64_t m_checkedAtMs = 0;  // when Moved() last asked
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_refused = false;
    bool m_mayBeSetAside = false;  // only while the session starts
    bool m_warnedUnusable = false;
    bool m_warnedRead = false;
    bool m_warnedWrite = false;
};

// The store of the library's rig session.
CStateStore& StateStore() noexcept;

}  // namespace kx::sim
