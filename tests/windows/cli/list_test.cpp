// kxillum.exe under Wine, as a user runs it: the real SetupAPI and registry
// walk over display-device fixtures that this program writes, Wine's own WMI
// provider for the memory size, and the tool run as a process of its own
// beside KxIllumLib.dll, its output read back. The fixtures carry the all-zero
// IDs of Wine's one video controller, so that its size is theirs.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/windows/discovery/TestSupport.h"

using namespace kxtest;

namespace {

const wchar_t* const kAdapterA = L"PCI\\VEN_0000&DEV_0000&SUBSYS_00000000&REV_01\\KXCLI0001";
const wchar_t* const kAdapterB = L"PCI\\VEN_0000&DEV_0000&SUBSYS_00000000&REV_01\\KXCLI0002";
constexpr const wchar_t* kDirect3DKey = L"Software\\Wine\\Direct3D";

// The size Wine's controller reports, read by each new process as Direct3D loads.
class CWineVideoMemory {
public:
    explicit CWineVideoMemory(const wchar_t* mib) {
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, kDirect3DKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr) !=
            ERROR_SUCCESS)
            return;
        m_ok = Set(L"renderer", L"no3d") && Set(L"VideoMemorySize", mib);
    }
    ~CWineVideoMemory() {
        if (m_key == nullptr) return;
        ::RegDeleteValueW(m_key, L"renderer");
        ::RegDeleteValueW(m_key, L"VideoMemorySize");
        ::RegCloseKey(m_key);
    }
    bool Ok() const { return m_ok; }

private:
    bool Set(const wchar_t* name, const wchar_t* text) {
        const CRegValue value = Text(name, text);
        return ::RegSetValueExW(m_key, name, 0, REG_SZ, value.data.data(), static_cast<DWORD>(value.data.size())) ==
               ERROR_SUCCESS;
    }
    HKEY m_key = nullptr;
    bool m_ok = false;
};

struct CToolRun {
    DWORD exit = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

std::wstring Beside(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

std::string ReadAll(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

HANDLE CreateCapture(const std::wstring& path) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

// kxillum.exe from this program's folder, stdout and stderr to files.
CToolRun RunTool(const std::wstring& arguments) {
    CToolRun run;
    const std::wstring exe = Beside(L"kxillum.exe");
    const std::wstring outPath = Beside(L"kxillum.out");
    const std::wstring errPath = Beside(L"kxillum.err");
    HANDLE out = CreateCapture(outPath);
    HANDLE err = CreateCapture(errPath);
    if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) return run;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::wstring command = L"\"" + exe + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    if (::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        if (::WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) ::GetExitCodeProcess(process.hProcess, &run.exit);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    ::CloseHandle(out);
    ::CloseHandle(err);
    // The tool's streams are in text mode: lines end in CR LF on Windows.
    auto lines = [](std::string text) {
        std::string out;
        for (char c : text)
            if (c != '\r') out += c;
        return out;
    };
    run.out = lines(ReadAll(outPath));
    run.err = lines(ReadAll(errPath));
    std::printf("    kxillum %ls: exit %lu\n%s%s", arguments.c_str(), static_cast<unsigned long>(run.exit), run.out.c_str(),
                run.err.c_str());
    return run;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

KX_TEST(VersionNeedsNoMachine) {
    const CToolRun run = RunTool(L"--version");
    KX_CHECK_EQ(run.exit, 0u);
    KX_CHECK(run.out == "kxillum " KXILLUM_VERSION_TEXT "\n");
}

KX_TEST(ListShowsTheFixtureAdapters) {
    KX_REQUIRE(RunningUnderWine());
    EnsureDisplayDevicesReady();
    CWineVideoMemory memory(L"3072");
    KX_REQUIRE(memory.Ok());
    CDisplayFixtures fixtures;
    // Walked in key order: A on bus 5, then B on bus 3; the inventory puts bus 3 first.
    KX_REQUIRE(fixtures.Write({
        Board(kAdapterA, L"KxIllum Test Adapter A", 5, 151, L"2-1-2024", L"1.2.3.4"),
        Board(kAdapterB, L"KxIllum Test Adapter B", 3, 152, L"3-4-2024", L"5.6.7.8"),
    }));

    const CToolRun json = RunTool(L"--json list");
    KX_CHECK_EQ(json.exit, 0u);
    const nlohmann::json doc = nlohmann::json::parse(json.out, nullptr, false);
    KX_REQUIRE(doc.is_object());
    KX_CHECK(doc.value("adapterCount", -1) == 2);
    KX_REQUIRE(doc["adapters"].is_array() && doc["adapters"].size() == 2);
    const nlohmann::json& first = doc["adapters"][0];
    const nlohmann::json& second = doc["adapters"][1];
    KX_CHECK(first.value("description", "") == "KxIllum Test Adapter B");
    KX_CHECK(first.value("pci", "") == "03:00.0");
    KX_CHECK(first.value("driverVersion", "") == "5.6.7.8");
    KX_CHECK(first.value("driverDate", "") == "3-4-2024");
    KX_CHECK(first.value("videoMemoryMB", 0) == 3072);
    KX_CHECK(first.value("vendor", "") == "other");
    KX_CHECK(second.value("description", "") == "KxIllum Test Adapter A");
    KX_CHECK(second.value("pci", "") == "05:00.0");
    KX_CHECK(second.value("videoMemoryMB", 0) == 3072);
    // Neither adapter is AMD or NVIDIA: the library says so, the tool warns and goes on.
    KX_CHECK(Contains(json.err, "ILLUM_ERR_UNKNOWN_VENDOR (0x2000000A)"));
    KX_CHECK(doc["warnings"].is_array() && doc["warnings"].size() == 1);

    const CToolRun table = RunTool(L"list");
    KX_CHECK_EQ(table.exit, 0u);
    KX_CHECK(Contains(table.out, "Vendor:Device"));
    KX_CHECK(Contains(table.out, "KxIllum Test Adapter B"));
    KX_CHECK(Contains(table.out, "0000:0000"));
    KX_CHECK(Contains(table.out, "3072 MiB"));
    KX_CHECK(Contains(table.out, "Lighting: no NVIDIA adapter"));

    const CToolRun zones = RunTool(L"zones 1");
    KX_CHECK_EQ(zones.exit, 1u);
    KX_CHECK(Contains(zones.err, "ILLUM_ERR_NO_DISPLAY (0x20000006): no display object at this adapter index"));
    KX_CHECK(Contains(zones.err, "adapter 1 (vendor 0000) is not an NVIDIA adapter"));
}

int main(int argc, char** argv) { return kx::wincheck::RunAll(argc, argv); }
