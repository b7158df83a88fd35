#include "sim/rig/StateStore.h"

#include <unistd.h>

#include <cstdio>
#include <initializer_list>

#include <sqlite3.h>

#include "sim/rig/StatePath.h"

namespace kx::sim {

namespace {

constexpr int kKinds = 2;

int KindIndex(StoreKind kind) { return static_cast<int>(kind); }

}  // namespace

namespace {

// WAL is kept in the file; synchronous is the connection's own.
constexpr const char* kJournalSettings = "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL";

}  // namespace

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
    StartCall();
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
    m_readOnly = 0;
    // data_version is the connection's own count: another connection starts afresh.
    for (bool(&kind)[kMaxSimGpus] : m_read)
        for (bool& read : kind) read = false;
}

void CStateStore::Close() noexcept {
    CloseDb();
    m_keep = false;
    m_file.ClearPath();
    m_rig.Forget();
}

void CStateStore::StartCall() noexcept { m_callDeadlineMs = MonotonicMs() + kStateStoreBusyWaitMs; }

// SQLite's wait for a locked store, within what is left of this call's budget.
int CStateStore::BusyWait(void* self, int tries) noexcept {
    // Short steps: many writers queue for a lock that each holds for well under a millisecond.
    static constexpr int64_t kStepsMs[] = {1, 1, 2, 2, 5};
    const int64_t left = static_cast<CStateStore*>(self)->m_callDeadlineMs - MonotonicMs();
    if (left <= 0) return 0;
    const int64_t step = kStepsMs[tries < 4 ? tries : 4];
    ::usleep(static_cast<useconds_t>((step < left ? step : left) * 1000));
    return 1;
}

StoreAccess CStateStore::Ready(Use use) noexcept {
    if (m_db != nullptr) {
        // Whether the open store is still the one at the path costs a few
        // stats, more than a read itself: it is asked when rows are missing
        // (`rig reset` empties the store before it removes it, so readers and
        // writers see a reset at their next call), and otherwise when a check
        // is due (a store removed by hand, renamed aside, its -wal or -shm
        // deleted, or its modes changed).
        const bool ask = use == Use::ReadChecked || m_file.CheckDue();
        if (!ask || (StillThere() && m_file.ReadOnlyParts() == m_readOnly)) return StoreAccess::Open;
        CloseDb();
    }
    if (!m_file.HasPath()) return StoreAccess::Unusable;
    return Open(use == Use::Write);
}

// The open store is the one at the path, with its own -wal and -shm. A
// store removed or renamed is let go silently (that is how `rig reset`
// shows); journal files deleted under a writer are a fault worth a line.
bool CStateStore::StillThere(unsigned journals) noexcept { return !m_file.Moved(m_db) && !Split(journals); }

bool CStateStore::Split(unsigned journals) noexcept {
    if (!m_file.JournalsMoved(m_readOnly == 0, journals)) return false;
    if (m_readOnly == 0)
        m_warnings.Warn(CStoreWarnings::Topic::Split,
                        "the state store %s: its -wal or -shm file was removed or replaced under this process; "
                        "the store is opened again",
                        m_file.Path());
    return true;
}

StoreAccess CStateStore::Open(bool create) noexcept {
    const StoreAccess reached = m_file.Reach(create, m_warnings);
    if (reached != StoreAccess::Open) return reached;

    // Lock conflicts that SQLite answers without waiting (two connections
    // turning a new file into WAL mode at once) are tried again, within the
    // same budget as a busy store.
    char reason[512] = {};
    StoreCheck check = StoreCheck::Busy;
    for (;;) {
        check = Attempt(create, reason, sizeof reason);
        if (check != StoreCheck::Busy || MonotonicMs() >= m_callDeadlineMs) break;
        ::usleep(2000);
    }
    switch (check) {
    case StoreCheck::Ours: {
        // One read transaction makes SQLite open its -wal and -shm (a new
        // store has none yet), so the ones noted are this connection's own.
        int64_t version = 0;
        int rc = SQLITE_OK;
        m_rows.DataVersion(&version, &rc);
        m_file.Checked();
        m_file.NoteJournals();
        return StoreAccess::Open;
    }
    case StoreCheck::Empty: return StoreAccess::Absent;
    case StoreCheck::Busy:
    case StoreCheck::Refused:
        m_warnings.Warn(create ? CStoreWarnings::Topic::Write : CStoreWarnings::Topic::Read, "the state store %s %s; %s",
                        m_file.Path(), reason,
                        create ? "the lighting was not changed" : "it is left as it is, and read again at the next call");
        return StoreAccess::Failed;
    case StoreCheck::Unusable:
        CloseDb();
        m_file.SetAside(reason, m_warnings);
        return StoreAccess::Unusable;
    }
    return StoreAccess::Failed;
}

// One try at opening the store: Ours leaves it open and prepared; anything else closes it.
StoreCheck CStateStore::Attempt(bool create, char* reason, size_t capacity) noexcept {
    const unsigned readOnly = m_file.ReadOnlyParts();
    // The connection is used only under the exports' one lock: SQLite's own
    // mutex around each of its calls would be a second one.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    const char* name = m_file.Path();
    if (readOnly != 0) {
        flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
        // With no -wal and -shm there is nothing to replay: the file is read
        // as it is, and SQLite makes no journal files beside it (it would give
        // them the file's own read-only mode, and keep later writers out).
        m_file.NoteJournals();
        if (m_file.JournalsAbsent() && m_file.ImmutableUri(m_text, sizeof m_text)) {
            name = m_text;
            flags |= SQLITE_OPEN_URI;
        }
    }
    const int rc = sqlite3_open_v2(name, &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::snprintf(reason, capacity, "cannot be opened now (%s)", sqlite3_errstr(rc));
        CloseDb();
        return IsBusy(rc) ? StoreCheck::Busy : StoreCheck::Refused;
    }
    m_readOnly = readOnly;
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_handler(m_db, &BusyWait, this);
    CStoreSchema schema(m_db, m_rig, m_fingerprint);
    StoreCheck check = schema.Inspect(reason, capacity);
    if (check == StoreCheck::Empty && create) {
        if (readOnly != 0) {
            m_file.NameParts(readOnly, m_text, sizeof m_text);
            std::snprintf(reason, capacity, "cannot be made: read-only: %s", m_text);
            check = StoreCheck::Refused;
        } else if (sqlite3_exec(m_db, kJournalSettings, nullptr, nullptr, nullptr) != SQLITE_OK) {
            // Filled in WAL mode, the new store's first commit holds the lock for a moment
            // (in rollback mode it would wait for its fsyncs, with every other opener queued).
            check = FailedCheck(sqlite3_extended_errcode(m_db), reason, capacity);
        } else {
            check = schema.Initialise(reason, capacity);
        }
    }
    // A read-only store is read as it is.
    if (check == StoreCheck::Ours && readOnly == 0 &&
        sqlite3_exec(m_db, kJournalSettings, nullptr, nullptr, nullptr) != SQLITE_OK)
        check = FailedCheck(sqlite3_extended_errcode(m_db), reason, capacity);
    if (check == StoreCheck::Ours && !m_rows.Prepare(m_db)) {
        std::snprintf(reason, capacity, "cannot be used now (%s)", sqlite3_errmsg(m_db));
        check = StoreCheck::Refused;
    }
    if (check != StoreCheck::Ours) CloseDb();
    return check;
}

void CStateStore::WarnFailed(CStoreWarnings::Topic topic, int rc) noexcept {
    const bool write = topic == CStoreWarnings::Topic::Write;
    const unsigned parts = (rc & 0xFF) == SQLITE_READONLY ? m_file.ReadOnlyParts() : 0;
    if (parts != 0) {
        m_file.NameParts(parts, m_text, sizeof m_text);
        m_warnings.Warn(topic, "the state store %s could not %s: read-only: %s; %s", m_file.Path(),
                        write ? "take a write" : "be read", m_text,
                        write ? "the lighting was not changed" : "the lighting is left as last read");
        return;
    }
    m_warnings.Warn(topic, "the state store %s could not %s (%s); %s", m_file.Path(), write ? "take a write" : "be read",
                    sqlite3_errstr(rc), write ? "the lighting was not changed" : "the lighting is left as last read");
}

bool CStateStore::Load(StoreKind kind, uint32_t gpu) noexcept {
    if (!m_keep || gpu >= m_rig.GpuCount()) return true;
    bool& read = m_read[KindIndex(kind)][gpu];
    int64_t& readAt = m_readAt[KindIndex(kind)][gpu];
    for (Use use : {Use::Read, Use::ReadChecked}) {
        const StoreAccess access = Ready(use);
        if (access == StoreAccess::Absent) m_rig.RestoreInitial(kind, gpu);  // no store (or it was reset): the rig's own lighting
        if (access == StoreAccess::Absent || access == StoreAccess::Unusable) return true;
        if (access == StoreAccess::Failed) return false;
        // Unchanged by any other connection since this GPU's rows were read:
        // the GPU holds them (this process's own writes included).
        int64_t version = 0;
        int rc = SQLITE_OK;
        if (!m_rows.DataVersion(&version, &rc)) {
            WarnFailed(CStoreWarnings::Topic::Read, rc);
            return false;
        }
        if (read && readAt == version) return true;
        uint32_t taken = 0;
        read = false;
        if (!m_rows.Select(kind, gpu, m_rig, &taken, &rc)) {
            WarnFailed(CStoreWarnings::Topic::Read, rc);
            return false;
        }
        // All rows there: done. Rows missing: the store may have been reset
        // under this process; asked once, then what is there is taken, and
        // read again at the next call.
        read = taken == m_rig.Count(kind, gpu);
        readAt = version;
        if (read || use == Use::ReadChecked || !m_file.Moved(m_db)) return true;
        CloseDb();
    }
    return true;
}

bool CStateStore::Store(StoreKind kind, uint32_t gpu, uint32_t changed) noexcept {
    if (!m_keep) return true;  // nowhere to keep it: the lighting lives as long as the process
    if (gpu >= m_rig.GpuCount()) return false;
    const uint32_t count = m_rig.Count(kind, gpu);
    if (count < 32) changed &= (1u << count) - 1;
    if (changed == 0) return true;
    bool askedMissing = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (Ready(Use::Write) != StoreAccess::Open) return false;
        if (m_readOnly != 0) {
            const unsigned parts = m_file.ReadOnlyParts();
            if (parts == 0) {  // writable again: opened as it is now
                CloseDb();
                continue;
            }
            m_file.NameParts(parts, m_text, sizeof m_text);
            m_warnings.Warn(CStoreWarnings::Topic::Write,
                            "the state store %s cannot take a write: read-only: %s; the lighting was not changed",
                            m_file.Path(), m_text);
            return false;
        }
        // Nothing is written to a store whose -wal or -shm is no longer the
        // one at the path: the write would be lost, or overwrite another's.
        if (Split()) {
            CloseDb();
            continue;
        }
        int rc = SQLITE_OK;
        const CStoreRows::Written written = m_rows.Update(kind, gpu, changed, m_rig, &rc);
        // Confirmed once it is in the store that others open: the file at the
        // path, with the -wal at the path (the -shm was asked just before).
        if (written == CStoreRows::Written::Ok) {
            if (StillThere(kPartWal)) return true;
            CloseDb();  // stored where no one looks: stored again, in the store at the path
            continue;
        }
        // A row gone from a store still at the path: emptied by `rig reset`
        // just before it removes the files; the next try makes a new store.
        if (written == CStoreRows::Written::Missing && !askedMissing && m_file.Moved(m_db)) {
            askedMissing = true;
            CloseDb();
            continue;
        }
        if (written == CStoreRows::Written::Missing) {
            m_warnings.Warn(CStoreWarnings::Topic::Write,
                            "the state store %s could not take a write (a row of this rig is missing); the lighting was not changed",
                            m_file.Path());
            return false;
        }
        WarnFailed(CStoreWarnings::Topic::Write, rc);
        return false;
    }
    return false;
}

bool CStateStore::LoadZones(uint32_t gpu) noexcept {
    StartCall();
    return Load(StoreKind::Zone, gpu);
}
bool CStateStore::LoadDevices(uint32_t gpu) noexcept {
    StartCall();
    return Load(StoreKind::Device, gpu);
}
bool CStateStore::StoreZones(uint32_t gpu, uint32_t changed) noexcept {
    StartCall();
    return Store(StoreKind::Zone, gpu, changed);
}
bool CStateStore::StoreDevices(uint32_t gpu, uint32_t changed) noexcept {
    StartCall();
    return Store(StoreKind::Device, gpu, changed);
}

static_assert(kKinds == sizeof(kStoreKinds) / sizeof(kStoreKinds[0]));

}  // namespace kx::sim
