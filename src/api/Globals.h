// The library's whole state: the inventory and the display table. Both are
// zero when the library is loaded; no constructor or destructor runs for them.
#pragma once

#include "KxIllumLib.h"
#include "src/display/Display.h"

extern ILLUM_VGA_INFO g_VgaInfo;
extern kx::CDisplay* g_pDisplays[ILLUM_MAX_ADAPTERS];
