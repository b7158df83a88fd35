// The GPU API binding: each operation resolved by its interface ID, -2 without
// a provider, -3 for an ID that resolves to null, entries resolved once; over
// a lookup, the provider looked for at each Initialize until found, then kept.
#include <gtest/gtest.h>

#include <cstring>

#include "src/gpuapi/GpuApi.h"
#include "sim/SimGpu.h"

namespace kx {
namespace {

// A provider that records every ID it is asked for and answers from the
// simulator, except for one ID that it answers null.
uint32_t g_asked[64];
uint32_t g_askedCount;
uint32_t g_nullId;

void* RecordingProvider(uint32_t id) {
    if (g_askedCount < 64) g_asked[g_askedCount++] = id;
    return id == g_nullId ? nullptr : sim::QueryInterface(id);
}

struct CallCase {
    const char* name;
    NvOp op;
    uint32_t id;
};
void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

const CallCase kCalls[] = {
    {"Initialize", NvOp::Initialize, 0x0150E828u},
    {"EnumPhysicalGPUs", NvOp::EnumPhysicalGPUs, 0xE5AC921Fu},
    {"EnumTCCPhysicalGPUs", NvOp::EnumTCCPhysicalGPUs, 0xD9930B07u},
    {"ZonesGetInfo", NvOp::ZonesGetInfo, 0x4B81241Bu},
    {"ZonesGetControl", NvOp::ZonesGetControl, 0x3DBF5764u},
    {"ZonesSetControl", NvOp::ZonesSetControl, 0x197D065Eu},
    {"DevicesGetInfo", NvOp::DevicesGetInfo, 0xD4100E58u},
    {"DevicesGetControl", NvOp::DevicesGetControl, 0x73C01D58u},
    {"DevicesSetControl", NvOp::DevicesSetControl, 0x57024C62u},
};

NvStatus Call(GpuApi& api, NvOp op, NvPhysicalGpuHandle gpu, void* block) {
    NvPhysicalGpuHandle handles[kNvMaxPhysicalGpus];
    uint32_t count = 0;
    switch (op) {
    case NvOp::Initialize: return api.Initialize();
    case NvOp::EnumPhysicalGPUs: return api.EnumPhysicalGPUs(handles, &count);
    case NvOp::EnumTCCPhysicalGPUs: return api.EnumTCCPhysicalGPUs(handles, &count);
    case NvOp::ZonesGetInfo: return api.ZonesGetInfo(gpu, block);
    case NvOp::ZonesGetControl: return api.ZonesGetControl(gpu, block);
    case NvOp::ZonesSetControl: return api.ZonesSetControl(gpu, block);
    case NvOp::DevicesGetInfo: return api.DevicesGetInfo(gpu, block);
    case NvOp::DevicesGetControl: return api.DevicesGetControl(gpu, block);
    case NvOp::DevicesSetControl: return api.DevicesSetControl(gpu, block);
    case NvOp::Count: break;
    }
    return 99;
}

class GpuApiBinding : public ::testing::TestWithParam<CallCase> {
protected:
    void SetUp() override {
        sim::Gpus().Reset();
        g_askedCount = 0;
        g_nullId = 0;
    }
};

TEST_P(GpuApiBinding, ResolvesItsOwnIdAndReachesTheOperation) {
    const CallCase& c = GetParam();
    GpuApi api(&RecordingProvider);
    // An injected status proves the call reached the simulator's operation.
    sim::Gpus().InjectStatus(c.op, -77);
    uint8_t block[8] = {};
    EXPECT_EQ(Call(api, c.op, nullptr, block), -77);
    ASSERT_EQ(g_askedCount, 1u);
    EXPECT_EQ(g_asked[0], c.id);
    EXPECT_EQ(sim::Gpus().Calls(c.op), 1u);
    // A second call resolves nothing again.
    Call(api, c.op, nullptr, block);
    EXPECT_EQ(g_askedCount, 1u);
    EXPECT_EQ(sim::Gpus().Calls(c.op), 2u);
}

TEST_P(GpuApiBinding, MissingProviderAnswersMinus2) {
    GpuApi api(nullptr);
    uint8_t block[8] = {};
    EXPECT_EQ(Call(api, GetParam().op, nullptr, block), -2);
    EXPECT_EQ(sim::Gpus().Calls(GetParam().op), 0u);
}

TEST_P(GpuApiBinding, NullEntryAnswersMinus3ForThatOperationOnly) {
    const CallCase& c = GetParam();
    g_nullId = c.id;
    GpuApi api(&RecordingProvider);
    uint8_t block[8] = {};
    EXPECT_EQ(Call(api, c.op, nullptr, block), -3);
    EXPECT_EQ(sim::Gpus().Calls(c.op), 0u);
    // Every other operation still reaches the simulator.
    for (const CallCase& other : kCalls) {
        if (other.op == c.op) continue;
        sim::Gpus().InjectStatus(other.op, -77);
        EXPECT_EQ(Call(api, other.op, nullptr, block), -77) << other.name;
    }
}

INSTANTIATE_TEST_SUITE_P(AllNine, GpuApiBinding, ::testing::ValuesIn(kCalls),
                         [](const auto& info) { return std::string(info.param.name); });

// A lookup that finds no GPU API library for its first `g_lookupMisses` calls.
uint32_t g_lookups;
uint32_t g_lookupMisses;

NvQueryInterfaceFn CountingLookup() noexcept {
    ++g_lookups;
    return g_lookups <= g_lookupMisses ? nullptr : &RecordingProvider;
}

TEST(GpuApiOverLookup, LooksAgainAtEachInitializeUntilFoundThenKeepsIt) {
    sim::Gpus().Reset();
    g_askedCount = 0;
    g_nullId = 0;
    g_lookups = 0;
    g_lookupMisses = 2;
    GpuApi api = GpuApi::OverLookup(&CountingLookup);
    uint8_t block[8] = {};
    // Nothing is looked for before the first initialisation, nor by any other operation.
    for (const CallCase& c : kCalls) {
        if (c.op == NvOp::Initialize) continue;
        EXPECT_EQ(Call(api, c.op, nullptr, block), -2) << c.name;
    }
    EXPECT_EQ(g_lookups, 0u);

    EXPECT_EQ(api.Initialize(), -2);
    EXPECT_EQ(api.Initialize(), -2);
    EXPECT_EQ(g_lookups, 2u);
    EXPECT_EQ(sim::Gpus().Calls(NvOp::Initialize), 0u);
    // Still missing between initialisations.
    EXPECT_EQ(api.ZonesGetInfo(nullptr, block), -2);
    EXPECT_EQ(g_lookups, 2u);

    // The library is there now: the next initialisation binds it and reaches it.
    EXPECT_EQ(api.Initialize(), 0);
    EXPECT_EQ(g_lookups, 3u);
    EXPECT_EQ(sim::Gpus().Calls(NvOp::Initialize), 1u);
    sim::Gpus().InjectStatus(NvOp::ZonesGetInfo, -77);
    EXPECT_EQ(api.ZonesGetInfo(nullptr, block), -77);

    // Found once, never looked for again, even when an initialisation fails.
    sim::Gpus().InjectStatus(NvOp::Initialize, -1, 1);
    EXPECT_EQ(api.Initialize(), -1);
    EXPECT_EQ(api.Initialize(), 0);
    EXPECT_EQ(g_lookups, 3u);
}

TEST(GpuApiBindingIds, TableMatchesTheOperationOrder) {
    for (const CallCase& c : kCalls) EXPECT_EQ(kNvInterfaceIds[static_cast<unsigned>(c.op)], c.id) << c.name;
}

}  // namespace
}  // namespace kx
