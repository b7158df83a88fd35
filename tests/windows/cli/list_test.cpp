// kxillum.exe under Wine, as a user runs it: the real SetupAPI and registry
// walk over display-device fixtures that this program writes, Wine's own WMI
// provider for the memory size, and the tool run as a process of its own
// beside KxIllumLib.dll, its output read back. The fixtures carry the all-zero
// IDs of Wine's one video controller, so that its size is theirs.
#include <nlohmann/json.hpp>

#include "tests/windows/cli/ToolRun.h"
#include "tests/windows/discovery/TestSupport.h"

using namespace kxtest;

namespace {

const wchar_t* const kAdapterA = L"PCI\\VEN_0000&DEV_0000&SUBSYS_00000000&REV_01\\KXCLI0001";
const wchar_t* const kAdapterB = L"PCI\\VEN_0000&DEV_0000&SUBSYS_00000000&REV_01\\KXCLI0002";

}  // namespace

KX_TEST(VersionNeedsNoMachine) {
    const CToolRun run = RunTool(L"--version");
    KX_CHECK_EQ(run.exit, 0u);
    KX_CHECK(run.out == "kxillum " KXILLUM_VERSION_TEXT "\n");
}

KX_TEST(ListShowsTheFixtureAdapters) {
    KX_REQUIRE(RunningUnderWine());
    EnsureDisplayDevicesReady();
    // Read by each new process as Direct3D loads.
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
    const nlohmann::json doc = ToolJson(json);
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
