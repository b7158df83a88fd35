#include "tools/kxillum/Terminal.h"

#include <unistd.h>

#include <cstdio>

namespace kx::tool {

bool StdoutIsTerminal() { return ::isatty(::fileno(stdout)) != 0; }

void PrepareConsole(bool) {}

}  // namespace kx::tool
