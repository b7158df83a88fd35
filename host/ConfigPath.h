// Where a user's KxIllum settings live: %APPDATA%\KxIllum\ on Windows,
// $XDG_CONFIG_HOME/kxillum/ (or ~/.config/kxillum/) elsewhere.
#pragma once

#include <string>

namespace kx {

// The folder, without a trailing separator; empty when the environment names
// none (no APPDATA; neither XDG_CONFIG_HOME nor HOME absolute).
std::string ConfigFolder();
// What the environment lacks when ConfigFolder() is empty, for a message.
const char* NoConfigFolderReason();

// `name` in that folder, joined with the OS's separator; empty when there is no folder.
std::string ConfigFolderEntry(const std::string& name);
// The profile that `load --default` and `serve --apply-default` apply.
std::string DefaultProfilePath();

// Creates the folder and its parents as needed (0700 where modes apply).
bool MakeConfigFolder(const std::string& folder, std::string* error);

}  // namespace kx
