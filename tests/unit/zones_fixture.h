// Shared by the zone and device tests: a fixture over the process-wide
// simulated GPU API with one GPU, records between guard bytes, byte-exact
// block comparison and a recorder of the blocks that the GPU API was handed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "src/display/Display.h"
#include "sim/SimDebugOutput.h"
#include "sim/SimGpu.h"
#include "tests/support/Filler.h"
#include "tests/support/GuardedRecord.h"

namespace kx::test {

// Byte-by-byte comparison that names the first offsets that differ.
inline ::testing::AssertionResult SameBytes(const uint8_t* expected, const uint8_t* actual, size_t size) {
    std::string diffs;
    size_t count = 0;
    for (size_t i = 0; i < size; ++i) {
        if (expected[i] == actual[i]) continue;
        if (++count <= 16) {
            char line[64];
            std::snprintf(line, sizeof line, "\n  at %zu: expected 0x%02X, got 0x%02X", i, expected[i], actual[i]);
            diffs += line;
        }
    }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " byte(s) differ" << diffs;
}

// The last line that reached the debugger output is `message` with its %d
// replaced by `status` in decimal, ended by '\n'.
inline ::testing::AssertionResult LastLogIs(const wchar_t* message, int32_t status) {
    const sim::DebugLine& line = sim::LastDebugLine();
    if (line.count == 0) return ::testing::AssertionFailure() << "nothing was logged";
    std::wstring want = message;
    want.replace(want.find(L"%d"), 2, std::to_wstring(status));
    want += L'\n';
    if (line.text == want) return ::testing::AssertionSuccess();
    std::string got;
    for (const wchar_t* p = line.text; *p; ++p) got += *p == L'\n' ? '|' : static_cast<char>(*p);
    return ::testing::AssertionFailure() << "logged \"" << got << "\" ('|' is the line's end)";
}

inline void PutU32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Leaves a recognisable non-zero pattern in the stack area that the next call
// will use, so that a block that is not zero-filled shows up as non-zero bytes.
[[gnu::noinline]] inline void DirtyStack() {
    volatile uint8_t junk[48 * 1024];
    for (auto& b : junk) b = 0xA5;
}

// What one lighting call handed to the GPU API, as the GPU API first saw it.
struct SeenCall {
    NvOp op;
    NvPhysicalGpuHandle gpu;
    std::vector<uint8_t> block;  // empty for a null block
};

class CSimGpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::Gpus().Reset();
        sim::ResetDebugLine();
        ASSERT_EQ(sim::Gpus().AddGpu(), 0);
        sim::Gpus().ListPhysical(0);
    }
    void TearDown() override { sim::Gpus().Reset(); }  // drops the observer that points here

    static sim::GpuModel& Model() { return sim::Gpus(); }
    static sim::SimGpu& Gpu() { return *sim::Gpus().Gpu(0); }

    // Binds the object to simulated GPU 0 and forgets the calls that Init made.
    static void Bind(CNvDisplay& display) {
        ASSERT_EQ(display.Init(nullptr, 0), ILLUM_OK);
        ASSERT_EQ(display.m_hPhysicalGpu, sim::GpuModel::Handle(0));
        Model().ResetCounters();
    }

    static uint32_t LightingCalls() {
        uint32_t total = 0;
        for (NvOp op : {NvOp::ZonesGetInfo, NvOp::ZonesGetControl, NvOp::ZonesSetControl, NvOp::DevicesGetInfo,
                        NvOp::DevicesGetControl, NvOp::DevicesSetControl})
            total += Model().Calls(op);
        return total;
    }

    // Records a copy of every block that reaches the GPU API from now on.
    void RecordCalls() { Model().SetBlockObserver(&CSimGpuTest::OnCall, this); }

    static size_t BlockSize(NvOp op) {
        switch (op) {
        case NvOp::ZonesGetInfo: return zone_info::kSize;
        case NvOp::ZonesGetControl:
        case NvOp::ZonesSetControl: return zone_control::kSize;
        case NvOp::DevicesGetInfo: return device_info::kSize;
        case NvOp::DevicesGetControl:
        case NvOp::DevicesSetControl: return device_control::kSize;
        default: return 0;
        }
    }

    GpuApi m_api{&sim::QueryInterface};  // a binding of the test's own: nothing cached across tests
    std::vector<SeenCall> m_seen;

private:
    static void OnCall(void* context, NvOp op, NvPhysicalGpuHandle gpu, const uint8_t* block) {
        auto* self = static_cast<CSimGpuTest*>(context);
        SeenCall call{op, gpu, {}};
        if (block != nullptr) call.block.assign(block, block + BlockSize(op));
        self->m_seen.push_back(std::move(call));
    }
};

}  // namespace kx::test
