// What kxillum asks of the terminal it writes to; the calls differ by OS
// (tools/kxillum/posix/, tools/kxillum/win32/).
#pragma once

namespace kx::tool {

// Whether stdout is a terminal: live demo frames and colour only go there.
bool StdoutIsTerminal();
// Makes stdout take UTF-8 and, when `truecolour`, colour sequences: Windows'
// console does neither unless asked; a POSIX terminal needs nothing.
void PrepareConsole(bool truecolour);

}  // namespace kx::tool
