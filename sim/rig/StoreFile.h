// The state store as a file: where it is, made 0600 and never through a
// link, whether the file at the path and its -wal and -shm beside it are
// still the ones opened, what of it this process may not write, and a
// damaged one renamed aside with its journal files. A file refused once (not
// a regular file, or damaged after the rig's load) is not looked at again
// until another file takes its place.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "sim/rig/StoreWarnings.h"

struct sqlite3;

namespace kx::sim {

// Open: there (or just made) and ready for SQLite. Absent: no store yet.
// Unusable: not a store to use (a directory, a damaged file refused), said
// why: the rig's lighting lives in the process. Failed: the store could not
// be reached for a passing cause, said why: the call fails, and the next one
// tries again.
enum class StoreAccess { Open, Absent, Unusable, Failed };

// What of a store a process may not write, as bits: its folder, the file,
// and its -wal and -shm when they are there.
enum StorePart : unsigned { kPartFolder = 1, kPartFile = 2, kPartWal = 4, kPartShm = 8 };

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
    // The -wal and -shm at the path, taken as the opened store's own.
    void NoteJournals() noexcept;
    // Whether they were removed or replaced since (another program deleted
    // them under this process): its writes would go where no one else looks.
    // One that was not there yet is taken when it comes, if `adopt` (SQLite
    // makes them at a connection's first use); else its coming counts.
    // `which`: kPartWal, kPartShm or both.
    bool JournalsMoved(bool adopt, unsigned which = kPartWal | kPartShm) noexcept;
    bool JournalsAbsent() const noexcept { return !m_wal.present && !m_shm.present; }

    // The parts of the store (StorePart bits) that this process cannot write.
    unsigned ReadOnlyParts() const noexcept;
    // Those parts named, for a refused write: "the folder /d, /d/s.db-shm".
    void NameParts(unsigned parts, char* out, size_t capacity) const noexcept;
    // The path as an SQLite URI that reads the file as it is, locking and
    // creating nothing; false when it does not fit.
    bool ImmutableUri(char* out, size_t capacity) const noexcept;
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
    struct FileId {
        bool present = false;
        dev_t device = 0;
        ino_t inode = 0;
    };
    static FileId Identify(const char* path) noexcept;

    char m_path[4096] = {};
    char m_walPath[4096 + 8] = {};
    char m_shmPath[4096 + 8] = {};
    char m_folder[4096] = {};
    FileId m_wal, m_shm;
    // The file at the path when it was reached, or refused.
    int64_t m_checkedAtMs = 0;  // when Moved() last asked
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_refused = false;
    bool m_mayBeSetAside = false;
};

}  // namespace kx::sim
