// kxillum.exe's logon entry under Wine: `autostart on` writes the Run value
// that starts the service, `status` reports it, `off` removes it, and a value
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
    const std::string tool = Utf8(Beside(L"kxillum.exe"));
    const std::string command = "\"" + tool + "\" serve --apply-default --quiet";

    const Json absent = ToolJson(RunTool(L"--json autostart status"));
    KX_REQUIRE(absent.is_object());
    KX_CHECK(absent.value("state", "") == "absent");
    KX_CHECK(absent.value("location", "") == kLocation);
    KX_CHECK(absent.value("executable", "") == tool);

    const CToolRun on = RunTool(L"autostart on");
    KX_CHECK_EQ(on.exit, 0u);
    KX_CHECK(Contains(on.out, "Autostart on: at logon "));
    // reg.exe in the prefix sees the value: a string holding the quoted path and the service's arguments.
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

    const CToolRun off = RunTool(L"--json autostart off");
    KX_CHECK_EQ(off.exit, 0u);
    KX_CHECK(ToolJson(off).value("changed", false));
    KX_CHECK(RunValue().first == 0);
    KX_CHECK(RegQuery().exit != 0u);
    const CToolRun again = RunTool(L"autostart off");
    KX_CHECK_EQ(again.exit, 0u);
    KX_CHECK(Contains(again.out, "Autostart was off: nothing at HKCU\\"));
}

KX_TEST(ARenamedToolStillFindsTheValueItWrote) {
    DeleteRunValue();
    const std::wstring renamed = Beside(L"lights.exe");
    KX_REQUIRE(::CopyFileW(Beside(L"kxillum.exe").c_str(), renamed.c_str(), FALSE));
    KX_CHECK_EQ(RunProgramAt(renamed, L"autostart on").exit, 0u);
    KX_CHECK(Contains(Utf8(RunValue().second), "lights.exe\" serve --apply-default --quiet"));
    // kxillum.exe sees the entry as ours, for another executable, and may remove it.
    const Json status = ToolJson(RunTool(L"--json autostart status"));
    KX_CHECK(status.value("state", "") == "ours");
    KX_CHECK(status.value("pointsHere", true) == false);
    KX_CHECK_EQ(RunTool(L"autostart off").exit, 0u);
    KX_CHECK(RunValue().first == 0);
    ::DeleteFileW(renamed.c_str());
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
