// `kxillum serve`: the service's options on the tool's command line.
#pragma once

#include "service/Service.h"

namespace CLI {
class App;
}

namespace kx::tool {

// Registers `serve` and its options, which fill `options`.
CLI::App* AddServeCommand(CLI::App& app, service::Options* options);

}  // namespace kx::tool
