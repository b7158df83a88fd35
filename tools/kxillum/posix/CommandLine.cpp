#include "tools/kxillum/CommandLine.h"

namespace kx::tool {

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

}  // namespace kx::tool
