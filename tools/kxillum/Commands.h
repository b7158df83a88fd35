// The commands of kxillum over the library's nine exports. Each returns the
// process's exit code; in JSON mode it fills ctx.doc instead of printing, and
// main prints that one document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/kxillum/ZoneEdit.h"

namespace kx::tool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;       // a library call failed, or part of a load was not applied
constexpr int kExitUsage = 2;        // bad command line, value out of range
constexpr int kExitFile = 3;         // a profile or rig file that cannot be read or is not valid
constexpr int kExitInterrupted = 130;

struct Context {
    bool json = false;
    bool terminal = false;    // stdout is a terminal
    bool truecolour = false;  // draw swatches in truecolour
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    std::vector<std::string> warnings;
};

// Prints "kxillum: message" on stderr and, in JSON mode, records the error in
// the document. `code` is the library's result when a call failed.
int Fail(Context& ctx, int exitCode, const std::string& message, std::optional<uint32_t> code = std::nullopt,
         const char* call = nullptr);
void Warn(Context& ctx, const std::string& message);

int RunList(Context& ctx);
int RunZones(Context& ctx, int32_t adapter);
int RunGet(Context& ctx, int32_t adapter, int32_t zone);
int RunSet(Context& ctx, int32_t adapter, int32_t zone, const ZoneEdit& edit);
int RunOff(Context& ctx, std::optional<int32_t> adapter, std::optional<int32_t> zone);
int RunDemo(Context& ctx, double seconds, uint32_t intervalMs, bool keep);
int RunDevices(Context& ctx, int32_t adapter);
int RunSave(Context& ctx, const std::string& path);
int RunLoad(Context& ctx, const std::string& path);

// Simulated rigs (builds other than Windows).
// Sets KXILLUM_RIG for this run to the file's absolute path, after checking
// (when `check`) that it is a valid rig; with no path, checks the rig that
// KXILLUM_RIG names.
int PrepareRig(Context& ctx, const std::string& path, bool check);
int RunRigReset(Context& ctx);
int RunRigInfo(Context& ctx);

}  // namespace kx::tool
