/*
 * Reads and writes the default profile as one file, working out its path afresh on each call. Both
 * directions report failure through `*error`, and a missing configuration folder fails with its
 * reason before any file is touched.
 */
#include "service/lighting/DefaultProfile.h"

#include "host/ConfigPath.h"
#include "host/FileWrite.h"
#include "host/JsonRead.h"
#include "host/Profile.h"

namespace kx::service {

std::string CDefaultProfileFile::Where() const { return DefaultProfilePath(); }

bool CDefaultProfileFile::Read(std::string* text, std::string* error) {
    const std::string path = DefaultProfilePath();
    if (path.empty()) {
        *error = std::string("no configuration folder: ") + NoConfigFolderReason();
        return false;
    }
    const ReadFileStatus read = ReadTextFile(path, kProfileMaxBytes, text, error);
    // Only a missing file gets its message here; other failures, such as a file over the size
    // limit, keep the reader's own.
    if (read == ReadFileStatus::NotFound) *error = path + " does not exist";
    return read == ReadFileStatus::Ok;
}

bool CDefaultProfileFile::Write(const std::string& text, std::string* error) {
    const std::string path = DefaultProfilePath();
    if (path.empty()) {
        *error = std::string("no configuration folder: ") + NoConfigFolderReason();
        return false;
    }
    std::string why;
    if (!MakeConfigFolder(ConfigFolder(), &why)) {
        *error = "configuration folder " + why;
        return false;
    }
    return WriteFileReplacing(path, text, error) == WriteFileStatus::Ok;
}

}  // namespace kx::service
