// The command line as the OS gives it: on Windows the wide command line in
// UTF-8 (the char argv is the ANSI code page's lossy spelling of it), the
// bytes of argv elsewhere. Paths in it are then used as they were given.
#pragma once

#include <string>
#include <vector>

namespace kx::tool {

std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace kx::tool
