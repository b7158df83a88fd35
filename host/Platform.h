// What host/'s shared files and its per-OS files (host/posix/, host/win32/;
// the build picks one folder) owe each other. Programs use the public headers,
// never this one.
#pragma once

#include <cstdio>
#include <string>

namespace kx::platform {

// ---- Defined by the per-OS file --------------------------------------------

// ConfigPath.cpp: makes one folder of a path being made (0700 where modes
// apply); true when it was made or something of that name is there already.
// On false, errno says why.
bool MakeFolderStep(const std::string& part);
// Whether `path` names a folder (a link to one counts).
bool IsFolder(const std::string& path);

// JsonRead.cpp: the file opened for reading in binary, or null with errno set.
// Never blocks: a FIFO is opened without waiting for a writer, to be refused
// as not regular.
std::FILE* OpenForReading(const std::string& path);

// ---- Defined by the shared file, for the per-OS files ----------------------

// StopRequest.cpp: what a handler notes; the first request is kept, a later
// one until the next Clear is not. Safe in a signal handler.
void NoteStopRequest(int request) noexcept;
void ClearStopRequest() noexcept;

}  // namespace kx::platform
