// The simulated rig's state store as text, read the way a person would read
// it with sqlite3: for tests that check what was (or was not) kept.
#pragma once

#include <string>

namespace kx::test {

// Every row of the store at `path`, one line each ("zone 0 1 <hex>",
// "device ...", "meta rig default"); "" when there is no store there, and
// "error: ..." when it cannot be read.
std::string DumpStore(const std::string& path);

// The permission bits of a file, or -1 when it is not there.
int FileMode(const std::string& path);

}  // namespace kx::test
