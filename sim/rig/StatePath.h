// Where a simulated rig keeps its lighting state between processes. Shared by
// the library's rig session (which reads and writes the file) and kxillum
// (`rig reset` removes it), so both name the same file.
#pragma once

#include <string>

namespace kx::sim {

// "default" for the embedded rig (no rig path), else 16 hexadecimal digits of
// a hash of the rig file's absolute, resolved path.
std::string RigStateId(const char* rigPath);

// KXILLUM_STATE when set and not empty; else
// $XDG_STATE_HOME/kxillum/state-<id>.json, with ~/.local/state in place of an
// unset or relative XDG_STATE_HOME; "" when neither can be formed (no HOME).
std::string StateFilePath(const char* rigPath);

}  // namespace kx::sim
