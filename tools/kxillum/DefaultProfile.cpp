// The default profile: a profile in the format save and load use, kept in
// the user's configuration folder, that the logon service restores.
#include <utility>

#include "host/ConfigPath.h"
#include "host/FileWrite.h"
#include "host/JsonRead.h"
#include "host/Profile.h"
#include "tools/kxillum/Commands.h"
#include "tools/kxillum/Session.h"

namespace kx::tool {

namespace {

std::string DefaultFile() {
    const std::string path = DefaultProfilePath();
    if (path.empty()) throw Failure{kExitFile, std::string("no configuration folder: ") + NoConfigFolderReason()};
    return path;
}

void MakeFolder() {
    std::string error;
    if (!MakeConfigFolder(ConfigFolder(), &error)) throw Failure{kExitFile, "configuration folder " + error};
}

// A profile file read whole (as load reads one: at most kProfileMaxBytes) and
// checked; `missing` is the message when there is none.
std::pair<Profile, nlohmann::ordered_json> ReadProfileAndDocument(const std::string& path, const std::string& missing,
                                                                const std::string& what) {
    std::string text, error;
    const ReadFileStatus read = ReadTextFile(path, kProfileMaxBytes, &text, &error);
    if (read == ReadFileStatus::NotFound && !missing.empty()) throw Failure{kExitFile, missing};
    if (read != ReadFileStatus::Ok) throw Failure{kExitFile, what + error + "; nothing was written"};
    Profile profile;
    nlohmann::ordered_json document;
    if (!ParseProfile(text, &profile, &error) || !ParseJsonDocument(text, &document, &error))
        throw Failure{kExitFile, what + path + ": " + error + "; nothing was written"};
    return {std::move(profile), std::move(document)};
}

std::pair<Profile, nlohmann::ordered_json> ReadDefault(const std::string& path) {
    return ReadProfileAndDocument(path,
                                  "no default profile: " + path +
                                      " does not exist (kxillum save --default or kxillum default set FILE makes one)",
                                  "default profile ");
}

}  // namespace

SaveResult RunSaveDefault(Diagnostics& diagnostics) {
    const std::string path = DefaultFile();
    MakeFolder();
    SaveResult result = RunSave(diagnostics, path, true);
    result.isDefault = true;
    return result;
}

LoadResult ApplyDefaultProfile(const CLibrarySession& library, Diagnostics& diagnostics) {
    const std::string path = DefaultFile();
    LoadResult result = ApplyProfile(library, ReadDefault(path).first, path, diagnostics);
    result.isDefault = true;
    return result;
}

LoadResult RunLoadDefault(Diagnostics& diagnostics) {
    const CLibrarySession library(diagnostics);
    return ApplyDefaultProfile(library, diagnostics);
}

DefaultResult RunDefaultPath() {
    DefaultResult result;
    result.action = DefaultResult::Action::Path;
    result.file = DefaultFile();
    std::string text, error;
    // Only whether a file is there; `default show` says whether it is valid.
    result.exists = ReadTextFile(result.file, 0, &text, &error) != ReadFileStatus::NotFound;
    return result;
}

DefaultResult RunDefaultShow() {
    DefaultResult result;
    result.action = DefaultResult::Action::Show;
    result.file = DefaultFile();
    std::tie(result.profile, result.document) = ReadDefault(result.file);
    result.exists = true;
    return result;
}

DefaultResult RunDefaultSet(const std::string& file) {
    DefaultResult result;
    result.action = DefaultResult::Action::Set;
    result.file = DefaultFile();
    result.from = file;
    std::string text, error;
    const ReadFileStatus read = ReadTextFile(file, kProfileMaxBytes, &text, &error);
    if (read != ReadFileStatus::Ok) throw Failure{kExitFile, "default set: " + error + "; the default profile is unchanged"};
    if (!ParseProfile(text, &result.profile, &error))
        throw Failure{kExitFile, "default set: " + file + ": " + error + "; the default profile is unchanged"};
    MakeFolder();
    // The bytes as given, so that the default profile is the file the user checked.
    if (WriteFileReplacing(result.file, text, &error) != WriteFileStatus::Ok)
        throw Failure{kExitFile, "default set: " + error};
    result.exists = true;
    return result;
}

}  // namespace kx::tool
