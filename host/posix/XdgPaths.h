// The XDG base directory for configuration: $XDG_CONFIG_HOME when it is
// absolute (a relative one is to be ignored, as the base-directory rules
// say), else $HOME/.config; empty when neither names an absolute folder.
#pragma once

#include <string>

namespace kx {

std::string XdgConfigHome();

}  // namespace kx
