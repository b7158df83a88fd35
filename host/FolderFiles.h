// The files of one folder, by path text as the rest of host/ takes it (UTF-8
// on Windows, the OS's own bytes elsewhere). No std::filesystem here: its
// conversions of text into paths throw on sequences that are not valid.
#pragma once

#include <string>
#include <vector>

namespace kx {

// The names of the regular files in `folder` (links to regular files count),
// in no particular order; a name the OS holds that is not text (Windows:
// unpaired surrogates) is left out. A folder that is not there has no files;
// false, with *error, when it cannot be read.
bool ListFolderFiles(const std::string& folder, std::vector<std::string>* names, std::string* error);

enum class RemoveFileStatus { Removed, NotFound, Failed };
// Removes the file at `path`; *error (Failed) starts with the path.
RemoveFileStatus RemoveFile(const std::string& path, std::string* error);

// `name` in `folder`, joined with the OS's separator.
std::string PathInFolder(const std::string& folder, const std::string& name);

}  // namespace kx
