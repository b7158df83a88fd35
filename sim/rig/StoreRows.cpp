/*
 * Moves lighting entries between the GPUs' control blocks and the rows of the store, with one set
 * of code for zones and devices driven by a table per kind. Capture first fixes the entry counts
 * and the initial lighting; the counts then bound reads and writes, and the initial entries are
 * the reference for zone types. Select copies rows onto the live blocks, and Update writes chosen
 * entries back in one transaction. The statements they run exist only between Prepare and
 * Finalize.
 */
#include "sim/rig/StoreRows.h"

#include <cstring>
#include <initializer_list>

#include <sqlite3.h>

namespace kx::sim {

namespace {

// Indexed by the numeric value of StoreKind, so the order must follow it. Both updates number
// their parameters alike, which lets Update bind them without asking the kind.
const StoreKindInfo kKinds[2] = {
    {"SELECT zone, control FROM zone WHERE gpu = ?1", "UPDATE zone SET control = ?3 WHERE gpu = ?1 AND zone = ?2",
     "INSERT INTO zone(gpu, zone, type, control) VALUES (?1, ?2, ?3, ?4)",
     "SELECT gpu, zone, type, control FROM zone ORDER BY gpu, zone", zone_control::kEntrySize, true},
    {"SELECT device, control FROM device WHERE gpu = ?1", "UPDATE device SET control = ?3 WHERE gpu = ?1 AND device = ?2",
     "INSERT INTO device(gpu, device, type, control) VALUES (?1, ?2, ?3, ?4)",
     "SELECT gpu, device, type, control FROM device ORDER BY gpu, device", device_control::kEntrySize, false},
};

// Entry types sit at offset 0 of zone and device entries alike.
static_assert(zone_control::kType == 0 && device_control::kType == 0);

// Entries are named by bits of a 32-bit mask, so a block that claims 40 counts as 32; shifting by
// 32 or more would be undefined.
uint32_t CappedCount(const uint8_t* block, size_t offset) {
    const uint32_t n = LoadField<uint32_t>(block, offset);
    return n < 32 ? n : 32;
}

}  // namespace

const StoreKindInfo& KindInfo(StoreKind kind) noexcept { return kKinds[static_cast<int>(kind)]; }

// Must run before stored rows are copied in, or their lighting would be taken as the initial one.
// The model is kept by pointer and has to stay alive until Forget.
void CRigEntries::Capture(GpuModel& gpus) noexcept {
    m_gpus = &gpus;
    m_gpuCount = gpus.GpuCount() < kMaxSimGpus ? gpus.GpuCount() : kMaxSimGpus;
    for (uint32_t g = 0; g < m_gpuCount; ++g) {
        SimGpu* gpu = gpus.Gpu(static_cast<int>(g));
        m_zoneCount[g] = CappedCount(gpu->zoneControl, zone_control::kZoneCount);
        m_deviceCount[g] = CappedCount(gpu->deviceControl, device_control::kDeviceCount);
        std::memcpy(m_initialZones[g], Entries(StoreKind::Zone, g), sizeof m_initialZones[g]);
        std::memcpy(m_initialDevices[g], Entries(StoreKind::Device, g), sizeof m_initialDevices[g]);
    }
}

void CRigEntries::Forget() noexcept {
    m_gpuCount = 0;
    m_gpus = nullptr;
}

uint8_t* CRigEntries::Entries(StoreKind kind, uint32_t gpu) noexcept {
    SimGpu* g = m_gpus->Gpu(static_cast<int>(gpu));
    return kind == StoreKind::Zone ? g->zoneControl + zone_control::kEntries : g->deviceControl + device_control::kEntries;
}

const uint8_t* CRigEntries::Entries(StoreKind kind, uint32_t gpu) const noexcept {
    const SimGpu* g = m_gpus->Gpu(static_cast<int>(gpu));
    return kind == StoreKind::Zone ? g->zoneControl + zone_control::kEntries : g->deviceControl + device_control::kEntries;
}

uint32_t CRigEntries::Count(StoreKind kind, uint32_t gpu) const noexcept {
    return kind == StoreKind::Zone ? m_zoneCount[gpu] : m_deviceCount[gpu];
}

const uint8_t* CRigEntries::Initial(StoreKind kind, uint32_t gpu) const noexcept {
    return kind == StoreKind::Zone ? m_initialZones[gpu] : m_initialDevices[gpu];
}

void CRigEntries::RestoreInitial(StoreKind kind, uint32_t gpu) noexcept {
    std::memcpy(Entries(kind, gpu), Initial(kind, gpu), Count(kind, gpu) * KindInfo(kind).entrySize);
}

// The first failure makes the later calls do nothing, and what was prepared before it is left for
// Finalize. The tables must exist already, as preparing a statement on a missing one fails.
bool CStoreRows::Prepare(sqlite3* db) noexcept {
    m_db = db;
    bool ok = true;
    auto prepare = [&](const char* sql, sqlite3_stmt** stmt) {
        if (ok && sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr) != SQLITE_OK) ok = false;
    };
    for (int k = 0; k < 2; ++k) {
        prepare(kKinds[k].select, &m_select[k]);
        prepare(kKinds[k].update, &m_update[k]);
    }
    prepare("PRAGMA data_version", &m_dataVersion);
    prepare("BEGIN IMMEDIATE", &m_begin);
    prepare("COMMIT", &m_commit);
    prepare("ROLLBACK", &m_rollback);
    return ok;
}

void CStoreRows::Finalize() noexcept {
    for (sqlite3_stmt** stmt :
         {&m_select[0], &m_select[1], &m_update[0], &m_update[1], &m_dataVersion, &m_begin, &m_commit, &m_rollback}) {
        sqlite3_finalize(*stmt);
        *stmt = nullptr;
    }
    m_db = nullptr;
}

bool CStoreRows::DataVersion(int64_t* version, int* rc) noexcept {
    *rc = sqlite3_step(m_dataVersion);
    const bool ok = *rc == SQLITE_ROW;
    if (ok) *version = sqlite3_column_int64(m_dataVersion, 0);
    sqlite3_reset(m_dataVersion);
    return ok;
}

bool CStoreRows::Select(StoreKind kind, uint32_t gpu, CRigEntries& rig, uint32_t* taken, int* rc) noexcept {
    const StoreKindInfo& info = KindInfo(kind);
    sqlite3_stmt* stmt = m_select[static_cast<int>(kind)];
    uint8_t* entries = rig.Entries(kind, gpu);
    const uint8_t* initial = rig.Initial(kind, gpu);
    const uint32_t count = rig.Count(kind, gpu);
    *taken = 0;
    sqlite3_bind_int64(stmt, 1, gpu);
    while ((*rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const int64_t n = sqlite3_column_int64(stmt, 0);
        const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, 1));
        // With a count of 3 only entries 0 to 2 pass, and n is compared as 64 bits before it
        // becomes an offset. A skipped row leaves its entry as it was and is not counted in
        // *taken.
        if (n < 0 || n >= count || blob == nullptr || sqlite3_column_bytes(stmt, 1) != static_cast<int>(info.entrySize))
            continue;
        const size_t at = static_cast<size_t>(n) * info.entrySize;
        // A row edited to another zone type is not the board's: it is skipped.
        if (info.blockTypeIsRigType && LoadField<uint32_t>(blob, 0) != LoadField<uint32_t>(initial + at, 0)) continue;
        std::memcpy(entries + at, blob, info.entrySize);
        ++*taken;
    }
    sqlite3_reset(stmt);
    return *rc == SQLITE_DONE;
}

CStoreRows::Written CStoreRows::Update(StoreKind kind, uint32_t gpu, uint32_t changed, const CRigEntries& rig,
                                       int* rc) noexcept {
    const StoreKindInfo& info = KindInfo(kind);
    sqlite3_stmt* update = m_update[static_cast<int>(kind)];
    const uint8_t* entries = rig.Entries(kind, gpu);
    *rc = sqlite3_step(m_begin);
    sqlite3_reset(m_begin);
    bool ok = *rc == SQLITE_DONE;
    bool missing = false;
    for (uint32_t n = 0; ok && n < rig.Count(kind, gpu); ++n) {
        // A changed value of 5 writes entries 0 and 2; bits at or above the count are ignored.
        if ((changed & (1u << n)) == 0) continue;
        sqlite3_bind_int64(update, 1, gpu);
        sqlite3_bind_int64(update, 2, n);
        // SQLITE_STATIC makes SQLite read the block in place, so the entry must not change before
        // the step below.
        sqlite3_bind_blob(update, 3, entries + n * info.entrySize, static_cast<int>(info.entrySize), SQLITE_STATIC);
        *rc = sqlite3_step(update);
        ok = *rc == SQLITE_DONE;
        // An UPDATE that matches no row still ends in SQLITE_DONE, so the row count is what tells
        // a missing row; *rc then shows no error and the caller has to go by Missing.
        missing = ok && sqlite3_changes(m_db) != 1;
        ok = ok && !missing;
        sqlite3_reset(update);
    }
    if (ok) {
        *rc = sqlite3_step(m_commit);
        ok = *rc == SQLITE_DONE;
        sqlite3_reset(m_commit);
    }
    if (ok) return Written::Ok;
    // Autocommit is on when BEGIN failed or SQLite has already rolled back by itself, as it may on
    // a full disk; a ROLLBACK would then fail. Its result stays out of *rc, which keeps the first
    // error.
    if (sqlite3_get_autocommit(m_db) == 0) {
        sqlite3_step(m_rollback);
        sqlite3_reset(m_rollback);
    }
    return missing ? Written::Missing : Written::Failed;
}

}  // namespace kx::sim
