// Replacing a file: a temporary created exclusively beside it, flushed, and
// moved over the target with write-through.
#include <algorithm>

#include "host/FileWrite.h"
#include "host/ProfileName.h"
#include "host/win32/WideText.h"
#include "host/win32/Windows.h"

namespace kx {

// Every return other than Ok leaves a message in *error, and once the temporary exists, every
// failure deletes it. The target itself is touched only by the final move.
WriteFileStatus WriteFileReplacing(const std::string& path, std::string_view bytes, std::string* error,
                                   TemporaryNamer temporaryName) {
    const size_t slash = path.find_last_of("/\\");
    // The separator stays with the folder: "C:\a\b.txt" gives "C:\a\" and "b.txt", and a bare
    // "b.txt" gives an empty folder.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty() || IsWindowsDeviceName(base) || path.rfind("\\\\.\\", 0) == 0 || path.rfind("\\\\?\\", 0) == 0) {
        *error = path + ": not a regular file";
        return WriteFileStatus::NotRegular;
    }
    const std::wstring target = WideFromUtf8(path);
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a target that does not
    // exist yet would pass for a directory.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *error = path + ": not a regular file";
        return WriteFileStatus::NotRegular;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temporary = temporaryName(folder, base);
        const std::wstring wideTemporary = WideFromUtf8(temporary);
        HANDLE file = ::CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD code = ::GetLastError();
            // Only a name already taken is worth another try, at most 16 in all.
            if (code == ERROR_FILE_EXISTS) continue;
            *error = path + ": " + SystemErrorText(code);
            return WriteFileStatus::Failed;
        }
        bool ok = true;
        for (size_t done = 0; ok && done < bytes.size();) {
            DWORD wrote = 0;
            // WriteFile counts in a DWORD, so the bytes go in pieces of at most 1 MiB: 2.5 MiB
            // takes three full writes. A write of zero bytes ends the loop as a failure, or it
            // would never finish.
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
            ok = ::WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr) != 0 && wrote != 0;
            done += wrote;
        }
        ok = ok && ::FlushFileBuffers(file) != 0;
        // The code is read before CloseHandle can replace it. The handle must be closed before the
        // move, as it was opened without sharing.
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
}

}  // namespace kx
