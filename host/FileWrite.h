// Writing a file that a user keeps (a profile): the old file stays whole until
// the new one is complete on disk, and only a regular file is ever replaced.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

enum class WriteFileStatus : uint8_t {
    Ok,
    NotRegular,  // the path names a directory, FIFO, device, socket or other non-file
    Failed,      // could not be written; whatever was at the path is unchanged
};

// Writes `bytes` to a temporary file beside `path` (created exclusively, never
// through a link), flushes it to disk, renames it over `path` and flushes the
// folder. A path that is a link to a regular file has the file it names
// replaced. *error starts with the path.
WriteFileStatus WriteFileReplacing(const std::string& path, std::string_view bytes, std::string* error);

}  // namespace kx
