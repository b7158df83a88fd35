// Opening a file for ReadTextFile.
#include <stdio.h>

#include "host/Platform.h"
#include "host/win32/WideText.h"

namespace kx::platform {

std::FILE* OpenForReading(const std::string& path) {
    // The path is UTF-8; fopen would read it in the ANSI code page.
    return ::_wfopen(WideFromUtf8(path).c_str(), L"rb");
}

}  // namespace kx::platform
