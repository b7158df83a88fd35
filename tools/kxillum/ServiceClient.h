// The running service, as the command line reaches it: found through the
// per-user runtime file (host/RuntimeFile.h) and asked over its JSON API on
// loopback, like the page asks it. Effects live only in that process, and
// lights off/on and loads go there too so that they stop and start its effects.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/RuntimeFile.h"
#include "tools/kxillum/Result.h"

namespace kx::tool {

// The running service; nullopt when none runs (a file a killed one left is
// removed, with a warning; a file that is not one is warned about and ignored).
std::optional<RuntimeInfo> FindService(Diagnostics& diagnostics);
// Thrown (exit 5) by a command that only a running service can do.
Failure NoServiceFailure(const std::string& command);

struct ServiceReply {
    unsigned status = 0;        // 0: no answer (*error says why)
    nlohmann::ordered_json body;  // the answer's document; null when it was not JSON
    std::string error;          // no answer, or the answer's "error"
    bool Ok() const { return status >= 200 && status < 300 && error.empty(); }
};

// One request to the service's API (`path` from "/api/"), `body` sent as
// JSON when not null; every wait bounded by `limit`.
ServiceReply AskService(const RuntimeInfo& service, const char* method, const std::string& path,
                        const nlohmann::ordered_json* body = nullptr,
                        std::chrono::milliseconds limit = std::chrono::seconds(20));

// A refusal or a failure of the service as the command's failure: 2 for what
// the service found wrong in the request (4xx), 1 for its own (5xx, no answer).
Failure ServiceFailure(const std::string& command, const RuntimeInfo& service, const ServiceReply& reply);

}  // namespace kx::tool
