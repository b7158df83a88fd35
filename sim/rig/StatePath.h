// Where a simulated rig keeps its lighting state between processes, and the
// store's files as plain files. Shared by the library's rig backend (which
// opens the store) and kxillum (`rig reset` removes it, `rig info` names it),
// so both name the same store.
#pragma once

#include <cstdint>
#include <string>

namespace kx::sim {

// 'KxLS' in the SQLite header: a store is known for one before anything of it is read.
inline constexpr int32_t kStateStoreApplicationId = 'K' << 24 | 'x' << 16 | 'L' << 8 | 'S';
// How long one lighting call may wait, in all, for a store that another
// connection holds locked; then the call fails, and the caller decides
// whether to try again. A write holds the lock well under a millisecond, yet
// fifty processes writing at once on a loaded machine (under the sanitizers)
// queue for up to about 100 ms; a lock held longer than this is held by
// something else (an open transaction in the sqlite3 shell), and a host's
// lighting thread is never held for longer.
inline constexpr int kStateStoreBusyWaitMs = 200;
// `rig reset` is a command of its own, not a lighting call: it waits longer.
inline constexpr int kStateStoreResetWaitMs = 2000;

// "default" for the embedded rig (no rig path), else 16 hexadecimal digits of
// a hash of the rig file's absolute, resolved path.
std::string RigStateId(const char* rigPath);

// KXILLUM_STATE when set and not empty; else
// $XDG_STATE_HOME/kxillum/state-<id>.db, with ~/.local/state in place of an
// unset or relative XDG_STATE_HOME; "" when neither can be formed (no HOME).
std::string StateFilePath(const char* rigPath);

// The store and the journal files SQLite keeps beside it (-wal, -shm, -journal).
struct StateStoreFiles {
    bool exists = false;    // the store itself is there
    bool regular = false;   // ... and is a regular file
    uint64_t bytes = 0;     // the store and its journal files together
};
StateStoreFiles InspectStateStore(const std::string& path);

enum class RemoveStoreResult { Removed, Absent, NotAStore, Failed };
// Removes the store at `path` and its journal files, and nothing else: a
// directory, link or device there, or another program's SQLite database, is
// left alone (NotAStore). A store is emptied first, so a host that holds it
// open sees the reset at its next read. `error` says why on NotAStore and
// Failed.
RemoveStoreResult RemoveStateStore(const std::string& path, std::string* error);

}  // namespace kx::sim
