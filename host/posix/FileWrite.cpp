// Replacing a file: a temporary created exclusively beside it, fsync, rename,
// and the folder's fsync.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/FileWrite.h"

namespace kx {

// Readers of the path see either the old content or the new, since the rename swaps the file in
// one step. On any status but Ok, *error holds the reason.
WriteFileStatus WriteFileReplacing(const std::string& path, std::string_view bytes, std::string* error,
                                   TemporaryNamer temporaryName) {
    const auto fail = [&](const std::string& why) {
        *error = path + ": " + why;
        return WriteFileStatus::Failed;
    };
    // A link is followed to the file it names, so that the link stays.
    std::string real = path;
    struct stat st {};
    bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        // realpath needs an existing target, so a dangling link fails here.
        if (::realpath(path.c_str(), resolved) == nullptr) return fail(std::strerror(errno));
        real = resolved;
        exists = ::lstat(real.c_str(), &st) == 0;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        *error = path + ": not a regular file";
        return WriteFileStatus::NotRegular;
    }
    // errno still comes from the last lstat. Only a missing file may go on; it is then created.
    if (!exists && errno != ENOENT) return fail(std::strerror(errno));

    const size_t slash = real.rfind('/');
    // Keeps the trailing slash: "/a/b.conf" splits into "/a/" and "b.conf". The namer receives
    // this folder because rename cannot cross file systems.
    const std::string folder = slash == std::string::npos ? std::string() : real.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? real : real.substr(slash + 1);
    if (base.empty()) {
        *error = path + ": not a regular file";
        return WriteFileStatus::NotRegular;
    }

    std::string temporary;
    int fd = -1;
    // A name already taken leads to another try, up to 16; other errors end at once.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = temporaryName(folder, base);
        // The mode honours the umask; a file being replaced keeps its own below.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return fail(std::strerror(errno));
    }
    if (fd < 0) return fail("no temporary name could be made");

    int failure = 0;
    if (exists && ::fchmod(fd, st.st_mode & 07777) != 0) failure = errno;
    for (size_t done = 0; failure == 0 && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 sets no errno, so EIO stands in and the loop cannot spin.
        if (n <= 0) failure = n < 0 ? errno : EIO;
        else done += static_cast<size_t>(n);
    }
    // The data must be on disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    // Runs after a failure too, but keeps the first error.
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && ::rename(temporary.c_str(), real.c_str()) != 0) failure = errno;
    if (failure != 0) {
        ::unlink(temporary.c_str());
        return fail(std::strerror(failure));
    }
    // The rename is on disk only once the folder is.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        const int synced = ::fsync(dir);
        // Saved before close, which may change errno.
        const int e = errno;
        ::close(dir);
        // EINVAL means the file system cannot sync a folder and is accepted. A Failed from here
        // comes after the rename, so the new content is already in place.
        if (synced != 0 && e != EINVAL) return fail(std::strerror(e));
    }
    return WriteFileStatus::Ok;
}

}  // namespace kx
