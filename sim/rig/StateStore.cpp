#include "sim/rig/StateStore.h"

#include <unistd.h>

#include <cstdio>
#include <initializer_list>

#include <sqlite3.h>

#include "sim/rig/StatePath.h"

namespace kx::sim {

CStateStore& StateStore() noexcept {
    static CStateStore store;
    return store;
}

void CStateStore::Begin(const char* path, const char* fingerprint, GpuModel& gpus) noexcept {
    Close();
    m_warnings.Reset();
    m_keep = path != nullptr && *path != 0;
    m_file.SetPath(path, m_warnings);
    std::snprintf(m_fingerprint, sizeof m_fingerprint, "%s", fingerprint);
    m_rig.Capture(gpus);
    if (!m_keep) return;
    m_file.AllowSetAside(true);
    if (Ready(Use::ReadChecked) == StoreAccess::Open)
        for (uint32_t g = 0; g < m_rig.GpuCount(); ++g) {
            Load(StoreKind::Zone, g);
            Load(StoreKind::Device, g);
        }
    m_file.AllowSetAside(false);
}

void CStateStore::CloseDb() noexcept {
    m_rows.Finalize();
    if (m_db != nullptr) sqlite3_close(m_db);
    m_db = nullptr;
}

void CStateStore::Close() noexcept {
    CloseDb();
    m_keep = false;
    m_file.ClearPath();
    m_rig.Forget();
}

StoreAccess CStateStore::Ready(Use use) noexcept {
    if (m_db != nullptr) {
        // Whether the open store is still the one at the path costs a stat,
        // as much as a read itself: it is asked when rows are missing (`rig
        // reset` empties the store before it removes it, so readers and
        // writers see a reset at their next call), and otherwise when a check
        // is due (a store removed by hand, or renamed aside).
        const bool ask = use == Use::ReadChecked || m_file.CheckDue();
        if (!ask || !m_file.Moved(m_db)) return StoreAccess::Open;
        CloseDb();
    }
    if (!m_file.HasPath()) return StoreAccess::Unusable;
    return Open(use == Use::Write);
}

StoreAccess CStateStore::Open(bool create) noexcept {
    const StoreAccess reached = m_file.Reach(create, m_warnings);
    if (reached != StoreAccess::Open) return reached;

    // Lock conflicts that SQLite answers without waiting (two connections
    // turning a new file into WAL mode at once) are tried again, within the
    // same bound as a busy store.
    char reason[256] = {};
    StoreCheck check = StoreCheck::Busy;
    const int64_t deadline = MonotonicMs() + kStateStoreBusyTimeoutMs;
    for (;;) {
        check = Attempt(create, reason, sizeof reason);
        if (check != StoreCheck::Busy || MonotonicMs() >= deadline) break;
        ::usleep(2000);
    }
    switch (check) {
    case StoreCheck::Ours: m_file.Checked(); return StoreAccess::Open;
    case StoreCheck::Empty: return StoreAccess::Absent;
    case StoreCheck::Busy:
    case StoreCheck::Refused:
        m_warnings.Warn(create ? CStoreWarnings::Topic::Write : CStoreWarnings::Topic::Read, "the state store %s %s",
                        m_file.Path(), reason);
        return StoreAccess::Unusable;
    case StoreCheck::Unusable:
        CloseDb();
        m_file.SetAside(reason, m_warnings);
        return StoreAccess::Unusable;
    }
    return StoreAccess::Unusable;
}

// One try at opening the store: Ours leaves it open and prepared; anything else closes it.
StoreCheck CStateStore::Attempt(bool create, char* reason, size_t capacity) noexcept {
    const int rc = sqlite3_open_v2(m_file.Path(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        std::snprintf(reason, capacity, "cannot be opened (%s)", sqlite3_errstr(rc));
        CloseDb();
        return IsBusy(rc) ? StoreCheck::Busy : StoreCheck::Unusable;
    }
    sqlite3_busy_timeout(m_db, kStateStoreBusyTimeoutMs);
    CStoreSchema schema(m_db, m_rig, m_fingerprint);
    StoreCheck check = schema.Inspect(reason, capacity);
    if (check == StoreCheck::Empty && create) check = schema.Initialise(reason, capacity);
    // WAL is kept in the file; a store that cannot switch (a read-only one) is used as it is.
    if (check == StoreCheck::Ours &&
        sqlite3_exec(m_db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK &&
        IsBusy(sqlite3_errcode(m_db)))
        check = FailedCheck(sqlite3_errcode(m_db), reason, capacity);
    if (check == StoreCheck::Ours && !m_rows.Prepare(m_db)) {
        std::snprintf(reason, capacity, "cannot be used (%s)", sqlite3_errmsg(m_db));
        check = StoreCheck::Refused;
    }
    if (check != StoreCheck::Ours) CloseDb();
    return check;
}

void CStateStore::Load(StoreKind kind, uint32_t gpu) noexcept {
    if (!m_keep || gpu >= m_rig.GpuCount()) return;
    for (Use use : {Use::Read, Use::ReadChecked}) {
        const StoreAccess access = Ready(use);
        if (access == StoreAccess::Absent) m_rig.RestoreInitial(kind, gpu);  // no store (or it was reset): the rig's own lighting
        if (access != StoreAccess::Open) return;
        // All rows there: done. Rows missing: the store may have been reset under
        // this process; asked once, then what is there is taken.
        if (m_rows.Select(kind, gpu, m_rig, m_warnings, m_file.Path()) == m_rig.Count(kind, gpu) ||
            use == Use::ReadChecked || !m_file.Moved(m_db))
            return;
        CloseDb();
    }
}

bool CStateStore::Store(StoreKind kind, uint32_t gpu, uint32_t changed) noexcept {
    if (!m_keep) return true;  // nowhere to keep it: the lighting lives as long as the process
    if (gpu >= m_rig.GpuCount()) return false;
    const uint32_t count = m_rig.Count(kind, gpu);
    if (count < 32) changed &= (1u << count) - 1;
    if (changed == 0) return true;
    for (int attempt = 0;; ++attempt) {
        if (Ready(Use::Write) != StoreAccess::Open) return false;
        const CStoreRows::Written written = m_rows.Update(kind, gpu, changed, m_rig, m_warnings, m_file.Path());
        if (written == CStoreRows::Written::Ok) return true;
        // A row gone from a store still at the path: emptied by `rig reset`
        // just before it removes the files; the next try makes a new store.
        if (written == CStoreRows::Written::Missing && attempt == 0 && m_file.Moved(m_db)) {
            CloseDb();
            continue;
        }
        if (written == CStoreRows::Written::Missing) {
            m_warnings.Warn(CStoreWarnings::Topic::Write,
                            "the state store %s could not take a write (a row of this rig is missing); the lighting was not changed",
                            m_file.Path());
        }
        return false;
    }
}

void CStateStore::LoadZones(uint32_t gpu) noexcept { Load(StoreKind::Zone, gpu); }
void CStateStore::LoadDevices(uint32_t gpu) noexcept { Load(StoreKind::Device, gpu); }
bool CStateStore::StoreZones(uint32_t gpu, uint32_t changed) noexcept { return Store(StoreKind::Zone, gpu, changed); }
bool CStateStore::StoreDevices(uint32_t gpu, uint32_t changed) noexcept { return Store(StoreKind::Device, gpu, changed); }

}  // namespace kx::sim
