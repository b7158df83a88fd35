/*
 * Decides whether the file at the store's path can be handed to SQLite, and keeps what is needed
 * to notice later that it was swapped. Reach records the device and inode it finds; Refuse marks
 * that pair as unusable and SetAside renames only a file that still has it, so both rely on an
 * earlier Reach. The journals are tracked in the same way, by noting their identities and
 * comparing them with a fresh lstat. SetPath derives the -wal, -shm and folder names those checks
 * work on, so it comes first.
 */
#include "sim/rig/StoreFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <utility>

#include <sqlite3.h>

namespace kx::sim {

namespace {

// How long a store removed by other means than `rig reset` may go unnoticed.
constexpr int64_t kMovedCheckMs = 250;

// mkdir -p of the directories above `path`, private to the user.
void MakeParents(const char* path) noexcept {
    char dir[4096];
    const size_t length = std::strlen(path);
    if (length >= sizeof dir) return;
    std::memcpy(dir, path, length + 1);
    // Starting at 1 keeps a leading slash from being cut to an empty name. For /a/b/s.db this
    // makes /a, then /a/b; the last name is left alone because no slash follows it.
    for (size_t i = 1; i < length; ++i) {
        if (dir[i] != '/') continue;
        dir[i] = 0;
        ::mkdir(dir, 0700);  // an existing one answers EEXIST; anything else shows at open
        dir[i] = '/';
    }
}

}  // namespace

int64_t MonotonicMs() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void CStoreFile::SetPath(const char* path, CStoreWarnings& warnings) noexcept {
    m_refused = false;
    const bool keep = path != nullptr && *path != 0;
    // The limit counts the terminator: 4095 bytes fit, 4096 do not. The -wal and -shm buffers are
    // 8 bytes larger, so their names are never cut.
    if (keep && std::strlen(path) >= sizeof m_path) {
        warnings.Warn(CStoreWarnings::Topic::Unusable,
                      "the state store path is too long (%zu bytes); the rig's lighting is not kept", std::strlen(path));
        m_path[0] = 0;
    } else if (keep) {
        std::memcpy(m_path, path, std::strlen(path) + 1);
    }
    std::snprintf(m_walPath, sizeof m_walPath, "%s-wal", m_path);
    std::snprintf(m_shmPath, sizeof m_shmPath, "%s-shm", m_path);
    const char* slash = std::strrchr(m_path, '/');
    if (slash == nullptr) {
        std::snprintf(m_folder, sizeof m_folder, ".");
    } else {
        const size_t length = slash == m_path ? 1 : static_cast<size_t>(slash - m_path);
        std::memcpy(m_folder, m_path, length);
        m_folder[length] = 0;
    }
    m_wal = m_shm = FileId{};
}

StoreAccess CStoreFile::Reach(bool create, CStoreWarnings& warnings) noexcept {
    struct stat st;
    // lstat looks at a link itself instead of its target, so a link at the path reaches the file
    // type test below and is refused there.
    if (::lstat(m_path, &st) != 0) {
        // A path through a file, a loop or too long a name stays so; anything else passes.
        const bool lasting = errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG;
        if (errno != ENOENT) {
            warnings.Warn(lasting ? CStoreWarnings::Topic::Unusable : CStoreWarnings::Topic::Read,
                          "the state store %s cannot be reached (%s)%s", m_path, std::strerror(errno),
                          lasting ? "; the rig's lighting is not kept" : "");
            return lasting ? StoreAccess::Unusable : StoreAccess::Failed;
        }
        if (!create) return StoreAccess::Absent;
        MakeParents(m_path);
        // Made here, 0600 and never through a link; SQLite gives its -wal and -shm files the same mode.
        const int fd = ::open(m_path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // EEXIST means another process made the file since the lstat above; that file is used like
        // one made here, and the next lstat picks up its identity.
        if (fd < 0 && errno != EEXIST) {
            const bool lasting = errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG;
            const bool readOnly = errno == EACCES || errno == EROFS || errno == EPERM;
            warnings.Warn(CStoreWarnings::Topic::Write,
                          "the state store %s cannot be created (%s%s%s); the lighting was not changed", m_path,
                          std::strerror(errno), readOnly ? ": its folder is read-only: " : "", readOnly ? m_folder : "");
            return lasting ? StoreAccess::Unusable : StoreAccess::Failed;
        }
        if (fd >= 0) ::close(fd);
        if (::lstat(m_path, &st) != 0) {
            warnings.Warn(CStoreWarnings::Topic::Write,
                          "the state store %s cannot be created (%s); the lighting was not changed", m_path,
                          std::strerror(errno));
            return StoreAccess::Failed;
        }
    }
    // A refused file answers at once and without a second warning. A different device or inode is
    // a new file, which lifts the refusal and is judged afresh.
    if (m_refused && st.st_dev == m_device && st.st_ino == m_inode) return StoreAccess::Unusable;
    m_refused = false;
    m_device = st.st_dev;
    m_inode = st.st_ino;
    if (!S_ISREG(st.st_mode)) {
        Refuse(S_ISDIR(st.st_mode) ? "is a directory" : S_ISLNK(st.st_mode) ? "is a symbolic link" : "is not a regular file",
               warnings);
        return StoreAccess::Unusable;
    }
    return StoreAccess::Open;
}

// Starts from moved, and an error of the query counts as moved too, so only a clear answer keeps
// the connection. Asking also restarts the interval that CheckDue measures.
bool CStoreFile::Moved(sqlite3* db) noexcept {
    int moved = 1;
    m_checkedAtMs = MonotonicMs();
    return sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0;
}

// Any lstat failure, not just a missing file, yields the absent identity with zero ids, so two
// absent results compare equal.
CStoreFile::FileId CStoreFile::Identify(const char* path) noexcept {
    struct stat st;
    FileId id;
    if (::lstat(path, &st) != 0) return id;
    id.present = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    return id;
}

void CStoreFile::NoteJournals() noexcept {
    m_wal = Identify(m_walPath);
    m_shm = Identify(m_shmPath);
}

bool CStoreFile::JournalsMoved(bool adopt, unsigned which) noexcept {
    const struct {
        unsigned part;
        const char* path;
        FileId* noted;
    } journals[] = {{kPartWal, m_walPath, &m_wal}, {kPartShm, m_shmPath, &m_shm}};
    for (const auto& [part, path, noted] : journals) {
        if ((which & part) == 0) continue;
        const FileId now = Identify(path);
        // With adopt, a -wal first seen now becomes the noted one and the comparison below passes;
        // without it, the differing present flags report a move. A file already noted is not
        // adopted anew, so its replacement or removal shows.
        if (!noted->present && now.present && adopt) *noted = now;
        if (now.present != noted->present || now.device != noted->device || now.inode != noted->inode) return true;
    }
    return false;
}

unsigned CStoreFile::ReadOnlyParts() const noexcept {
    // As the kernel judges this process (root writes what its mode forbids; a
    // read-only mount refuses everyone); a file that is not there is not in the way.
    auto readOnly = [](const char* path) {
        return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0 && errno != ENOENT;
    };
    unsigned parts = 0;
    if (readOnly(m_folder)) parts |= kPartFolder;
    if (readOnly(m_path)) parts |= kPartFile;
    if (readOnly(m_walPath)) parts |= kPartWal;
    if (readOnly(m_shmPath)) parts |= kPartShm;
    return parts;
}

void CStoreFile::NameParts(unsigned parts, char* out, size_t capacity) const noexcept {
    size_t used = 0;
    out[0] = 0;
    const std::pair<unsigned, const char*> names[] = {
        {kPartFolder, m_folder}, {kPartFile, m_path}, {kPartWal, m_walPath}, {kPartShm, m_shmPath}};
    for (const auto& [part, name] : names) {
        // snprintf returns the length it wanted, so a cut name pushes used past capacity; this
        // test then stops further writes and keeps capacity - used from wrapping.
        if ((parts & part) == 0 || used >= capacity) continue;
        const int n = std::snprintf(out + used, capacity - used, "%s%s%s", used == 0 ? "" : ", ",
                                    part == kPartFolder ? "the folder " : "", name);
        if (n > 0) used += static_cast<size_t>(n);
    }
}

bool CStoreFile::ImmutableUri(char* out, size_t capacity) const noexcept {
    static constexpr char kHex[] = "0123456789ABCDEF";
    size_t used = 0;
    auto put = [&](char c) {
        // Counting goes on after the buffer is full, so used ends as the length needed. With
        // capacity 10, nine characters leave room for the terminator and ten make the call return
        // false.
        if (used + 1 < capacity) out[used] = c;
        ++used;
    };
    for (const char* c = "file:"; *c != 0; ++c) put(*c);
    for (const char* c = m_path; *c != 0; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
        // A ? or # in the path would otherwise end the file name in the URI; a space, byte 0x20,
        // is written as %20. The byte is never 0 here, which strchr would match as the list's
        // terminator.
        if (plain || std::strchr("/-._~", byte) != nullptr) {
            put(*c);
        } else {
            put('%');
            put(kHex[byte >> 4]);
            put(kHex[byte & 15]);
        }
    }
    for (const char* c = "?immutable=1"; *c != 0; ++c) put(*c);
    if (used >= capacity) return false;
    out[used] = 0;
    return true;
}

// After a check at 100 ms, the next is not due at 349 and is due at 350.
bool CStoreFile::CheckDue() const noexcept { return MonotonicMs() - m_checkedAtMs >= kMovedCheckMs; }

void CStoreFile::Refuse(const char* reason, CStoreWarnings& warnings) noexcept {
    m_refused = true;
    warnings.Warn(CStoreWarnings::Topic::Unusable, "the state store %s %s; the rig's lighting is not kept", m_path, reason);
}

void CStoreFile::SetAside(const char* reason, CStoreWarnings& warnings) noexcept {
    if (!m_mayBeSetAside) {
        Refuse(reason, warnings);
        return;
    }
    struct stat st;
    const bool same = ::lstat(m_path, &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode;
    if (!same) return;  // another file took its place meanwhile; the next call looks at that one
    char stamp[32] = "0";
    const std::time_t now = std::time(nullptr);
    std::tm utc;
    if (::gmtime_r(&now, &utc) != nullptr) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    char aside[sizeof m_path + 64];
    std::snprintf(aside, sizeof aside, "%s.aside-%s-%ld", m_path, stamp, static_cast<long>(::getpid()));
    // The main file goes first: if it cannot be renamed, the journals stay beside it, since a -wal
    // may hold commits the file does not have yet.
    if (::rename(m_path, aside) != 0) {
        char why[512];
        std::snprintf(why, sizeof why, "%s and cannot be set aside (%s)", reason, std::strerror(errno));
        Refuse(why, warnings);
        return;
    }
    // Its journal files go with it: a stale -wal beside a new store would be replayed into it.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        char from[sizeof m_path + 16], to[sizeof aside + 16];
        std::snprintf(from, sizeof from, "%s%s", m_path, suffix);
        std::snprintf(to, sizeof to, "%s%s", aside, suffix);
        ::rename(from, to);
    }
    warnings.Warn(CStoreWarnings::Topic::Unusable,
                  "the state store %s %s; set aside as %s, the rig starts from its initial lighting", m_path, reason, aside);
}

}  // namespace kx::sim
