#include "sim/rig/StoreSchema.h"

#include <cstdio>
#include <cstring>

#include <sqlite3.h>

#include "sim/rig/StatePath.h"

namespace kx::sim {

namespace {

constexpr int kFormat = 1;

constexpr const char* kSchema =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL) STRICT;"
    "CREATE TABLE zone(gpu INTEGER NOT NULL, zone INTEGER NOT NULL, type INTEGER NOT NULL,"
    " control BLOB NOT NULL, PRIMARY KEY (gpu, zone)) STRICT, WITHOUT ROWID;"
    "CREATE TABLE device(gpu INTEGER NOT NULL, device INTEGER NOT NULL, type INTEGER NOT NULL,"
    " control BLOB NOT NULL, PRIMARY KEY (gpu, device)) STRICT, WITHOUT ROWID;";

}  // namespace

bool IsBusy(int rc) noexcept {
    const int primary = rc & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool IsDamaged(int rc) noexcept {
    const int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

StoreCheck FailedCheck(int rc, char* reason, size_t capacity) noexcept {
    if (IsDamaged(rc)) {
        std::snprintf(reason, capacity, "is damaged or not a database (%s)", sqlite3_errstr(rc));
        return StoreCheck::Unusable;
    }
    std::snprintf(reason, capacity, "cannot be used now (%s)", sqlite3_errstr(rc));
    return IsBusy(rc) ? StoreCheck::Busy : StoreCheck::Refused;
}

bool CStoreSchema::QueryInt(const char* sql, int64_t* value, int* rc) noexcept {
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

StoreCheck CStoreSchema::Inspect(char* reason, size_t capacity) noexcept {
    // Whose it is, read before anything is written to it (another program's
    // database is not turned into WAL mode), all in one read transaction.
    if (sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return FailedCheck(sqlite3_errcode(m_db), reason, capacity);
    int64_t application = 0, format = 0, tables = 0;
    int rc = SQLITE_OK;
    StoreCheck check = StoreCheck::Ours;
    if (!QueryInt("PRAGMA application_id", &application, &rc) || !QueryInt("PRAGMA user_version", &format, &rc) ||
        !QueryInt("SELECT count(*) FROM sqlite_schema", &tables, &rc)) {
        check = FailedCheck(rc, reason, capacity);
    } else if (application == 0 && tables == 0) {
        check = StoreCheck::Empty;
    } else if (application != kStateStoreApplicationId) {
        std::snprintf(reason, capacity, "is another program's database");
        check = StoreCheck::Unusable;
    } else if (format != kFormat) {
        std::snprintf(reason, capacity, "is of another format (%lld)", static_cast<long long>(format));
        check = StoreCheck::Unusable;
    } else {
        check = Validate(reason, capacity);
    }
    sqlite3_exec(m_db, check == StoreCheck::Ours ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    return check;
}

// Every row in key order against the entries the rig has, exactly: a row
// missing, one too many, of another type or size, or not a blob is a store
// that does not fit this rig. Stops at the first fault, so junk costs nothing.
StoreCheck CStoreSchema::Validate(char* reason, size_t capacity) noexcept {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "SELECT value FROM meta WHERE key = 'rig'", -1, &stmt, nullptr);
    bool sameRig = false;
    if (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sameRig = sqlite3_column_type(stmt, 0) == SQLITE_TEXT && text != nullptr && std::strcmp(text, m_fingerprint) == 0;
        rc = SQLITE_DONE;
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) return FailedCheck(rc, reason, capacity);
    if (!sameRig) {
        std::snprintf(reason, capacity, "belongs to another rig");
        return StoreCheck::Unusable;
    }

    const uint32_t gpuCount = m_rig.GpuCount();
    for (const StoreKind kind : kStoreKinds) {
        const StoreKindInfo& info = KindInfo(kind);
        rc = sqlite3_prepare_v2(m_db, info.validate, -1, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return FailedCheck(rc, reason, capacity);
        }
        bool fits = true;
        uint32_t g = 0, n = 0;
        while (fits && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            while (g < gpuCount && n >= m_rig.Count(kind, g)) {
                ++g;
                n = 0;
            }
            const uint8_t* initial = g < gpuCount ? m_rig.Initial(kind, g) + n * info.entrySize : nullptr;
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
        while (fits && g < gpuCount && n >= m_rig.Count(kind, g)) {
            ++g;
            n = 0;
        }
        sqlite3_finalize(stmt);
        if (fits && rc != SQLITE_DONE) return FailedCheck(rc, reason, capacity);
        if (!fits || g != gpuCount) {
            std::snprintf(reason, capacity, "has %s rows that do not fit this rig", kind == StoreKind::Zone ? "zone" : "device");
            return StoreCheck::Unusable;
        }
    }
    return StoreCheck::Ours;
}

StoreCheck CStoreSchema::Initialise(char* reason, size_t capacity) noexcept {
    // Several processes may find the new file empty at once: the first one
    // to hold the write lock fills it, the others find it filled.
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return FailedCheck(sqlite3_errcode(m_db), reason, capacity);
    int64_t application = 0, tables = 0;
    int rc = SQLITE_OK;
    if (!QueryInt("PRAGMA application_id", &application, &rc) || !QueryInt("SELECT count(*) FROM sqlite_schema", &tables, &rc)) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return FailedCheck(rc, reason, capacity);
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
    for (const StoreKind kind : kStoreKinds) {
        const StoreKindInfo& info = KindInfo(kind);
        stmt = nullptr;
        ok = ok && sqlite3_prepare_v2(m_db, info.insert, -1, &stmt, nullptr) == SQLITE_OK;
        for (uint32_t g = 0; ok && g < m_rig.GpuCount(); ++g)
            for (uint32_t n = 0; ok && n < m_rig.Count(kind, g); ++n) {
                const uint8_t* entry = m_rig.Initial(kind, g) + n * info.entrySize;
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
        const StoreCheck failed = FailedCheck(sqlite3_errcode(m_db), reason, capacity);
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return failed == StoreCheck::Unusable ? StoreCheck::Refused : failed;  // a store we could not fill is not set aside
    }
    return Inspect(reason, capacity);
}

}  // namespace kx::sim
