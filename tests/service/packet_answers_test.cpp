// The server held to its packet list: every request of the list, sent with a
// valid body as a client of protocol 4 and of the oldest protocol that has it
// sends it, comes back with exactly the packet the list names as its answer,
// or with nothing. The bytes go through a connection's CClient and on to the
// lighting side's CSdkRequests, as the server hands them on; what the
// connection would receive is what was sent to it plus the broadcasts its
// protocol gets.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "host/openrgb/Client.h"
#include "tests/service/LightingFixture.h"

namespace kx::service {
namespace {

using namespace std::chrono_literals;
using namespace kx::openrgb;

using Body = std::vector<uint8_t>;

Body Words(std::initializer_list<uint32_t> words) {
    Body body;
    CWriter w(&body);
    for (uint32_t v : words) w.U32(v);
    return body;
}

Body Name(const std::string& text) {
    Body body(text.begin(), text.end());
    body.push_back(0);
    return body;
}

// A colour list as update LEDs and update zone LEDs send it: data_size, [zone,] count, colours.
Body Colours(bool zone, std::initializer_list<uint32_t> colours) {
    Body body;
    CWriter w(&body);
    w.U32(0);
    if (zone) w.U32(1);
    w.U16(static_cast<uint16_t>(colours.size()));
    for (uint32_t c : colours) w.U32(c);
    w.Patch32(0, static_cast<uint32_t>(body.size()));
    return body;
}

// Static in orange, as update mode and save mode send it for `version`:
// data_size, the mode's index, then its block (brightness fields from protocol 3 on).
Body StaticMode(uint32_t version) {
    Body body;
    CWriter w(&body);
    w.U32(0);
    w.I32(1);
    w.String("Static");
    w.I32(1);                                    // value
    w.U32(kModeFlagHasModeColour | kModeFlagHasBrightness);
    w.U32(0);                                    // speed min, max
    w.U32(0);
    if (version >= 3) {
        w.U32(0);                                // brightness min, max
        w.U32(100);
    }
    w.U32(1);                                    // colours min, max
    w.U32(1);
    w.U32(0);                                    // speed
    if (version >= 3) w.U32(60);                 // brightness
    w.U32(0);                                    // direction
    w.U32(kColourModeSpecific);
    w.U16(1);
    w.U32(0x0080FF);
    w.Patch32(0, static_cast<uint32_t>(body.size()));
    return body;
}

struct Case {
    uint32_t id;
    uint32_t since;                          // the oldest protocol that sends it
    std::function<Body(uint32_t version)> body;  // a valid body from a client of `version`
};

// One case per request of the list; the test below fails for a request without one.
const Case kCases[] = {
    {kRequestControllerCount, 0, [](uint32_t) { return Body{}; }},
    {kRequestControllerData, 0, [](uint32_t v) { return v == 0 ? Body{} : Words({v}); }},
    {kRequestProtocolVersion, 1, [](uint32_t v) { return Words({v}); }},
    {kSetClientName, 0, [](uint32_t) { return Name("Home Assistant"); }},
    {kRequestRescanDevices, 0, [](uint32_t) { return Body{}; }},
    {kRequestProfileList, 2, [](uint32_t) { return Body{}; }},
    {kRequestSaveProfile, 2, [](uint32_t) { return Name("evening"); }},
    {kRequestLoadProfile, 2, [](uint32_t) { return Name("evening"); }},
    {kRequestDeleteProfile, 2, [](uint32_t) { return Name("evening"); }},
    {kRequestPluginList, 4, [](uint32_t) { return Body{}; }},
    {kResizeZone, 0, [](uint32_t) { return Words({0, 1}); }},
    {kUpdateLeds, 0, [](uint32_t) { return Colours(false, {0x0000FF, 0x00FF00}); }},
    {kUpdateZoneLeds, 0, [](uint32_t) { return Colours(true, {0xFF0000}); }},
    {kUpdateSingleLed, 0, [](uint32_t) { return Words({0, 0xFFFFFF}); }},
    {kSetCustomMode, 0, [](uint32_t) { return Body{}; }},
    {kUpdateMode, 0, StaticMode},
    {kSaveMode, 3, StaticMode},
};

struct Sending {
    const Case* request;
    uint32_t version;
};

void PrintTo(const Sending& s, std::ostream* os) { *os << PacketName(s.request->id) << " at protocol " << s.version; }

std::vector<Sending> AllSendings() {
    std::vector<Sending> all;
    for (const Case& c : kCases) {
        all.push_back({&c, c.since});
        if (c.since != kServerProtocolVersion) all.push_back({&c, kServerProtocolVersion});
    }
    return all;
}

class PacketAnswer : public ::testing::TestWithParam<Sending> {};

TEST_P(PacketAnswer, IsThePacketTheListNamesOrNothing) {
    const Case& c = *GetParam().request;
    const uint32_t version = GetParam().version;
    const PacketInfo* listed = FindPacket(c.id);
    ASSERT_NE(listed, nullptr);
    ASSERT_TRUE(listed->fromClient);

    test::CLighting rig;
    rig.profileLoads->SaveLogged("setup", "evening");  // so that load and delete name a profile that is there
    ASSERT_EQ(rig.profiles.files.count("evening"), 1u);
    CClient client;
    // A client of protocol 1 or later says so first; protocol 0 has no such packet.
    if (version > 0 && c.id != kRequestProtocolVersion) {
        const Body asked = Words({version});
        ASSERT_EQ(client.Handle({0, kRequestProtocolVersion, 4}, asked.data()).verdict, CClient::Verdict::Reply);
    }
    const size_t linesBefore = rig.log.lines.size();

    const Body body = c.body(version);
    CClient::Outcome outcome = client.Handle({0, c.id, static_cast<uint32_t>(body.size())}, body.data());
    ASSERT_NE(outcome.verdict, CClient::Verdict::Refuse) << outcome.reason;
    ASSERT_EQ(client.Version(), version);
    std::vector<std::vector<uint8_t>> received;
    if (outcome.verdict == CClient::Verdict::Reply) received.push_back(std::move(outcome.reply));
    if (outcome.verdict == CClient::Verdict::Forward) {
        rig.Send(outcome.request, 0ms);
        rig.RunUntilIdle();
    }
    for (const auto& s : rig.sink.sent) {
        EXPECT_EQ(s.connection, 7u);
        received.push_back(s.packet);
    }
    for (const auto& b : rig.sink.broadcasts)
        if (version >= b.minVersion) received.push_back(b.packet);
    EXPECT_TRUE(rig.sink.closed.empty()) << rig.sink.closed.front().second;
    // A refused request is answered by nothing as well: the body must have been taken.
    for (size_t i = linesBefore; i < rig.log.lines.size(); ++i)
        EXPECT_EQ(rig.log.lines[i].find("refused"), std::string::npos) << rig.log.lines[i];

    std::vector<uint32_t> expected;
    if (listed->answer.replies) expected.push_back(listed->answer.reply);
    if (listed->answer.notifies && version >= listed->answer.noticeSince) expected.push_back(listed->answer.notice);
    std::vector<uint32_t> ids;
    for (const auto& packet : received) {
        Header header;
        ASSERT_GE(packet.size(), kHeaderSize);
        ASSERT_TRUE(DecodeHeader(packet.data(), &header));
        EXPECT_EQ(header.size, packet.size() - kHeaderSize);
        ids.push_back(header.id);
    }
    EXPECT_EQ(ids, expected) << "what " << PacketName(c.id) << " at protocol " << version << " is answered with";
}

INSTANTIATE_TEST_SUITE_P(List, PacketAnswer, ::testing::ValuesIn(AllSendings()), [](const auto& info) {
    std::string name = PacketName(info.param.request->id) + " at " + std::to_string(info.param.version);
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST(PacketAnswers, EveryRequestOfTheListHasItsCase) {
    for (const PacketInfo& packet : kPackets) {
        size_t cases = 0;
        for (const Case& c : kCases) cases += c.id == packet.id ? 1 : 0;
        EXPECT_EQ(cases, packet.fromClient ? 1u : 0u) << packet.name;
    }
    for (const Case& c : kCases) EXPECT_NE(FindPacket(c.id), nullptr) << "packet " << c.id << " is not in the list";
}

}  // namespace
}  // namespace kx::service
