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

// Names the temporary beside a target: `folder` ends in its separator (or is
// empty), `base` is the target's own name.
using TemporaryNamer = std::string (*)(const std::string& folder, const std::string& base);

// The target's name, a dot in front so that listings hide a leftover, and 64
// random bits, so that no other writer guesses it.
std::string RandomTemporaryName(const std::string& folder, const std::string& base);

// Writes `bytes` to a temporary file beside `path` (created exclusively, never
// through a link), flushes it to disk, renames it over `path` and flushes the
// folder. A path that is a link to a regular file has the file it names
// replaced. *error starts with the path. `temporaryName` is there for tests,
// which need to know the name to put something in its way.
WriteFileStatus WriteFileReplacing(const std::string& path, std::string_view bytes, std::string* error,
                                   TemporaryNamer temporaryName = RandomTemporaryName);

}  // namespace kx
