// The video memory query: the search pattern, the matching of the batch's
// objects, the size arithmetic and every instrumentation step failing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/discovery/VideoMemory.h"
#include "tests/unit/discovery_support.h"
#include "sim/SimMachine.h"

namespace kx {
namespace {

using sim::WmiStep;
using sim::WmiValue;

constexpr uint32_t kMiB = 1048576u;
const std::u16string kRtx3090 = u"PCI\\VEN_10DE&DEV_2204&SUBSYS_38801462&REV_A1\\4&1A6F5C8B&0&0019";
const std::u16string kOther = u"PCI\\VEN_10DE&DEV_2786&SUBSYS_40F11458&REV_A1\\4&3B02D7E1&0&0029";

ILLUM_VGA_INFO RecordWith(int32_t index, uint16_t vendor, uint16_t device, uint16_t subsysDevice,
                          uint16_t subsysVendor) {
    ILLUM_VGA_INFO info{};
    info.adapterCount = index + 1;
    info.vendorId[index] = vendor;
    info.deviceId[index] = device;
    info.subsysDeviceId[index] = subsysDevice;
    info.subsysVendorId[index] = subsysVendor;
    return info;
}

const ILLUM_VGA_INFO kRtx3090Record = RecordWith(0, 0x10DE, 0x2204, 0x3880, 0x1462);

// ---- The pattern ----------------------------------------------------------------

struct PatternCase {
    uint16_t vendor, device, subsysDevice, subsysVendor;
    std::u16string expect;
};
void PrintTo(const PatternCase& c, std::ostream* os) {
    *os << std::hex << c.vendor << ':' << c.device << ':' << c.subsysDevice << ':' << c.subsysVendor << std::dec;
}

class MemoryPatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(MemoryPatternTest, FourUpperCaseDigitsEach) {
    const PatternCase& c = GetParam();
    const ILLUM_VGA_INFO info = RecordWith(3, c.vendor, c.device, c.subsysDevice, c.subsysVendor);
    WChar pattern[kMemoryPatternLength + 1];
    BuildMemoryPattern(info, 3, pattern);
    EXPECT_EQ(std::u16string(pattern), c.expect);
}

INSTANTIATE_TEST_SUITE_P(Ids, MemoryPatternTest,
                         ::testing::Values(PatternCase{0x10DE, 0x2204, 0x3880, 0x1462,
                                                       u"VEN_10DE&DEV_2204&SUBSYS_38801462"},
                                           PatternCase{0, 0, 0, 0, u"VEN_0000&DEV_0000&SUBSYS_00000000"},
                                           PatternCase{0x00a1, 0xabcd, 0x000f, 0xFFFF,
                                                       u"VEN_00A1&DEV_ABCD&SUBSYS_000FFFFF"}));

// ---- Size arithmetic ------------------------------------------------------------

struct SizeCase {
    uint32_t bytes;
    uint32_t expectMB;
};

class MemorySizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(MemorySizeTest, MiBRaisedToAMultipleOfFour) {
    sim::Machine machine;
    machine.AddController(kRtx3090, GetParam().bytes);
    uint32_t size = 0xDEAD;
    const uint32_t result = QueryVideoMemory(machine, 0, &kRtx3090Record, &size);
    EXPECT_EQ(size, GetParam().expectMB);
    EXPECT_EQ(result, GetParam().expectMB != 0 ? ILLUM_OK : ILLUM_ERR_NOT_SUPPORTED);
}

INSTANTIATE_TEST_SUITE_P(Bytes, MemorySizeTest,
                         ::testing::Values(SizeCase{2147483648u, 2048}, SizeCase{2047 * kMiB, 2048},
                                           SizeCase{4293918720u, 4096}, SizeCase{4294967295u, 4096},
                                           SizeCase{kMiB - 1, 0}, SizeCase{0, 0}, SizeCase{kMiB, 4},
                                           SizeCase{3 * kMiB + kMiB - 1, 4}, SizeCase{4 * kMiB, 4},
                                           SizeCase{5 * kMiB, 8}, SizeCase{6 * kMiB + 1, 8},
                                           SizeCase{7 * kMiB, 8}, SizeCase{8 * kMiB, 8}));

// ---- Matching -------------------------------------------------------------------

struct ScriptedController {
    std::u16string pnp;
    uint32_t ram;
    WmiValue pnpKind = WmiValue::Present;
    WmiValue ramKind = WmiValue::Present;
};

struct MatchCase {
    const char* name;
    std::vector<ScriptedController> controllers;
    uint32_t expectMB;  // 0: ILLUM_ERR_NOT_SUPPORTED
};
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class MemoryMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MemoryMatchTest, FirstMatchingObjectWithASize) {
    sim::Machine machine;
    for (const ScriptedController& c : GetParam().controllers)
        machine.AddController(c.pnp, c.ram).PnpDeviceIdAs(c.pnpKind).AdapterRamAs(c.ramKind);
    uint32_t size = 0xDEAD;
    const uint32_t result = QueryVideoMemory(machine, 0, &kRtx3090Record, &size);
    EXPECT_EQ(size, GetParam().expectMB);
    EXPECT_EQ(result, GetParam().expectMB != 0 ? ILLUM_OK : ILLUM_ERR_NOT_SUPPORTED);
    EXPECT_EQ(machine.Trace().fetchCalls, 1u);  // one request, whatever the batch holds
}

std::vector<ScriptedController> ElevenWithTheMatchLast() {
    std::vector<ScriptedController> list(10, ScriptedController{kOther, 8 * kMiB});
    list.push_back({kRtx3090, 8 * kMiB});
    return list;
}

std::vector<ScriptedController> TenWithTheMatchLast() {
    std::vector<ScriptedController> list(9, ScriptedController{kOther, 8 * kMiB});
    list.push_back({kRtx3090, 12 * kMiB});
    return list;
}

INSTANTIATE_TEST_SUITE_P(
    Batches, MemoryMatchTest,
    ::testing::Values(
        MatchCase{"NoObjects", {}, 0},
        MatchCase{"OnlyOtherBoards", {{kOther, 8 * kMiB}}, 0},
        MatchCase{"MatchAfterOthers", {{kOther, 8 * kMiB}, {kRtx3090, 2147483648u}}, 2048},
        MatchCase{"LowerCaseDigitsDoNotMatch",
                  {{u"PCI\\VEN_10de&DEV_2204&SUBSYS_38801462&REV_A1\\4&1A6F5C8B&0&0019", 8 * kMiB}}, 0},
        MatchCase{"PatternAnywhere", {{u"XYZVEN_10DE&DEV_2204&SUBSYS_38801462", 8 * kMiB}}, 8},
        MatchCase{"TruncatedId", {{u"PCI\\VEN_10DE&DEV_2204&SUBSYS_3880146", 8 * kMiB}}, 0},
        MatchCase{"FirstOfTwoIdenticalWins", {{kRtx3090, 2147483648u}, {kRtx3090, 4293918720u}}, 2048},
        MatchCase{"SmallSizeGoesOnToTheNextMatch", {{kRtx3090, 1000}, {kRtx3090, 8 * kMiB}}, 8},
        MatchCase{"SmallSizeLendsNoMatchToOthers", {{kRtx3090, 1000}, {kOther, 8 * kMiB}}, 0},
        MatchCase{"MissingSizeLendsNoMatchToOthers",
                  {{kRtx3090, 0, WmiValue::Present, WmiValue::Missing}, {kOther, 8 * kMiB}}, 0},
        MatchCase{"NullSizeGoesOnToTheNextMatch",
                  {{kRtx3090, 16 * kMiB, WmiValue::Present, WmiValue::Null}, {kRtx3090, 12 * kMiB}}, 12},
        MatchCase{"SizeOfAnotherTypeIsZero", {{kRtx3090, 16 * kMiB, WmiValue::Present, WmiValue::OtherType}}, 0},
        MatchCase{"MissingIdIsNoText", {{kRtx3090, 16 * kMiB, WmiValue::Missing}}, 0},
        MatchCase{"NullIdIsNoText", {{kRtx3090, 16 * kMiB, WmiValue::Null}, {kRtx3090, 12 * kMiB}}, 12},
        MatchCase{"IdOfAnotherTypeIsNoText", {{kRtx3090, 16 * kMiB, WmiValue::OtherType}}, 0},
        MatchCase{"OnlyTenObjectsAreLookedAt", ElevenWithTheMatchLast(), 0},
        MatchCase{"TheTenthObjectIsLookedAt", TenWithTheMatchLast(), 12}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryQuery, UsesTheIdsOfTheAdapterAsked) {
    sim::Machine machine;
    machine.AddController(kOther, 6 * kMiB);
    machine.AddController(kRtx3090, 12 * kMiB);
    ILLUM_VGA_INFO info = kRtx3090Record;
    info.adapterCount = 2;
    info.vendorId[1] = 0x10DE;
    info.deviceId[1] = 0x2786;
    info.subsysDeviceId[1] = 0x40F1;
    info.subsysVendorId[1] = 0x1458;
    uint32_t size = 0;
    EXPECT_EQ(QueryVideoMemory(machine, 1, &info, &size), ILLUM_OK);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(QueryVideoMemory(machine, 0, &info, &size), ILLUM_OK);
    EXPECT_EQ(size, 12u);
}

TEST(MemoryQuery, BadArgumentsFindNothingAndFetchNothing) {
    sim::Machine machine;
    machine.AddController(kRtx3090, 12 * kMiB);
    for (const int32_t index : {-1, ILLUM_MAX_ADAPTERS}) {
        uint32_t size = 77;
        EXPECT_EQ(QueryVideoMemory(machine, index, &kRtx3090Record, &size), ILLUM_ERR_NOT_SUPPORTED);
        EXPECT_EQ(size, 0u);
    }
    uint32_t size = 77;
    EXPECT_EQ(QueryVideoMemory(machine, 0, nullptr, &size), ILLUM_ERR_NOT_SUPPORTED);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(QueryVideoMemory(machine, 0, &kRtx3090Record, nullptr), ILLUM_ERR_NOT_SUPPORTED);
    EXPECT_EQ(machine.Trace().fetchCalls, 0u);
}

// ---- Instrumentation steps -------------------------------------------------------

struct StepCase {
    const char* name;
    WmiStep step;
    uint32_t timeoutObjects;  // with NextTimeout
    uint32_t expectMB;        // 0: ILLUM_ERR_NOT_SUPPORTED
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class MemoryStepTest : public ::testing::TestWithParam<StepCase> {};

// The batch: another board first, then the one asked for.
TEST_P(MemoryStepTest, FatalStepsFindNothingOthersChangeWhatComesBack) {
    const StepCase& c = GetParam();
    sim::Machine machine;
    machine.AddController(kOther, 6 * kMiB);
    machine.AddController(kRtx3090, 12 * kMiB);
    machine.FailWmi(c.step);
    machine.SetTimeoutObjects(c.timeoutObjects);
    uint32_t size = 0xDEAD;
    const uint32_t result = QueryVideoMemory(machine, 0, &kRtx3090Record, &size);
    EXPECT_EQ(size, c.expectMB);
    EXPECT_EQ(result, c.expectMB != 0 ? ILLUM_OK : ILLUM_ERR_NOT_SUPPORTED);
    EXPECT_EQ(machine.Trace().fetchCalls, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, MemoryStepTest,
    ::testing::Values(StepCase{"CoInitializeExFailsQueryRuns", WmiStep::CoInitializeEx, 0, 12},
                      StepCase{"CoCreateInstance", WmiStep::CoCreateInstance, 0, 0},
                      StepCase{"ConnectServer", WmiStep::ConnectServer, 0, 0},
                      StepCase{"ProxyBlanketMissingIsSkipped", WmiStep::ProxyBlanket, 0, 12},
                      StepCase{"CreateInstanceEnum", WmiStep::CreateInstanceEnum, 0, 0},
                      StepCase{"NextFails", WmiStep::Next, 0, 0},
                      StepCase{"NextTimesOutBeforeTheMatch", WmiStep::NextTimeout, 1, 0},
                      StepCase{"NextTimesOutWithNothing", WmiStep::NextTimeout, 0, 0},
                      StepCase{"NextTimesOutAfterTheMatch", WmiStep::NextTimeout, 2, 12},
                      StepCase{"GetPnpDeviceIdFails", WmiStep::GetPnpDeviceId, 0, 0},
                      StepCase{"GetAdapterRamFails", WmiStep::GetAdapterRam, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });


TEST(MemoryQuery, PropertiesMarkedAbsentAreNotLookedAtWhateverTheBufferHolds) {
    sim::Machine machine;
    machine.AddController(kRtx3090, 12 * kMiB);
    test::BentPlatform bent(machine);
    bent.afterFetch = [](VideoControllerBatch* batch) {
        batch->items[0].hasPnpDeviceId = false;  // the text is left in the buffer
    };
    uint32_t size = 0;
    EXPECT_EQ(QueryVideoMemory(bent, 0, &kRtx3090Record, &size), ILLUM_ERR_NOT_SUPPORTED);
    bent.afterFetch = [](VideoControllerBatch* batch) { batch->items[0].hasAdapterRam = false; };
    EXPECT_EQ(QueryVideoMemory(bent, 0, &kRtx3090Record, &size), ILLUM_ERR_NOT_SUPPORTED);
    EXPECT_EQ(size, 0u);
}

TEST(MemoryQuery, CountBeyondTheBatchIsHeldToTheBatch) {
    sim::Machine machine;
    for (int k = 0; k < 10; ++k) machine.AddController(kOther, 8 * kMiB);
    test::BentPlatform bent(machine);
    bent.afterFetch = [](VideoControllerBatch* batch) { batch->count = 1000; };
    uint32_t size = 0;
    EXPECT_EQ(QueryVideoMemory(bent, 0, &kRtx3090Record, &size), ILLUM_ERR_NOT_SUPPORTED);
}

TEST(MemoryQuery, UnterminatedIdEndsAtTheBufferEnd) {
    sim::Machine machine;
    machine.AddController(kOther, 8 * kMiB);
    test::BentPlatform bent(machine);
    // The pattern straddles the end of the buffer: only its first units are inside.
    bent.afterFetch = [](VideoControllerBatch* batch) {
        const std::u16string pattern = u"VEN_10DE&DEV_2204&SUBSYS_38801462";
        VideoController& c = batch->items[0];
        for (uint32_t i = 0; i < kPnpDeviceIdCapacity; ++i) c.pnpDeviceId[i] = u'x';
        for (size_t i = 0; i < 20; ++i) c.pnpDeviceId[kPnpDeviceIdCapacity - 20 + i] = pattern[i];
    };
    uint32_t size = 0;
    EXPECT_EQ(QueryVideoMemory(bent, 0, &kRtx3090Record, &size), ILLUM_ERR_NOT_SUPPORTED);
    bent.afterFetch = [](VideoControllerBatch* batch) {
        const std::u16string pattern = u"VEN_10DE&DEV_2204&SUBSYS_38801462";
        VideoController& c = batch->items[0];
        for (uint32_t i = 0; i < kPnpDeviceIdCapacity; ++i) c.pnpDeviceId[i] = u'x';
        for (size_t i = 0; i < pattern.size(); ++i) c.pnpDeviceId[kPnpDeviceIdCapacity - pattern.size() + i] = pattern[i];
    };
    EXPECT_EQ(QueryVideoMemory(bent, 0, &kRtx3090Record, &size), ILLUM_OK);
    EXPECT_EQ(size, 8u);
}

}  // namespace
}  // namespace kx
