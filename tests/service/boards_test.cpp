// The boards and their pending writes on the fake library and a fake clock:
// the one door every writer uses (edits of the view, whole records), reads
// that include what is pending, completions, rescans; and the pacer's slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/service/LightingFixture.h"
#include "tests/support/AllocCounter.h"

namespace kx::service {
namespace {

using namespace std::chrono_literals;
using openrgb::Request;

// ---- the pacer ----------------------------------------------------------------------

Time Ms(std::chrono::milliseconds ms) { return Time{} + 1h + ms; }

// The interval runs from the last Wrote and not from the last question: written at 5 ms, the next
// slot opens at 5 + 30 = 35 ms, so 34 is too early and 35 is due.
TEST(Pacer, OneWritePerIntervalTheFirstAtOnce) {
    CPacer pacer(30ms, true);
    EXPECT_TRUE(pacer.Due(Ms(0ms)));
    EXPECT_EQ(pacer.DueAt(), Time::min()) << "never written: at once";
    pacer.Wrote(Ms(5ms));
    struct Case {
        std::chrono::milliseconds at;
        bool due;
    };
    for (const Case& c : {Case{5ms, false}, Case{34ms, false}, Case{35ms, true}, Case{90ms, true}})
        EXPECT_EQ(pacer.Due(Ms(c.at)), c.due) << c.at.count() << " ms";
    // Asking Due four times, even past the slot, has not moved the slot; a call to Wrote is what
    // does that.
    EXPECT_EQ(pacer.DueAt(), Ms(35ms));
    EXPECT_TRUE(pacer.OnePerSlot());
}

TEST(Pacer, UnpacedEverythingIsDueAtOnce) {
    CPacer pacer(30ms, false);
    pacer.Wrote(Ms(5ms));
    // Due again at the very moment of the last write: with pacing off, Wrote leaves no waiting
    // time behind.
    EXPECT_TRUE(pacer.Due(Ms(5ms)));
    EXPECT_EQ(pacer.DueAt(), Time::min());
    EXPECT_FALSE(pacer.OnePerSlot());
}

// Take gets a bit mask of dirty zones and the number of zones, and gives the first dirty zone
// after the one taken last, going round at the end. In the calls below that is 0, 1 and 2, then
// round to 0, and with zone 2 alone dirty it steps over 1 to 2. Starting from zone 0 at each call
// instead would let a zone that is often dirty block the rest.
TEST(Pacer, DirtyZonesTakeTurns) {
    CPacer pacer(30ms, true);
    EXPECT_FALSE(pacer.Take(0, 3)) << "nothing dirty";
    EXPECT_EQ(pacer.Take(0b111, 3), 0u);
    // Zone 0 dirty again at once does not go before the others.
    EXPECT_EQ(pacer.Take(0b111, 3), 1u);
    EXPECT_EQ(pacer.Take(0b101, 3), 2u);
    EXPECT_EQ(pacer.Take(0b101, 3), 0u);
    EXPECT_EQ(pacer.Take(0b100, 3), 2u) << "skips the clean zones";
    // Bit 3 would be a fourth zone, while the count of 3 allows zones 0 to 2.
    EXPECT_FALSE(pacer.Take(0b1000, 3)) << "a bit past the zones is no zone";
}

// ---- the boards ---------------------------------------------------------------------

ILLUM_ZONE_CONTROL Manual(uint32_t zone, uint32_t type, uint32_t colour, uint32_t brightness) {
    // Cleared first, so that fields not set here are zero in the record and never left over from
    // the stack.
    ILLUM_ZONE_CONTROL c = {};
    c.zoneIndex = static_cast<int32_t>(zone);
    c.zoneType = type;
    c.controlMode = ILLUM_CTRL_MODE_MANUAL;
    c.color0 = colour;
    c.brightness0 = brightness;
    return c;
}

// The fixture holds the fake library, the boards and the log. Its base is also used on its own
// below, where a test loops over cases and needs a fresh set for each one.
class Boards : public ::testing::Test, protected test::CLighting {
protected:
    explicit Boards(bool pacing = true) : test::CLighting(pacing) {}

    // An SDK client's LED colours for board `index`, through the view as the SDK's requests edit it.
    bool EditLeds(size_t index, uint32_t a, uint32_t b, std::chrono::milliseconds ms) {
        const Request r = Leds(static_cast<uint32_t>(index), a, b);
        // The fake library and the boards get the same moment; otherwise the times recorded with
        // the set calls would not fit the pacer's slots.
        library.now = At(ms);
        // The callback changes the view and marks the zones to write in the mask; its return value
        // decides whether anything is queued.
        const bool queued = boards->QueueEdit(index, At(ms), [&](openrgb::LightingView* view, uint32_t* zones) {
            std::string why;
            return openrgb::ApplyEdit(r, r.version, boards->Facts(index).zoneCount, view, zones, &why);
        });
        // One tick at the time of the edit. A paced board writes one zone in it, so of two changed
        // zones the second stays pending. The return value says that the edit was queued, not that
        // it landed.
        boards->Tick(At(ms));
        return queued;
    }
};

TEST_F(Boards, KeepsTheInventoryAndTheInitResult) {
    // Three adapters but two boards: adapter 0 has no lighting, so board index 0 is adapter 1 and
    // index 1 is adapter 2. Mind which number a call takes: QueueEdit, Facts, PendingZones and
    // StartEffect take the index, QueueRecord and ReadZone the adapter.
    EXPECT_EQ(boards->Inventory().adapterCount, 3);
    EXPECT_EQ(boards->Inventory().vendorKind[0], VENDOR_AMD);
    EXPECT_EQ(boards->InitResult(), static_cast<uint32_t>(ILLUM_OK));
}

TEST_F(Boards, ASnapshotShowsTheWritesStillPending) {
    ASSERT_TRUE(EditLeds(0, 0x0000FF, 0x00FF00, 0ms));  // zone 1 waits for its slot
    // Just zone 0 has been written, which is what makes the zone 1 checks below meaningful.
    ASSERT_EQ(library.sets.size(), 1u);
    std::vector<BoardState> states;
    CallResult failed;
    ASSERT_TRUE(boards->Snapshot(&states, &failed));
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].adapter, 1);
    EXPECT_EQ(states[0].description, "Board One");
    ASSERT_EQ(states[0].zones.size(), 2u);
    EXPECT_EQ(states[0].zones[1].info.zoneType, static_cast<uint32_t>(ILLUM_ZONE_TYPE_RGBW));
    EXPECT_EQ(states[0].zones[1].control.color0, 0x00FF00u) << "what will land";
    EXPECT_NE(library.Control(1, 1).color0, 0x00FF00u) << "not landed yet";
    // Taking the snapshot did not use up the pending write: bit 1, for zone 1, is still set.
    EXPECT_EQ(boards->PendingZones(0), 0b10u);

    ZoneState asItIs;
    // WithPending::No leaves out the queued writes that the default read lays over the board's
    // state.
    ASSERT_EQ(boards->ReadZone(1, 1, &asItIs, &failed, WithPending::No), ZoneLookup::Found);
    EXPECT_EQ(asItIs.control.color0, library.Control(1, 1).color0) << "the board as it is";
}

TEST_F(Boards, AZoneWriteAnswersOnceItLandedWithTheControlReadBack) {
    EditLeds(0, 1, 2, 0ms);  // zone 0 lands now; the board's next slot is at 30 ms
    std::vector<WriteLanded> done;
    // The callback runs when the write has landed, not from this call; the return value only tells
    // whether the board and the zone were found.
    EXPECT_EQ(boards->QueueRecord(1, 0, Manual(0, ILLUM_ZONE_TYPE_RGB, 0x00FF00, 40), At(1ms),
                                  [&](const WriteLanded& w) { done.push_back(w); }),
              ZoneLookup::Found);
    ZoneState pending;
    CallResult failed;
    // No write has happened since the record was queued, so the brightness of 40 can come from
    // nothing but the queue.
    ASSERT_EQ(boards->ReadZone(1, 0, &pending, &failed), ZoneLookup::Found);
    EXPECT_EQ(pending.control.brightness0, 40u) << "read with what is pending";
    boards->Tick(At(10ms));
    EXPECT_TRUE(done.empty()) << "paced: not before its slot";
    RunUntilIdle();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].Ok());
    EXPECT_EQ(done[0].control.color0, 0x00FF00u);
    EXPECT_EQ(done[0].control.brightness0, 40u);
    // The first set is the edit at 0 ms and the last is the record, so the gap between them proves
    // the full interval was kept.
    EXPECT_GE(library.sets.back().at - library.sets.front().at, 30ms);

    // The two lookups fail differently: there is no adapter 5, while adapter 1 exists but has
    // zones 0 and 1 alone.
    EXPECT_EQ(boards->QueueRecord(5, 0, Manual(0, 1, 0, 0), At(100ms), [](const WriteLanded&) {}), ZoneLookup::NoBoard);
    EXPECT_EQ(boards->QueueRecord(1, 2, Manual(2, 1, 0, 0), At(100ms), [](const WriteLanded&) {}), ZoneLookup::NoZone);
    EXPECT_EQ(boards->ReadZone(0, 0, &pending, &failed), ZoneLookup::NoBoard) << "the AMD adapter has no lighting";
}

TEST_F(Boards, ALaterWriteSupersedesAPendingOneAndBothReportWhatLanded) {
    // Zone 0 takes the slot at 0 ms and the edit's colour for zone 1 stays pending, so the first
    // record below already supersedes a waiting write.
    EditLeds(0, 1, 2, 0ms);
    std::vector<WriteLanded> done;
    auto record = [&](const WriteLanded& w) { done.push_back(w); };
    boards->QueueRecord(1, 1, Manual(1, ILLUM_ZONE_TYPE_RGBW, 0x111111, 10), At(1ms), record);
    boards->QueueRecord(1, 1, Manual(1, ILLUM_ZONE_TYPE_RGBW, 0x222222, 20), At(2ms), record);
    // Counted after both records are queued. The single write that follows therefore stands for
    // the edit's colour and both records together.
    const size_t setsBefore = library.sets.size();
    RunUntilIdle();
    EXPECT_EQ(library.sets.size(), setsBefore + 1) << "one write for both";
    ASSERT_EQ(done.size(), 2u);
    // The first record's callback gets 0x222222 too: a callback reports what the zone was given in
    // the end, not what its own caller asked for.
    for (const WriteLanded& w : done) EXPECT_EQ(w.control.color0, 0x222222u);
}

// Whoever writes the zone last before its slot is what lands, in one write.
TEST_F(Boards, AnEditAndARecordForOneZoneCoalesceAndTheLastLands) {
    struct Case {
        const char* name;
        bool recordLast;
        uint32_t lands;
    };
    for (const Case& c : {Case{"the page's record after the SDK's edit", true, 0x222222},
                          Case{"the SDK's edit after the page's record", false, 0x0000AA}}) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each order, since a slot already used or a colour already set would
        // carry over into the second case.
        test::CLighting rig;
        auto edit = [&](std::chrono::milliseconds ms) {
            const Request r = Leds(0, 0x000011, 0x0000AA);
            rig.boards->QueueEdit(0, At(ms), [&](openrgb::LightingView* view, uint32_t* zones) {
                std::string why;
                return openrgb::ApplyEdit(r, r.version, 2, view, zones, &why);
            });
        };
        std::vector<WriteLanded> done;
        auto record = [&](std::chrono::milliseconds ms) {
            rig.boards->QueueRecord(1, 1, Manual(1, ILLUM_ZONE_TYPE_RGBW, 0x222222, 20), At(ms),
                                    [&](const WriteLanded& w) { done.push_back(w); });
        };
        // With the slot at 0 ms spent here, the edit and the record at 1 and 2 ms both have to
        // wait, which is the state in which they can merge.
        rig.boards->QueueRecord(1, 0, Manual(0, ILLUM_ZONE_TYPE_RGB, 5, 5), At(0ms));  // zone 0 takes the first slot
        rig.library.now = At(0ms);
        rig.boards->Tick(At(0ms));
        if (c.recordLast) {
            edit(1ms);
            record(2ms);
        } else {
            record(1ms);
            edit(2ms);
        }
        rig.RunUntilIdle();
        // Counted for zone 1 alone, because the edit also changes zone 0 and that costs a write of
        // its own.
        const size_t zone1Writes = std::count_if(rig.library.sets.begin(), rig.library.sets.end(),
                                                 [](const auto& s) { return s.control.zoneIndex == 1; });
        EXPECT_EQ(zone1Writes, 1u) << "one write for both";
        EXPECT_EQ(rig.library.Control(1, 1).color0, c.lands);
        ASSERT_EQ(done.size(), 1u) << "the record is told when its zone landed, superseded or not";
        EXPECT_EQ(done[0].control.color0, c.lands);
    }
}

// Zone 0 edited at every slot, zone 1 once between two slots: with two zones
// dirty the turns alternate, so zone 1 lands at the next slot and at the
// latest at the second; zone 0's latest value lands once the stream stops.
TEST_F(Boards, AZoneEditedAtEverySlotDoesNotStarveAnother) {
    constexpr uint32_t kOnce = 0x00AA00;
    struct Case {
        const char* name;
        bool sdk;  // the SDK's LED edits, else the page's whole records
    };
    for (const Case& c : {Case{"the SDK's LED edits", true}, Case{"the page's records", false}}) {
        SCOPED_TRACE(c.name);
        test::CLighting rig;
        // An SDK request carries the colours of all LEDs at once. Without this memory an edit
        // meant for zone 0 would also set zone 1 back.
        uint32_t zone1 = 0;  // the LED colour the SDK client keeps sending for zone 1
        auto edit = [&](uint32_t zone, uint32_t colour, std::chrono::milliseconds ms) {
            rig.library.now = At(ms);
            if (c.sdk) {
                if (zone == 1) zone1 = colour;
                // The same for the other side: when zone 1 is edited, zone 0 is sent with the
                // colour the view already has, so it does not count as a change.
                const uint32_t zone0 = zone == 0 ? colour : rig.boards->View(0).leds[0];
                const Request r = Leds(0, zone0, zone1);
                rig.boards->QueueEdit(0, At(ms), [&](openrgb::LightingView* view, uint32_t* zones) {
                    std::string why;
                    return openrgb::ApplyEdit(r, r.version, 2, view, zones, &why);
                });
            } else {
                const uint32_t type = zone == 0 ? ILLUM_ZONE_TYPE_RGB : ILLUM_ZONE_TYPE_RGBW;
                rig.boards->QueueRecord(1, zone, Manual(zone, type, colour, 100), At(ms));
            }
            rig.boards->Tick(At(ms));
        };
        // Zone 0 is edited at 0, 30 and so on up to 210 ms, and zone 1 once at 3 * 30 + 10 = 100
        // ms. The next slots are at 120 and 150 ms, and (3 + 2) * 30 = 150 is the limit checked
        // below.
        constexpr uint32_t kSlots = 8, kOnceAfter = 3;
        uint32_t last = 0;
        for (uint32_t slot = 0; slot < kSlots; ++slot) {
            last = 0x000010 + slot;
            edit(0, last, slot * 30ms);
            if (slot == kOnceAfter) edit(1, kOnce, slot * 30ms + 10ms);
        }
        rig.RunUntilIdle();
        // This finds the first write to zone 1, so a stray earlier one, with some other colour,
        // would fail the check as well.
        const auto landed = std::find_if(rig.library.sets.begin(), rig.library.sets.end(), [](const auto& s) {
            return s.adapter == 1 && s.control.zoneIndex == 1;
        });
        ASSERT_NE(landed, rig.library.sets.end());
        EXPECT_EQ(landed->control.color0, kOnce);
        EXPECT_LE(landed->at, At((kOnceAfter + 2) * 30ms)) << "later than the second slot after its edit";
        EXPECT_EQ(rig.library.Control(1, 0).color0, last) << "zone 0's latest value";
        EXPECT_EQ(rig.library.Control(1, 1).color0, kOnce);
    }
}

TEST_F(Boards, AFailedZoneWriteReportsTheResultAndTheCall) {
    // The library refuses the set calls from here on. The callback must still run, with the
    // library's code and the name of the call that failed.
    library.failSets = true;
    std::optional<WriteLanded> done;
    boards->QueueRecord(2, 0, Manual(0, ILLUM_ZONE_TYPE_SINGLE_COLOR, 0, 50), At(0ms),
                        [&](const WriteLanded& w) { done = w; });
    RunUntilIdle();
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->Ok());
    EXPECT_EQ(done->result.code, static_cast<uint32_t>(ILLUM_ERR_SET_CONTROL));
    EXPECT_STREQ(done->result.call, "KxSetIllumZonesControl");
}

TEST_F(Boards, AZoneWriteWaitingWhenTheServiceStopsIsToldSo) {
    EditLeds(0, 1, 2, 0ms);
    std::optional<WriteLanded> done;
    // Zone 0 was written at 0 ms, so this record cannot land at once and is still waiting when
    // Stop comes.
    boards->QueueRecord(1, 0, Manual(0, ILLUM_ZONE_TYPE_RGB, 5, 5), At(1ms), [&](const WriteLanded& w) { done = w; });
    boards->Stop();
    // Stop itself has to call back, as no tick follows. The reason comes as text in error, since
    // no library call failed.
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->Ok());
    EXPECT_EQ(done->error, "the service stops");
}

TEST_F(Boards, ACompletionAfterARescanFollowsItsBoardOrSaysItIsGone) {
    struct Case {
        const char* name;
        bool unplug;
    };
    for (const Case& c : {Case{"found again at another index", false}, Case{"gone", true}}) {
        SCOPED_TRACE(c.name);
        test::CLighting rig;
        // Uses adapter 2's first slot, so that the write to its zone 1 is sure to be pending when
        // the rescan comes.
        rig.boards->QueueRecord(2, 0, Manual(0, ILLUM_ZONE_TYPE_SINGLE_COLOR, 0, 10), At(0ms));
        rig.library.now = At(0ms);
        rig.boards->Tick(At(0ms));  // adapter 2's next slot is at 30 ms
        std::optional<WriteLanded> done;
        rig.boards->QueueRecord(2, 1, Manual(1, ILLUM_ZONE_TYPE_COLOR_FIXED, 0, 60), At(1ms),
                                [&](const WriteLanded& w) { done = w; });
        // Taken before the rescan, because an index does not last: with adapter 1 unplugged,
        // adapter 2 moves from index 1 to index 0. The id is what finds the same board again, or
        // nothing if it is gone.
        const BoardId id = rig.boards->Id(1);
        if (c.unplug)
            rig.library.Unplug(2);
        else
            rig.library.Unplug(1);  // adapter 2 is the first board now
        rig.boards->Rescan();
        ASSERT_EQ(rig.boards->Count(), 1u);
        if (c.unplug) {
            ASSERT_TRUE(done) << "told at the rescan";
            EXPECT_EQ(done->error, "the board is gone after a rescan");
            EXPECT_FALSE(rig.boards->IndexOf(id));
            rig.RunUntilIdle();
            // The one set is the write to zone 0 before the rescan; the pending one was dropped
            // and did not go to another board.
            EXPECT_EQ(rig.library.sets.size(), 1u) << "nothing more written";
        } else {
            EXPECT_FALSE(done) << "still pending";
            EXPECT_EQ(rig.boards->IndexOf(id), std::optional<size_t>(0));
            rig.RunUntilIdle();
            ASSERT_TRUE(done);
            EXPECT_TRUE(done->Ok());
            EXPECT_EQ(done->control.brightness0, 60u);
        }
    }
}

TEST_F(Boards, ARefusedEditQueuesNothing) {
    // The callback marks both zones and then refuses. The returned false must win over the mask,
    // or a refused request would still write.
    EXPECT_FALSE(boards->QueueEdit(0, At(0ms), [](openrgb::LightingView*, uint32_t* zones) {
        *zones = 0b11;
        return false;
    }));
    EXPECT_EQ(boards->PendingZones(0), 0u);
    EXPECT_TRUE(boards->Idle());
}

// ---- effects ------------------------------------------------------------------------

kx::Effect Spectrum(uint32_t periodMs = 6000) {
    // The brightness of 70 is relied on further down as the sign that a zone shows a frame of the
    // effect.
    kx::Effect e;
    e.kind = kx::EffectKind::SpectrumCycle;
    e.periodMs = periodMs;
    e.brightness = 70;
    return e;
}

kx::Effect Wave(uint32_t periodMs = 4000) {
    kx::Effect e = Spectrum(periodMs);
    e.kind = kx::EffectKind::RainbowWave;
    return e;
}

class Effects : public Boards {
protected:
    // What the effect puts on a zone (place `position` of `count`) at `at`.
    static ILLUM_ZONE_CONTROL FrameOf(const kx::Effect& e, Time start, uint32_t position, uint32_t count, Time at,
                                      const ILLUM_ZONE_CONTROL& before) {
        // The expected value comes from the same EffectAt the service uses. What these tests check
        // is therefore the time, the place and the zone a frame is made for, not the colour
        // arithmetic.
        const kx::EffectLight light =
            kx::EffectAt(e, {position, count}, std::chrono::duration_cast<std::chrono::microseconds>(at - start));
        // Built on the zone's control from before the effect, so the zone type and whatever else
        // ManualControl takes over from it match the real write.
        return openrgb::ManualControl(before, before.zoneType, light.colour, light.brightness);
    }
    // The sets of one adapter in order, starting at position from in the library's record.
    std::vector<test::CFakeLibrary::SetCall> SetsOf(int32_t adapter, size_t from = 0) const {
        std::vector<test::CFakeLibrary::SetCall> out;
        for (size_t i = from; i < library.sets.size(); ++i)
            if (library.sets[i].adapter == adapter) out.push_back(library.sets[i]);
        return out;
    }
    size_t LinesWith(const std::string& text) const {
        return static_cast<size_t>(std::count_if(log.lines.begin(), log.lines.end(),
                                                 [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
};

// Each frame is the effect's value at the moment of its set call, one zone per
// slot: however late the thread wakes, the effect follows the clock, not the
// count of slots, so it does not drift.
TEST_F(Effects, EachFrameCarriesTheEffectsValueAtTheMomentItLands) {
    struct Case {
        const char* name;
        std::chrono::milliseconds late[3];  // the wake-ups' lateness, in turn
    };
    // The second case wakes at the due time, then 7 ms late, then 19 ms late, and round again. A
    // frame computed for its planned slot would show the wrong value there.
    for (const Case& c : {Case{"on time", {0ms, 0ms, 0ms}}, Case{"late by turns", {0ms, 7ms, 19ms}}}) {
        SCOPED_TRACE(c.name);
        test::CLighting rig;
        const kx::Effect effect = Spectrum(6000);
        // Read before the effect starts, as the first frames overwrite these controls.
        const ILLUM_ZONE_CONTROL before[2] = {rig.library.Control(1, 0), rig.library.Control(1, 1)};
        rig.library.now = At(0ms);
        rig.boards->StartEffect(0, effect, At(0ms));
        for (uint32_t i = 0;; ++i) {
            const std::optional<Time> due = rig.boards->NextDue();
            ASSERT_TRUE(due) << "an effect always has a next slot";
            // The effect never runs out of slots, so the loop has to end by the clock.
            if (*due > At(3000ms)) break;
            // The clock jumps to the next due time plus the lateness; max keeps it from going back
            // when that time has already passed.
            rig.library.now = std::max(*due, rig.library.now) + c.late[i % 3];
            rig.boards->Tick(rig.library.now);
        }
        std::vector<test::CFakeLibrary::SetCall> frames;
        for (const auto& s : rig.library.sets)
            if (s.adapter == 1) frames.push_back(s);
        // On time there are about 3000 / 30 = 100 frames. Late by turns the gaps are 30, 37 and 49
        // ms, on average just under 39, which gives about 77, so 60 leaves room in both cases.
        ASSERT_GE(frames.size(), 60u) << "about one frame per 30 ms slot over 3 s";
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto& f = frames[i];
            const uint32_t zone = static_cast<uint32_t>(f.control.zoneIndex);
            // Computed for f.at, the moment of the set call, with the zone as its place among this
            // board's two zones.
            const ILLUM_ZONE_CONTROL want = FrameOf(effect, At(0ms), zone, 2, f.at, before[zone]);
            EXPECT_TRUE(openrgb::SameLighting(f.control, want)) << "frame " << i << " at zone " << zone;
            if (i > 0) {
                EXPECT_GE(f.at - frames[i - 1].at, 30ms) << "paced";
                EXPECT_NE(frames[i - 1].control.zoneIndex, f.control.zoneIndex) << "the zones take turns";
            }
        }
        EXPECT_TRUE(std::none_of(rig.library.sets.begin(), rig.library.sets.end(),
                                 [](const auto& s) { return s.adapter == 2; }))
            << "the other board has no effect";
        EXPECT_TRUE(rig.boards->Idle()) << "an effect holds no write pending: the service can stop";
    }
}

// In step, a rainbow wave runs over the boards in PCI order, whatever their
// adapter order: here the colour board is adapter 2 but first on the bus.
TEST_F(Effects, InStepTheWaveRunsAcrossTheBoardsInPciOrder) {
    library.SwapBoards();
    boards->Rescan();
    ASSERT_EQ(boards->Facts(1).zones[0].zoneType, static_cast<uint32_t>(ILLUM_ZONE_TYPE_RGB));
    ASSERT_LT(boards->Facts(1).pci.bus, boards->Facts(0).pci.bus);
    const kx::Effect effect = Wave(4000);
    // Read after the swap, when adapter 2 is the colour board.
    const ILLUM_ZONE_CONTROL before[2] = {library.Control(2, 0), library.Control(2, 1)};
    library.now = At(0ms);
    // The indexes are given in adapter order on purpose: the places in the wave must come from the
    // PCI order and not from the order of this list.
    boards->StartEffectInStep({0, 1}, effect, At(0ms));
    RunUntil(1000ms);
    const std::vector<test::CFakeLibrary::SetCall> frames = SetsOf(2);
    ASSERT_GE(frames.size(), 20u);
    for (const auto& f : frames) {
        const uint32_t zone = static_cast<uint32_t>(f.control.zoneIndex);
        // Two boards with two zones each make four places. Adapter 2 comes first on the bus, so
        // its zones are places 0 and 1; by adapter order they would be 2 and 3, and the colours
        // would differ.
        EXPECT_TRUE(openrgb::SameLighting(f.control, FrameOf(effect, At(0ms), zone, 4, f.at, before[zone])))
            << "zone " << zone << " is place " << zone << " of the 4 zones";
    }
    ASSERT_TRUE(boards->EffectOf(0));
    EXPECT_TRUE(boards->EffectOf(0)->sync);
    EXPECT_EQ(boards->EffectOf(1)->effect, effect);
}

// A write from elsewhere to a zone under the effect wins: the effect stops on
// that board with one line, the write stands, and the other board's effect goes on.
TEST_F(Effects, AWriteFromElsewhereWinsAndStopsTheEffectOnThatBoard) {
    struct Case {
        const char* name;
        std::function<void(test::CLighting&)> write;
        uint32_t zone;
        uint32_t colour;  // what the zone shows after
        const char* line;
    };
    // Three ways for a write to arrive. The record and the mode change go through the boards and
    // are known at once. The other host's change is put straight into the fake library, so it can
    // be noticed only when the zone is read for its next frame.
    const Case cases[] = {
        {"the page's or a profile's record",
         [](test::CLighting& rig) {
             rig.boards->QueueRecord(1, 1, Manual(1, ILLUM_ZONE_TYPE_RGBW, 0x123456, 40), At(500ms));
         },
         1, 0x123456, "adapter 1: Spectrum Cycle stopped: a write to zone 1 wins"},
        {"another host, seen at the next read",
         [](test::CLighting& rig) { rig.library.Control(1, 0) = Manual(0, ILLUM_ZONE_TYPE_RGB, 0x654321, 90); }, 0,
         0x654321, "adapter 1: Spectrum Cycle stopped: another host changed zone 0"},
        {"an SDK client's mode change",
         [](test::CLighting& rig) {
             rig.boards->QueueEdit(0, At(500ms), [&](openrgb::LightingView* view, uint32_t* zones) {
                 view->mode = openrgb::kModeStatic;  // a mode the view did not have: every zone to write
                 view->modeColours[0] = 0xABCDEF;
                 *zones = 0b11;
                 return true;
             });
         },
         0, 0xABCDEF, "adapter 1: Spectrum Cycle stopped: an SDK client set Static"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::CLighting rig;
        rig.library.now = At(0ms);
        rig.boards->StartEffect(0, Spectrum(), At(0ms));
        rig.boards->StartEffect(1, Spectrum(), At(0ms));
        // Both effects run up to 480 ms, so frames have landed before the write from elsewhere
        // comes at 500 ms.
        for (auto due = rig.boards->NextDue(); due && *due <= At(480ms); due = rig.boards->NextDue()) {
            rig.library.now = std::max(*due, rig.library.now);
            rig.boards->Tick(rig.library.now);
        }
        c.write(rig);
        const size_t before = rig.library.sets.size();
        // Landing the write, or reading the zone for the next frame.
        for (int i = 0; i < 20; ++i) {
            const auto due = rig.boards->NextDue();
            if (!due) break;
            rig.library.now = std::max(*due, At(500ms));
            rig.boards->Tick(rig.library.now);
        }
        EXPECT_FALSE(rig.boards->EffectOf(0)) << "stopped on that board";
        EXPECT_TRUE(rig.boards->EffectOf(1)) << "the other board's effect goes on";
        // Only the low 24 bits are compared; the top byte of the colour is left out.
        EXPECT_EQ(rig.library.Control(1, c.zone).color0 & 0xFFFFFF, c.colour) << "the write from elsewhere stands";
        const auto board1 = [&] {
            return std::count_if(rig.library.sets.begin(), rig.library.sets.end(), [](const auto& s) { return s.adapter == 1; });
        };
        // The ticks above gave the write time to land and the effect time to stop. From here on
        // the count for adapter 1 must not move through 30 more ticks.
        const auto written = board1();
        for (int i = 0; i < 30; ++i) {
            rig.library.now = std::max(*rig.boards->NextDue(), rig.library.now);
            rig.boards->Tick(rig.library.now);
        }
        EXPECT_EQ(board1(), written) << "no frame after the write";
        EXPECT_GT(rig.library.sets.size(), before) << "while the other board's frames go on";
        // An exact match of the whole line, exactly once. With the check on the number of lines
        // below, a second notice for the same stop would fail too.
        EXPECT_EQ(std::count(rig.log.lines.begin(), rig.log.lines.end(), std::string(c.line)), 1) << c.line;
        EXPECT_EQ(rig.log.lines.size(), 1u) << "one line, no other";
    }
}

TEST_F(Effects, TheServiceStoppingLeavesTheLastFrameLit) {
    library.now = At(0ms);
    boards->StartEffect(0, Spectrum(), At(0ms));
    RunUntil(400ms);
    const ILLUM_ZONE_CONTROL last[2] = {library.Control(1, 0), library.Control(1, 1)};
    // Shows that the effect really reached the zones; without it, comparing the controls before
    // and after would prove nothing.
    ASSERT_EQ(last[0].brightness0, 70u);
    boards->EndEffects();
    EXPECT_FALSE(boards->NextDue()) << "nothing more to write";
    EXPECT_TRUE(boards->Idle());
    // Ending the effects writes nothing back: the zones keep the last frame and do not return to
    // their state before the effect.
    for (uint32_t z = 0; z < 2; ++z) EXPECT_TRUE(openrgb::SameLighting(library.Control(1, z), last[z]));
    EXPECT_TRUE(log.lines.empty()) << "the service's stop is no news per board";
}

// A frame the board refuses is not tried again: the next slot carries a newer one; one line for the run.
TEST_F(Effects, ARefusedFrameIsOneLineAndTheEffectGoesOn) {
    library.now = At(0ms);
    boards->StartEffect(0, Spectrum(), At(0ms));
    library.failSets = true;
    RunUntil(300ms);
    library.failSets = false;
    RunUntil(600ms);
    // 300 ms hold about ten slots of 30 ms. At least eight refused sets show that a refusal
    // neither stops the effect nor holds up the next slot.
    EXPECT_GE(library.refusedSets.size(), 8u) << "every slot tried a frame";
    EXPECT_GE(SetsOf(1).size(), 8u) << "and they land again";
    // About ten refusals in a row, but one line: the message is given for the run of failures and
    // not for each frame.
    EXPECT_EQ(LinesWith("the effect goes on with the next frames"), 1u);
    EXPECT_TRUE(boards->EffectOf(0));
}

// The whole path of a frame, from the effect's value to the landed write and
// the watchers told of it, takes nothing from the heap.
TEST_F(Effects, AThousandFramesAllocateNothing) {
    library.now = At(0ms);
    boards->StartEffectInStep({0, 1}, Wave(2000), At(0ms));
    // The fake's own record of sets would otherwise grow during the count and its allocations
    // would be taken for the service's. 4000 covers the first frames and the 1000 counted ones.
    library.sets.reserve(library.sets.size() + 4000);
    RunUntil(100ms);  // the first frames, before counting
    const size_t before = library.sets.size();
    // Counting starts where this object is made, so it has to come after the setup, the reserve
    // and the first frames.
    test::CScopedAllocCount allocations;
    uint32_t ticks = 0;
    // The limit on ticks ends the loop if frames stop landing; the last check then reports the
    // shortfall, where the test would otherwise hang.
    while (library.sets.size() - before < 1000 && ticks < 10000) {
        const std::optional<Time> due = boards->NextDue();
        ASSERT_TRUE(due);
        library.now = std::max(*due, library.now);
        boards->Tick(library.now);
        ++ticks;
    }
    EXPECT_EQ(allocations.Count(), 0u);
    ASSERT_GE(library.sets.size() - before, 1000u) << "1,000 frames landed";
}

class BoardsUnpaced : public Boards {
protected:
    // The same fixture with pacing off, passed on through Boards to the rig.
    BoardsUnpaced() : Boards(false) {}
};

TEST_F(BoardsUnpaced, EveryEditLandsAtOnce) {
    EditLeds(0, 1, 2, 0ms);
    // Both zones land in the one tick that EditLeds makes, where a paced board would write one and
    // keep the other for 30 ms. Nothing is left, so there is no next due time either.
    EXPECT_EQ(library.sets.size(), 2u);
    EXPECT_TRUE(boards->Idle());
    EXPECT_FALSE(boards->NextDue());
}

}  // namespace
}  // namespace kx::service
