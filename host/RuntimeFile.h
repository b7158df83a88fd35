// Where a running service of ours is: one small file per user, written whole
// when the service starts serving and removed when it ends, so that other
// programs of ours (the command line, a second start of the notification-area
// program) find its SDK address and page without asking the user. Its folder:
// %LOCALAPPDATA%\KxIllum on Windows; $XDG_RUNTIME_DIR/kxillum elsewhere (the
// per-user, per-boot folder the base-directory rules give; none when
// XDG_RUNTIME_DIR is unset or relative, since /tmp is shared with other users).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

struct RuntimeInfo {
    uint64_t pid = 0;  // the service's process
    std::string sdk;   // the SDK protocol's ADDRESS:PORT
    std::string page;  // the page's URL; empty when it serves none
    // Where our own programs reach the JSON API: the page's URL, or the
    // loopback listener a service without a page keeps for them. Empty: none.
    std::string api;
};

// The folder (no trailing separator), empty when the environment names none;
// NoRuntimeFolderReason() then says what it lacks. Per-OS.
std::string RuntimeFolder();
const char* NoRuntimeFolderReason();
// service.json in that folder; empty when there is none.
std::string RuntimeFilePath();
// This process's id. Per-OS.
uint64_t ThisProcessId();
// Whether process `pid` exists now (of any user). Per-OS.
bool ProcessExists(uint64_t pid);

// The file's text, and back; a text that is not one is refused with *error.
std::string RuntimeFileText(const RuntimeInfo& info);
bool ParseRuntimeFile(std::string_view text, RuntimeInfo* info, std::string* error);

// Writes the file at `path` whole (its folder made as needed); a failure keeps what was there.
bool WriteRuntimeFile(const std::string& path, const RuntimeInfo& info, std::string* error);
// False when there is none, it cannot be read or is not one (*error says which).
bool ReadRuntimeFile(const std::string& path, RuntimeInfo* info, std::string* error);
// Removes the file only while it names process `pid`: a later service's file stays.
bool RemoveRuntimeFile(const std::string& path, uint64_t pid);

// The running service of this user, from the file at `path`.
enum class ServiceLookup : uint8_t {
    Running,   // *info says where
    None,      // no file (or no folder to look in)
    Stale,     // the file names a process that ended without removing it; the file is removed
    Unusable,  // the file cannot be read or is not one; *error says why, and it is left alone
};
ServiceLookup FindRunningService(const std::string& path, RuntimeInfo* info, std::string* error);

}  // namespace kx
