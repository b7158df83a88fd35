// The service's lighting core on a fake library and a fake clock: pacing and
// coalescing, answers that wait for the writes before them, another host's
// changes, rescans and profiles.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <optional>

#include "host/openrgb/Protocol.h"
#include "tests/support/FakeLighting.h"

namespace kx::service {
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

// ---- what the page's API uses -----------------------------------------------------

ILLUM_ZONE_CONTROL Manual(uint32_t zone, uint32_t type, uint32_t colour, uint32_t brightness) {
    ILLUM_ZONE_CONTROL c = {};
    c.zoneIndex = static_cast<int32_t>(zone);
    c.zoneType = type;
    c.controlMode = ILLUM_CTRL_MODE_MANUAL;
    c.color0 = colour;
    c.brightness0 = brightness;
    return c;
}

TEST_F(Core, KeepsTheInventoryAndTheInitResult) {
    EXPECT_EQ(m_boards->Inventory().adapterCount, 3);
    EXPECT_EQ(m_boards->Inventory().vendorKind[0], VENDOR_AMD);
    EXPECT_EQ(m_boards->InitResult(), static_cast<uint32_t>(ILLUM_OK));
}

TEST_F(Core, ASnapshotShowsTheWritesStillPending) {
    Send(Leds(0, 0x0000FF, 0x00FF00), 0ms);  // zone 1 waits for its slot
    ASSERT_EQ(m_library.sets.size(), 1u);
    std::vector<BoardState> boards;
    CallResult failed;
    ASSERT_TRUE(m_boards->Snapshot(&boards, &failed));
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[0].adapter, 1);
    EXPECT_EQ(boards[0].description, "Board One");
    ASSERT_EQ(boards[0].zones.size(), 2u);
    EXPECT_EQ(boards[0].zones[1].info.zoneType, static_cast<uint32_t>(ILLUM_ZONE_TYPE_RGBW));
    EXPECT_EQ(boards[0].zones[1].control.color0, 0x00FF00u) << "what will land";
    EXPECT_NE(m_library.Control(1, 1).color0, 0x00FF00u) << "not landed yet";
}

TEST_F(Core, AZoneWriteAnswersOnceItLandedWithTheControlReadBack) {
    Send(Leds(0, 1, 2), 0ms);  // zone 0 lands now; the board's next slot is at 30 ms
    std::vector<WriteLanded> done;
    EXPECT_EQ(m_boards->WriteZone(1, 0, Manual(0, ILLUM_ZONE_TYPE_RGB, 0x00FF00, 40), At(1ms),
                                  [&](const WriteLanded& w) { done.push_back(w); }),
              ZoneLookup::Found);
    ZoneState pending;
    CallResult failed;
    ASSERT_EQ(m_boards->ReadZone(1, 0, &pending, &failed), ZoneLookup::Found);
    EXPECT_EQ(pending.control.brightness0, 40u) << "read with what is pending";
    m_boards->Tick(At(10ms));
    EXPECT_TRUE(done.empty()) << "paced: not before its slot";
    RunUntilIdle();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].Ok());
    EXPECT_EQ(done[0].control.color0, 0x00FF00u);
    EXPECT_EQ(done[0].control.brightness0, 40u);
    EXPECT_GE(m_library.sets.back().at - m_library.sets.front().at, 30ms);

    EXPECT_EQ(m_boards->WriteZone(5, 0, Manual(0, 1, 0, 0), At(100ms), [](const WriteLanded&) {}), ZoneLookup::NoBoard);
    EXPECT_EQ(m_boards->WriteZone(1, 2, Manual(2, 1, 0, 0), At(100ms), [](const WriteLanded&) {}), ZoneLookup::NoZone);
    EXPECT_EQ(m_boards->ReadZone(0, 0, &pending, &failed), ZoneLookup::NoBoard) << "the AMD adapter has no lighting";
}

TEST_F(Core, ALaterWriteSupersedesAPendingOneAndBothReportWhatLanded) {
    Send(Leds(0, 1, 2), 0ms);
    std::vector<WriteLanded> done;
    auto record = [&](const WriteLanded& w) { done.push_back(w); };
    m_boards->WriteZone(1, 1, Manual(1, ILLUM_ZONE_TYPE_RGBW, 0x111111, 10), At(1ms), record);
    m_boards->WriteZone(1, 1, Manual(1, ILLUM_ZONE_TYPE_RGBW, 0x222222, 20), At(2ms), record);
    const size_t setsBefore = m_library.sets.size();
    RunUntilIdle();
    EXPECT_EQ(m_library.sets.size(), setsBefore + 1) << "one write for both";
    ASSERT_EQ(done.size(), 2u);
    for (const WriteLanded& w : done) EXPECT_EQ(w.control.color0, 0x222222u);
}

TEST_F(Core, AFailedZoneWriteReportsTheResultAndTheCall) {
    m_library.failSets = true;
    std::optional<WriteLanded> done;
    m_boards->WriteZone(2, 0, Manual(0, ILLUM_ZONE_TYPE_SINGLE_COLOR, 0, 50), At(0ms),
                        [&](const WriteLanded& w) { done = w; });
    RunUntilIdle();
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->Ok());
    EXPECT_EQ(done->result.code, static_cast<uint32_t>(ILLUM_ERR_SET_CONTROL));
    EXPECT_STREQ(done->result.call, "KxSetIllumZonesControl");
}

TEST_F(Core, AZoneWriteWaitingWhenTheServiceStopsIsToldSo) {
    Send(Leds(0, 1, 2), 0ms);
    std::optional<WriteLanded> done;
    m_boards->WriteZone(1, 0, Manual(0, ILLUM_ZONE_TYPE_RGB, 5, 5), At(1ms), [&](const WriteLanded& w) { done = w; });
    m_boards->Stop();
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->Ok());
    EXPECT_EQ(done->error, "the service stops");
}

TEST_F(Core, ProfilesByNameAnswerWithTheirResults) {
    Send(Leds(0, 0x0000FF, 0x00FF00), 0ms);  // zone 1 still pending: saved as it will land
    const SaveOutcome saved = m_boards->SaveProfileNamed("work");
    EXPECT_TRUE(saved.saved) << saved.error;
    EXPECT_EQ(saved.adapters, 2u);
    EXPECT_EQ(saved.zones, 4u);
    EXPECT_NE(m_profiles.files["work"].find("#00FF00"), std::string::npos);
    EXPECT_EQ(m_boards->ProfileNames(), std::vector<std::string>{"work"});
    RunUntilIdle();

    Send(Leds(0, 0, 0), 100ms);
    RunUntilIdle();
    std::optional<LoadOutcome> loaded;
    m_boards->LoadProfileNamed("work", At(200ms), [&](LoadOutcome o) { loaded = std::move(o); });
    EXPECT_FALSE(loaded) << "answered once the zones landed";
    RunUntilIdle();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->status, LoadOutcome::Status::Loaded);
    EXPECT_EQ(loaded->applied.size(), 4u);
    EXPECT_TRUE(loaded->notApplied.empty());
    EXPECT_EQ(m_library.Control(1, 1).color0, 0x00FF00u);

    // A zone that fails to land moves to notApplied with its result.
    m_library.failSets = true;
    loaded.reset();
    m_boards->LoadProfileNamed("work", At(400ms), [&](LoadOutcome o) { loaded = std::move(o); });
    RunUntilIdle();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->applied.empty());
    ASSERT_EQ(loaded->notApplied.size(), 4u);
    EXPECT_EQ(loaded->notApplied[0].result.code, static_cast<uint32_t>(ILLUM_ERR_SET_CONTROL));
    m_library.failSets = false;

    loaded.reset();
    m_boards->LoadProfileNamed("absent", At(500ms), [&](LoadOutcome o) { loaded = std::move(o); });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->status, LoadOutcome::Status::NotFound);
    m_profiles.files["broken"] = "{\"kxillumProfile\": 1, \"adapters\": 3}";
    loaded.reset();
    m_boards->LoadProfileNamed("broken", At(500ms), [&](LoadOutcome o) { loaded = std::move(o); });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->status, LoadOutcome::Status::Invalid);
    EXPECT_FALSE(loaded->error.empty());

    std::string error;
    EXPECT_EQ(m_boards->DeleteProfileNamed("work", &error), RemoveOutcome::Removed);
    EXPECT_EQ(m_boards->DeleteProfileNamed("work", &error), RemoveOutcome::NotFound);
    EXPECT_EQ(m_profiles.files.count("work"), 0u);
}

TEST_F(Core, AProfileForAnotherMachineSaysWhatItCouldNotApply) {
    m_profiles.files["other"] = R"({"kxillumProfile": 1, "adapters": [
        {"pci": "09:00.0", "vendorId": "10DE", "deviceId": "9999", "subsysVendorId": "0000", "subsysDeviceId": "0000",
         "zones": [{"zone": 0, "type": "RGB", "control": {"mode": "manual", "color0": "#FF0000", "brightness0": 100}}]},
        {"pci": "03:00.0", "vendorId": "10DE", "deviceId": "2201", "subsysVendorId": "0000", "subsysDeviceId": "0000",
         "zones": [{"zone": 1, "type": "RGB", "control": {"mode": "manual", "color0": "#FF0000", "brightness0": 100}}]}]})";
    std::optional<LoadOutcome> loaded;
    m_boards->LoadProfileNamed("other", At(0ms), [&](LoadOutcome o) { loaded = std::move(o); });
    ASSERT_TRUE(loaded) << "nothing to write: answered at once";
    EXPECT_TRUE(loaded->applied.empty());
    ASSERT_EQ(loaded->notApplied.size(), 2u);
    EXPECT_EQ(loaded->notApplied[0].adapter, -1);
    EXPECT_EQ(loaded->notApplied[1].adapter, 1);
    EXPECT_EQ(loaded->notApplied[1].zone, 1u) << "zone 1 of that board is RGBW";
    EXPECT_TRUE(m_library.sets.empty());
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
}  // namespace kx::service
