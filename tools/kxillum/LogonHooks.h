// The logon entry as the service's page and the notification-area menu see
// and switch it: one rule of when it is on, one way to write it.
#pragma once

#include <string>

#include "service/Commands.h"
#include "tools/kxillum/Autostart.h"

namespace kx::tool {

// On only when the entry is ours, in the current form, and starts `program`.
service::LogonStatus LogonStatusOf(const AutostartEntry& entry, const std::string& program);
// Hooks over this installation's logon entry (LogonProgram of this
// executable); `on` writes it with `options`, the ones the service runs with.
service::LogonHooks MakeLogonHooks(const LogonOptions& options);

}  // namespace kx::tool
