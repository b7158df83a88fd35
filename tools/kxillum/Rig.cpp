#include "tools/kxillum/Rig.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/rig/RigFile.h"
#include "sim/rig/StatePath.h"

namespace kx::tool {

void UseRig(const std::string& path, bool check) {
    std::string rig = path;
    if (rig.empty()) {
        const char* env = std::getenv("KXILLUM_RIG");
        if (env == nullptr || *env == 0) return;  // the embedded default rig
        rig = env;
    }
    sim::Rig parsed;
    std::string text, error;
    if (check && sim::LoadRigFile(rig, &parsed, &text, &error) != sim::RigFileStatus::Ok)
        throw Failure{kExitFile, "rig file " + error};
    if (!path.empty()) {
        // Absolute, so that the library and `rig reset` name the same state store.
        char resolved[PATH_MAX];
        const char* absolute = ::realpath(path.c_str(), resolved);
        ::setenv("KXILLUM_RIG", absolute != nullptr ? absolute : path.c_str(), 1);
    }
}

RigResetResult RunRigReset() {
    RigResetResult result;
    result.stateFile = sim::StateFilePath(std::getenv("KXILLUM_RIG"));
    if (result.stateFile.empty()) throw Failure{kExitFailed, "rig reset: no state store (neither KXILLUM_STATE nor HOME is set)"};
    std::string error;
    const sim::RemoveStoreResult removed = sim::RemoveStateStore(result.stateFile, &error);
    if (removed == sim::RemoveStoreResult::NotAStore || removed == sim::RemoveStoreResult::Failed)
        throw Failure{kExitFailed, "rig reset: " + result.stateFile + ": " + error + "; nothing was removed"};
    result.removed = removed == sim::RemoveStoreResult::Removed;
    return result;
}

RigInfoResult RunRigInfo() {
    const char* rig = std::getenv("KXILLUM_RIG");
    RigInfoResult result;
    if (rig != nullptr && *rig != 0) result.rig = rig;
    result.stateFile = sim::StateFilePath(rig);
    const sim::StateStoreFiles files = sim::InspectStateStore(result.stateFile);
    result.stateExists = files.exists;
    result.stateRegular = files.regular;
    result.stateBytes = files.bytes;
    return result;
}

}  // namespace kx::tool
