// kxillum.exe save, load and off under Wine on the NVIDIA machine
// (NvidiaMachine.h), with the boards keeping their lighting from one process
// to the next as real ones do (the test nvapi64.dll's state file): every
// command runs in a process of its own, and every check reads the boards back
// with `get` in another. Also what `save` does to a file, folder or device
// name that is already at its path.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/windows/cli/NvidiaMachine.h"
#include "tests/windows/cli/ToolRun.h"
#include "tests/windows/nvapi/SimNvApiControl.h"

using namespace kxtest;
using Json = nlohmann::json;

namespace {

// Every zone of the machine: GPU 0's RGB and SINGLE_COLOR zones at adapter 0,
// GPU 1's RGBW zone at adapter 2.
struct CZone {
    int adapter;
    int zone;
    const wchar_t* name;
};
const CZone kZones[] = {{0, 0, L"0 0"}, {0, 1, L"0 1"}, {2, 0, L"2 0"}};
constexpr size_t kZoneCount = sizeof kZones / sizeof kZones[0];

// A zone's control as `get` reads it in a process of its own; null when it fails.
Json Control(const CZone& z) {
    const CToolRun run = RunTool(std::wstring(L"--json get ") + z.name);
    const Json doc = ToolJson(run);
    if (run.exit != 0 || !doc.is_object() || !doc.contains("control")) return Json();
    return doc["control"];
}

bool Set(const wchar_t* arguments) { return RunTool(std::wstring(L"set ") + arguments).exit == 0; }

}  // namespace

// One story, since every step is a process of its own: light the boards, save
// them, change every zone (a `set`, then `off` for one zone and for all), load
// the profile back.
KX_TEST(SaveChangeOffLoad) {
    KX_NVIDIA_MACHINE(machine);
    CEnvironmentFile state(kSimStateVariable, L"nvapi.state");
    KX_REQUIRE(state.Ok());
    // A lighting that differs from the boards' first one in every zone, piecewise included.
    KX_REQUIRE(Set(L"0 0 --color #102030 --brightness 40"));
    KX_REQUIRE(Set(L"0 1 --brightness 65"));
    KX_REQUIRE(Set(L"2 0 --mode piecewise --color red --color-b blue --white 10 --white-b 80 --brightness 100 "
                   L"--brightness-b 30 --rise 600 --fall 500 --hold-a 200 --hold-b 100"));
    Json saved[kZoneCount];
    for (size_t i = 0; i < kZoneCount; ++i) saved[i] = Control(kZones[i]);
    // A new process sees what the last one wrote: the boards keep their state.
    KX_REQUIRE(saved[0].is_object() && saved[0].value("color0", "") == "#102030");
    KX_CHECK(saved[0].value("brightness0", -1) == 40);
    KX_CHECK(saved[1].value("brightness0", -1) == 65);
    KX_CHECK(saved[2].value("mode", "") == "piecewise");
    KX_CHECK(saved[2].value("white1", -1) == 80);

    const std::wstring profile = Beside(L"profile.json");
    const CToolRun save = RunTool(L"--json save \"" + profile + L"\"");
    KX_CHECK_EQ(save.exit, 0u);
    const Json saveDoc = ToolJson(save);
    KX_REQUIRE(saveDoc.is_object());
    KX_CHECK(saveDoc.value("adapters", -1) == 2);
    KX_CHECK(saveDoc.value("zones", -1) == 3);

    KX_REQUIRE(Set(L"0 0 --color #FFFFFF --brightness 100"));
    KX_REQUIRE(Set(L"2 0 --mode manual --color green --white 0 --brightness 90"));
    // `off` for one zone: brightness 0 there, the colour kept, the other zones as they were.
    KX_CHECK_EQ(RunTool(L"off 0 0").exit, 0u);
    const Json dark = {{"mode", "manual"}, {"color0", "#FFFFFF"}, {"brightness0", 0}};
    KX_CHECK(Control(kZones[0]) == dark);
    KX_CHECK(Control(kZones[1]) == saved[1]);
    // `off` for all: every zone, whatever its type.
    const CToolRun off = RunTool(L"--json off");
    KX_CHECK_EQ(off.exit, 0u);
    const Json offDoc = ToolJson(off);
    KX_REQUIRE(offDoc.is_object());
    KX_CHECK(offDoc["zones"].is_array() && offDoc["zones"].size() == kZoneCount);
    const Json single = {{"mode", "manual"}, {"brightness0", 0}};
    const Json rgbw = {{"mode", "manual"}, {"color0", "#00FF00"}, {"brightness0", 0}, {"white0", 0}};
    KX_CHECK(Control(kZones[1]) == single);
    KX_CHECK(Control(kZones[2]) == rgbw);

    const CToolRun load = RunTool(L"--json load \"" + profile + L"\"");
    KX_CHECK_EQ(load.exit, 0u);
    const Json loadDoc = ToolJson(load);
    KX_REQUIRE(loadDoc.is_object());
    KX_CHECK(loadDoc["applied"].is_array() && loadDoc["applied"].size() == kZoneCount);
    KX_CHECK(loadDoc["notApplied"].is_array() && loadDoc["notApplied"].empty());
    for (size_t i = 0; i < kZoneCount; ++i) {
        const Json now = Control(kZones[i]);
        if (!KX_CHECK(now == saved[i]))
            std::printf("    zone %ls: %s\n    saved %s\n", kZones[i].name, now.dump().c_str(), saved[i].dump().c_str());
    }
}

namespace {

std::string Contents(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool WriteContents(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

// The temporaries a save of `name` would leave beside it (".name.<random>.tmp").
size_t Leftovers(const wchar_t* name) {
    WIN32_FIND_DATAW found;
    const HANDLE find = ::FindFirstFileW(Beside((L"." + std::wstring(name) + L".*").c_str()).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    size_t count = 0;
    do ++count;
    while (::FindNextFileW(find, &found));
    ::FindClose(find);
    return count;
}

}  // namespace

// `save` over a file that is there: replaced whole when it can be, left as it
// was when it cannot; a folder or a device name is refused with exit 3.
KX_TEST(SaveReplacesARegularFileWholeAndNothingElse) {
    KX_NVIDIA_MACHINE(machine);
    const std::string old(100000, 'x');
    const std::wstring profile = Beside(L"replaced.json");
    KX_REQUIRE(WriteContents(profile, old));
    KX_CHECK_EQ(RunTool(L"save \"" + profile + L"\"").exit, 0u);
    const Json saved = Json::parse(Contents(profile), nullptr, false);
    KX_CHECK(saved.is_object() && saved.value("kxillumProfile", 0) == 1 && saved["adapters"].size() == 2);
    KX_CHECK_EQ(Leftovers(L"replaced.json"), size_t{0});

    // Held open by a program that does not share it for deletion (an editor, a
    // virus scanner), the file cannot be replaced: the save fails and it stays whole.
    KX_REQUIRE(WriteContents(profile, old));
    const HANDLE held = ::CreateFileW(profile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    KX_REQUIRE(held != INVALID_HANDLE_VALUE);
    const CToolRun blocked = RunTool(L"save \"" + profile + L"\"");
    ::CloseHandle(held);
    KX_CHECK_EQ(blocked.exit, 3u);
    KX_CHECK(Contains(blocked.err, "kxillum: save: "));
    KX_CHECK(Contents(profile) == old);
    KX_CHECK_EQ(Leftovers(L"replaced.json"), size_t{0});
    ::DeleteFileW(profile.c_str());

    const std::wstring folder = Beside(L"folder.json");
    KX_REQUIRE(::CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring targets[] = {L"\"" + folder + L"\"", L"NUL", L"CON.json", L"\"" + Beside(L"com1") + L"\""};
    for (const std::wstring& target : targets) {
        const CToolRun run = RunTool(L"save " + target);
        KX_CHECK_EQ(run.exit, 3u);
        KX_CHECK(Contains(run.err, ": not a regular file\n"));
    }
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    KX_CHECK(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    ::RemoveDirectoryW(folder.c_str());
}

int main(int argc, char** argv) { return kx::wincheck::RunAll(argc, argv); }
