// kxillum.exe's default profile under Wine on the NVIDIA machine
// (NvidiaMachine.h): kept in %APPDATA%\KxIllum as the prefix's user has it,
// with the boards keeping their lighting from one process to the next (the
// test nvapi64.dll's state file), so that what `load --default` applied is
// read back with `get` in another process.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/windows/cli/NvidiaMachine.h"
#include "tests/windows/cli/ToolRun.h"
#include "tests/windows/nvapi/SimNvApiControl.h"

using namespace kxtest;
using Json = nlohmann::json;

namespace {

std::string Utf8(const std::wstring& text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

bool WriteText(const std::wstring& path, const std::string& text) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
    ::CloseHandle(file);
    return ok;
}

// %APPDATA% for the tool's processes (this prefix's user's, or a folder below
// it), without a default profile while the owner lives.
class CAppData {
public:
    explicit CAppData(const std::wstring& below = L"") {
        wchar_t value[MAX_PATH] = {};
        const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", value, MAX_PATH);
        m_saved.assign(value, n < MAX_PATH ? n : 0);
        m_appData = below.empty() ? m_saved : m_saved + L"\\" + below;
        if (!below.empty()) ::CreateDirectoryW(m_appData.c_str(), nullptr);
        ::SetEnvironmentVariableW(L"APPDATA", m_appData.c_str());
        Clear();
    }
    ~CAppData() {
        Clear();
        if (m_appData != m_saved) ::RemoveDirectoryW(m_appData.c_str());
        ::SetEnvironmentVariableW(L"APPDATA", m_saved.c_str());
    }
    CAppData(const CAppData&) = delete;
    CAppData& operator=(const CAppData&) = delete;

    bool Ok() const { return !m_saved.empty(); }
    std::wstring DefaultProfile() const { return m_appData + L"\\KxIllum\\default.json"; }
    bool HasDefault() const { return ::GetFileAttributesW(DefaultProfile().c_str()) != INVALID_FILE_ATTRIBUTES; }

private:
    void Clear() const {
        ::DeleteFileW(DefaultProfile().c_str());
        ::RemoveDirectoryW((m_appData + L"\\KxIllum").c_str());
    }

    std::wstring m_saved;
    std::wstring m_appData;
};

// The machine's two boards with a lighting of their own; `refused` gives the
// RGBW zone a mode that no board takes.
std::string ProfileText(bool refused) {
    const Json rgbw = refused ? Json{{"mode", 7}}
                              : Json{{"mode", "manual"}, {"color0", "#0000FF"}, {"brightness0", 90}, {"white0", 10}};
    const Json profile = {
        {"kxillumProfile", 1},
        {"adapters",
         {{{"pci", "03:00.0"}, {"vendorId", "10DE"}, {"deviceId", "2504"}, {"subsysVendorId", "1462"}, {"subsysDeviceId", "397D"},
           {"zones",
            {{{"zone", 0}, {"type", "RGB"}, {"control", {{"mode", "manual"}, {"color0", "#FF8000"}, {"brightness0", 75}}}},
             {{"zone", 1}, {"type", "SINGLE_COLOR"}, {"control", {{"mode", "manual"}, {"brightness0", 40}}}}}}},
          {{"pci", "0A:00.0"}, {"vendorId", "10DE"}, {"deviceId", "2704"}, {"subsysVendorId", "1458"}, {"subsysDeviceId", "40B1"},
           {"zones", {{{"zone", 0}, {"type", "RGBW"}, {"control", rgbw}}}}}}}};
    return profile.dump(2);
}

// A zone's control as `get` reads it in a process of its own; null when it fails.
Json Control(const wchar_t* zone) {
    const CToolRun run = RunTool(std::wstring(L"--json get ") + zone);
    const Json doc = ToolJson(run);
    if (run.exit != 0 || !doc.is_object() || !doc.contains("control")) return Json();
    return doc["control"];
}

}  // namespace

KX_TEST(LoadDefaultAppliesTheDefaultProfileFromAppData) {
    KX_NVIDIA_MACHINE(machine);
    CEnvironmentFile state(kSimStateVariable, L"nvapi.state");
    KX_REQUIRE(state.Ok());
    CAppData appData;
    KX_REQUIRE(appData.Ok());
    const std::string file = Utf8(appData.DefaultProfile());

    const CToolRun missing = RunTool(L"load --default");
    KX_CHECK_EQ(missing.exit, 3u);
    KX_CHECK(Contains(missing.err, ("no default profile: " + file + " does not exist").c_str()));

    // save --default makes %APPDATA%\KxIllum and writes the boards as they are.
    const Json saved = ToolJson(RunTool(L"--json save --default"));
    KX_REQUIRE(saved.is_object());
    KX_CHECK(saved.value("file", "") == file);
    KX_CHECK(saved.value("zones", 0) == 3);
    KX_CHECK(appData.HasDefault());
    const Json dark = Control(L"0 0");

    const std::wstring mine = Beside(L"evening.json");
    KX_REQUIRE(WriteText(mine, ProfileText(false)));
    KX_CHECK_EQ(RunTool(L"default set \"" + mine + L"\"").exit, 0u);
    const Json shown = ToolJson(RunTool(L"--json default show"));
    KX_CHECK(shown.value("zones", 0) == 3);
    KX_CHECK(Control(L"0 0") == dark);  // set only copies

    const CToolRun load = RunTool(L"--json load --default");
    KX_CHECK_EQ(load.exit, 0u);
    const Json doc = ToolJson(load);
    KX_REQUIRE(doc.is_object());
    KX_CHECK(doc.value("file", "") == file);
    KX_CHECK(doc.value("default", false));
    KX_CHECK(doc["applied"].is_array() && doc["applied"].size() == 3);
    KX_CHECK(doc["notApplied"].is_array() && doc["notApplied"].empty());
    const Json expected[] = {
        {{"mode", "manual"}, {"color0", "#FF8000"}, {"brightness0", 75}},
        {{"mode", "manual"}, {"brightness0", 40}},
        {{"mode", "manual"}, {"color0", "#0000FF"}, {"brightness0", 90}, {"white0", 10}},
    };
    const wchar_t* const zones[] = {L"0 0", L"0 1", L"2 0"};
    for (size_t i = 0; i < 3; ++i) {
        const Json now = Control(zones[i]);
        if (!KX_CHECK(now == expected[i])) std::printf("    zone %ls: %s\n", zones[i], now.dump().c_str());
    }

    // A mode no board takes: the file is refused whole, by default set and by
    // load, before anything is written.
    KX_CHECK_EQ(RunTool(L"off").exit, 0u);
    const Json off = Control(L"0 0");
    KX_REQUIRE(WriteText(mine, ProfileText(true)));
    const CToolRun set = RunTool(L"default set \"" + mine + L"\"");
    KX_CHECK_EQ(set.exit, 3u);
    KX_CHECK(Contains(set.err, "mode: 7 is not a mode a board takes (manual, piecewise); the default profile is unchanged"));
    KX_CHECK(ToolJson(RunTool(L"--json default show")).value("zones", 0) == 3);
    const CToolRun refused = RunTool(L"load \"" + mine + L"\"");
    KX_CHECK_EQ(refused.exit, 3u);
    KX_CHECK(Contains(refused.err, "; nothing was written"));
    KX_CHECK(Control(L"0 0") == off);
    KX_CHECK(Control(L"2 0").value("brightness0", -1) == 0);
    ::DeleteFileW(mine.c_str());
}

KX_TEST(TheDefaultProfileLivesWhereAppDataSaysEvenOutsideTheCodePage) {
    // A user name outside the ANSI code page: the folder is named through the wide environment and file calls.
    CAppData appData(L"R\u00E9my \u65E5\u672C");
    KX_REQUIRE(appData.Ok());
    const std::wstring mine = Beside(L"evening.json");
    KX_REQUIRE(WriteText(mine, ProfileText(false)));
    const CToolRun set = RunTool(L"--json default set \"" + mine + L"\"");
    KX_CHECK_EQ(set.exit, 0u);
    KX_CHECK(ToolJson(set).value("file", "") == Utf8(appData.DefaultProfile()));
    KX_CHECK(appData.HasDefault());
    KX_CHECK_EQ(RunTool(L"default show").exit, 0u);
    ::DeleteFileW(mine.c_str());
}

int main(int argc, char** argv) { return kx::wincheck::RunAll(argc, argv); }
