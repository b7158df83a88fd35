#include "sim/rig/StatePath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <sqlite3.h>

#include "sim/rig/RigFile.h"

namespace kx::sim {

namespace {

const char* NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0 ? value : nullptr;
}

constexpr const char* kJournalSuffixes[] = {"-wal", "-shm", "-journal"};

enum class Content { Store, OtherDatabase, NotADatabase };

// Empties a store before its files go: a host that holds it open sees the
// rows gone at its next read and lets the removed store go. Another
// program's SQLite database is reported, and left alone.
Content EmptyStore(const std::string& path) {
    sqlite3* db = nullptr;
    Content content = Content::NotADatabase;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, kStateStoreResetWaitMs);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT (SELECT application_id FROM pragma_application_id), (SELECT count(*) FROM sqlite_schema)",
                               -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            const int64_t application = sqlite3_column_int64(stmt, 0);
            const int64_t tables = sqlite3_column_int64(stmt, 1);
            content = application == kStateStoreApplicationId ? Content::Store
                      : application == 0 && tables == 0 ? Content::NotADatabase
                                                        : Content::OtherDatabase;
        }
        sqlite3_finalize(stmt);
        if (content == Content::Store)
            sqlite3_exec(db, "BEGIN IMMEDIATE; DELETE FROM zone; DELETE FROM device; COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return content;
}

}  // namespace

std::string RigStateId(const char* rigPath) {
    if (rigPath == nullptr || *rigPath == 0) return "default";
    // The same rig named by another relative path shares its state.
    char resolved[PATH_MAX];
    const char* key = ::realpath(rigPath, resolved) != nullptr ? resolved : rigPath;
    char id[17];
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(Fnv1a64(key)));
    return id;
}

std::string StateFilePath(const char* rigPath) {
    if (const char* explicitPath = NonEmptyEnv("KXILLUM_STATE")) return explicitPath;
    std::string dir;
    // The XDG base directory rules ignore a relative XDG_STATE_HOME.
    if (const char* xdg = NonEmptyEnv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
        dir = xdg;
    } else if (const char* home = NonEmptyEnv("HOME")) {
        dir = std::string(home) + "/.local/state";
    } else {
        return "";
    }
    return dir + "/kxillum/state-" + RigStateId(rigPath) + ".db";
}

StateStoreFiles InspectStateStore(const std::string& path) {
    StateStoreFiles files;
    struct stat st;
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return files;
    files.exists = true;
    files.regular = S_ISREG(st.st_mode);
    if (!files.regular) return files;
    files.bytes = static_cast<uint64_t>(st.st_size);
    for (const char* suffix : kJournalSuffixes)
        if (::lstat((path + suffix).c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.bytes += static_cast<uint64_t>(st.st_size);
    return files;
}

RemoveStoreResult RemoveStateStore(const std::string& path, std::string* error) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return RemoveStoreResult::Absent;
        *error = std::strerror(errno);
        return RemoveStoreResult::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? "a directory, not a state store" : "not a regular file, so not a state store";
        return RemoveStoreResult::NotAStore;
    }
    // A damaged store, or bytes that are no database, go as a store would.
    if (EmptyStore(path) == Content::OtherDatabase) {
        *error = "another program's database, not a state store";
        return RemoveStoreResult::NotAStore;
    }
    if (::unlink(path.c_str()) != 0) {
        *error = std::strerror(errno);
        return RemoveStoreResult::Failed;
    }
    // The journal files belong to the store: left behind, a -wal would be replayed into the next one.
    for (const char* suffix : kJournalSuffixes) {
        const std::string journal = path + suffix;
        if (::lstat(journal.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(journal.c_str()) != 0 && errno != ENOENT) {
            *error = journal + ": " + std::strerror(errno);
            return RemoveStoreResult::Failed;
        }
    }
    return RemoveStoreResult::Removed;
}

}  // namespace kx::sim
