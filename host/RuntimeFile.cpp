#include "host/RuntimeFile.h"

#include <cstdio>
#include <filesystem>

#include "host/ConfigPath.h"
#include "host/FileWrite.h"
#include "host/JsonRead.h"

namespace kx {

namespace {

// A few addresses: anything larger is not ours.
constexpr uint64_t kMaxRuntimeFileBytes = 4096;

std::string FolderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder;
}

}  // namespace

std::string RuntimeFilePath() {
    const std::string folder = RuntimeFolder();
    if (folder.empty()) return {};
    return folder + static_cast<char>(std::filesystem::path::preferred_separator) + "service.json";
}

std::string RuntimeFileText(const RuntimeInfo& info) {
    nlohmann::ordered_json doc;
    doc["pid"] = info.pid;
    doc["sdk"] = info.sdk;
    doc["page"] = info.page;
    doc["api"] = info.api;
    return doc.dump(2) + "\n";
}

bool ParseRuntimeFile(std::string_view text, RuntimeInfo* info, std::string* error) {
    nlohmann::ordered_json doc;
    if (!ParseJsonDocument(text, &doc, error, 4)) return false;
    if (!doc.is_object() || !doc.contains("pid") || !doc["pid"].is_number_unsigned() || !doc.contains("sdk") ||
        !doc["sdk"].is_string() || (doc.contains("page") && !doc["page"].is_string()) || (doc.contains("api") && !doc["api"].is_string())) {
        *error = "not a service file: it needs \"pid\" (a number) and \"sdk\" (an address)";
        return false;
    }
    RuntimeInfo out;
    out.pid = doc["pid"].get<uint64_t>();
    out.sdk = doc["sdk"].get<std::string>();
    if (doc.contains("page")) out.page = doc["page"].get<std::string>();
    // A file without "api" comes from a service that had it only with its page.
    out.api = doc.contains("api") ? doc["api"].get<std::string>() : out.page;
    if (out.pid == 0 || out.sdk.empty()) {
        *error = "not a service file: no process or no address";
        return false;
    }
    *info = std::move(out);
    return true;
}

bool WriteRuntimeFile(const std::string& path, const RuntimeInfo& info, std::string* error) {
    if (path.empty()) {
        *error = std::string("no folder for the service file: ") + NoRuntimeFolderReason();
        return false;
    }
    if (!MakeConfigFolder(FolderOf(path), error)) return false;
    return WriteFileReplacing(path, RuntimeFileText(info), error) == WriteFileStatus::Ok;
}

bool ReadRuntimeFile(const std::string& path, RuntimeInfo* info, std::string* error) {
    if (path.empty()) {
        *error = std::string("no folder for the service file: ") + NoRuntimeFolderReason();
        return false;
    }
    std::string text;
    if (ReadTextFile(path, kMaxRuntimeFileBytes, &text, error) != ReadFileStatus::Ok) return false;
    if (!ParseRuntimeFile(text, info, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

bool RemoveRuntimeFile(const std::string& path, uint64_t pid) {
    RuntimeInfo info;
    std::string error;
    if (path.empty() || !ReadRuntimeFile(path, &info, &error) || info.pid != pid) return false;
    std::error_code ec;
    return std::filesystem::remove(std::filesystem::path(path), ec);
}

ServiceLookup FindRunningService(const std::string& path, RuntimeInfo* info, std::string* error) {
    if (path.empty()) return ServiceLookup::None;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::path(path), ec) && !ec) return ServiceLookup::None;
    if (!ReadRuntimeFile(path, info, error)) return ServiceLookup::Unusable;
    if (ProcessExists(info->pid)) return ServiceLookup::Running;
    // A service that was killed leaves its file: nobody else will remove it.
    RemoveRuntimeFile(path, info->pid);
    return ServiceLookup::Stale;
}

}  // namespace kx
