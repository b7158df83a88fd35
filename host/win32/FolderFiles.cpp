/*
 * Lists the files of a folder, deletes a file and joins paths, with names in UTF-8 outside and
 * UTF-16 towards Windows. A folder or file that is not there is an ordinary result without a
 * message; other failures put the path and the system's text in *error.
 */
#include "host/FolderFiles.h"

#include "host/win32/WideText.h"
#include "host/win32/Windows.h"

namespace kx {

bool ListFolderFiles(const std::string& folder, std::vector<std::string>* names, std::string* error) {
    names->clear();
    WIN32_FIND_DATAW found{};
    HANDLE find = ::FindFirstFileExW(WideFromUtf8(PathInFolder(folder, "*")).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
        *error = folder + ": " + SystemErrorText(code);
        return false;
    }
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) continue;
        std::string name;
        // A name without an exact UTF-8 form is left out, because converting it back would name a
        // different file.
        if (ExactUtf8FromWide(found.cFileName, &name)) names->push_back(std::move(name));
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    return true;
}

RemoveFileStatus RemoveFile(const std::string& path, std::string* error) {
    if (::DeleteFileW(WideFromUtf8(path).c_str())) return RemoveFileStatus::Removed;
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return RemoveFileStatus::NotFound;
    *error = path + ": " + SystemErrorText(code);
    return RemoveFileStatus::Failed;
}

// An empty folder adds no separator, so "a.txt" stays relative instead of becoming "\a.txt".
std::string PathInFolder(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '\\' || folder.back() == '/' ? folder + name : folder + "\\" + name;
}

}  // namespace kx
