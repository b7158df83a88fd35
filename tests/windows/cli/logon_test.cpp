// kxillum.exe's logon entry under Wine: `autostart on` writes the Run value
// that starts the windowless kxillumw.exe beside it, `status` reports it (an
// entry of the console program's old form too), `off` removes it, and a value
// under our name that kxillum did not write is never changed. The value is
// read back with Wine's reg.exe, as a user would check it. The prefix is the
// tier's own, thrown away afterwards.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tests/windows/WinCheck.h"
#include "tests/windows/cli/ToolRun.h"

using namespace kxtest;
using Json = nlohmann::json;

namespace {

const wchar_t* const kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char* const kLocation = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\KxIllum";

std::string Utf8(const std::wstring& text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring SystemProgram(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, n) + L"\\" + name;
}

CToolRun RegQuery() {
    return RunProgramAt(SystemProgram(L"reg.exe"), L"query \"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\" /v KxIllum");
}

bool SetRunValue(DWORD type, const std::wstring& data) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LSTATUS status = ::RegSetValueExW(key, L"KxIllum", 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// The value's type and data; type 0 when there is none.
std::pair<DWORD, std::wstring> RunValue() {
    wchar_t data[1024] = {};
    DWORD type = 0, size = sizeof data - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"KxIllum", RRF_RT_ANY | RRF_NOEXPAND, &type, data, &size) != ERROR_SUCCESS)
        return {0, L""};
    return {type, data};
}

void DeleteRunValue() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"KxIllum"); }

}  // namespace

KX_TEST(OnWritesTheRunValueStatusReportsItOffRemovesIt) {
    DeleteRunValue();
    const std::string tool = Utf8(Beside(L"kxillumw.exe"));
    const std::string command = "\"" + tool + "\"";

    const Json absent = ToolJson(RunTool(L"--json autostart status"));
    KX_REQUIRE(absent.is_object());
    KX_CHECK(absent.value("state", "") == "absent");
    KX_CHECK(absent.value("location", "") == kLocation);
    KX_CHECK(absent.value("executable", "") == tool);

    const CToolRun on = RunTool(L"autostart on");
    KX_CHECK_EQ(on.exit, 0u);
    KX_CHECK(Contains(on.out, "Autostart on: at logon "));
    KX_CHECK(Contains(on.out, "its log: "));
    // reg.exe in the prefix sees the value: a string holding the windowless program's quoted path.
    const CToolRun query = RegQuery();
    KX_CHECK_EQ(query.exit, 0u);
    KX_CHECK(Contains(query.out, "KxIllum"));
    KX_CHECK(Contains(query.out, "REG_SZ"));
    KX_CHECK(Contains(query.out, command.c_str()));
    const auto [type, data] = RunValue();
    KX_CHECK_EQ(type, static_cast<DWORD>(REG_SZ));
    KX_CHECK(Utf8(data) == command);

    const Json status = ToolJson(RunTool(L"--json autostart status"));
    KX_REQUIRE(status.is_object());
    KX_CHECK(status.value("state", "") == "ours");
    KX_CHECK(status.value("command", "") == command);
    KX_CHECK(status.value("pointsHere", false));
    KX_CHECK(status.value("changed", true) == false);
    // Windows names compare without case: the same program however it was started.
    std::wstring upper = Beside(L"kxillum.exe");
    ::CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    const Json spelt = ToolJson(RunProgramAt(upper, L"--json autostart status"));
    KX_CHECK(spelt.value("pointsHere", false));
    KX_CHECK(status.value("log", "").find("KxIllum\\kxillum.log") != std::string::npos);

    // The windowless program's options pass through, quoted where they must be.
    KX_CHECK_EQ(RunTool(L"autostart on --http 8080 --profiles \"C:\\My Profiles\"").exit, 0u);
    KX_CHECK(Utf8(RunValue().second) == command + " --http 8080 --profiles \"C:\\My Profiles\"");
    KX_CHECK(ToolJson(RunTool(L"--json autostart status")).value("state", "") == "ours");

    const CToolRun off = RunTool(L"--json autostart off");
    KX_CHECK_EQ(off.exit, 0u);
    KX_CHECK(ToolJson(off).value("changed", false));
    KX_CHECK(RunValue().first == 0);
    KX_CHECK(RegQuery().exit != 0u);
    const CToolRun again = RunTool(L"autostart off");
    KX_CHECK_EQ(again.exit, 0u);
    KX_CHECK(Contains(again.out, "Autostart was off: nothing at HKCU\\"));
}

KX_TEST(AnEntryOfTheOldFormIsOursAndOnReplacesIt) {
    // What the console program's `autostart on` wrote, from a renamed copy too.
    const std::string old = "\"" + Utf8(Beside(L"lights.exe")) + "\" serve --apply-default --quiet";
    KX_REQUIRE(SetRunValue(REG_SZ, std::wstring(old.begin(), old.end())));
    const CToolRun text = RunTool(L"autostart status");
    KX_CHECK(Contains(text.out, "in the old form"));
    const Json status = ToolJson(RunTool(L"--json autostart status"));
    KX_CHECK(status.value("state", "") == "ours");
    KX_CHECK(status.value("oldForm", false));
    KX_CHECK(status.value("pointsHere", true) == false);
    KX_CHECK_EQ(RunTool(L"autostart on").exit, 0u);
    KX_CHECK(Utf8(RunValue().second) == "\"" + Utf8(Beside(L"kxillumw.exe")) + "\"");
    KX_CHECK(ToolJson(RunTool(L"--json autostart status")).value("oldForm", true) == false);

    KX_REQUIRE(SetRunValue(REG_SZ, std::wstring(old.begin(), old.end())));
    KX_CHECK_EQ(RunTool(L"autostart off").exit, 0u);
    KX_CHECK(RunValue().first == 0);
}

KX_TEST(AValueKxillumDidNotWriteIsLeftAlone) {
    struct CForeign {
        DWORD type;
        const wchar_t* data;
    };
    const CForeign cases[] = {
        {REG_SZ, L"\"C:\\Program Files\\Other RGB\\rgb.exe\" --restore"},
        // Our own shape, but not as a plain string: `on` never writes that.
        {REG_EXPAND_SZ, L"\"%LOCALAPPDATA%\\kxillum.exe\" serve --apply-default --quiet"},
    };
    for (const CForeign& c : cases) {
        std::printf("    foreign value %ls\n", c.data);
        KX_REQUIRE(SetRunValue(c.type, c.data));
        const Json status = ToolJson(RunTool(L"--json autostart status"));
        KX_CHECK(status.value("state", "") == "foreign");
        KX_CHECK(status.value("command", "") == Utf8(c.data));
        for (const wchar_t* action : {L"autostart on", L"autostart off"}) {
            const CToolRun run = RunTool(action);
            KX_CHECK_EQ(run.exit, 3u);
            KX_CHECK(Contains(run.err, "a value kxillum did not write is there; it is left alone"));
            const auto [type, data] = RunValue();
            KX_CHECK_EQ(type, c.type);
            KX_CHECK(data == c.data);
        }
    }
    DeleteRunValue();
}

int main(int argc, char** argv) { return kx::wincheck::RunAll(argc, argv); }
