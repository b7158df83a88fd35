#include "sim/rig/StateStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include <sqlite3.h>

#include "sim/rig/StatePath.h"

namespace kx::sim {

namespace {

constexpr int kFormat = 1;
// How long a store removed by other means than `rig reset` may go unnoticed.
constexpr int64_t kMovedCheckMs = 250;

constexpr const char* kSchema =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL) STRICT;"
    "CREATE TABLE zone(gpu INTEGER NOT NULL, zone INTEGER NOT NULL, type INTEGER NOT NULL,"
    " control BLOB NOT NULL, PRIMARY KEY (gpu, zone)) STRICT, WITHOUT ROWID;"
    "CREATE TABLE device(gpu INTEGER NOT NULL, device INTEGER NOT NULL, type INTEGER NOT NULL,"
    " control BLOB NOT NULL, PRIMARY KEY (gpu, device)) STRICT, WITHOUT ROWID;";

struct KindInfo {
    const char* select;    // one GPU's rows
    const char* update;    // one row
    const char* insert;    // one row, when the store is made
    const char* validate;  // every row, in key order
    size_t entrySize;
    bool blockTypeIsRigType;  // a device's type travels with its written block
};

const KindInfo kKinds[2] = {
    {"SELECT zone, control FROM zone WHERE gpu = ?1", "UPDATE zone SET control = ?3 WHERE gpu = ?1 AND zone = ?2",
     "INSERT INTO zone(gpu, zone, type, control) VALUES (?1, ?2, ?3, ?4)",
     "SELECT gpu, zone, type, control FROM zone ORDER BY gpu, zone", zone_control::kEntrySize, true},
    {"SELECT device, control FROM device WHERE gpu = ?1", "UPDATE device SET control = ?3 WHERE gpu = ?1 AND device = ?2",
     "INSERT INTO device(gpu, device, type, control) VALUES (?1, ?2, ?3, ?4)",
     "SELECT gpu, device, type, control FROM device ORDER BY gpu, device", device_control::kEntrySize, false},
};

// Entry types sit at offset 0 of zone and device entries alike.
static_assert(zone_control::kType == 0 && device_control::kType == 0);

uint32_t CappedCount(const uint8_t* block, size_t offset) {
    const uint32_t n = LoadField<uint32_t>(block, offset);
    return n < 32 ? n : 32;
}

// mkdir -p of the directories above `path`, private to the user.
void MakeParents(const char* path) noexcept {
    char dir[4096];
    const size_t length = std::strlen(path);
    if (length >= sizeof dir) return;
    std::memcpy(dir, path, length + 1);
    for (size_t i = 1; i < length; ++i) {
        if (dir[i] != '/') continue;
        dir[i] = 0;
        ::mkdir(dir, 0700);  // an existing one answers EEXIST; anything else shows at open
        dir[i] = '/';
    }
}

int64_t MonotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool Busy(int rc) {
    const int primary = rc & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_NOMEM || primary == SQLITE_INTERRUPT;
}

}  // namespace

CStateStore& StateStore() noexcept {
    static CStateStore store;
    return store;
}

void CStateStore::Warn(bool* once, const char* fmt, ...) noexcept {
    if (once != nullptr) {
        if (*once) return;
        *once = true;
    }
    char line[8400];
    int n = std::snprintf(line, sizeof line, "KxIllumLib: ");
    va_list args;
    va_start(args, fmt);
    n += std::vsnprintf(line + n, sizeof line - static_cast<size_t>(n) - 1, fmt, args);
    va_end(args);
    if (n > static_cast<int>(sizeof line) - 2) n = static_cast<int>(sizeof line) - 2;
    line[n++] = '\n';
    line[n] = 0;
    std::fputs(line, stderr);  // one write, so lines of several processes do not mix
}

void CStateStore::Begin(const char* path, const char* fingerprint, GpuModel& gpus) noexcept {
    Close();
    m_warnedUnusable = m_warnedRead = m_warnedWrite = false;
    m_refused = false;
    m_keep = path != nullptr && *path != 0;
    if (m_keep && std::strlen(path) >= sizeof m_path) {
        Warn(&m_warnedUnusable, "the state store path is too long (%zu bytes); the rig's lighting is not kept", std::strlen(path));
        m_path[0] = 0;
    } else if (m_keep) {
        std::memcpy(m_path, path, std::strlen(path) + 1);
    }
    std::snprintf(m_fingerprint, sizeof m_fingerprint, "%s", fingerprint);
    m_gpus = &gpus;
    m_gpuCount = gpus.GpuCount() < kMaxSimGpus ? gpus.GpuCount() : kMaxSimGpus;
    for (uint32_t g = 0; g < m_gpuCount; ++g) {
        SimGpu* gpu = gpus.Gpu(static_cast<int>(g));
        m_zoneCount[g] = CappedCount(gpu->zoneControl, zone_control::kZoneCount);
        m_deviceCount[g] = CappedCount(gpu->deviceControl, device_control::kDeviceCount);
        std::memcpy(m_initialZones[g], Entries(Kind::Zone, g), sizeof m_initialZones[g]);
        std::memcpy(m_initialDevices[g], Entries(Kind::Device, g), sizeof m_initialDevices[g]);
    }
    if (!m_keep) return;
    // Only a session's start may rename a store aside: a long-lived host that
    // meets a store it cannot use later leaves it to the session it belongs to.
    m_mayBeSetAside = true;
    if (Ready(Use::ReadChecked) == Access::Open)
        for (uint32_t g = 0; g < m_gpuCount; ++g) {
            Load(Kind::Zone, g);
            Load(Kind::Device, g);
        }
    m_mayBeSetAside = false;
}

void CStateStore::CloseDb() noexcept {
    for (sqlite3_stmt** stmt : {&m_select[0], &m_select[1], &m_update[0], &m_update[1], &m_begin, &m_commit, &m_rollback}) {
        sqlite3_finalize(*stmt);
        *stmt = nullptr;
    }
    if (m_db != nullptr) sqlite3_close(m_db);
    m_db = nullptr;
}

void CStateStore::Close() noexcept {
    CloseDb();
    m_keep = false;
    m_path[0] = 0;
    m_gpuCount = 0;
    m_gpus = nullptr;
}

uint8_t* CStateStore::Entries(Kind kind, uint32_t gpu) noexcept {
    SimGpu* g = m_gpus->Gpu(static_cast<int>(gpu));
    return kind == Kind::Zone ? g->zoneControl + zone_control::kEntries : g->deviceControl + device_control::kEntries;
}

uint32_t CStateStore::Count(Kind kind, uint32_t gpu) const noexcept {
    return kind == Kind::Zone ? m_zoneCount[gpu] : m_deviceCount[gpu];
}

const uint8_t* CStateStore::Initial(Kind kind, uint32_t gpu) const noexcept {
    return kind == Kind::Zone ? m_initialZones[gpu] : m_initialDevices[gpu];
}

bool CStateStore::Moved() noexcept {
    int moved = 1;
    m_checkedAtMs = MonotonicMs();
    return sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0;
}

CStateStore::Access CStateStore::Ready(Use use) noexcept {
    if (m_db != nullptr) {
        // Whether the open store is still the one at the path costs a stat,
        // as much as a read itself: it is asked when rows are missing (`rig
        // reset` empties the store before it removes it, so readers and
        // writers see a reset at their next call), and otherwise at most
        // every kMovedCheckMs (a store removed by hand, or renamed aside).
        const bool ask = use == Use::ReadChecked || MonotonicMs() - m_checkedAtMs >= kMovedCheckMs;
        if (!ask || !Moved()) return Access::Open;
        CloseDb();
    }
    if (m_path[0] == 0) return Access::Unusable;
    return Open(use == Use::Write);
}

CStateStore::Access CStateStore::Open(bool create) noexcept {
    struct stat st;
    if (::lstat(m_path, &st) != 0) {
        if (errno != ENOENT) {
            Warn(&m_warnedUnusable, "the state store %s cannot be reached (%s); the rig's lighting is not kept", m_path,
                 std::strerror(errno));
            return Access::Unusable;
        }
        if (!create) return Access::Absent;
        MakeParents(m_path);
        // Made here, 0600 and never through a link; SQLite gives its -wal and -shm files the same mode.
        const int fd = ::open(m_path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            Warn(&m_warnedWrite, "the state store %s cannot be created (%s); the lighting was not changed", m_path,
                 std::strerror(errno));
            return Access::Unusable;
        }
        if (fd >= 0) ::close(fd);
        if (::lstat(m_path, &st) != 0) {
            Warn(&m_warnedWrite, "the state store %s cannot be created (%s); the lighting was not changed", m_path,
                 std::strerror(errno));
            return Access::Unusable;
        }
    }
    if (m_refused && st.st_dev == m_device && st.st_ino == m_inode) return Access::Unusable;
    m_refused = false;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    if (!S_ISREG(st.st_mode)) {
        Refuse(S_ISDIR(st.st_mode) ? "is a directory" : S_ISLNK(st.st_mode) ? "is a symbolic link" : "is not a regular file");
        return Access::Unusable;
    }

    // Lock conflicts that SQLite answers without waiting (two connections
    // turning a new file into WAL mode at once) are tried again, within the
    // same bound as a busy store.
    char reason[256] = {};
    Check check = Check::Busy;
    const int64_t deadline = MonotonicMs() + kStateStoreBusyTimeoutMs;
    for (;;) {
        check = Attempt(create, reason, sizeof reason);
        if (check != Check::Busy || MonotonicMs() >= deadline) break;
        ::usleep(2000);
    }
    switch (check) {
    case Check::Ours: m_checkedAtMs = MonotonicMs(); return Access::Open;
    case Check::Empty: return Access::Absent;
    case Check::Busy:
    case Check::Refused:
        Warn(create ? &m_warnedWrite : &m_warnedRead, "the state store %s %s", m_path, reason);
        return Access::Unusable;
    case Check::Unusable: SetAside(reason); return Access::Unusable;
    }
    return Access::Unusable;
}

// One try at opening the store: Ours leaves it open and prepared; anything else closes it.
CStateStore::Check CStateStore::Attempt(bool create, char* reason, size_t capacity) noexcept {
    const int rc = sqlite3_open_v2(m_path, &m_db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        std::snprintf(reason, capacity, "cannot be opened (%s)", sqlite3_errstr(rc));
        CloseDb();
        return Busy(rc) ? Check::Busy : Check::Unusable;
    }
    sqlite3_busy_timeout(m_db, kStateStoreBusyTimeoutMs);
    Check check = Inspect(reason, capacity);
    if (check == Check::Empty && create) check = Initialise(reason, capacity);
    // WAL is kept in the file; a store that cannot switch (a read-only one) is used as it is.
    if (check == Check::Ours &&
        sqlite3_exec(m_db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK &&
        Busy(sqlite3_errcode(m_db)))
        check = Failed(sqlite3_errcode(m_db), reason, capacity);
    if (check == Check::Ours && !Prepare(reason, capacity)) check = Check::Refused;
    if (check != Check::Ours) CloseDb();
    return check;
}

bool CStateStore::QueryInt(const char* sql, int64_t* value, int* rc) noexcept {
    sqlite3_stmt* stmt = nullptr;
    *rc = sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr);
    if (*rc == SQLITE_OK) {
        *rc = sqlite3_step(stmt);
        if (*rc == SQLITE_ROW) {
            *value = sqlite3_column_int64(stmt, 0);
            *rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(stmt);
    return *rc == SQLITE_OK;
}

CStateStore::Check CStateStore::Failed(int rc, char* reason, size_t capacity) noexcept {
    if (Busy(rc)) {
        std::snprintf(reason, capacity, "is busy (%s); the lighting is not kept for now", sqlite3_errstr(rc));
        return Check::Busy;
    }
    std::snprintf(reason, capacity, "is damaged or not a database (%s)", sqlite3_errstr(rc));
    return Check::Unusable;
}

CStateStore::Check CStateStore::Inspect(char* reason, size_t capacity) noexcept {
    // Whose it is, read before anything is written to it (another program's
    // database is not turned into WAL mode), all in one read transaction.
    if (sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return Failed(sqlite3_errcode(m_db), reason, capacity);
    int64_t application = 0, format = 0, tables = 0;
    int rc = SQLITE_OK;
    Check check = Check::Ours;
    if (!QueryInt("PRAGMA application_id", &application, &rc) || !QueryInt("PRAGMA user_version", &format, &rc) ||
        !QueryInt("SELECT count(*) FROM sqlite_schema", &tables, &rc)) {
        check = Failed(rc, reason, capacity);
    } else if (application == 0 && tables == 0) {
        check = Check::Empty;
    } else if (application != kStateStoreApplicationId) {
        std::snprintf(reason, capacity, "is another program's database");
        check = Check::Unusable;
    } else if (format != kFormat) {
        std::snprintf(reason, capacity, "is of another format (%lld)", static_cast<long long>(format));
        check = Check::Unusable;
    } else {
        check = Validate(reason, capacity);
    }
    sqlite3_exec(m_db, check == Check::Ours ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    return check;
}

// Every row in key order against the entries the rig has, exactly: a row
// missing, one too many, of another type or size, or not a blob is a store
// that does not fit this rig. Stops at the first fault, so junk costs nothing.
CStateStore::Check CStateStore::Validate(char* reason, size_t capacity) noexcept {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "SELECT value FROM meta WHERE key = 'rig'", -1, &stmt, nullptr);
    bool sameRig = false;
    if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sameRig = sqlite3_column_type(stmt, 0) == SQLITE_TEXT && text != nullptr && std::strcmp(text, m_fingerprint) == 0;
        rc = SQLITE_DONE;
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) return Failed(rc, reason, capacity);
    if (!sameRig) {
        std::snprintf(reason, capacity, "belongs to another rig");
        return Check::Unusable;
    }

    for (const Kind kind : {Kind::Zone, Kind::Device}) {
        const KindInfo& info = kKinds[static_cast<int>(kind)];
        rc = sqlite3_prepare_v2(m_db, info.validate, -1, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return Failed(rc, reason, capacity);
        }
        bool fits = true;
        uint32_t g = 0, n = 0;
        while (fits && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            while (g < m_gpuCount && n >= Count(kind, g)) {
                ++g;
                n = 0;
            }
            const uint8_t* initial = g < m_gpuCount ? Initial(kind, g) + n * info.entrySize : nullptr;
            const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, 3));
            fits = initial != nullptr && sqlite3_column_type(stmt, 0) == SQLITE_INTEGER &&
                   sqlite3_column_type(stmt, 1) == SQLITE_INTEGER && sqlite3_column_type(stmt, 2) == SQLITE_INTEGER &&
                   sqlite3_column_type(stmt, 3) == SQLITE_BLOB && sqlite3_column_int64(stmt, 0) == g &&
                   sqlite3_column_int64(stmt, 1) == n &&
                   sqlite3_column_int64(stmt, 2) == LoadField<uint32_t>(initial, 0) &&
                   sqlite3_column_bytes(stmt, 3) == static_cast<int>(info.entrySize) && blob != nullptr &&
                   (!info.blockTypeIsRigType || LoadField<uint32_t>(blob, 0) == LoadField<uint32_t>(initial, 0));
            ++n;
        }
        while (fits && g < m_gpuCount && n >= Count(kind, g)) {
            ++g;
            n = 0;
        }
        sqlite3_finalize(stmt);
        if (fits && rc != SQLITE_DONE) return Failed(rc, reason, capacity);
        if (!fits || g != m_gpuCount) {
            std::snprintf(reason, capacity, "has %s rows that do not fit this rig", kind == Kind::Zone ? "zone" : "device");
            return Check::Unusable;
        }
    }
    return Check::Ours;
}

CStateStore::Check CStateStore::Initialise(char* reason, size_t capacity) noexcept {
    // Several processes may find the new file empty at once: the first one
    // to hold the write lock fills it, the others find it filled.
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Failed(sqlite3_errcode(m_db), reason, capacity);
    int64_t application = 0, tables = 0;
    int rc = SQLITE_OK;
    if (!QueryInt("PRAGMA application_id", &application, &rc) || !QueryInt("SELECT count(*) FROM sqlite_schema", &tables, &rc)) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return Failed(rc, reason, capacity);
    }
    if (application != 0 || tables != 0) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return Inspect(reason, capacity);
    }
    char identify[64];
    std::snprintf(identify, sizeof identify, "PRAGMA application_id = %d; PRAGMA user_version = %d",
                  static_cast<int>(kStateStoreApplicationId), kFormat);
    bool ok = sqlite3_exec(m_db, identify, nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* stmt = nullptr;
    if (ok && sqlite3_prepare_v2(m_db, "INSERT INTO meta(key, value) VALUES ('rig', ?1)", -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, m_fingerprint, -1, SQLITE_STATIC);
        ok = sqlite3_step(stmt) == SQLITE_DONE;
    } else {
        ok = false;
    }
    sqlite3_finalize(stmt);
    for (const Kind kind : {Kind::Zone, Kind::Device}) {
        const KindInfo& info = kKinds[static_cast<int>(kind)];
        stmt = nullptr;
        ok = ok && sqlite3_prepare_v2(m_db, info.insert, -1, &stmt, nullptr) == SQLITE_OK;
        for (uint32_t g = 0; ok && g < m_gpuCount; ++g)
            for (uint32_t n = 0; ok && n < Count(kind, g); ++n) {
                const uint8_t* entry = Initial(kind, g) + n * info.entrySize;
                sqlite3_bind_int64(stmt, 1, g);
                sqlite3_bind_int64(stmt, 2, n);
                sqlite3_bind_int64(stmt, 3, LoadField<uint32_t>(entry, 0));
                sqlite3_bind_blob(stmt, 4, entry, static_cast<int>(info.entrySize), SQLITE_STATIC);
                ok = sqlite3_step(stmt) == SQLITE_DONE;
                sqlite3_reset(stmt);
            }
        sqlite3_finalize(stmt);
    }
    if (!ok || sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const Check failed = Failed(sqlite3_errcode(m_db), reason, capacity);
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return failed == Check::Unusable ? Check::Refused : failed;  // a store we could not fill is not set aside
    }
    return Inspect(reason, capacity);
}

// Each statement of the lighting paths is prepared once, here, per opened store.
bool CStateStore::Prepare(char* reason, size_t capacity) noexcept {
    bool ok = true;
    auto prepare = [&](const char* sql, sqlite3_stmt** stmt) {
        if (ok && sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr) != SQLITE_OK) ok = false;
    };
    for (int k = 0; k < 2; ++k) {
        prepare(kKinds[k].select, &m_select[k]);
        prepare(kKinds[k].update, &m_update[k]);
    }
    prepare("BEGIN IMMEDIATE", &m_begin);
    prepare("COMMIT", &m_commit);
    prepare("ROLLBACK", &m_rollback);
    if (!ok) std::snprintf(reason, capacity, "cannot be used (%s)", sqlite3_errmsg(m_db));
    return ok;
}

void CStateStore::Refuse(const char* reason) noexcept {
    m_refused = true;
    Warn(&m_warnedUnusable, "the state store %s %s; the rig's lighting is not kept", m_path, reason);
}

void CStateStore::SetAside(const char* reason) noexcept {
    struct stat st;
    const bool same = ::lstat(m_path, &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode;
    CloseDb();
    if (!m_mayBeSetAside) {
        Refuse(reason);
        return;
    }
    if (!same) return;  // another file took its place meanwhile; the next call looks at that one
    char stamp[32] = "0";
    const std::time_t now = std::time(nullptr);
    std::tm utc;
    if (::gmtime_r(&now, &utc) != nullptr) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    char aside[sizeof m_path + 64];
    std::snprintf(aside, sizeof aside, "%s.aside-%s-%ld", m_path, stamp, static_cast<long>(::getpid()));
    if (::rename(m_path, aside) != 0) {
        char why[512];
        std::snprintf(why, sizeof why, "%s and cannot be set aside (%s)", reason, std::strerror(errno));
        Refuse(why);
        return;
    }
    // Its journal files go with it: a stale -wal beside a new store would be replayed into it.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        char from[sizeof m_path + 16], to[sizeof aside + 16];
        std::snprintf(from, sizeof from, "%s%s", m_path, suffix);
        std::snprintf(to, sizeof to, "%s%s", aside, suffix);
        ::rename(from, to);
    }
    Warn(&m_warnedUnusable, "the state store %s %s; set aside as %s, the rig starts from its initial lighting", m_path,
         reason, aside);
}

void CStateStore::RestoreInitial(Kind kind, uint32_t gpu) noexcept {
    std::memcpy(Entries(kind, gpu), Initial(kind, gpu), Count(kind, gpu) * kKinds[static_cast<int>(kind)].entrySize);
}

void CStateStore::Load(Kind kind, uint32_t gpu) noexcept {
    if (!m_keep || gpu >= m_gpuCount) return;
    for (Use use : {Use::Read, Use::ReadChecked}) {
        const Access access = Ready(use);
        if (access == Access::Absent) RestoreInitial(kind, gpu);  // no store (or it was reset): the rig's own lighting
        if (access != Access::Open) return;
        // All rows there: done. Rows missing: the store may have been reset under
        // this process; asked once, then what is there is taken.
        if (Select(kind, gpu) == Count(kind, gpu) || use == Use::ReadChecked || !Moved()) return;
        CloseDb();
    }
}

uint32_t CStateStore::Select(Kind kind, uint32_t gpu) noexcept {
    const KindInfo& info = kKinds[static_cast<int>(kind)];
    sqlite3_stmt* stmt = m_select[static_cast<int>(kind)];
    uint8_t* entries = Entries(kind, gpu);
    const uint8_t* initial = Initial(kind, gpu);
    const uint32_t count = Count(kind, gpu);
    uint32_t taken = 0;
    sqlite3_bind_int64(stmt, 1, gpu);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const int64_t n = sqlite3_column_int64(stmt, 0);
        const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, 1));
        if (n < 0 || n >= count || blob == nullptr || sqlite3_column_bytes(stmt, 1) != static_cast<int>(info.entrySize))
            continue;
        const size_t at = static_cast<size_t>(n) * info.entrySize;
        // A row edited to another zone type is not the board's: it is skipped.
        if (info.blockTypeIsRigType && LoadField<uint32_t>(blob, 0) != LoadField<uint32_t>(initial + at, 0)) continue;
        std::memcpy(entries + at, blob, info.entrySize);
        ++taken;
    }
    if (rc != SQLITE_DONE) {
        Warn(&m_warnedRead, "the state store %s could not be read (%s); the lighting shown is the last one read", m_path,
             sqlite3_errmsg(m_db));
        taken = count;  // not a sign of a reset
    }
    sqlite3_reset(stmt);
    return taken;
}

bool CStateStore::Store(Kind kind, uint32_t gpu, uint32_t changed) noexcept {
    if (!m_keep) return true;  // nowhere to keep it: the lighting lives as long as the process
    if (gpu >= m_gpuCount) return false;
    const uint32_t count = Count(kind, gpu);
    if (count < 32) changed &= (1u << count) - 1;
    if (changed == 0) return true;
    for (int attempt = 0;; ++attempt) {
        if (Ready(Use::Write) != Access::Open) return false;
        const Written written = Update(kind, gpu, changed);
        if (written == Written::Ok) return true;
        // A row gone from a store still at the path: emptied by `rig reset`
        // just before it removes the files; the next try makes a new store.
        if (written == Written::Missing && attempt == 0 && Moved()) {
            CloseDb();
            continue;
        }
        if (written == Written::Missing) {
            Warn(&m_warnedWrite, "the state store %s could not take a write (a row of this rig is missing); the lighting was not changed", m_path);
        }
        return false;
    }
}

CStateStore::Written CStateStore::Update(Kind kind, uint32_t gpu, uint32_t changed) noexcept {
    const KindInfo& info = kKinds[static_cast<int>(kind)];
    sqlite3_stmt* update = m_update[static_cast<int>(kind)];
    const uint8_t* entries = Entries(kind, gpu);
    int rc = sqlite3_step(m_begin);
    sqlite3_reset(m_begin);
    bool ok = rc == SQLITE_DONE;
    bool missing = false;
    for (uint32_t n = 0; ok && n < Count(kind, gpu); ++n) {
        if ((changed & (1u << n)) == 0) continue;
        sqlite3_bind_int64(update, 1, gpu);
        sqlite3_bind_int64(update, 2, n);
        sqlite3_bind_blob(update, 3, entries + n * info.entrySize, static_cast<int>(info.entrySize), SQLITE_STATIC);
        rc = sqlite3_step(update);
        ok = rc == SQLITE_DONE;
        missing = ok && sqlite3_changes(m_db) != 1;
        ok = ok && !missing;
        sqlite3_reset(update);
    }
    if (ok) {
        rc = sqlite3_step(m_commit);
        ok = rc == SQLITE_DONE;
        sqlite3_reset(m_commit);
    }
    if (ok) return Written::Ok;
    if (sqlite3_get_autocommit(m_db) == 0) {
        sqlite3_step(m_rollback);
        sqlite3_reset(m_rollback);
    }
    if (missing) return Written::Missing;
    Warn(&m_warnedWrite, "the state store %s could not take a write (%s); the lighting was not changed", m_path, sqlite3_errstr(rc));
    return Written::Failed;
}

void CStateStore::LoadZones(uint32_t gpu) noexcept { Load(Kind::Zone, gpu); }
void CStateStore::LoadDevices(uint32_t gpu) noexcept { Load(Kind::Device, gpu); }
bool CStateStore::StoreZones(uint32_t gpu, uint32_t changed) noexcept { return Store(Kind::Zone, gpu, changed); }
bool CStateStore::StoreDevices(uint32_t gpu, uint32_t changed) noexcept { return Store(Kind::Device, gpu, changed); }

}  // namespace kx::sim
