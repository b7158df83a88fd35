// kxillum.exe under Wine on NVIDIA boards, as a user with two of them and an
// AMD board runs it (the machine: NvidiaMachine.h). No lighting state outlives
// a process here, so a write is proved by what the same `set` process reads
// back; profile_test.cpp keeps the boards' state between processes. The C
// example host, inventory.exe, runs on the same machine.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KxIllumLib.h"
#include "tests/windows/cli/NvidiaMachine.h"
#include "tests/windows/cli/ToolRun.h"

using namespace kxtest;
using Json = nlohmann::json;

namespace {

// The line of `text` that holds `part`; empty when none does.
std::string LineWith(const std::string& text, const char* part) {
    const size_t at = text.find(part);
    if (at == std::string::npos) return std::string();
    const size_t begin = text.rfind('\n', at);
    const size_t end = text.find('\n', at);
    const size_t first = begin == std::string::npos ? 0 : begin + 1;
    return text.substr(first, end == std::string::npos ? std::string::npos : end - first);
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

const auto& kInventory = kNvidiaMachineInventory;

}  // namespace

KX_TEST(ListShowsTheBoardsWithProviderSizes) {
    KX_NVIDIA_MACHINE(machine);

    const CToolRun json = RunTool(L"--json list");
    KX_CHECK_EQ(json.exit, 0u);
    const Json doc = ToolJson(json);
    KX_REQUIRE(doc.is_object());
    // The GPU API came up and every adapter is AMD or NVIDIA: nothing to warn about.
    KX_CHECK(!doc.contains("warnings"));
    KX_CHECK(doc.value("adapterCount", -1) == 3);
    KX_REQUIRE(doc["adapters"].is_array() && doc["adapters"].size() == 3);
    for (size_t j = 0; j < 3; ++j) {
        const CAdapterRow& e = kInventory[j];
        const Json& a = doc["adapters"][j];
        std::printf("    adapter %zu\n", j);
        KX_CHECK(a.value("index", -1) == static_cast<int>(j));
        KX_CHECK(a.value("vendor", "") == e.vendor);
        KX_CHECK(a.value("description", "") == e.description);
        KX_CHECK(a.value("vendorId", "") == e.vendorId);
        KX_CHECK(a.value("deviceId", "") == e.deviceId);
        KX_CHECK(a.value("subsysVendorId", "") == e.subsysVendorId);
        KX_CHECK(a.value("subsysDeviceId", "") == e.subsysDeviceId);
        KX_CHECK(a.value("bus", -1) == e.bus);
        KX_CHECK(a.value("pci", "") == e.pci);
        KX_CHECK(a.value("videoMemoryMB", 0u) == e.memoryMB);
        KX_CHECK(a.value("driverVersion", "") == e.driverVersion);
    }

    const CToolRun table = RunTool(L"list");
    KX_CHECK_EQ(table.exit, 0u);
    for (size_t j = 0; j < 3; ++j) {
        const CAdapterRow& e = kInventory[j];
        const std::string line = LineWith(table.out, e.description);
        const std::vector<std::string> words = Words(line);
        const std::string ids = std::string(e.vendorId) + ":" + e.deviceId;
        const std::string memory = std::to_string(e.memoryMB) + " MiB";
        KX_REQUIRE(words.size() > 2);
        KX_CHECK(words[0] == std::to_string(j));
        KX_CHECK(words[1] == e.vendor);
        KX_CHECK(Contains(line, ids.c_str()));
        KX_CHECK(Contains(line, e.pci));
        KX_CHECK(Contains(line, memory.c_str()));
    }
    KX_CHECK(Contains(table.out, "Lighting: adapter 0, 2\n"));
    KX_CHECK(table.err.empty());
}

// examples/inventory.c, built for Windows: the same three boards, in order.
KX_TEST(InventoryExampleListsTheBoards) {
    KX_NVIDIA_MACHINE(machine);
    const CToolRun run = RunProgram(L"kxillum_inventory.exe", L"");
    KX_CHECK_EQ(run.exit, 0u);
    KX_CHECK(Contains(run.out, "3 adapter(s)\n"));
    for (size_t j = 0; j < 3; ++j) {
        const CAdapterRow& e = kInventory[j];
        char head[128], ids[160];
        std::snprintf(head, sizeof head, "[%zu] %-6s %s\n", j, e.vendor, e.description);
        std::snprintf(ids, sizeof ids, "    PCI %s  VEN_%s DEV_%s SUBSYS_%s%s  %u MiB\n    driver %s", e.pci, e.vendorId,
                      e.deviceId, e.subsysDeviceId, e.subsysVendorId, e.memoryMB, e.driverVersion);
        if (!KX_CHECK(Contains(run.out, (std::string(head) + ids).c_str()))) std::printf("    expected %s%s\n", head, ids);
    }
    KX_CHECK(run.err.empty());
}

KX_TEST(ZonesAreTheSimulatedBoards) {
    KX_NVIDIA_MACHINE(machine);

    // Adapter 0 drives GPU 0: its RGB zone and its SINGLE_COLOR zone, as the board starts.
    const CToolRun first = RunTool(L"--json zones 0");
    KX_CHECK_EQ(first.exit, 0u);
    const Json doc = ToolJson(first);
    KX_REQUIRE(doc.is_object());
    KX_CHECK(doc.value("adapter", -1) == 0);
    KX_CHECK(doc.value("zoneCount", -1) == 2);
    KX_REQUIRE(doc["zones"].is_array() && doc["zones"].size() == 2);
    const Json expected[] = {
        {{"zone", 0}, {"type", "RGB"}, {"location", 0}, {"deviceIndex", 0}, {"providerIndex", 0},
         {"control", {{"mode", "manual"}, {"color0", "#000000"}, {"brightness0", 0}}}},
        {{"zone", 1}, {"type", "SINGLE_COLOR"}, {"location", 1}, {"deviceIndex", 0}, {"providerIndex", 1},
         {"control", {{"mode", "manual"}, {"brightness0", 0}}}},
    };
    for (size_t z = 0; z < 2; ++z) {
        if (!KX_CHECK(doc["zones"][z] == expected[z]))
            std::printf("    zone %zu: %s\n    expected %s\n", z, doc["zones"][z].dump().c_str(), expected[z].dump().c_str());
    }

    // Adapter 2 drives GPU 1: one RGBW zone, in the table as a user sees it.
    const CToolRun second = RunTool(L"zones 2");
    KX_CHECK_EQ(second.exit, 0u);
    KX_CHECK(Contains(second.out, "Adapter 2: NVIDIA GeForce RTX 4080 (0A:00.0), 1 zone\n"));
    // Zone, type, location, device, provider, mode, colour, brightness, white.
    const std::vector<std::string> row = Words(LineWith(second.out, "RGBW"));
    const std::vector<std::string> expectedRow = {"0", "RGBW", "2", "0", "0", "manual", "#000000", "0%", "0"};
    if (!KX_CHECK(row == expectedRow)) std::printf("    row: %s\n", LineWith(second.out, "RGBW").c_str());
    KX_CHECK(LineWith(second.out, "SINGLE_COLOR").empty());
}

KX_TEST(SetIsReadBackInItsOwnProcess) {
    KX_NVIDIA_MACHINE(machine);

    // `set` reads the zone back through KxGetIllumZonesControl after its write.
    const CToolRun set = RunTool(L"--json set 2 0 --color #12AB34 --brightness 55 --white 200");
    KX_CHECK_EQ(set.exit, 0u);
    const Json doc = ToolJson(set);
    KX_REQUIRE(doc.is_object());
    KX_CHECK(!doc.contains("error"));
    KX_CHECK(doc.value("adapter", -1) == 2);
    KX_CHECK(doc.value("type", "") == "RGBW");
    const Json start = {{"mode", "manual"}, {"color0", "#000000"}, {"brightness0", 0}, {"white0", 0}};
    const Json written = {{"mode", "manual"}, {"color0", "#12AB34"}, {"brightness0", 55}, {"white0", 200}};
    KX_CHECK(doc["before"] == start);
    if (!KX_CHECK(doc["after"] == written)) std::printf("    after: %s\n", doc["after"].dump().c_str());

    // A new process meets the board as the test nvapi64.dll sets it up.
    const CToolRun get = RunTool(L"--json get 2 0");
    KX_CHECK_EQ(get.exit, 0u);
    const Json read = ToolJson(get);
    KX_REQUIRE(read.is_object());
    KX_CHECK(read.value("type", "") == "RGBW");
    if (!KX_CHECK(read["control"] == start)) std::printf("    control: %s\n", read["control"].dump().c_str());
}

namespace {

struct CFailureCase {
    const wchar_t* arguments;
    const char* stderrParts[2];
    // JSON pointer -> the result code's name there.
    std::vector<std::pair<const char*, const char*>> results;
};

const char* const kNoDisplay = "ILLUM_ERR_NO_DISPLAY (0x20000006): no display object at this adapter index";
const char* const kNotSupported = "ILLUM_ERR_NOT_SUPPORTED (0x20000002)";

}  // namespace

KX_TEST(FailuresNameTheResultCode) {
    KX_NVIDIA_MACHINE(machine);
    const CFailureCase cases[] = {
        {L"--json get 1 0", {kNoDisplay, "adapter 1 is an AMD adapter"},
         {{"/error/result/name", "ILLUM_ERR_NO_DISPLAY"}, {"/error/call", "KxGetIllumZonesInfo"}}},
        // An NVIDIA display object offers zones only: the library says so for both device calls.
        {L"--json devices 0", {kNotSupported, "offer zone lighting only"},
         {{"/info/result/name", "ILLUM_ERR_NOT_SUPPORTED"},
          {"/control/result/name", "ILLUM_ERR_NOT_SUPPORTED"},
          {"/error/result/name", "ILLUM_ERR_NOT_SUPPORTED"}}},
    };
    for (const CFailureCase& c : cases) {
        const CToolRun run = RunTool(c.arguments);
        KX_CHECK_EQ(run.exit, 1u);
        for (const char* part : c.stderrParts) KX_CHECK(Contains(run.err, part));
        const Json doc = ToolJson(run);
        if (!KX_CHECK(doc.is_object())) continue;
        for (const auto& [pointer, name] : c.results) {
            const Json::json_pointer at(pointer);
            if (!KX_CHECK(doc.contains(at) && doc[at] == name)) std::printf("    %s is not %s\n", pointer, name);
        }
    }
}

// An adapter the machine does not have is a bad command line, as a zone the board does not have.
KX_TEST(AnAdapterPastTheInventoryIsABadCommandLine) {
    KX_NVIDIA_MACHINE(machine);
    for (const wchar_t* arguments : {L"--json zones 3", L"--json set 7 0 --brightness 10"}) {
        const CToolRun run = RunTool(arguments);
        KX_CHECK_EQ(run.exit, 2u);
        KX_CHECK(Contains(run.err, ": out of range"));
        KX_CHECK(Contains(run.err, "the inventory has adapters 0-2"));
        const Json doc = ToolJson(run);
        KX_CHECK(doc.is_object() && doc.contains("error") && doc["error"]["exit"] == 2);
    }
}

KX_TEST(ScenarioFileCutShortIsRefused) {
    // Cut after the three controllers: a provider that took a partial file would serve them all.
    KX_NVIDIA_MACHINE(machine, offsetof(KxWmiScenario, controllers) + 3 * sizeof(KxWmiController));

    const CToolRun run = RunTool(L"--json list");
    KX_CHECK_EQ(run.exit, 1u);
    KX_CHECK(Contains(run.err, "KxInitIllumLib: ILLUM_ERR_NOT_SUPPORTED (0x20000002)"));
    const Json doc = ToolJson(run);
    KX_REQUIRE(doc.is_object());
    KX_CHECK(!doc.contains("adapters"));
}

KX_TEST(InProcessScenarioOutranksTheFile) {
    KX_NVIDIA_MACHINE(machine);
    // This program configures the provider it loaded; the file stays for others.
    machine.Provider().Configure(*Scenario({
        Controller(kRtx3060, 512u * kMiB),
        Controller(kRtx4080, 1024u * kMiB),
        Controller(kRx7900, 768u * kMiB),
    }));
    KX_CHECK_EQ(KxInitIllumLib(), ILLUM_OK);
    ILLUM_VGA_INFO info{};
    KX_REQUIRE(KxGetIllumVgaInfo(&info) == ILLUM_OK);
    KX_CHECK_EQ(info.adapterCount, 3);
    KX_CHECK_EQ(info.videoMemoryMB[0], 512u);
    KX_CHECK_EQ(info.videoMemoryMB[1], 768u);
    KX_CHECK_EQ(info.videoMemoryMB[2], 1024u);
    KX_CHECK_EQ(machine.Provider().Stats().locatorsCreated, 3u);
    KxFreeIllumLib();
}

int main(int argc, char** argv) { return kx::wincheck::RunAll(argc, argv); }
