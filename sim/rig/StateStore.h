// The simulated rig's lighting as its boards' own memory: a SQLite database
// with one row per zone entry and per device entry of every GPU (the blocks'
// entries as the simulated GPU holds them), and the fingerprint of the rig it
// belongs to (sim/rig/StoreSchema.h). A read of a GPU's control reads its
// rows when another connection has changed the store since this process last
// read them (else the GPU holds them already); every accepted write is one
// transaction on the rows it changed, so processes that drive the same rig
// see and keep each other's writes.
//
// Only a store that SQLite finds damaged, another program's, another rig's
// or one that does not fit the rig is renamed aside when the rig is loaded
// (one warning on stderr), and the rig starts from its initial lighting. Any
// other failure (full, I/O error, no file descriptor, busy, out of memory)
// fails that call with a warning and leaves the store as it is; the next call
// tries again. A store this process may not write (a read-only folder, file,
// -wal or -shm) is read read-only, and its writes fail naming what is
// read-only. WAL journal; created 0600.
//
// The jobs are apart: the file (StoreFile), whose store it is (StoreSchema),
// the rows (StoreRows), what the user is told (StoreWarnings); this class
// opens the store through them and serves the lighting calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/SimGpu.h"
#include "sim/rig/StoreFile.h"
#include "sim/rig/StoreRows.h"
#include "sim/rig/StoreSchema.h"
#include "sim/rig/StoreWarnings.h"

struct sqlite3;

namespace kx::sim {

class CStateStore {
public:
    CStateStore() noexcept = default;
    ~CStateStore() { Close(); }
    CStateStore(const CStateStore&) = delete;
    CStateStore& operator=(const CStateStore&) = delete;

    // The rig is loaded (each KxInitIllumLib): the GPUs' current control is
    // its initial lighting; the store at `path` (empty: none, the lighting is
    // not kept) is opened when it exists, checked, and its rows are copied
    // onto `gpus`.
    void Begin(const char* path, const char* fingerprint, GpuModel& gpus) noexcept;
    // Closes the store; the rig's GPUs are forgotten.
    void Close() noexcept;

    // Read-through: the stored entries of one GPU onto its current control
    // (its initial control while there is no store). False when the store
    // could not be read now (warned of): the control is left as last known.
    bool LoadZones(uint32_t gpu) noexcept;
    bool LoadDevices(uint32_t gpu) noexcept;

    // Write-through: the GPU's current entries named by `changed` (bit n:
    // entry n), in one transaction; the store is made on the first write.
    // False when they could not be stored. True without a store path.
    bool StoreZones(uint32_t gpu, uint32_t changed) noexcept;
    bool StoreDevices(uint32_t gpu, uint32_t changed) noexcept;

private:
    // Read, Write: may trust the open store for a while (Write makes a store
    // when there is none); ReadChecked: asks whether it is still the one at the path.
    enum class Use { Read, ReadChecked, Write };

    void StartCall() noexcept;
    static int BusyWait(void* self, int tries) noexcept;
    StoreAccess Ready(Use use) noexcept;
    bool StillThere(unsigned journals = kPartWal | kPartShm) noexcept;
    bool Split(unsigned journals = kPartWal | kPartShm) noexcept;
    StoreAccess Open(bool create) noexcept;
    StoreCheck Attempt(bool create, char* reason, size_t capacity) noexcept;
    void CloseDb() noexcept;
    bool Load(StoreKind kind, uint32_t gpu) noexcept;
    bool Store(StoreKind kind, uint32_t gpu, uint32_t changed) noexcept;
    void WarnFailed(CStoreWarnings::Topic topic, int rc) noexcept;

    bool m_keep = false;  // a store path was given
    char m_fingerprint[32] = {};
    CRigEntries m_rig;
    CStoreFile m_file;
    CStoreWarnings m_warnings;
    sqlite3* m_db = nullptr;
    CStoreRows m_rows;
    // The store's path as an SQLite URI, or the parts of it named in a warning
    // (its path, -wal, -shm and folder): here, not on a lighting call's stack.
    char m_text[3 * 4096 + 32] = {};
    unsigned m_readOnly = 0;       // StorePart bits: opened read-only for them
    int64_t m_callDeadlineMs = 0;  // the end of this call's wait for a locked store
    // The store's data_version when a GPU's rows were last read, per kind.
    bool m_read[2][kMaxSimGpus] = {};
    int64_t m_readAt[2][kMaxSimGpus] = {};
};

// The store of the library's rig backend.
CStateStore& StateStore() noexcept;

}  // namespace kx::sim
