#include "host/FileWrite.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "host/WideText.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#endif

namespace kx {

namespace {

// A name no other writer guesses: the target's name, a dot in front so that
// listings hide a leftover, and 64 random bits.
std::string TemporaryName(const std::string& folder, const std::string& base) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[17];
    static const char kHex[] = "0123456789abcdef";
    uint64_t bits = random();
    for (int i = 15; i >= 0; --i, bits >>= 4) suffix[i] = kHex[bits & 0xF];
    suffix[16] = '\0';
    return folder + "." + base + "." + suffix + ".tmp";
}

#ifdef _WIN32

// CON, NUL, COM1 and the like name devices in every folder, with any extension.
bool IsDeviceName(const std::string& base) {
    std::string stem = base.substr(0, base.find('.'));
    while (!stem.empty() && (stem.back() == ' ')) stem.pop_back();
    for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" || stem == "CONOUT$")
        return true;
    return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' &&
           stem[3] <= '9';
}

#endif

}  // namespace

WriteFileStatus WriteFileReplacing(const std::string& path, std::string_view bytes, std::string* error) {
#ifdef _WIN32
    const size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty() || IsDeviceName(base) || path.rfind("\\\\.\\", 0) == 0 || path.rfind("\\\\?\\", 0) == 0) {
        *error = path + ": not a regular file";
        return WriteFileStatus::NotRegular;
    }
    const std::wstring target = WideFromUtf8(path);
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *error = path + ": not a regular file";
        return WriteFileStatus::NotRegular;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temporary = TemporaryName(folder, base);
        const std::wstring wideTemporary = WideFromUtf8(temporary);
        HANDLE file = ::CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_FILE_EXISTS) continue;
            *error = path + ": " + SystemErrorText(code);
            return WriteFileStatus::Failed;
        }
        bool ok = true;
        for (size_t done = 0; ok && done < bytes.size();) {
            DWORD wrote = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
            ok = ::WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr) != 0 && wrote != 0;
            done += wrote;
        }
        ok = ok && ::FlushFileBuffers(file) != 0;
        const DWORD code = ok ? 0 : ::GetLastError();
        ::CloseHandle(file);
        if (ok && ::MoveFileExW(wideTemporary.c_str(), target.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
            return WriteFileStatus::Ok;
        *error = path + ": " + SystemErrorText(ok ? ::GetLastError() : code);
        ::DeleteFileW(wideTemporary.c_str());
        return WriteFileStatus::Failed;
    }
    *error = path + ": no temporary name could be made";
    return WriteFileStatus::Failed;
#else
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
        if (::realpath(path.c_str(), resolved) == nullptr) return fail(std::strerror(errno));
        real = resolved;
        exists = ::lstat(real.c_str(), &st) == 0;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        *error = path + ": not a regular file";
        return WriteFileStatus::NotRegular;
    }
    if (!exists && errno != ENOENT) return fail(std::strerror(errno));

    const size_t slash = real.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : real.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? real : real.substr(slash + 1);
    if (base.empty()) {
        *error = path + ": not a regular file";
        return WriteFileStatus::NotRegular;
    }

    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = TemporaryName(folder, base);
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
        if (n <= 0) failure = n < 0 ? errno : EIO;
        else done += static_cast<size_t>(n);
    }
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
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
        const int e = errno;
        ::close(dir);
        if (synced != 0 && e != EINVAL) return fail(std::strerror(e));
    }
    return WriteFileStatus::Ok;
#endif
}

}  // namespace kx
