// The library's whole state: the inventory and the display table. Both are
// zero when the library is loaded; no constructor or destructor runs for them.
// The exports read and write them only while they hold the export lock
// (src/api/ExportLock.h); tests that reach in directly do so from one thread.
#pragma once

#include "KxIllumLib.h"
#include "src/display/Display.h"

extern ILLUM_VGA_INFO g_VgaInfo;
extern kx::CDisplay* g_pDisplays[ILLUM_MAX_ADAPTERS];
