// Tests that reach into the library's state: back to a freshly loaded library
// (no display objects, a zero inventory) without going through the exports.
#pragma once

#include <cstring>

#include "src/api/Globals.h"

namespace kx {

inline void EmptyLibrary() {
    for (CDisplay*& d : g_pDisplays) {
        delete d;
        d = nullptr;
    }
    std::memset(&g_VgaInfo, 0, sizeof g_VgaInfo);
}

}  // namespace kx
