/*
 * Detects whether stdout is a terminal, and prepares the console for UTF-8 output and, on request,
 * escape sequences.
 */
#include "tools/kxillum/Terminal.h"

#include <io.h>

#include <cstdio>

#include "host/win32/Windows.h"

namespace kx::tool {

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

void PrepareConsole(bool truecolour) {
    ::SetConsoleOutputCP(CP_UTF8);
    if (truecolour) {
        const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode = 0;
        // The read fails when stdout is redirected, so no mode is set; otherwise the OR keeps the
        // existing flags.
        if (::GetConsoleMode(out, &mode)) ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

}  // namespace kx::tool
