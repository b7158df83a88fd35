// The one way host code of ours sees the Win32 API, so that every file gets
// the same macros: no min/max macros to break std::min, and none of the
// rarely used headers (sockets, OLE, the shell) that slow every build.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
