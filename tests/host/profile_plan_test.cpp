// The plan that puts a profile on a machine's boards: which board gets which
// entries, which gets nothing and why, and the document that reports it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KxIllumLib.h"
#include "host/JsonDocs.h"
#include "host/ProfilePlan.h"

namespace kx {
namespace {

using Json = nlohmann::ordered_json;
using V = AdapterVerdict;

// Only the bus and the device ID vary, so two keys with one device ID stand for like boards in
// different slots. Key(3, 0x2204) reads as "03:00.0 10DE:2204 1462:3880" in the warnings and the
// document checked below.
AdapterKey Key(uint8_t bus, uint16_t device) {
    AdapterKey key;
    key.pci.bus = bus;
    key.vendorId = 0x10DE;
    key.deviceId = device;
    key.subsysVendorId = 0x1462;
    key.subsysDeviceId = 0x3880;
    return key;
}

// The callers give the entries of one adapter different brightnesses, so a plan that paired a zone
// with another zone's control would fail the comparison of controls. The control holds just these
// two settings, and a planned write must carry it unchanged.
ProfileZone Entry(uint32_t zone, uint32_t type, int brightness) {
    return {zone, type, Json{{"mode", "manual"}, {"brightness0", brightness}}};
}

// The default rig's two boards as a profile saves them.
ProfileAdapter Rtx3090(uint8_t bus = 3) {
    // The empty string is the description and the last braces are an adapter without an effect.
    // Another bus gives the same board saved from another slot.
    return {Key(bus, 0x2204), "", {Entry(0, ILLUM_ZONE_TYPE_RGB, 10), Entry(1, ILLUM_ZONE_TYPE_RGBW, 11)}, {}};
}
ProfileAdapter Rtx4070() {
    return {Key(5, 0x2786), "", {Entry(0, ILLUM_ZONE_TYPE_SINGLE_COLOR, 20), Entry(1, ILLUM_ZONE_TYPE_COLOR_FIXED, 21)}, {}};
}
// The defaults agree with Rtx3090(), so the two match exactly. A position in the list of types is
// the zone's number and its length is the zone count: two types make zones 0 and 1, and an entry
// for zone 5 lies past them. Another bus keeps the IDs but changes the location.
PlanBoard Board3090(int32_t adapter = 1, uint8_t bus = 3) {
    return {adapter, Key(bus, 0x2204), {ILLUM_ZONE_TYPE_RGB, ILLUM_ZONE_TYPE_RGBW}, std::nullopt};
}
PlanBoard Board4070(int32_t adapter = 2) {
    return {adapter, Key(5, 0x2786), {ILLUM_ZONE_TYPE_SINGLE_COLOR, ILLUM_ZONE_TYPE_COLOR_FIXED}, std::nullopt};
}

// What one profile adapter should come to. The adapter is the machine's index, or -1 when no board
// was found; the writes are empty for each verdict but Write, and the refusal text is empty for
// Write alone.
struct Expected {
    V verdict;
    int32_t adapter;
    std::vector<uint32_t> writes;      // the zones planned, in order
    std::vector<std::string> misfits;
    std::string refusal;               // RefusalText
};

// Runs PlanProfile over whole machines. The plan is made before a single write, so one misfit can
// hold back all of its board's entries while the other boards go ahead.
TEST(ProfilePlan, EachBoardGetsAllItsEntriesOrNone) {
    PlanBoard unreadable = Board4070();
    // With no types listed, both entries would count as misfits of a board with 0 zones. The case
    // expects ReadFailed and no misfits, so the failed read has to be looked at before the entries
    // are compared.
    unreadable.zoneTypes.clear();
    unreadable.readFailed = LibraryFailure{ILLUM_ERR_NO_DISPLAY, "KxGetIllumZonesInfo", "KxGetIllumZonesInfo(adapter 2): no display"};
    ProfileAdapter past4070 = Rtx4070();
    // The new entry is third in the list but names zone 5, which keeps position and zone number
    // apart in the message: "zones[2]" is the place in the profile, "zone 5" is the zone asked
    // for.
    past4070.zones.push_back(Entry(5, ILLUM_ZONE_TYPE_RGB, 22));
    ProfileAdapter retyped3090 = Rtx3090();
    // Zone 1 exists on the board but is RGBW there, so this is the other kind of misfit: a wrong
    // type, not a missing zone.
    retyped3090.zones[1].type = ILLUM_ZONE_TYPE_RGB;

    struct Case {
        const char* what;
        std::vector<ProfileAdapter> profile;
        std::vector<PlanBoard> machine;
        std::vector<Expected> expected;  // one per profile adapter
        std::vector<std::string> warnings;
    };
    const std::string noBoard = "no such NVIDIA adapter in this machine";
    // The messages use two numberings: "adapters[1]" is a position in the profile counted from 0,
    // while "adapter 2" is the index the machine gives the board.
    const Case cases[] = {
        {"all fit", {Rtx3090(), Rtx4070()}, {Board3090(), Board4070()},
         {{V::Write, 1, {0, 1}, {}, ""}, {V::Write, 2, {0, 1}, {}, ""}}, {}},
        {"a board that is not here", {Rtx3090(), Rtx4070()}, {Board3090()},
         {{V::Write, 1, {0, 1}, {}, ""}, {V::Missing, -1, {}, {}, noBoard}}, {}},
        // The fitting first entry of the 4070 is not written either: the profile is some other board's.
        {"one board with a zone past its own, one fine", {Rtx3090(), past4070}, {Board3090(), Board4070()},
         {{V::Write, 1, {0, 1}, {}, ""},
          {V::Misfit, 2, {}, {"adapters[1].zones[2]: zone 5, but adapter 2 (05:00.0) has 2 zones"},
           "1 entry does not fit adapter 2 (05:00.0); nothing was written to it"}},
         {}},
        {"every board misfits", {retyped3090, past4070}, {Board3090(), Board4070()},
         {{V::Misfit, 1, {}, {"adapters[0].zones[1]: zone 1 of adapter 1 (03:00.0) is RGBW, the profile's is RGB"},
           "1 entry does not fit adapter 1 (03:00.0); nothing was written to it"},
          {V::Misfit, 2, {}, {"adapters[1].zones[2]: zone 5, but adapter 2 (05:00.0) has 2 zones"},
           "1 entry does not fit adapter 2 (05:00.0); nothing was written to it"}},
         {}},
        {"two misfits on one board are each named", {Rtx3090(), [&] {
             // Works on a copy, so past4070 keeps its one misfit. The copy has two: the type of
             // zone 0 and the missing zone 5. They are reported in the order of the profile's
             // entries, and the refusal changes to "2 entries do not fit".
             ProfileAdapter a = past4070;
             a.zones[0].type = ILLUM_ZONE_TYPE_RGBW;
             return a;
         }()},
         {Board3090(), Board4070()},
         {{V::Write, 1, {0, 1}, {}, ""},
          {V::Misfit, 2, {},
           {"adapters[1].zones[0]: zone 0 of adapter 2 (05:00.0) is SINGLE_COLOR, the profile's is RGBW",
            "adapters[1].zones[2]: zone 5, but adapter 2 (05:00.0) has 2 zones"},
           "2 entries do not fit adapter 2 (05:00.0); nothing was written to it"}},
         {}},
        {"a board moved to another slot, by its IDs", {Rtx3090(), Rtx4070()}, {Board3090(1, 4), Board4070()},
         {{V::Write, 1, {0, 1}, {}, ""}, {V::Write, 2, {0, 1}, {}, ""}},
         {"profile adapter 03:00.0 10DE:2204 1462:3880 is taken for adapter 1 at 04:00.0 (same IDs, another PCI location)"}},
        // One candidate, two profile adapters of its IDs: the exact one has it, the other is left out.
        {"two profile adapters on one board, one in its slot", {Rtx3090(6), Rtx3090(3)}, {Board3090()},
         {{V::Missing, -1, {}, {}, noBoard}, {V::Write, 1, {0, 1}, {}, ""}}, {}},
        // Neither in the board's slot: which one it is would be a guess.
        {"two profile adapters on one board, neither in its slot", {Rtx3090(6), Rtx3090(7)}, {Board3090()},
         {{V::Missing, -1, {}, {}, noBoard}, {V::Missing, -1, {}, {}, noBoard}}, {}},
        {"a board whose zones cannot be read", {Rtx3090(), Rtx4070()}, {Board3090(), unreadable},
         {{V::Write, 1, {0, 1}, {}, ""}, {V::ReadFailed, 2, {}, {}, "KxGetIllumZonesInfo(adapter 2): no display"}}, {}},
        {"no NVIDIA board at all", {Rtx3090()}, {}, {{V::Missing, -1, {}, {}, noBoard}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Profile profile;
        profile.adapters = c.profile;
        const ProfilePlan plan = PlanProfile(profile, c.machine);
        EXPECT_EQ(plan.warnings, c.warnings);
        // The loop below indexes both lists, so a wrong length has to end the test here. Each
        // profile adapter has a place in the plan, even one without a board.
        ASSERT_EQ(plan.adapters.size(), c.expected.size());
        for (size_t p = 0; p < c.expected.size(); ++p) {
            SCOPED_TRACE("profile adapter " + std::to_string(p));
            const AdapterPlan& a = plan.adapters[p];
            const Expected& e = c.expected[p];
            EXPECT_EQ(a.profileAdapter, p);
            // The plan keeps the profile's key, not the board's, which matters when a board was
            // matched by its IDs in another slot.
            EXPECT_TRUE(a.key == c.profile[p].key);
            EXPECT_EQ(a.verdict, e.verdict);
            EXPECT_EQ(a.adapter, e.adapter);
            // Counts what the profile asks for, not what will be written: past4070 gives 3 entries
            // although its list of writes is empty.
            EXPECT_EQ(a.entries, c.profile[p].zones.size());
            EXPECT_EQ(a.misfits, e.misfits);
            // The text is worked out from the plan alone: a count of misfits, the failed read's
            // own message, or the sentence for a board that was not found.
            EXPECT_EQ(RefusalText(a), e.refusal);
            EXPECT_EQ(a.readFailed.has_value(), e.verdict == V::ReadFailed);
            std::vector<uint32_t> zones;
            for (const PlannedWrite& w : a.writes) {
                zones.push_back(w.zone);
                // The profile's own entry: its type and its control, to go over what the zone holds.
                const ProfileZone* from = nullptr;
                // Looks the entry up by zone number, since a write does not say which position in
                // the profile it came from.
                for (const ProfileZone& z : c.profile[p].zones)
                    if (z.zone == w.zone) from = &z;
                ASSERT_NE(from, nullptr);
                EXPECT_EQ(w.type, from->type);
                EXPECT_EQ(w.control, from->control);
                // A new plan has neither mark set. Whoever makes the writes sets one of them on
                // each, and the outcome is counted from those marks.
                EXPECT_FALSE(w.applied);
                EXPECT_FALSE(w.failed);
            }
            // Compares the order as well as the zones. For a refused board both lists are empty,
            // which proves that its fitting entries were dropped too.
            EXPECT_EQ(zones, e.writes);
        }
    }
}

TEST(ProfilePlan, AMovedBoardIsNamedByWhereItIsNow) {
    Profile profile;
    profile.adapters = {Rtx3090(), Rtx4070()};
    // The saved key says bus 3 and the board sits on bus 4 with the same IDs. It is the single
    // candidate, so it is taken, and byIdsOnly records that the location did not agree.
    ProfilePlan plan = PlanProfile(profile, {Board3090(1, 4), Board4070()});
    ASSERT_EQ(plan.adapters.size(), 2u);
    EXPECT_TRUE(plan.adapters[0].byIdsOnly);
    // The two locations are kept apart: pci is where the board is now, and key.pci is where it was
    // when the profile was saved.
    EXPECT_EQ(plan.adapters[0].pci.bus, 4);
    EXPECT_EQ(plan.adapters[0].key.pci.bus, 3);
    EXPECT_FALSE(plan.adapters[1].byIdsOnly);

    // A misfit on the moved board is told against the board where it is.
    profile.adapters[0].zones.push_back(Entry(2, ILLUM_ZONE_TYPE_RGB, 1));
    plan = PlanProfile(profile, {Board3090(1, 4), Board4070()});
    // The added entry asks for zone 2 of a board with zones 0 and 1. The message must say 04:00.0;
    // the saved 03:00.0 would send the reader to the wrong slot.
    EXPECT_EQ(plan.adapters[0].misfits,
              std::vector<std::string>{"adapters[0].zones[2]: zone 2, but adapter 1 (04:00.0) has 2 zones"});
}

// ZoneTypesOf turns the library's fixed-size record into the list a PlanBoard holds, whose length
// is then taken as the board's zone count.
TEST(ProfilePlan, AZoneTableCountsOnlyItsZones) {
    ILLUM_ZONES_INFO info = {};
    info.zoneCount = 2;
    info.zones[0].zoneType = ILLUM_ZONE_TYPE_RGBW;
    info.zones[1].zoneType = ILLUM_ZONE_TYPE_RGB;
    info.zones[2].zoneType = ILLUM_ZONE_TYPE_RGB;  // past the count: not a zone
    EXPECT_EQ(ZoneTypesOf(info), (std::vector<uint32_t>{ILLUM_ZONE_TYPE_RGBW, ILLUM_ZONE_TYPE_RGB}));
    info.zoneCount = 40;  // more than the record holds
    // The count is capped at the size of the array, so a record that claims 40 zones is not read
    // past its end.
    EXPECT_EQ(ZoneTypesOf(info).size(), static_cast<size_t>(ILLUM_MAX_ZONES));
    info.zoneCount = 0;
    EXPECT_TRUE(ZoneTypesOf(info).empty());
}

// ---- the outcome, once the writes are made --------------------------------------------

TEST(ProfilePlan, TheOutcomeCountsWhatWasWritten) {
    // One failure serves all the cases. CountLoad is judged here by whether a failure is set, so
    // its text need not name the board that was written.
    const LibraryFailure setFailed{ILLUM_ERR_SET_CONTROL, "KxSetIllumZonesControl", "KxSetIllumZonesControl(adapter 2): refused"};
    ProfileAdapter past4070 = Rtx4070();
    past4070.zones.push_back(Entry(5, ILLUM_ZONE_TYPE_RGB, 22));
    // LastFails spoils just the final write of the whole plan: with two boards of two zones,
    // writes 0 to 2 land and write 3 fails, giving 3 applied and 1 failed.
    enum class Writes { AllLand, LastFails, AllFail };
    struct Case {
        const char* what;
        std::vector<ProfileAdapter> profile;
        std::vector<PlanBoard> machine;
        Writes writes;
        LoadOutcome outcome;
        // The units differ: leftOut counts profile adapters, the other three count entries. With
        // the 4070 missing, 4 entries give 2 applied and 1 left out, so the numbers need not add
        // up to the total.
        size_t entries, applied, leftOut, libraryFailed;
    };
    // Nothing applied is not by itself a failure: an empty profile comes out as Applied, because
    // nothing was left out or refused. Once an adapter is left out or a write fails, the outcome
    // depends on whether any entry landed.
    const Case cases[] = {
        {"all applied", {Rtx3090(), Rtx4070()}, {Board3090(), Board4070()}, Writes::AllLand, LoadOutcome::Applied, 4, 4, 0, 0},
        {"a board left out", {Rtx3090(), Rtx4070()}, {Board3090()}, Writes::AllLand, LoadOutcome::PartlyApplied, 4, 2, 1, 0},
        {"a misfit board", {Rtx3090(), past4070}, {Board3090(), Board4070()}, Writes::AllLand, LoadOutcome::PartlyApplied, 5, 2,
         1, 0},
        {"nothing fits", {past4070}, {Board3090()}, Writes::AllLand, LoadOutcome::NothingApplied, 3, 0, 1, 0},
        {"a write that fails", {Rtx3090(), Rtx4070()}, {Board3090(), Board4070()}, Writes::LastFails, LoadOutcome::PartlyApplied,
         4, 3, 0, 1},
        {"every write fails", {Rtx3090()}, {Board3090()}, Writes::AllFail, LoadOutcome::NothingApplied, 2, 0, 0, 2},
        {"an empty profile", {}, {Board3090()}, Writes::AllLand, LoadOutcome::Applied, 0, 0, 0, 0},
        // No entries, but a profile adapter the machine does not have all the same.
        {"an empty adapter that is not here", {{Key(9, 0x2684), "", {}, {}}}, {Board3090()}, Writes::AllLand,
         LoadOutcome::NothingApplied, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Profile profile;
        profile.adapters = c.profile;
        ProfilePlan plan = PlanProfile(profile, c.machine);
        // Gathers the writes of all boards in plan order. The pointers lead into the plan's own
        // lists, so no write may be added or removed while they are in use, and marks set through
        // them are seen by the counts below.
        std::vector<PlannedWrite*> writes;
        for (AdapterPlan& a : plan.adapters)
            for (PlannedWrite& w : a.writes) writes.push_back(&w);
        for (size_t i = 0; i < writes.size(); ++i) {
            const bool fails = c.writes == Writes::AllFail || (c.writes == Writes::LastFails && i + 1 == writes.size());
            if (fails)
                writes[i]->failed = setFailed;
            else
                writes[i]->applied = true;
        }
        EXPECT_EQ(LoadOutcomeOf(plan), c.outcome);
        const LoadCounts counts = CountLoad(plan);
        EXPECT_EQ(counts.entries, c.entries);
        EXPECT_EQ(counts.applied, c.applied);
        EXPECT_EQ(counts.leftOut, c.leftOut);
        EXPECT_EQ(counts.libraryFailed, c.libraryFailed);
        // Missing boards and misfits are not library failures, so they leave this pointer null
        // even when nothing was applied.
        EXPECT_EQ(counts.firstFailure != nullptr, c.libraryFailed > 0);
    }
}

TEST(ProfilePlan, AFailedReadCountsItsEntriesAsLostToTheLibrary) {
    PlanBoard unreadable = Board4070();
    // The zone types stay filled in here, unlike in the table above: the failure alone must stop
    // the board from being written.
    unreadable.readFailed = LibraryFailure{ILLUM_ERR_NO_DISPLAY, "KxGetIllumZonesInfo", "no display"};
    Profile profile;
    profile.adapters = {Rtx4070()};
    const ProfilePlan plan = PlanProfile(profile, {Board3090(), unreadable});
    const LoadCounts counts = CountLoad(plan);
    // An unreadable board counts twice, in different units: its 2 entries as lost to the library
    // and the board itself as 1 left out. A missing board would count as left out only.
    EXPECT_EQ(counts.libraryFailed, 2u);
    EXPECT_EQ(counts.leftOut, 1u);
    ASSERT_NE(counts.firstFailure, nullptr);
    EXPECT_STREQ(counts.firstFailure->call, "KxGetIllumZonesInfo");
    EXPECT_EQ(LoadOutcomeOf(plan), LoadOutcome::NothingApplied);
}

TEST(ProfilePlan, TheDocumentNamesEachEntryItsBoardAndWhy) {
    // This second 4070 gets index 4 and bus 8, so it matches at8 exactly and cannot be confused
    // with the one on bus 5.
    PlanBoard unreadable = Board4070(4);
    unreadable.key = Key(8, 0x2786);
    unreadable.readFailed = LibraryFailure{ILLUM_ERR_NO_DISPLAY, "KxGetIllumZonesInfo", "no display"};
    ProfileAdapter past4070 = Rtx4070();
    past4070.zones.push_back(Entry(5, ILLUM_ZONE_TYPE_RGB, 22));
    ProfileAdapter at8 = Rtx4070();
    at8.key = Key(8, 0x2786);
    Profile profile;
    profile.adapters = {Rtx3090(), past4070, {Key(9, 0x2684), "", {Entry(0, ILLUM_ZONE_TYPE_RGB, 1)}, {}}, at8};
    // The four profile adapters cover the four verdicts in turn: written, misfit, missing and
    // unreadable. Their entries make 2 + 3 + 1 + 2 = 8, the total in the document.
    ProfilePlan plan = PlanProfile(profile, {Board3090(), Board4070(), unreadable});
    ASSERT_EQ(plan.adapters[0].writes.size(), 2u);
    // Stands in for the code that makes the writes: one zone lands and the other is refused, so
    // the first board appears in both lists of the document.
    plan.adapters[0].writes[0].applied = true;
    plan.adapters[0].writes[1].failed = LibraryFailure{ILLUM_ERR_SET_CONTROL, "KxSetIllumZonesControl", "refused"};
    // A written board's effect is named; a refused board's is not, since nothing of it was applied.
    Effect wave;
    wave.kind = EffectKind::RainbowWave;
    plan.adapters[0].effect = ProfileEffect{wave, true};
    plan.adapters[1].effect = ProfileEffect{wave, false};

    const Json doc = LoadOutcomeJson(plan);
    // A failed write gets a line with its zone; a refused board gets one line with a null zone,
    // however many entries it had. Json is an ordered type, so the comparison also covers the
    // order of the keys. The null results hold the places that are filled in next.
    Json expected = Json::parse(R"({
      "outcome": "partlyApplied",
      "entries": 8,
      "applied": [
        {"adapter": 1, "zone": 0, "pci": "03:00.0", "key": "03:00.0 10DE:2204 1462:3880", "type": "RGB"}
      ],
      "notApplied": [
        {"adapter": 1, "zone": 1, "pci": "03:00.0", "key": "03:00.0 10DE:2204 1462:3880", "type": "RGBW",
         "reason": "refused", "call": "KxSetIllumZonesControl",
         "result": null},
        {"adapter": 2, "zone": null, "pci": "05:00.0", "key": "05:00.0 10DE:2786 1462:3880",
         "reason": "1 entry does not fit adapter 2 (05:00.0); nothing was written to it",
         "misfits": ["adapters[1].zones[2]: zone 5, but adapter 2 (05:00.0) has 2 zones"]},
        {"adapter": null, "zone": null, "pci": "09:00.0", "key": "09:00.0 10DE:2684 1462:3880",
         "reason": "no such NVIDIA adapter in this machine"},
        {"adapter": 4, "zone": null, "pci": "08:00.0", "key": "08:00.0 10DE:2786 1462:3880",
         "reason": "no display", "call": "KxGetIllumZonesInfo", "result": null}
      ],
      "effects": [
        {"adapter": 1, "name": "Rainbow Wave",
         "effect": {"effect": "rainbowWave", "periodMs": 10000, "brightness": 100, "reverse": false, "sync": true}}
      ]
    })");
    expected["notApplied"][0]["result"] = ResultJson(ILLUM_ERR_SET_CONTROL, "KxSetIllumZonesControl");
    expected["notApplied"][3]["result"] = ResultJson(ILLUM_ERR_NO_DISPLAY, "KxGetIllumZonesInfo");
    // Both sides of the comparison take their results from ResultJson, so this line checks one
    // name on its own.
    EXPECT_EQ(expected["notApplied"][3]["result"]["name"], "ILLUM_ERR_NO_DISPLAY");
    EXPECT_EQ(doc, expected) << doc.dump(2);

    // A write that never reached the library: its reason, no call to name.
    plan.adapters[0].writes[1].failed = LibraryFailure{ILLUM_OK, nullptr, "the board is gone after a rescan"};
    // Only the failure was replaced, so the same write is still the first line of notApplied.
    const Json gone = LoadOutcomeJson(plan)["notApplied"][0];
    EXPECT_EQ(gone["reason"], "the board is gone after a rescan");
    EXPECT_FALSE(gone.contains("call"));
    EXPECT_FALSE(gone.contains("result"));
}

}  // namespace
}  // namespace kx
