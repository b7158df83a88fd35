// Lighting profiles: saved and read back, checked whole, matched to a
// machine's boards; and an adapter as text, which profiles are keyed by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KxIllumLib.h"
#include "host/AdapterText.h"
#include "host/Profile.h"

namespace kx {
namespace {

using Json = nlohmann::ordered_json;

// ---- profiles ---------------------------------------------------------------------

AdapterKey Key(uint8_t bus, uint16_t device, uint16_t subsysDevice = 0x3880) {
    // The subsystem device can be changed as well, to make a board that shares slot and device ID
    // with another and still is not the same one.
    AdapterKey key;
    key.pci.bus = bus;
    key.vendorId = 0x10DE;
    key.deviceId = device;
    key.subsysVendorId = 0x1462;
    key.subsysDeviceId = subsysDevice;
    return key;
}

// The valid profile the parsing tests start from, returned as text so that they go through the
// parser. The table of faults below addresses its adapters and zones by position, so a change of
// their order or number here changes the expected messages there.
std::string SampleProfile() {
    std::vector<SavedAdapter> adapters(2);
    adapters[0].key = Key(3, 0x2204);
    adapters[0].description = "NVIDIA GeForce RTX 3090";
    ILLUM_ZONE_CONTROL rgb = {};
    rgb.zoneType = ILLUM_ZONE_TYPE_RGB;
    // Red is in the lowest byte here, while the profile writes colors as red, green, blue:
    // 0x0000FF is saved as "#FF0000".
    rgb.color0 = 0x0000FF;
    rgb.brightness0 = 80;
    ILLUM_ZONE_CONTROL rgbw = {};
    rgbw.zoneType = ILLUM_ZONE_TYPE_RGBW;
    rgbw.controlMode = 1;
    rgbw.white1 = 9;
    rgbw.riseMs = 500;
    // Each pair is a zone number and the control read from that zone. The number is saved with the
    // entry, so a zone is not known by its place in the list.
    adapters[0].zones = {{0, rgb}, {1, rgbw}};
    adapters[1].key = Key(5, 0x2786);
    ILLUM_ZONE_CONTROL single = {};
    single.zoneType = ILLUM_ZONE_TYPE_SINGLE_COLOR;
    single.brightness0 = 232;  // as another host may set it: a profile holds what the board holds
    ILLUM_ZONE_CONTROL odd = {};
    // The type has to survive as the number 9, since there is no name to write for it.
    odd.zoneType = 9;  // a type without a name
    adapters[1].zones = {{0, single}, {1, odd}};
    return MakeProfile(adapters).dump(2);
}

// Checks the round trip through MakeProfile and ParseProfile, with values that would show a lost
// field, a swapped color or a brightness cut down to 100.
TEST(Profiles, ReadBackWhatWasSaved) {
    Profile profile;
    std::string error;
    ASSERT_TRUE(ParseProfile(SampleProfile(), &profile, &error)) << error;
    ASSERT_EQ(profile.adapters.size(), 2u);
    EXPECT_TRUE(profile.adapters[0].key == Key(3, 0x2204));
    EXPECT_EQ(profile.adapters[0].description, "NVIDIA GeForce RTX 3090");
    ASSERT_EQ(profile.adapters[0].zones.size(), 2u);
    EXPECT_EQ(profile.adapters[0].zones[1].type, ILLUM_ZONE_TYPE_RGBW);
    // Controls stay JSON after parsing, so they are looked up by key here and not as fields of
    // ILLUM_ZONE_CONTROL.
    EXPECT_EQ(profile.adapters[0].zones[1].control["riseMs"], 500);
    EXPECT_EQ(profile.adapters[0].zones[1].control["white1"], 9);
    EXPECT_EQ(profile.adapters[0].zones[0].control["color0"], "#FF0000");
    EXPECT_EQ(profile.adapters[1].zones[1].type, 9u);
    EXPECT_EQ(profile.adapters[1].zones[0].control["brightness0"], 232);
}

// A board's effect is kept with its zones' frame; a profile without one reads as ever.
TEST(Profiles, AnAdapterMayHoldItsEffect) {
    Profile plain;
    std::string error;
    ASSERT_TRUE(ParseProfile(SampleProfile(), &plain, &error)) << error;
    EXPECT_FALSE(plain.adapters[0].effect) << "an old profile has none";

    Effect wave;
    wave.kind = EffectKind::RainbowWave;
    wave.periodMs = 12000;
    wave.brightness = 75;
    wave.reverse = true;
    ILLUM_ZONE_CONTROL frame = {};
    frame.zoneType = ILLUM_ZONE_TYPE_RGB;
    frame.controlMode = ILLUM_CTRL_MODE_MANUAL;
    frame.color0 = 0x00FF00;
    frame.brightness0 = 75;
    // The two adapters differ in having an effect or not, so one document shows both forms. The
    // flag beside the effect is saved with it.
    const std::vector<SavedAdapter> saved = {{Key(3, 0x2204), "NVIDIA GeForce RTX 3090", {{0, frame}}, ProfileEffect{wave, true}},
                                             {Key(5, 0x2786), "NVIDIA GeForce RTX 4070", {{0, frame}}, {}}};
    const Json doc = MakeProfile(saved);
    EXPECT_EQ(doc["kxillumProfile"], 1) << "no new version: old readers of effect-free profiles go on";
    EXPECT_EQ(doc["adapters"][0]["effect"]["effect"], "rainbowWave");
    // An adapter without an effect has no such key at all, not a null one, and so looks the same
    // as in a profile that knows nothing of effects.
    EXPECT_FALSE(doc["adapters"][1].contains("effect"));
    Profile back;
    ASSERT_TRUE(ParseProfile(doc.dump(), &back, &error)) << error;
    ASSERT_TRUE(back.adapters[0].effect);
    // Compares the flag together with the effect, so losing either one on the way through the text
    // would fail.
    EXPECT_EQ(*back.adapters[0].effect, (ProfileEffect{wave, true}));
    EXPECT_FALSE(back.adapters[1].effect);
    EXPECT_EQ(back.adapters[0].zones[0].control["color0"], "#00FF00") << "the frame it showed, for a host without the service";
}

// Each case breaks one thing in a valid profile and expects the parser to refuse all of it, with a
// message that begins with the path to the fault.
TEST(Profiles, AreCheckedWholeAndTheFaultIsPlaced) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything; they work
        // on the document they are given.
        void (*change)(Json&);
        const char* error;
    };
    // Paths count from 0. The repeated adapter is a copy of the first one put at the end, so the
    // fault is placed at adapters[2], the second appearance, and is told by its key.
    const Case cases[] = {
        {"version", [](Json& d) { d.erase("kxillumProfile"); }, "profile.kxillumProfile: missing"},
        {"adapters", [](Json& d) { d["adapters"] = 3; }, "adapters: must be an array"},
        {"pci", [](Json& d) { d["adapters"][1]["pci"] = "05:00"; }, "adapters[1].pci: \"05:00\" is not a PCI location (BB:DD.F)"},
        {"pci function", [](Json& d) { d["adapters"][1]["pci"] = "05:00.8"; }, "adapters[1].pci"},
        {"id", [](Json& d) { d["adapters"][0]["subsysDeviceId"] = "38801"; }, "adapters[0].subsysDeviceId: \"38801\" is not 4 hexadecimal digits"},
        {"missing id", [](Json& d) { d["adapters"][0].erase("deviceId"); }, "adapters[0].deviceId: missing"},
        {"zone index", [](Json& d) { d["adapters"][0]["zones"][1]["zone"] = 32; }, "adapters[0].zones[1].zone: 32 is not a zone index (0-31)"},
        {"zone twice", [](Json& d) { d["adapters"][1]["zones"][1]["zone"] = 0; }, "adapters[1].zones[1].zone: zone 0 appears twice"},
        {"type", [](Json& d) { d["adapters"][0]["zones"][0]["type"] = "RGBA"; }, "adapters[0].zones[0].type: \"RGBA\" is not a zone type"},
        {"no mode", [](Json& d) { d["adapters"][0]["zones"][0]["control"].erase("mode"); }, "adapters[0].zones[0].control: must be an object with a mode"},
        {"value", [](Json& d) { d["adapters"][0]["zones"][1]["control"]["groupCount"] = 256; }, "adapters[0].zones[1].control: groupCount: 256 is out of range 0-255"},
        {"brightness", [](Json& d) { d["adapters"][1]["zones"][0]["control"]["brightness0"] = 256; }, "adapters[1].zones[0].control: brightness0: 256 is out of range 0-255 (as a board holds it)"},
        // No board takes another mode: refused before anything is written.
        {"mode", [](Json& d) { d["adapters"][1]["zones"][1]["control"]["mode"] = 7; }, "adapters[1].zones[1].control: mode: 7 is not a mode a board takes (manual, piecewise)"},
        {"unknown", [](Json& d) { d["adapters"][1]["zones"][0]["colour"] = 1; }, "adapters[1].zones[0].colour: unknown key"},
        {"adapter twice", [](Json& d) { d["adapters"].push_back(d["adapters"][0]); }, "adapters[2]: adapter 03:00.0 10DE:2204 1462:3880 appears twice"},
        {"effect", [](Json& d) { d["adapters"][0]["effect"] = {{"effect", "rainbowWave"}, {"periodMs", 10}}; }, "adapters[0].effect: periodMs: 10 is out of range 2000-600000"},
        {"effect kind", [](Json& d) { d["adapters"][1]["effect"] = {{"effect", "strobe"}}; }, "adapters[1].effect: effect: \"strobe\" is not an effect"},
    };
    const Json valid = Json::parse(SampleProfile());
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so that an earlier fault cannot be the one reported.
        Json doc = valid;
        c.change(doc);
        Profile profile;
        // Seven is a number the sample cannot produce, since it has two adapters. If the parser
        // filled the caller's profile before it had checked everything, the size would change.
        profile.adapters.resize(7);  // left alone on failure
        std::string error;
        EXPECT_FALSE(ParseProfile(doc.dump(), &profile, &error)) << c.what;
        // rfind from position 0 finds the text only at the very start, so this is a prefix test.
        // It lets a case give just the path, as "pci function" does.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
        EXPECT_EQ(profile.adapters.size(), 7u);
    }
    Profile profile;
    std::string error;
    // Text that is not whole JSON fails before there is a path to name, so the message begins with
    // the JSON library's own "parse error".
    EXPECT_FALSE(ParseProfile("{\"kxillumProfile\": 1, ", &profile, &error));
    EXPECT_EQ(error.rfind("parse error", 0), 0u) << error;
}

TEST(Profiles, MatchBoardsByLocationAndIdsWhateverTheirOrder) {
    Profile profile;
    profile.adapters.resize(3);
    profile.adapters[0].key = Key(3, 0x2204);
    profile.adapters[1].key = Key(5, 0x2786);
    profile.adapters[2].key = Key(7, 0x2684);
    struct Case {
        const char* what;
        // Each candidate pairs the machine's adapter index with the board's key. The match returns
        // that index, not the position in this list: in the reordered case the first profile
        // adapter gets 4, although its board is second.
        std::vector<ProfileCandidate> machine;
        std::vector<int32_t> expected;
        std::vector<bool> byIds;
    };
    // In the moved case 03:00.0 is gone but one board with the same IDs is on bus 4, so it is
    // taken and flagged. With another subsystem ID the board is refused even in the right slot:
    // all the IDs have to agree before location matters.
    const Case cases[] = {
        {"same order", {{1, Key(3, 0x2204)}, {2, Key(5, 0x2786)}, {3, Key(7, 0x2684)}}, {1, 2, 3}, {false, false, false}},
        {"reordered", {{1, Key(7, 0x2684)}, {4, Key(3, 0x2204)}, {6, Key(5, 0x2786)}}, {4, 6, 1}, {false, false, false}},
        {"one missing", {{2, Key(5, 0x2786)}}, {-1, 2, -1}, {false, false, false}},
        {"moved slot", {{1, Key(4, 0x2204)}, {2, Key(5, 0x2786)}}, {1, 2, -1}, {true, false, false}},
        {"other subsystem", {{1, Key(3, 0x2204, 0x1111)}}, {-1, -1, -1}, {false, false, false}},
    };
    for (const Case& c : cases) {
        const std::vector<ProfileMatch> m = MatchProfile(profile, c.machine);
        // One result for each profile adapter, in the profile's order, with -1 where no board was
        // found.
        ASSERT_EQ(m.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(m[i].index, c.expected[i]) << c.what << " " << i;
            EXPECT_EQ(m[i].byIdsOnly, c.byIds[i]) << c.what << " " << i;
        }
    }
}

TEST(Profiles, TwoLikeBoardsThatMovedAreNotGuessed) {
    Profile profile;
    profile.adapters.resize(2);
    profile.adapters[0].key = Key(3, 0x2204);
    profile.adapters[1].key = Key(4, 0x2204);
    // Both saved slots are empty and two boards carry the same IDs, so either pairing would be a
    // guess that could swap their lighting. Both stay unmatched.
    const std::vector<ProfileMatch> moved = MatchProfile(profile, {{1, Key(6, 0x2204)}, {2, Key(7, 0x2204)}});
    EXPECT_EQ(moved[0].index, -1);
    EXPECT_EQ(moved[1].index, -1);
    // One stayed: it is matched exactly, the other moved board by its IDs.
    const std::vector<ProfileMatch> one = MatchProfile(profile, {{1, Key(3, 0x2204)}, {2, Key(9, 0x2204)}});
    // Exact matches have to be settled first. Once board 1 is taken by its location, one profile
    // adapter and one board of these IDs are left, and the match by IDs is no longer ambiguous.
    EXPECT_EQ(one[0].index, 1);
    EXPECT_FALSE(one[0].byIdsOnly);
    EXPECT_EQ(one[1].index, 2);
    EXPECT_TRUE(one[1].byIdsOnly);
}

// Covers the overload that takes the library's inventory: it must pick out the candidates itself,
// by vendor kind and by count.
TEST(Profiles, MatchTheNvidiaAdaptersOfAnInventoryByTheirIndex) {
    ILLUM_VGA_INFO inventory = {};
    const struct {
        int32_t vendorKind;
        AdapterKey key;
    } machine[] = {{VENDOR_AMD, Key(1, 0x2204)}, {VENDOR_NVIDIA, Key(5, 0x2786)}, {0, Key(6, 0x2684)},
                   {VENDOR_NVIDIA, Key(3, 0x2204)}, {VENDOR_NVIDIA, Key(8, 0x2504)}};
    for (int32_t j = 0; j < 5; ++j) {
        // The inventory keeps one array per property, and the same index in each of them describes
        // one adapter.
        inventory.vendorKind[j] = machine[j].vendorKind;
        inventory.pciLocation[j] = machine[j].key.pci;
        inventory.vendorId[j] = machine[j].key.vendorId;
        inventory.deviceId[j] = machine[j].key.deviceId;
        inventory.subsysVendorId[j] = machine[j].key.subsysVendorId;
        inventory.subsysDeviceId[j] = machine[j].key.subsysDeviceId;
    }
    inventory.adapterCount = 4;  // the board at index 4 is past the inventory's count
    // Profile adapters 1 and 3 are keyed like the AMD and the other vendor's
    // adapter: only NVIDIA boards take a profile.
    const AdapterKey saved[] = {Key(3, 0x2204), Key(1, 0x2204), Key(5, 0x2786), Key(6, 0x2684), Key(8, 0x2504)};
    Profile profile;
    for (const AdapterKey& key : saved) profile.adapters.push_back({key, "", {}, {}});
    // The results are inventory indexes, so the NVIDIA boards are 1 and 3, not a count among
    // NVIDIA boards alone. The -1 results are the AMD adapter, the one of another vendor and the
    // board past the count, though each has a key that agrees.
    const std::vector<ProfileMatch> m = MatchProfile(profile, inventory);
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[0].index, 3);
    EXPECT_EQ(m[1].index, -1);
    EXPECT_EQ(m[2].index, 1);
    EXPECT_EQ(m[3].index, -1);
    EXPECT_EQ(m[4].index, -1);
    EXPECT_EQ(KeyOf(inventory, 3), Key(3, 0x2204));
}

// ---- an adapter as text -------------------------------------------------------

TEST(AdapterText, SlotsBecomeUtf8) {
    // The text ends at the first zero, so the 'x' after it must not appear even though the slot is
    // five units long.
    const ILLUM_WCHAR ascii[] = {'R', 'T', 'X', 0, 'x'};
    EXPECT_EQ(SlotToUtf8(ascii, 5), "RTX");
    // One unit can become several bytes: 0xE9 takes two in UTF-8 and 0x20AC takes three.
    const ILLUM_WCHAR accented[] = {'G', 0xE9, 0x20AC, 0};
    EXPECT_EQ(SlotToUtf8(accented, 4), "G\xC3\xA9\xE2\x82\xAC");
    // Two surrogates make one character: 0x10000 + (0x3D << 10) + 0xA1 = 0x1F4A1, written as four
    // bytes.
    const ILLUM_WCHAR pair[] = {0xD83D, 0xDCA1, 0};
    EXPECT_EQ(SlotToUtf8(pair, 3), "\xF0\x9F\x92\xA1");
    // A high surrogate without its partner becomes the replacement character U+FFFD. The 'a' after
    // it is kept, so the failed pair must use up one unit only.
    const ILLUM_WCHAR lone[] = {0xD83D, 'a', 0};
    EXPECT_EQ(SlotToUtf8(lone, 3), "\xEF\xBF\xBD" "a");
    const ILLUM_WCHAR full[] = {'a', 'b', 'c'};  // no terminator: the slot's end
    EXPECT_EQ(SlotToUtf8(full, 3), "abc");
}

TEST(AdapterText, IdsAndResultCodesInUpperCaseHexAtFullWidth) {
    EXPECT_EQ(Hex4(0x10DE), "10DE");
    EXPECT_EQ(Hex4(0x1002A), "002A") << "the low 16 bits, padded";
    EXPECT_EQ(IdPairText(0x10DE, 0x2204), "10DE:2204");
    // Each half is padded on its own: 0x3AB becomes "03AB", which keeps the text at a fixed width.
    EXPECT_EQ(IdPairText(0x1462, 0x3AB), "1462:03AB");
    EXPECT_EQ(ResultHex(ILLUM_OK), "0x00000000");
    EXPECT_EQ(ResultHex(0x20000006), "0x20000006");
    EXPECT_EQ(ResultHex(0xDEADBEEFu), "0xDEADBEEF");
}

TEST(AdapterText, PciLocationsReadAndWriteAsLspciDoes) {
    // The fields are bus, device and function. The first two are written as two hexadecimal digits
    // and the function as one.
    ILLUM_PCI_LOCATION location = {0x0A, 0x1F, 7};
    EXPECT_EQ(PciText(location), "0A:1F.7");
    struct Case {
        const char* text;
        bool ok;
        uint8_t bus, device, function;
    };
    // Either letter case is read, but the widths are exact: "3:00.0" and "03:00.00" fail. The
    // limits are those of PCI, 32 devices of 8 functions, so 1f and 7 pass while 20 and 8 do not.
    const Case cases[] = {
        {"03:00.0", true, 3, 0, 0}, {"ff:1f.7", true, 255, 31, 7}, {"03:20.0", false, 0, 0, 0},
        {"03:00.8", false, 0, 0, 0}, {"3:00.0", false, 0, 0, 0},   {"03:00.00", false, 0, 0, 0},
        {"0x:00.0", false, 0, 0, 0}, {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Starts from 9s, a value no accepted case expects, so a field the parser forgot to set
        // would show.
        ILLUM_PCI_LOCATION l = {9, 9, 9};
        EXPECT_EQ(ParsePci(c.text, &l), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(l.bus, c.bus);
            EXPECT_EQ(l.device, c.device);
            EXPECT_EQ(l.function, c.function);
        }
    }
}

}  // namespace
}  // namespace kx
