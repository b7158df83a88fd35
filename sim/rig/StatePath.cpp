#include "sim/rig/StatePath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "sim/rig/RigFile.h"

namespace kx::sim {

namespace {

const char* NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0 ? value : nullptr;
}

constexpr const char* kJournalSuffixes[] = {"-wal", "-shm", "-journal"};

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
