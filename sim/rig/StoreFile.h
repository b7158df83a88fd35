// The state store as a file: where it is, made 0600 and never through a
// link, whether the file at the path is still the one opened, and a damaged
// one renamed aside with its journal files. A file refused once (not a
// regular file, or unusable after the rig's load) is not looked at again
// until another file takes its place.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "sim/rig/StoreWarnings.h"

struct sqlite3;

namespace kx::sim {

// Open: there (or just made) and ready for SQLite. Absent: no store yet.
// Unusable: not to be used now, said why.
enum class StoreAccess { Open, Absent, Unusable };

int64_t MonotonicMs() noexcept;

class CStoreFile {
public:
    // The store of a new rig load; a path too long to keep is warned of and
    // leaves none. An earlier refusal is forgotten.
    void SetPath(const char* path, CStoreWarnings& warnings) noexcept;
    void ClearPath() noexcept { m_path[0] = 0; }
    const char* Path() const noexcept { return m_path; }
    bool HasPath() const noexcept { return m_path[0] != 0; }

    // What is at the path, made first when `create` and there is none.
    StoreAccess Reach(bool create, CStoreWarnings& warnings) noexcept;

    // Whether the file `db` opened has left the path (reset, removed, renamed).
    bool Moved(sqlite3* db) noexcept;
    // A store removed by other means than `rig reset` goes unnoticed at most this long.
    bool CheckDue() const noexcept;
    void Checked() noexcept { m_checkedAtMs = MonotonicMs(); }

    // Only while the rig loads may a store be renamed aside: a long-lived host
    // that meets a store it cannot use later leaves it to the load it belongs to.
    void AllowSetAside(bool allow) noexcept { m_mayBeSetAside = allow; }
    // The file reached last cannot be used for `reason`: renamed aside while
    // allowed, else refused. Its connection is closed already.
    void SetAside(const char* reason, CStoreWarnings& warnings) noexcept;
    void Refuse(const char* reason, CStoreWarnings& warnings) noexcept;

private:
    char m_path[4096] = {};
    // The file at the path when it was reached, or refused.
    int64_t m_checkedAtMs = 0;  // when Moved() last asked
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_refused = false;
    bool m_mayBeSetAside = false;
};

}  // namespace kx::sim
