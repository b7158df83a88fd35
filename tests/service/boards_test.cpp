// The service's lighting core on a fake library and a fake clock: pacing and
// coalescing, answers that wait for the writes before them, another host's
// changes, rescans and profiles.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstring>

#include "host/openrgb/Protocol.h"
#include "tests/service/FakeLighting.h"

namespace kx::serve {
namespace {

using namespace std::chrono_literals;
using openrgb::Request;
using openrgb::RequestKind;

class Core : public ::testing::Test {
protected:
    explicit Core(bool pacing = true) {
        PacingOptions options;
        options.pacing = pacing;
        m_boards = std::make_unique<CBoards>(m_library, m_profiles, m_sink, options);
        m_boards->Start();
    }

    Time At(std::chrono::milliseconds ms) const { return Time{} + 1h + ms; }
    void Send(const Request& r, std::chrono::milliseconds ms) {
        m_library.now = At(ms);
        m_boards->Handle({7, "client"}, r, At(ms), At(ms));
    }
    // Lands everything, at each slot's time.
    void RunUntilIdle() {
        while (auto due = m_boards->NextDue()) {
            m_library.now = std::max(*due, m_library.now);
            m_boards->Tick(m_library.now);
        }
    }
    static Request Leds(uint32_t device, uint32_t a, uint32_t b) {
        Request r;
        r.kind = RequestKind::UpdateLeds;
        r.device = device;
        r.version = 4;
        r.colourCount = 2;
        r.colours[0] = a;
        r.colours[1] = b;
        return r;
    }
    static Request Data(uint32_t device) {
        Request r;
        r.kind = RequestKind::ControllerData;
        r.device = device;
        r.version = 4;
        return r;
    }
    // The LED colours of the last controller data sent.
    std::vector<uint32_t> LastColours(size_t leds = 2) const {
        EXPECT_FALSE(m_sink.sent.empty());
        const std::vector<uint8_t>& p = m_sink.sent.back().packet;
        std::vector<uint32_t> out(leds);
        for (size_t i = 0; i < leds; ++i) std::memcpy(&out[i], p.data() + p.size() - 4 * (leds - i), 4);
        return out;
    }

    test::CFakeLibrary m_library;
    test::CFakeProfiles m_profiles;
    test::CFakeSink m_sink;
    std::unique_ptr<CBoards> m_boards;
};

TEST_F(Core, AStreamIsCoalescedIntoPacedWritesAndItsLastValueLands) {
    // 1000 updates a second for a second, to one board.
    for (int ms = 0; ms < 1000; ++ms) {
        Send(Leds(0, static_cast<uint32_t>(ms), static_cast<uint32_t>(ms) << 8), std::chrono::milliseconds(ms));
        m_library.now = At(std::chrono::milliseconds(ms));
        m_boards->Tick(m_library.now);
    }
    RunUntilIdle();
    ASSERT_FALSE(m_library.sets.empty());
    for (size_t i = 1; i < m_library.sets.size(); ++i)
        EXPECT_GE(m_library.sets[i].at - m_library.sets[i - 1].at, 30ms) << "write " << i;
    const auto inTheSecond = std::count_if(m_library.sets.begin(), m_library.sets.end(),
                                           [&](const auto& s) { return s.at < At(1000ms); });
    EXPECT_LE(inTheSecond, 34) << "one write per slot, the rest coalesced";
    EXPECT_EQ(m_library.Control(1, 0).color0, 999u);
    EXPECT_EQ(m_library.Control(1, 1).color0, 999u << 8);
    EXPECT_TRUE(m_boards->Idle());
}

TEST_F(Core, BoardsArePacedEachOnItsOwn) {
    Send(Leds(0, 1, 2), 0ms);
    Send(Leds(1, 3, 4), 0ms);
    ASSERT_EQ(m_library.sets.size(), 2u) << "the first zone of each board at once";
    EXPECT_NE(m_library.sets[0].adapter, m_library.sets[1].adapter);
    RunUntilIdle();
    ASSERT_EQ(m_library.sets.size(), 4u);
    EXPECT_EQ(m_library.sets[3].at - m_library.sets[0].at, 30ms) << "each board's second zone one slot later";
}

TEST_F(Core, ControllerDataWaitsForTheWritesBeforeIt) {
    Send(Leds(0, 0x0000FF, 0x00FF00), 0ms);
    Send(Data(0), 1ms);
    EXPECT_TRUE(m_sink.sent.empty()) << "zone 1 has not landed";
    RunUntilIdle();
    ASSERT_EQ(m_sink.sent.size(), 1u);
    EXPECT_EQ(LastColours(), (std::vector<uint32_t>{0x0000FF, 0x00FF00}));
    Send(Data(0), 100ms);
    EXPECT_EQ(m_sink.sent.size(), 2u) << "nothing pending: answered at once";
}

TEST_F(Core, AnotherHostsChangeIsWhatTheNextAnswerShows) {
    Send(Leds(0, 0x0000FF, 0x00FF00), 0ms);
    RunUntilIdle();
    m_library.Control(1, 1).color0 = 0x123456;  // kxillum set, in another process
    Send(Data(0), 200ms);
    EXPECT_EQ(LastColours(), (std::vector<uint32_t>{0x0000FF, 0x123456}));
}

TEST_F(Core, RefusalsNameTheClientAndLeaveTheBoards) {
    Request single;
    single.kind = RequestKind::UpdateSingleLed;
    single.device = 0;
    single.led = 5;
    Send(single, 0ms);
    Send(Leds(9, 1, 2), 0ms);
    Send(Data(2), 0ms);
    ASSERT_EQ(m_sink.logs.size(), 3u);
    EXPECT_NE(m_sink.logs[0].find("client: refused update single LED: LED 5 of 2"), std::string::npos) << m_sink.logs[0];
    EXPECT_NE(m_sink.logs[1].find("controller 9 does not exist (0-1)"), std::string::npos) << m_sink.logs[1];
    EXPECT_TRUE(m_library.sets.empty());
    EXPECT_TRUE(m_sink.sent.empty());
}

TEST_F(Core, ARescanKeepsPendingWritesOnTheirBoardAndTellsClients) {
    Send(Leds(0, 0xAA, 0xBB), 0ms);  // zone 0 lands, zone 1 waits for its slot
    m_library.SwapBoards();           // the board is adapter 2 now
    Request rescan;
    rescan.kind = RequestKind::Rescan;
    Send(rescan, 1ms);
    EXPECT_EQ(m_library.frees, 1);
    EXPECT_EQ(m_library.inits, 2);
    ASSERT_EQ(m_sink.broadcasts.size(), 1u);
    RunUntilIdle();
    EXPECT_EQ(m_library.Control(2, 1).color0, 0xBBu) << "the pending write went to the same board";
    EXPECT_EQ(m_library.Control(2, 0).color0, 0xAAu);
    EXPECT_EQ(m_library.sets.back().at - m_library.sets.front().at, 30ms) << "and kept its pacing";
}

TEST_F(Core, ProfilesSaveAndLoadThroughThePacedWrites) {
    Send(Leds(0, 0x0000FF, 0x00FF00), 0ms);
    RunUntilIdle();
    Request save;
    save.kind = RequestKind::SaveProfile;
    save.text = "evening";
    Send(save, 100ms);
    ASSERT_EQ(m_profiles.files.count("evening"), 1u);
    EXPECT_NE(m_profiles.files["evening"].find("#FF0000"), std::string::npos);

    Send(Leds(0, 0, 0), 200ms);
    RunUntilIdle();
    Request load = save;
    load.kind = RequestKind::LoadProfile;
    Send(load, 300ms);
    Send(Data(0), 300ms);
    RunUntilIdle();
    EXPECT_EQ(m_library.Control(1, 0).color0, 0x0000FFu);
    EXPECT_EQ(m_library.Control(1, 1).color0, 0x00FF00u);
    EXPECT_EQ(LastColours(), (std::vector<uint32_t>{0x0000FF, 0x00FF00})) << "the answer after the load lands";

    Request list;
    list.kind = RequestKind::ProfileList;
    Send(list, 400ms);
    EXPECT_EQ(m_sink.sent.back().packet[openrgb::kHeaderSize + 4], 1) << "one profile";

    Request bad = save;
    bad.text = "../outside";
    Send(bad, 500ms);
    EXPECT_EQ(m_profiles.files.size(), 1u);
    EXPECT_NE(m_sink.logs.back().find("plain file name"), std::string::npos) << m_sink.logs.back();
}

TEST_F(Core, AFailedWriteIsSaidAndTheNextOneTried) {
    m_library.failSets = true;
    Send(Leds(0, 1, 2), 0ms);
    RunUntilIdle();
    ASSERT_EQ(m_sink.logs.size(), 2u);
    EXPECT_NE(m_sink.logs[0].find("KxSetIllumZonesControl: 0x20000014"), std::string::npos) << m_sink.logs[0];
    m_library.failSets = false;
    Send(Leds(0, 3, 4), 100ms);
    RunUntilIdle();
    EXPECT_EQ(m_library.Control(1, 1).color0, 4u);
}

class Unpaced : public Core {
protected:
    Unpaced() : Core(false) {}
};

TEST_F(Unpaced, EveryEditLandsAtOnce) {
    Send(Leds(0, 1, 2), 0ms);
    EXPECT_EQ(m_library.sets.size(), 2u);
    EXPECT_TRUE(m_boards->Idle());
    EXPECT_FALSE(m_boards->NextDue());
}

}  // namespace
}  // namespace kx::serve
