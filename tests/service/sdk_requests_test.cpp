// The SDK protocol's requests over the boards, on the fake library and a fake
// clock: edits coalesced into paced writes, answers that wait for the writes
// before them, another host's changes, refusals, rescans and profiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "tests/service/LightingFixture.h"

namespace kx::service {
namespace {

using namespace std::chrono_literals;
using openrgb::Request;
using openrgb::RequestKind;

// Feeds decoded SDK requests to a rig of two boards with two zones each and checks what reaches
// the library, the clients and the log. Send hands over a request at a given time; writes then
// wait for their board's 30 ms slots and land as the clock is run on, so a check made before
// RunUntilIdle sees the pending state and one made after it the landed state. Answers that depend
// on pending writes wait in the same way. Several tests change the library's records directly,
// which plays another process writing to the boards.
class Sdk : public ::testing::Test, protected test::CLighting {
protected:
    // Paced unless a derived fixture says otherwise; the choice has to reach the rig when it is
    // built, hence a constructor argument.
    explicit Sdk(bool pacing = true) : test::CLighting(pacing) {}
};

TEST_F(Sdk, AStreamIsCoalescedIntoPacedWritesAndItsLastValueLands) {
    // 1000 updates a second for a second, to one board.
    for (int ms = 0; ms < 1000; ++ms) {
        // Both zones change with each update, to values that tell the millisecond, so the final
        // check can see that the update of 999 ms won.
        Send(Leds(0, static_cast<uint32_t>(ms), static_cast<uint32_t>(ms) << 8), std::chrono::milliseconds(ms));
        library.now = At(std::chrono::milliseconds(ms));
        boards->Tick(library.now);
    }
    RunUntilIdle();
    ASSERT_FALSE(library.sets.empty());
    for (size_t i = 1; i < library.sets.size(); ++i)
        EXPECT_GE(library.sets[i].at - library.sets[i - 1].at, 30ms) << "write " << i;
    const auto inTheSecond =
        std::count_if(library.sets.begin(), library.sets.end(), [&](const auto& s) { return s.at < At(1000ms); });
    // Slots at 0, 30, ... 990 ms make 34 within the second, for both zones together.
    EXPECT_LE(inTheSecond, 34) << "one write per slot, the rest coalesced";
    EXPECT_EQ(library.Control(1, 0).color0, 999u);
    EXPECT_EQ(library.Control(1, 1).color0, 999u << 8);
    EXPECT_TRUE(boards->Idle());
}

TEST_F(Sdk, BoardsArePacedEachOnItsOwn) {
    Send(Leds(0, 1, 2), 0ms);
    Send(Leds(1, 3, 4), 0ms);
    // No tick has run yet: the first write goes out within Send when the board's slot is free.
    ASSERT_EQ(library.sets.size(), 2u) << "the first zone of each board at once";
    EXPECT_NE(library.sets[0].adapter, library.sets[1].adapter);
    RunUntilIdle();
    ASSERT_EQ(library.sets.size(), 4u);
    // Writes 0 and 1 go at 0 ms and writes 2 and 3 at 30 ms. With one queue for both boards the
    // last would come at 90 ms.
    EXPECT_EQ(library.sets[3].at - library.sets[0].at, 30ms) << "each board's second zone one slot later";
}

TEST_F(Sdk, ControllerDataWaitsForTheWritesBeforeIt) {
    Send(Leds(0, 0x0000FF, 0x00FF00), 0ms);
    Send(Data(0), 1ms);
    EXPECT_TRUE(sink.sent.empty()) << "zone 1 has not landed";
    RunUntilIdle();
    ASSERT_EQ(sink.sent.size(), 1u);
    // 7 is the connection the fixture sends as; the answer has to carry it to reach the client
    // that asked.
    EXPECT_EQ(sink.sent[0].connection, 7u);
    EXPECT_EQ(LastColours(), (std::vector<uint32_t>{0x0000FF, 0x00FF00}));
    Send(Data(0), 100ms);
    EXPECT_EQ(sink.sent.size(), 2u) << "nothing pending: answered at once";
}

TEST_F(Sdk, AWaitingAnswerFollowsItsBoardAndGoesWithItOrItsConnection) {
    struct Case {
        const char* name;
        int32_t unplug;  // the adapter the rescan no longer finds (0: none)
        bool forget;     // the connection went away
        bool answered;
    };
    // Controller 1 is adapter 2 at first. With adapter 1 unplugged it becomes controller 0, and
    // its answer must follow the board, not the index.
    const Case cases[] = {
        {"the rescan finds the board again", 0, false, true},
        {"the board is found again as controller 0", 1, false, true},
        {"the board is gone after the rescan", 2, false, false},
        {"the connection went away", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::CLighting rig;
        rig.Send(Leds(1, 1, 2), 0ms);  // zone 1 of adapter 2 waits for its slot
        rig.Send(Data(1), 1ms);
        // Unplugged while the write and the answer are both waiting; the service learns of it only
        // through the rescan that follows.
        if (c.unplug != 0) rig.library.Unplug(c.unplug);
        Request rescan;
        rescan.kind = RequestKind::Rescan;
        rig.Send(rescan, 2ms);
        if (c.forget) rig.requests->Forget(7);
        rig.RunUntilIdle();
        // For a lost board or connection the waiting answer is dropped: nothing is sent, neither
        // old data nor another board's.
        ASSERT_EQ(rig.sink.sent.size(), c.answered ? 1u : 0u);
        if (!c.answered) continue;
        openrgb::Header header;
        ASSERT_TRUE(openrgb::DecodeHeader(rig.sink.sent[0].packet.data(), &header));
        // The header keeps the number from the request, 1, even where the board is now controller
        // 0; the client matches answers by it.
        EXPECT_EQ(header.device, 1u) << "answered as the controller asked for";
        EXPECT_EQ(rig.LastColours(), (std::vector<uint32_t>{1, 2}));
    }
}

TEST_F(Sdk, AnotherHostsChangeIsWhatTheNextAnswerShows) {
    Send(Leds(0, 0x0000FF, 0x00FF00), 0ms);
    RunUntilIdle();
    // Changed behind the service's back, so the answer is right only if the board is read again
    // and not described from the last write.
    library.Control(1, 1).color0 = 0x123456;  // kxillum set, in another process
    Send(Data(0), 200ms);
    EXPECT_EQ(LastColours(), (std::vector<uint32_t>{0x0000FF, 0x123456}));
}

TEST_F(Sdk, RefusalsNameTheClientAndLeaveTheBoards) {
    Request single;
    single.kind = RequestKind::UpdateSingleLed;
    single.device = 0;
    single.led = 5;
    Send(single, 0ms);
    Send(Leds(9, 1, 2), 0ms);
    Send(Data(2), 0ms);
    // Three bad requests but two lines: the data request is dealt with by closing the connection.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[0].find("client: refused update single LED: LED 5 of 2"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[1].find("controller 9 does not exist (0-1)"), std::string::npos) << log.lines[1];
    // Controller data has no refusal a client would read: it would wait for ever, so its connection ends.
    ASSERT_EQ(sink.closed.size(), 1u);
    EXPECT_EQ(sink.closed[0].second, "asked for the data of controller 2, which does not exist (0-1)");
    EXPECT_TRUE(library.sets.empty());
    EXPECT_TRUE(sink.sent.empty());
}

TEST_F(Sdk, ARescanKeepsPendingWritesOnTheirBoardAndTellsClients) {
    Send(Leds(0, 0xAA, 0xBB), 0ms);  // zone 0 lands, zone 1 waits for its slot
    // Only the adapter numbers change hands. The pending write for zone 1 must find its board by
    // identity, or 0xBB would land on the other one.
    library.SwapBoards();             // the board is adapter 2 now
    Request rescan;
    rescan.kind = RequestKind::Rescan;
    Send(rescan, 1ms);
    // The rescan closes and reopens the library: one free, and a second init after the one at
    // start.
    EXPECT_EQ(library.frees, 1);
    EXPECT_EQ(library.inits, 2);
    ASSERT_EQ(sink.broadcasts.size(), 1u);
    RunUntilIdle();
    EXPECT_EQ(library.Control(2, 1).color0, 0xBBu) << "the pending write went to the same board";
    EXPECT_EQ(library.Control(2, 0).color0, 0xAAu);
    // Zone 0 went at 0 ms and zone 1 at 30 ms; a rescan that reset the slots would have let the
    // second write out early.
    EXPECT_EQ(library.sets.back().at - library.sets.front().at, 30ms) << "and kept its pacing";
}

TEST_F(Sdk, ProfilesSaveAndLoadThroughThePacedWrites) {
    Send(Leds(0, 0x0000FF, 0x00FF00), 0ms);
    RunUntilIdle();
    Request save;
    save.kind = RequestKind::SaveProfile;
    save.text = "evening";
    Send(save, 100ms);
    ASSERT_EQ(profiles.files.count("evening"), 1u);
    EXPECT_NE(profiles.files["evening"].find("#FF0000"), std::string::npos);

    Send(Leds(0, 0, 0), 200ms);
    RunUntilIdle();
    Request load = save;
    load.kind = RequestKind::LoadProfile;
    Send(load, 300ms);
    // Sent at the same moment as the load, before its writes have landed, so the answer has to
    // queue behind them.
    Send(Data(0), 300ms);
    RunUntilIdle();
    EXPECT_EQ(library.Control(1, 0).color0, 0x0000FFu);
    EXPECT_EQ(library.Control(1, 1).color0, 0x00FF00u);
    EXPECT_EQ(LastColours(), (std::vector<uint32_t>{0x0000FF, 0x00FF00})) << "the answer after the load lands";

    Request list;
    list.kind = RequestKind::ProfileList;
    Send(list, 400ms);
    // The body starts with a 4-byte size and then a 16-bit count, low byte first; this is that low
    // byte.
    EXPECT_EQ(sink.sent.back().packet[openrgb::kHeaderSize + 4], 1) << "one profile";

    Request bad = save;
    // A name that would lead out of the profile folder is refused before the store is touched, so
    // the file count stays at 1.
    bad.text = "../outside";
    Send(bad, 500ms);
    EXPECT_EQ(profiles.files.size(), 1u);
    EXPECT_NE(log.lines.back().find("plain file name"), std::string::npos) << log.lines.back();
}

// Whatever the profile store throws, the request that met it is refused with a
// line naming the client; the connection stays and the next request is answered.
TEST_F(Sdk, ARequestThatThrowsIsRefusedAloneAndTheOthersCarryOn) {
    const std::vector<std::pair<std::exception_ptr, std::string>> cases = {
        {std::make_exception_ptr(std::bad_alloc()), "the service failed: std::bad_alloc"},
        {std::make_exception_ptr(std::runtime_error("disk\x1b[2J gone")), "the service failed: disk\\x1B[2J gone"},
        {std::make_exception_ptr(7), "the service failed"},
    };
    Request list;
    list.kind = RequestKind::ProfileList;
    Request load;
    load.kind = RequestKind::LoadProfile;
    load.text = "evening";
    // Copied from `load` so that these carry a valid name: the request has to get past the name
    // check to meet the store.
    Request save = load, remove = load;
    save.kind = RequestKind::SaveProfile;
    remove.kind = RequestKind::DeleteProfile;
    Request count;
    count.kind = RequestKind::ControllerCount;
    for (const auto& [thrown, said] : cases) {
        for (const Request& r : {list, load, save, remove}) {
            profiles.throws = thrown;
            const size_t sent = sink.sent.size(), lines = log.lines.size();
            Send(r, 0ms);
            EXPECT_EQ(sink.sent.size(), sent) << said << ": nothing answers the refused request";
            // Exactly one more line per refused request, which also shows that the exception did
            // not get out of Send.
            ASSERT_EQ(log.lines.size(), lines + 1) << said;
            EXPECT_EQ(log.lines.back().rfind("client: refused ", 0), 0u) << log.lines.back();
            EXPECT_NE(log.lines.back().find(said), std::string::npos) << log.lines.back();

            // With the store working again, the same connection asks for something that needs no
            // profile and must get its answer.
            profiles.throws = nullptr;
            Send(count, 1ms);
            ASSERT_EQ(sink.sent.size(), sent + 1) << said;
            EXPECT_EQ(sink.sent.back().packet, openrgb::ControllerCountPacket(2));
        }
    }
    EXPECT_TRUE(sink.closed.empty());
}

// More profiles than fit a packet: the list holds the first ones in name
// order, one line says how many were left out, and the connection stays.
TEST_F(Sdk, AProfileListOverAPacketIsBoundedAndTheConnectionStays) {
    // The limit is 1000, as the names checked below show, so 10000 profiles are stored and 9000
    // are left out.
    const size_t total = service::CProfileLoads::kMaxListedProfiles + 9000;
    for (size_t i = 0; i < total; ++i) {
        char number[16];
        // Zero padding makes the order of the names the order of the numbers; unpadded, "10" would
        // sort before "2".
        std::snprintf(number, sizeof number, "%06zu", i);
        profiles.files[std::string(number) + std::string(94, 'p')] = "{}";  // 100 bytes a name: 1 MB in all
    }
    Request list;
    list.kind = RequestKind::ProfileList;
    Send(list, 0ms);
    ASSERT_EQ(sink.sent.size(), 1u);
    const std::vector<uint8_t> packet = sink.sent.back().packet;
    EXPECT_LE(packet.size() - openrgb::kHeaderSize, size_t{openrgb::kMaxPacketSize} / 8);
    uint16_t listed = 0;
    // Copied out byte by byte, since the count may lie at an address not aligned for a uint16_t.
    std::memcpy(&listed, packet.data() + openrgb::kHeaderSize + 4, 2);
    EXPECT_EQ(listed, service::CProfileLoads::kMaxListedProfiles);
    const std::string bytes(packet.begin(), packet.end());
    EXPECT_NE(bytes.find("000000ppp"), std::string::npos);
    EXPECT_NE(bytes.find("000999ppp"), std::string::npos);
    // Numbering starts at 000000, so 000999 is the thousandth name and 001000 the first one left
    // out.
    EXPECT_EQ(bytes.find("001000ppp"), std::string::npos);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("9000 more are left out"), std::string::npos) << log.lines[0];

    Send(list, 10ms);
    EXPECT_EQ(log.lines.size(), 1u) << "the same count is said once";
    // The list is cut the same way again; only the log line is held back.
    EXPECT_EQ(sink.sent.back().packet, packet);
    EXPECT_TRUE(sink.closed.empty());
}

// The times of the refused set calls of adapter 1's zone `zone`.
std::vector<Time> RefusedAt(const test::CFakeLibrary& library, int32_t zone) {
    std::vector<Time> at;
    for (const auto& call : library.refusedSets)
        if (call.adapter == 1 && call.control.zoneIndex == zone) at.push_back(call.at);
    return at;
}

TEST_F(Sdk, ARefusedWriteIsTriedAgainWithBackoffUntilItLands) {
    library.failSets = true;  // the store locked by another process, say
    Send(Leds(0, 1, 2), 0ms);
    // Stepped by hand and stopped at 700 ms, because RunUntilIdle would go on until the writes are
    // given up.
    while (auto due = boards->NextDue()) {
        if (*due > At(700ms)) break;
        // A due time may already have passed; the maximum keeps the clock from running backwards.
        library.now = std::max(*due, library.now);
        boards->Tick(library.now);
    }
    const std::vector<Time> tries = RefusedAt(library, 0);
    // Tries at about 0, 30, 90, 210 and 450 ms fall before the stop; asking for 4 leaves room for
    // the slots shared with zone 1.
    ASSERT_GE(tries.size(), 4u);
    // The waits double from one slot (the two zones share the board's slots, so a wait may be a slot longer).
    for (size_t i = 1; i < tries.size(); ++i) {
        // The nominal waits are 30, 60 and 120 ms for i = 1, 2 and 3.
        const auto nominal = 30ms * (1 << (i - 1));
        EXPECT_GE(tries[i] - tries[i - 1], nominal) << "try " << i;
        EXPECT_LE(tries[i] - tries[i - 1], nominal + 30ms) << "try " << i;
    }
    ASSERT_EQ(log.lines.size(), 2u) << "one line per zone at its first refusal, none per try";
    EXPECT_NE(log.lines[0].find("adapter 1 zone 0: KxSetIllumZonesControl: 0x20000014; trying again for up to 5 s"),
              std::string::npos)
        << log.lines[0];

    // The retries are still alive at this point, so the stored value lands without the client
    // sending it again.
    library.failSets = false;
    RunUntilIdle();
    EXPECT_EQ(library.Control(1, 0).color0, 1u) << "the last update lands once the board takes it";
    EXPECT_EQ(library.Control(1, 1).color0, 2u);
    EXPECT_NE(log.lines.back().find("landed at try"), std::string::npos) << log.lines.back();
}

TEST_F(Sdk, ARefusedWriteIsGivenUpAfterFiveSecondsAndANewerValueStartsAfresh) {
    library.failSets = true;
    Send(Leds(0, 1, 2), 0ms);
    RunUntilIdle();
    const std::vector<Time> tries = RefusedAt(library, 0);
    ASSERT_GE(tries.size(), 2u);
    EXPECT_GE(tries.back() - tries.front(), 5s);
    // Doubling without a limit would try at 3810 ms and then at 7650 ms, past this bound; the
    // waits therefore stop growing before that.
    EXPECT_LT(tries.back() - tries.front(), 6100ms) << "no try past the bound and the longest wait";
    EXPECT_LE(tries.size(), 12u);
    // Zone 1 had its first try a slot after zone 0 and so gives up last; the closing line carries
    // its count of tries.
    EXPECT_NE(log.lines.back().find("gave up after " + std::to_string(RefusedAt(library, 1).size()) +
                                    " tries, the zone keeps what it had"),
              std::string::npos)
        << log.lines.back();
    EXPECT_TRUE(boards->Idle());

    // Refused again, then a newer value while the retries wait: it goes at the next slot, not after the backoff.
    library.refusedSets.clear();
    Send(Leds(0, 5, 6), 10000ms);
    library.now = At(10000ms);
    // Two ticks one slot apart use up the slots at 10000 and 10030 ms on refused tries, so backoff
    // is pending when the newer colours arrive.
    boards->Tick(library.now);
    library.now = At(10030ms);
    boards->Tick(library.now);
    library.failSets = false;
    Send(Leds(0, 7, 8), 10040ms);
    RunUntilIdle();
    EXPECT_EQ(library.Control(1, 0).color0, 7u);
    EXPECT_EQ(library.Control(1, 1).color0, 8u);
    // Two zones need two slots, 60 ms at most; a leftover backoff would push the last write beyond
    // that.
    EXPECT_LE(library.sets.back().at - At(10040ms), 60ms);
}

// Update mode or save mode as a client sends it: the colour mode the mode offers.
Request ModeRequest(uint32_t device, uint32_t mode, uint32_t brightness, std::vector<uint32_t> colours,
                    uint32_t version = 4, RequestKind kind = RequestKind::UpdateMode) {
    Request r;
    r.kind = kind;
    r.device = device;
    r.version = version;
    r.mode = static_cast<int32_t>(mode);
    r.modeFields.speed = openrgb::kSpeedDefault;
    r.modeFields.brightness = brightness;
    // The brightness fields exist from protocol 3 on; for an older version the request says it has
    // none, whatever `brightness` holds.
    r.modeFields.hasBrightness = version >= 3;
    r.modeFields.colorMode = openrgb::ModeAt(mode).colorMode;
    r.modeFields.colourCount = static_cast<uint32_t>(colours.size());
    // colourCount above keeps the number of colours sent, while the copy stops at the size of the
    // array, so the count can be larger than what is stored.
    for (size_t i = 0; i < colours.size() && i < openrgb::kMaxModeColours; ++i) r.modeFields.colours[i] = colours[i];
    return r;
}

// Each effect mode runs its effect on the board: controller data shows it at
// once, the zones' colours change frame by frame, LED updates keep it (their
// colours show once Direct is back) and a mode change stops it, with a line.
TEST_F(Sdk, AnEffectModeRunsUntilAModeChangeAndLedUpdatesKeepIt) {
    struct Case {
        uint32_t mode;
        std::vector<uint32_t> colours;
        kx::EffectKind kind;
        const char* stopped;
    };
    const Case cases[] = {
        {openrgb::kModeSpectrumCycle, {}, kx::EffectKind::SpectrumCycle, "adapter 1: Spectrum Cycle stopped: an SDK client set Direct"},
        {openrgb::kModeRainbowWave, {}, kx::EffectKind::RainbowWave, "adapter 1: Rainbow Wave stopped: an SDK client set Direct"},
        {openrgb::kModeColorCycle, {0x0000FF, 0x00FF00, 0xFF0000}, kx::EffectKind::ColorCycle,
         "adapter 1: Color Cycle stopped: an SDK client set Direct"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(openrgb::ModeAt(c.mode).name);
        // A rig for each mode, so that the counts of answers and log lines start from zero.
        test::CLighting rig;
        Request start = ModeRequest(0, c.mode, 80, c.colours);
        start.modeFields.speed = 100;  // a turn in 2 s
        rig.Send(start, 0ms);
        ASSERT_TRUE(rig.boards->EffectOf(0));
        EXPECT_EQ(rig.boards->EffectOf(0)->effect.kind, c.kind);
        EXPECT_EQ(rig.boards->EffectOf(0)->effect.periodMs, 2000u);
        EXPECT_EQ(rig.boards->EffectOf(0)->effect.brightness, 80u);
        EXPECT_FALSE(rig.boards->EffectOf(1)) << "one controller's mode";
        rig.Send(Data(0), 1ms);
        // A running effect always has another frame due. If frames counted as pending writes, this
        // answer would never be sent.
        EXPECT_EQ(rig.sink.sent.size(), 1u) << "an effect holds no answer back";
        const openrgb::ControllerDesc shown = openrgb::DescribeController(rig.boards->Facts(0), rig.boards->View(0));
        EXPECT_EQ(shown.activeMode, static_cast<int32_t>(c.mode));
        EXPECT_EQ(shown.modes[c.mode].speed, 100u);

        rig.RunUntil(1000ms);
        std::vector<uint32_t> seen;
        // Collects the distinct colours written to zone 0 of adapter 1, so repeated frames of one
        // colour do not count.
        for (const auto& s : rig.library.sets)
            if (s.adapter == 1 && s.control.zoneIndex == 0 && std::find(seen.begin(), seen.end(), s.control.color0) == seen.end())
                seen.push_back(s.control.color0);
        EXPECT_GE(seen.size(), 5u) << "zone 0's colour changes over a second";

        rig.Send(Leds(0, 0x111111, 0x222222), 1000ms);
        rig.RunUntil(1500ms);
        EXPECT_TRUE(rig.boards->EffectOf(0)) << "LED updates change no mode";
        // The update is kept but not shown: the next frames still decide what the zone displays.
        EXPECT_NE(rig.library.Control(1, 0).color0, 0x111111u);

        Request direct;
        direct.kind = RequestKind::SetCustomMode;
        direct.device = 0;
        direct.version = 4;
        rig.Send(direct, 1500ms);
        EXPECT_FALSE(rig.boards->EffectOf(0));
        rig.RunUntilIdle();
        // These colours were sent 500 ms before the mode change, so they must have been remembered
        // while the effect ran.
        EXPECT_EQ(rig.library.Control(1, 0).color0, 0x111111u) << "Direct shows the LEDs' colours";
        EXPECT_EQ(rig.library.Control(1, 1).color0, 0x222222u);
        // Exactly one line, with the reason in it; stopping must not be logged again by later
        // frames or writes.
        EXPECT_EQ(std::count(rig.log.lines.begin(), rig.log.lines.end(), std::string(c.stopped)), 1);
        EXPECT_EQ(openrgb::DescribeController(rig.boards->Facts(0), rig.boards->View(0)).activeMode, 0);
    }
}

// An effect started elsewhere (the page, a profile) is the mode clients read, and sent back it changes nothing.
TEST_F(Sdk, AnEffectStartedElsewhereReadsAsItsModeAndSentBackWritesNothing) {
    kx::Effect wave;
    wave.kind = kx::EffectKind::RainbowWave;
    wave.periodMs = 8000;
    wave.brightness = 60;
    library.now = At(0ms);
    boards->StartEffectInStep({0, 1}, wave, At(0ms));
    RunUntil(200ms);
    const openrgb::ControllerDesc shown = openrgb::DescribeController(boards->Facts(0), boards->View(0));
    ASSERT_EQ(shown.activeMode, static_cast<int32_t>(openrgb::kModeRainbowWave));
    const openrgb::ModeDesc& mode = shown.modes[openrgb::kModeRainbowWave];
    // Speed, brightness and direction are sent back just as they were read, so the request has to
    // be recognised as the wave already running.
    Request back = ModeRequest(0, openrgb::kModeRainbowWave, mode.brightness, {});
    back.modeFields.speed = mode.speed;
    back.modeFields.direction = mode.direction;
    Send(back, 250ms);
    ASSERT_TRUE(boards->EffectOf(0));
    // A wave started anew for one board would have sync false, and the two boards would drift out
    // of step.
    EXPECT_TRUE(boards->EffectOf(0)->sync) << "still the wave in step, not a new one";
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Sdk, AnLedEditWritesOnlyTheZonesItTouches) {
    // From Direct (the LEDs set) and from Static: another host then changes zone 1.
    const std::vector<Request> starts = {Leds(0, 0x0000FF, 0x00FF00), ModeRequest(0, openrgb::kModeStatic, 100, {0x0000FF})};
    // Grows by 100 ms before each request, so the times run 100, 200, 300, 400 over the two rounds
    // and never go back.
    int ms = 0;
    for (const Request& start : starts) {
        Send(start, std::chrono::milliseconds(ms += 100));
        RunUntilIdle();
        // kxillum set 1 1 --color blue --brightness 50, in another process.
        ILLUM_ZONE_CONTROL& other = library.Control(1, 1);
        other.color0 = 0xFF0000;
        other.brightness0 = 50;
        // A copy, because `other` refers to the library's live record and would follow any write
        // that this test is meant to catch.
        const ILLUM_ZONE_CONTROL before = other;
        Request single;
        single.kind = RequestKind::UpdateSingleLed;
        single.device = 0;
        single.version = 4;
        single.led = 0;
        // 0xFFFF37 in the first round and 0xFFFE6F in the second; an unchanged colour might cause
        // no write and prove nothing.
        single.colours[0] = 0xFFFFFF - static_cast<uint32_t>(ms);  // a colour the LED does not have yet
        Send(single, std::chrono::milliseconds(ms += 100));
        RunUntilIdle();
        EXPECT_TRUE(openrgb::SameLighting(library.Control(1, 1), before))
            << RequestName(start) << ": zone 1 is as the other host left it";
    }
}

TEST_F(Sdk, ALoadedProfileSurvivesTheReReadAndUpdateModeThatClientsSendAfterIt) {
    // A profile that the modes cannot say: per-zone cycle times and brightness.
    ILLUM_ZONE_CONTROL& cycling = library.Control(1, 0);
    cycling.controlMode = ILLUM_CTRL_MODE_PIECEWISE_LINEAR;
    cycling.color0 = 0x0000FF;
    cycling.color1 = 0x00FF00;
    cycling.brightness0 = 200;
    cycling.brightness1 = 7;
    cycling.riseMs = 333;
    cycling.fallMs = 1200;
    cycling.timeAMs = 10;
    library.Control(1, 1).color0 = 0x808080;
    library.Control(1, 1).brightness0 = 37;
    library.Control(1, 1).white0 = 5;
    library.Control(2, 0).brightness0 = 64;
    library.Control(2, 1).brightness0 = 0;
    // Copies of all four records before the save, to compare whole records after the load and the
    // requests that follow it.
    const ILLUM_ZONE_CONTROL saved[2][2] = {{library.Control(1, 0), library.Control(1, 1)},
                                            {library.Control(2, 0), library.Control(2, 1)}};
    Request save;
    save.kind = RequestKind::SaveProfile;
    save.text = "evening";
    Send(save, 0ms);
    ASSERT_EQ(profiles.files.count("evening"), 1u);
    // The saved brightnesses are 200, 37, 64 and 0, so 100 differs from each of them and the load
    // has something to write in every zone.
    for (int a = 1; a <= 2; ++a)
        for (int z = 0; z < 2; ++z) library.Control(a, z).brightness0 = 100;  // another host, since

    Request load = save;
    load.kind = RequestKind::LoadProfile;
    Send(load, 100ms);
    RunUntilIdle();
    // What the documentation has a client do next: read every controller
    // again, then update mode on each with the mode it was shown.
    const size_t writesOfTheLoad = library.sets.size();
    for (uint32_t device = 0; device < 2; ++device) {
        Send(Data(device), 200ms);
        const openrgb::ControllerDesc shown = openrgb::DescribeController(boards->Facts(device), boards->View(device));
        const openrgb::ModeDesc& mode = shown.modes.at(static_cast<size_t>(shown.activeMode));
        // Built only from what the mode shows. It cannot carry a riseMs of 333 or a different
        // brightness per zone, so writing it out would flatten the loaded profile.
        Request update = ModeRequest(device, static_cast<uint32_t>(shown.activeMode), mode.brightness, mode.colours);
        update.modeFields.speed = mode.speed;
        Send(update, 250ms);
    }
    RunUntilIdle();
    EXPECT_EQ(library.sets.size(), writesOfTheLoad) << "the update mode wrote nothing";
    for (int a = 1; a <= 2; ++a)
        for (int z = 0; z < 2; ++z)
            EXPECT_TRUE(openrgb::SameLighting(library.Control(a, z), saved[a - 1][z])) << "adapter " << a << " zone " << z;
    EXPECT_EQ(library.Control(1, 0).riseMs, 333u);
    EXPECT_EQ(library.Control(1, 0).brightness0, 200u);
    EXPECT_EQ(library.Control(1, 1).brightness0, 37u);

    // A change the client makes after it is written as usual.
    Send(ModeRequest(0, openrgb::kModeStatic, 50, {0x0000FF}), 300ms);
    RunUntilIdle();
    // Manual control shows that the piecewise cycle is gone: an update that really differs is not
    // mistaken for an echo.
    EXPECT_EQ(library.Control(1, 0).controlMode, static_cast<uint32_t>(ILLUM_CTRL_MODE_MANUAL));
    EXPECT_EQ(library.Control(1, 1).brightness0, 50u);
}

TEST_F(Sdk, SaveModeKeepsTheLightingAsTheDefaultProfile) {
    Send(ModeRequest(0, openrgb::kModeStatic, 60, {0x00A5FF}, 3, RequestKind::SaveMode), 0ms);
    // Checked before any run: the profile is stored within Send, while the writes for zone 1 still
    // wait for a slot.
    ASSERT_TRUE(defaults.text.has_value()) << (log.lines.empty() ? "" : log.lines.back());
    // 0x00A5FF has red in its low byte, so the profile says #FFA500.
    EXPECT_NE(defaults.text->find("#FFA500"), std::string::npos) << "the writes still pending are in it: " << *defaults.text;
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines.back().find("client: save mode: the lighting of 2 boards (4 zones) is the default profile now, "
                                    "/config/default.json"),
              std::string::npos)
        << log.lines.back();
    RunUntilIdle();
    EXPECT_EQ(library.Control(1, 0).color0, 0x00A5FFu) << "and the mode is set, as update mode sets it";

    // A profile that the service applies at start and after a resume.
    library.Control(1, 0).color0 = 0;
    std::string why;
    ASSERT_TRUE(profileLoads->ApplyDefaultLogged(" (after a resume)", At(100ms), &why)) << why;
    RunUntilIdle();
    EXPECT_EQ(library.Control(1, 0).color0, 0x00A5FFu);

    const std::string kept = *defaults.text;
    // From here the store refuses: the old text must survive whole, and the log line must say so.
    defaults.refuseWrites = true;
    Send(ModeRequest(0, openrgb::kModeStatic, 60, {0x0000FF}, 4, RequestKind::SaveMode), 200ms);
    EXPECT_EQ(*defaults.text, kept);
    EXPECT_NE(log.lines.back().find("client: save mode: /config/default.json: no space left on device; the default "
                                    "profile is as it was"),
              std::string::npos)
        << log.lines.back();
}

TEST_F(Sdk, SaveModeIsRefusedBeforeProtocolThree) {
    Send(ModeRequest(0, openrgb::kModeStatic, 60, {0x00A5FF}, 2, RequestKind::SaveMode), 0ms);
    RunUntilIdle();
    // Refused as a whole: a client below protocol 3 gets neither the default profile stored nor
    // the mode set.
    EXPECT_FALSE(defaults.text.has_value());
    EXPECT_TRUE(library.sets.empty()) << "nothing changed either";
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("refused save mode: save mode needs protocol 3 or later (this connection speaks 2)"),
              std::string::npos)
        << log.lines[0];
}

// The same rig with pacing off, for the case where edits are not held back for slots.
class SdkUnpaced : public Sdk {
protected:
    SdkUnpaced() : Sdk(false) {}
};

TEST_F(SdkUnpaced, EveryEditLandsAtOnce) {
    Send(Leds(0, 1, 2), 0ms);
    // Both zones are written inside Send, with no tick and no run of the clock.
    EXPECT_EQ(library.sets.size(), 2u);
    EXPECT_TRUE(boards->Idle());
    // Nothing may stay scheduled either: an empty due time tells the caller that there is no
    // wake-up to arrange.
    EXPECT_FALSE(boards->NextDue());
}

}  // namespace
}  // namespace kx::service
