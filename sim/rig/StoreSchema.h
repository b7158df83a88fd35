// The state store's schema and whose store a file is: the identity SQLite
// keeps in its header (application_id 'KxLS', user_version the format), the
// tables, the rig's fingerprint in meta, and rows that fit the rig exactly.
//
//   zone(gpu, zone, type, control BLOB)      device(gpu, device, type, control BLOB)
//   meta(key, value): 'rig' = the rig's fingerprint
#pragma once

#include <cstddef>

#include "sim/rig/StoreRows.h"

struct sqlite3;

namespace kx::sim {

// Ours: open and checked. Empty: a new file. Unusable: damaged, or not this
// rig's store: to be set aside. Busy: locked by another connection, tried
// again for a while. Refused: failed for a passing cause (full, I/O error,
// no file descriptor, read-only, out of memory): not used now, left as it is.
enum class StoreCheck { Ours, Empty, Unusable, Busy, Refused };

// Another connection holds the lock: the store is busy, not damaged.
bool IsBusy(int rc) noexcept;
// Only SQLite's own verdict on the bytes (corrupt, not a database) says a
// store is damaged; every other failure passes with its cause.
bool IsDamaged(int rc) noexcept;
// A failed SQLite call as a check: Unusable, Busy or Refused, with the reason.
StoreCheck FailedCheck(int rc, char* reason, size_t capacity) noexcept;

// The checks run on one open connection, for the rig being loaded.
class CStoreSchema {
public:
    CStoreSchema(sqlite3* db, const CRigEntries& rig, const char* fingerprint) noexcept
        : m_db(db), m_rig(rig), m_fingerprint(fingerprint) {}

    // Whose the file is, in one read transaction that writes nothing.
    StoreCheck Inspect(char* reason, size_t capacity) noexcept;
    // Makes an empty file this rig's store (schema, fingerprint, the rig's
    // initial rows), unless another process got there first; then inspects it.
    StoreCheck Initialise(char* reason, size_t capacity) noexcept;

private:
    StoreCheck Validate(char* reason, size_t capacity) noexcept;
    bool QueryInt(const char* sql, int64_t* value, int* rc) noexcept;

    sqlite3* m_db;
    const CRigEntries& m_rig;
    const char* m_fingerprint;
};

}  // namespace kx::sim
