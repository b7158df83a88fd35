// Hostile clients against the built `kxillum serve`, one server per case:
// each is answered or disconnected with one line on stderr, while a
// well-behaved client on the same server carries on and the boards keep what
// it set (a separate `kxillum get` reads them).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ServeProcess.h"
#include "tests/support/ToolRunner.h"

namespace kx::test {
namespace {

// These are packet ids. kProtocolVersion is the id of the packet that negotiates; the version
// itself, 4, travels in its body.
constexpr uint32_t kProtocolVersion = 40, kControllerCount = 0, kControllerData = 1;
constexpr uint32_t kUpdateLeds = 1050, kUpdateSingleLed = 1052, kSetCustomMode = 1100, kUpdateMode = 1101;

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Low byte first: 300 gives 0x2C, 0x01.
std::vector<uint8_t> U16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

// A leading 32-bit word, left at 0 here, then a 16-bit count, then four bytes for each colour: two
// colours make 4 + 2 + 8 = 14 bytes. A colour has red in its lowest byte, so 0x0000FF is red and
// 0xFF0000 is blue.
std::vector<uint8_t> Leds(std::initializer_list<uint32_t> colours) {
    std::vector<uint8_t> body = Cat(Le32({0}), U16(static_cast<uint16_t>(colours.size())));
    for (uint32_t c : colours) body = Cat(body, Le32({c}));
    return body;
}

// A well-formed protocol 4 mode block.
std::vector<uint8_t> Mode(int32_t index, uint32_t speed, std::vector<uint32_t> colours) {
    std::vector<uint8_t> b = Le32({0, static_cast<uint32_t>(index)});
    // The name's length counts its terminating NUL: "Static" is 6 characters and 7 bytes.
    b = Cat(b, U16(7));
    const char name[] = "Static";
    b.insert(b.end(), name, name + 7);
    b = Cat(b, Le32({1, 0, 0, 100, 0, 100, 1, 2, speed, 100, 0, 2}));
    // The count is taken from the list, so a block with too many colours is still well formed and
    // gets as far as the check of what the mode takes.
    b = Cat(b, U16(static_cast<uint16_t>(colours.size())));
    for (uint32_t c : colours) b = Cat(b, Le32({c}));
    return b;
}

// Offers version 4 and accepts nothing else: another version, another packet or no packet gives
// false. It is a full round trip, so after true the server has taken this client in.
bool Negotiate(CRawClient& c) {
    if (!c.SendPacket(0, kProtocolVersion, Le32({4}))) return false;
    const auto p = c.Receive();
    return p && p->id == kProtocolVersion && p->body == Le32({4});
}

// Both boards to Direct, as a client does before it sets LED colours (the
// simulated boards start dark, which reads as Off).
bool Direct(CRawClient& c) { return c.SendPacket(0, kSetCustomMode) && c.SendPacket(1, kSetCustomMode); }

// Serves as a sign of life: an answer shows that the connection is still served and, as the
// requests of one client are answered in order, that the packets sent before it were taken. The
// first byte alone is returned, which is enough for counts under 256.
std::optional<uint32_t> Count(CRawClient& c) {
    if (!c.SendPacket(0, kControllerCount)) return std::nullopt;
    const auto p = c.Receive();
    if (!p || p->id != kControllerCount || p->body.size() != 4) return std::nullopt;
    return p->body[0];
}

// The colours at the end of a controller data packet (one per LED).
std::vector<uint32_t> Colours(const Packet& p, size_t leds) {
    std::vector<uint32_t> out(leds);
    // Counted back from the end, so the parts of the packet before the colours need no parsing.
    // With 2 LEDs the words at size - 8 and size - 4 are read; the body has to hold at least 4
    // bytes for each LED.
    for (size_t i = 0; i < leds; ++i) std::memcpy(&out[i], p.body.data() + p.body.size() - 4 * (leds - i), 4);
    return out;
}

// One row of the table. `act` misbehaves on a connection that is open already, `line` must then
// show up in the log, and `closed` decides whether the connection has to be gone or has to answer
// again. `port` lets a row open further connections.
struct Hostile {
    const char* name;
    bool negotiate;                              // speaks protocol 4 first
    std::function<void(CRawClient&, uint16_t port)> act;
    bool closed;                                 // the server ends the connection
    const char* line;                            // what stderr says about it
};

void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

class HostileClient : public ::testing::TestWithParam<Hostile> {};

// The good client is connected before the bad one and used again after it, on both boards, so
// damage to the server shows up as a missing answer or a lost write.
TEST_P(HostileClient, IsAnsweredOrDroppedWhileOthersCarryOn) {
    const Hostile& h = GetParam();
    CToolSandbox sandbox;
    CServeProcess serve(sandbox, {"--max-clients", "3"});

    // The well-behaved client: red and green on the first board.
    CRawClient good(serve.Port());
    ASSERT_TRUE(Negotiate(good));
    ASSERT_TRUE(Direct(good));
    ASSERT_TRUE(good.SendPacket(0, kUpdateLeds, Leds({0x0000FF, 0x00FF00})));
    ASSERT_TRUE(good.SendPacket(0, kControllerData, Le32({4})));
    auto data = good.Receive();
    ASSERT_TRUE(data);
    ASSERT_EQ(Colours(*data, 2), (std::vector<uint32_t>{0x0000FF, 0x00FF00}));

    {
        CRawClient bad(serve.Port(), 4096);
        if (h.negotiate) {
            ASSERT_TRUE(Negotiate(bad));
        }
        h.act(bad, serve.Port());
        // The log is waited for first: its line tells that the server has dealt with the
        // misbehaviour before the connection is judged.
        EXPECT_TRUE(serve.WaitForLog(h.line)) << "stderr:\n" << serve.Log();
        if (h.closed) {
            EXPECT_TRUE(bad.ClosedByServer()) << "stderr:\n" << serve.Log();
        } else {
            EXPECT_EQ(Count(bad), 2u) << "the connection goes on";
        }
    }

    // The other client and the boards carry on.
    EXPECT_EQ(Count(good), 2u);
    ASSERT_TRUE(good.SendPacket(1, kUpdateLeds, Leds({0x0000FF, 0x0000FF})));
    ASSERT_TRUE(good.SendPacket(1, kControllerData, Le32({4})));
    data = good.Receive();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->device, 1u);
    // The tool's adapter numbers differ from the protocol's: controller 0 is adapter 1 here, and
    // its LED 0 is zone 0. The colour 0x0000FF set above reads as #FF0000.
    const ToolRun get = sandbox.Run({"--json", "get", "1", "0"});
    ASSERT_EQ(get.exit, 0) << get.err;
    EXPECT_EQ(nlohmann::json::parse(get.out)["control"]["color0"], "#FF0000") << "the hostile client changed nothing";
    const ToolRun other = sandbox.Run({"--json", "get", "2", "0"});
    EXPECT_EQ(nlohmann::json::parse(other.out)["control"]["brightness0"], 100) << "a later write landed";
    EXPECT_EQ(serve.Stop(), 0) << serve.Log();
}

// The numbers in the expected lines follow from the bytes sent. The oversized packet announces 2
// << 20 = 2097152 bytes and has no body. The truncated one carries 4 + 2 + 4 = 10 bytes yet
// announces 300 colours. The half packet is the magic and two words, 12 bytes of a 16-byte header.
// A broken frame or a stalled client costs the connection, while a well-framed update with bad
// content is refused and the connection goes on.
const Hostile kHostile[] = {
    {"bad magic", false,
     [](CRawClient& c, uint16_t) { c.SendBytes({'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.', '1', '\r', '\n'}); },
     true, "not an OpenRGB packet (bad magic)"},
    {"a size over the limit", false,
     [](CRawClient& c, uint16_t) { c.SendBytes(Cat({'O', 'R', 'G', 'B'}, Le32({0, kUpdateLeds, 2u << 20}))); }, true,
     "a packet of 2097152 bytes (limit 1048576)"},
    {"a truncated body", true,
     [](CRawClient& c, uint16_t) { c.SendPacket(0, kUpdateLeds, Cat(Cat(Le32({0}), U16(300)), Le32({0xFF}))); }, false,
     "refused update LEDs: the colours announced run past the packet's 10 bytes"},
    {"a device index out of range", true,
     [](CRawClient& c, uint16_t) { c.SendPacket(7, kUpdateSingleLed, Le32({0, 0xFFFFFF})); }, false,
     "refused update single LED: controller 7 does not exist (0-1)"},
    {"controller data of a device out of range", true,
     [](CRawClient& c, uint16_t) { c.SendPacket(9, kControllerData, Le32({4})); }, true,
     "disconnected: asked for the data of controller 9, which does not exist (0-1)"},
    {"garbage in a mode", true,
     [](CRawClient& c, uint16_t) {
         std::mt19937 random(11);
         std::vector<uint8_t> garbage(64);
         for (auto& b : garbage) b = static_cast<uint8_t>(random());
         // Offset 8 follows the two 32-bit words that open a mode block; 0xFFFF there announces
         // 65535 bytes in a body of 64.
         garbage[8] = garbage[9] = 0xFF;  // a name longer than the packet
         c.SendPacket(0, kUpdateMode, garbage);
     },
     false, "refused update mode: the mode's name runs past the packet"},
    {"a mode that does not exist", true, [](CRawClient& c, uint16_t) { c.SendPacket(0, kUpdateMode, Mode(12, 0, {})); },
     false, "refused update mode: mode 12 does not exist (0-6)"},
    {"a mode with too many colours", true,
     [](CRawClient& c, uint16_t) { c.SendPacket(0, kUpdateMode, Mode(2, 50, {1, 2, 3, 4, 5})); }, false,
     "refused update mode: Breathing: 5 colours, it takes 1-2"},
    {"half a packet, then silence", false,
     [](CRawClient& c, uint16_t) { c.SendBytes(Cat({'O', 'R', 'G', 'B'}, Le32({0, kUpdateLeds}))); }, true,
     "an incomplete packet (12 bytes) stalled for 5000 ms"},
    {"a client that never reads", true,
     [](CRawClient& c, uint16_t) {
         // One request is 16 + 4 = 20 bytes, so a burst is 20000 bytes and asks for 1000 answers.
         // None of them is read, so they pile up on the server's side until they pass its limit.
         // The loop ends early once a send fails.
         const std::vector<uint8_t> ask = Cat(Cat({'O', 'R', 'G', 'B'}, Le32({0, kControllerData, 4})), Le32({4}));
         std::vector<uint8_t> many;
         for (int i = 0; i < 1000; ++i) many.insert(many.end(), ask.begin(), ask.end());
         for (int round = 0; round < 40 && c.SendBytes(many); ++round) {
         }
     },
     true, "bytes wait to be sent: the client does not read (limit 1048576)"},
    {"one client more than --max-clients", false,
     [](CRawClient& c, uint16_t port) {
         CRawClient third(port);  // with the good one and `c`: three
         // The round trip makes sure that the server has counted the third client before the
         // fourth connects. Both close when the function returns, and `c` must then still get its
         // count.
         Negotiate(third);
         CRawClient fourth(port);
         EXPECT_TRUE(fourth.ClosedByServer());
         (void)c;
     },
     false, "refused: 3 clients are connected (--max-clients 3)"},
};

// GoogleTest takes letters, digits and underscores in a test name, so other characters become "_":
// "bad magic" turns into bad_magic. Two rows whose names differ in nothing but such characters
// would clash.
INSTANTIATE_TEST_SUITE_P(Table, HostileClient, ::testing::ValuesIn(kHostile), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p != 0; ++p) name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    return name;
});

TEST(Serve, StopsCleanlyOnSigterm) {
    CToolSandbox sandbox;
    CServeProcess serve(sandbox);
    EXPECT_NE(serve.FirstLine().find("listening on 127.0.0.1:"), std::string::npos) << serve.FirstLine();
    EXPECT_NE(serve.FirstLine().find("2 controllers"), std::string::npos) << serve.FirstLine();
    CRawClient c(serve.Port());
    ASSERT_TRUE(Negotiate(c));
    ASSERT_TRUE(Direct(c));
    // An update still waiting for its slot when the signal comes lands all the same. The
    // count's answer says the service has taken the update (a signal before the packet had
    // even reached the service would be no test of that).
    ASSERT_TRUE(c.SendPacket(0, kUpdateLeds, Leds({0xFF0000, 0xFF0000})));
    EXPECT_EQ(Count(c), 2u);
    EXPECT_EQ(serve.Stop(), 0);
    EXPECT_NE(serve.Log().find("disconnected: the service stops"), std::string::npos) << serve.Log();
    EXPECT_NE(serve.Log().find("stopped: clients closed, library freed"), std::string::npos) << serve.Log();
    // Adapter 1, zone 1 is LED 1 of controller 0; blue is 0xFF0000 in the protocol and #0000FF in
    // the tool's output. The tool runs after the service has ended, so it reads what reached the
    // boards.
    const ToolRun get = sandbox.Run({"--json", "get", "1", "1"});
    EXPECT_EQ(nlohmann::json::parse(get.out)["control"]["color0"], "#0000FF") << "the last update landed:\n" << serve.Log();
}

// The order in which Home Assistant's Python client connects at protocol 4:
// it waits for each answer, the plugin list's among them.
TEST(Serve, AProtocolFourClientIsAnsweredEveryRequestOfItsConnection) {
    constexpr uint32_t kClientName = 50, kPluginList = 200;
    CToolSandbox sandbox;
    CServeProcess serve(sandbox);
    CRawClient c(serve.Port());
    ASSERT_TRUE(Negotiate(c));
    const char name[] = "Home Assistant";
    // sizeof counts the terminating NUL, so the name goes out as 15 bytes.
    ASSERT_TRUE(c.SendPacket(0, kClientName, std::vector<uint8_t>(name, name + sizeof name)));
    EXPECT_EQ(Count(c), 2u);
    ASSERT_TRUE(c.SendPacket(0, kControllerData, Le32({4})));
    const auto data = c.Receive();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->id, kControllerData);
    ASSERT_TRUE(c.SendPacket(0, kPluginList));
    const auto plugins = c.Receive();
    ASSERT_TRUE(plugins) << "no answer to the plugin list: the client would wait and give up";
    EXPECT_EQ(plugins->id, kPluginList);
    // The size field counts itself: 4 bytes for it and 2 for the plugin count make 6.
    EXPECT_EQ(plugins->body, Cat(Le32({6}), U16(0))) << "data_size 6, no plugins";
    EXPECT_EQ(Count(c), 2u) << "the connection goes on";
    EXPECT_EQ(serve.Stop(), 0);
}

TEST(Serve, ARescanIsAnnouncedToClientsOnProtocolOneAndLater) {
    CToolSandbox sandbox;
    CServeProcess serve(sandbox);
    CRawClient v4(serve.Port()), v0(serve.Port());
    ASSERT_TRUE(Negotiate(v4));
    // v0 has not negotiated, so it stays at protocol 0. It sends the request, yet the announcement
    // is expected at v4, which asked for nothing.
    ASSERT_TRUE(v0.SendPacket(0, 140));
    const auto told = v4.Receive();
    ASSERT_TRUE(told);
    EXPECT_EQ(told->id, 100u);
    EXPECT_TRUE(told->body.empty());
    EXPECT_EQ(Count(v0), 2u) << "protocol 0 has no such packet: the next one v0 receives is its answer";
    EXPECT_EQ(Count(v4), 2u);
}

TEST(Serve, PipeliningClientsGetEveryAnswerInOrderWithTheirOwnWrites) {
    // Far more requests than the 256 a client may have on the library side: the
    // service stops reading and goes on, losing nothing. Four clients at once,
    // each on an LED of its own, so that the library thread catches up at every
    // point of a connection's pause and resume.
    CToolSandbox sandbox;
    CServeProcess serve(sandbox, {"--no-pacing"});
    constexpr uint32_t kRounds = 1000;
    // Each thread writes the `failure` of its own lane, and the main thread reads them after the
    // joins, so no lock is needed. The vector must not grow while the threads hold references into
    // it.
    struct Lane {
        uint32_t device, led;
        std::string failure;
    };
    std::vector<Lane> lanes = {{0, 0, ""}, {0, 1, ""}, {1, 0, ""}, {1, 1, ""}};
    std::vector<std::thread> clients;
    for (Lane& lane : lanes) {
        clients.emplace_back([&serve, &lane] {
            CRawClient c(serve.Port());
            if (!Negotiate(c)) {
                lane.failure = "no protocol negotiated";
                return;
            }
            std::vector<uint8_t> burst;
            for (uint32_t i = 0; i < kRounds; ++i) {
                // A round is a write followed by a request for the data, 24 + 20 = 44 bytes. The
                // colour written in round i is i itself, so each answer tells which write it saw,
                // and a lost or swapped packet shows up as a wrong number.
                const std::pair<uint32_t, std::vector<uint8_t>> packets[] = {{kUpdateSingleLed, Le32({lane.led, i})},
                                                                             {kControllerData, Le32({4})}};
                for (const auto& [id, body] : packets)
                    burst = Cat(Cat(burst, Cat({'O', 'R', 'G', 'B'}, Le32({lane.device, id, static_cast<uint32_t>(body.size())}))),
                                body);
            }
            if (!c.SendBytes(burst)) {
                lane.failure = "the burst was not taken";
                return;
            }
            for (uint32_t i = 0; i < kRounds; ++i) {
                const auto data = c.Receive();
                if (!data) {
                    lane.failure = "no answer " + std::to_string(i);
                    return;
                }
                // A lane looks at its own LED alone, as the lane that shares its controller
                // changes the other one at the same time.
                if (Colours(*data, 2)[lane.led] != i) {
                    lane.failure = "answer " + std::to_string(i) + " does not show the write sent before it";
                    return;
                }
            }
        });
    }
    for (std::thread& t : clients) t.join();
    for (const Lane& lane : lanes) EXPECT_EQ(lane.failure, "") << "controller " << lane.device << " LED " << lane.led;
}

TEST(Serve, AppliesTheDefaultProfileBeforeServing) {
    CToolSandbox sandbox;
    const std::string profile = sandbox.Dir() + "/home/.config/kxillum/default.json";
    std::filesystem::create_directories(sandbox.Dir() + "/home/.config/kxillum");
    ASSERT_EQ(sandbox.Run({"set", "1", "1", "--color", "008080", "--brightness", "60"}).exit, 0);
    ASSERT_EQ(sandbox.Run({"save", profile}).exit, 0);
    // A brightness that only another host can set (set takes 0-100) lands as well.
    nlohmann::ordered_json saved;
    {
        std::ifstream in(profile);
        saved = nlohmann::ordered_json::parse(in);
    }
    ASSERT_EQ(saved["adapters"][0]["zones"][1]["zone"], 1);
    saved["adapters"][0]["zones"][1]["control"]["brightness0"] = 232;
    std::ofstream(profile) << saved.dump();
    // Takes the board away from what the profile holds, so the colour found later must have come
    // from --apply-default.
    ASSERT_EQ(sandbox.Run({"set", "1", "1", "--color", "red"}).exit, 0);
    CServeProcess serve(sandbox, {"--apply-default"});
    CRawClient c(serve.Port());
    ASSERT_TRUE(Negotiate(c));
    ASSERT_TRUE(c.SendPacket(0, kControllerData, Le32({4})));
    const auto data = c.Receive();
    ASSERT_TRUE(data);
    EXPECT_EQ(Colours(*data, 2)[1], 0x808000u) << "#008080, as the profile has it";
    const auto zone = nlohmann::json::parse(sandbox.Run({"--json", "get", "1", "1"}).out);
    EXPECT_EQ(zone["control"]["color0"], "#008080");
    EXPECT_EQ(zone["control"]["brightness0"], 232);
}

// A wave saved as the default profile (a client's save mode while it runs)
// runs again when the service starts with --apply-default; a tool without the
// service loading that profile says the effect was not started.
TEST(Serve, AnEffectSavedAsTheDefaultRunsAgainAfterARestart) {
    CToolSandbox sandbox;
    const std::string profile = sandbox.Dir() + "/home/.config/kxillum/default.json";
    {
        CServeProcess serve(sandbox);
        CRawClient c(serve.Port());
        ASSERT_TRUE(Negotiate(c));
        // Save mode (1102): Rainbow Wave, speed 100 (a turn in 2 s), brightness 90, direction right, no colours.
        std::vector<uint8_t> wave = Cat(Le32({0, 5}), U16(13));
        const char name[] = "Rainbow Wave";
        wave.insert(wave.end(), name, name + 13);
        wave = Cat(wave, Le32({5, 0, 0, 100, 0, 100, 0, 0, 100, 90, 1, 0}));
        wave = Cat(wave, U16(0));
        ASSERT_TRUE(c.SendPacket(0, 1102, wave));
        // Waited for before the stop, because the file is read as soon as the service has ended.
        ASSERT_TRUE(serve.WaitForLog("is the default profile now")) << serve.Log();
        EXPECT_EQ(serve.Stop(), 0) << serve.Log();
    }
    nlohmann::ordered_json saved;
    {
        std::ifstream in(profile);
        saved = nlohmann::ordered_json::parse(in);
    }
    ASSERT_EQ(saved["adapters"][0]["effect"]["effect"], "rainbowWave") << saved.dump();
    EXPECT_FALSE(saved["adapters"][1].contains("effect")) << "the other board had none";

    const ToolRun load = sandbox.Run({"load", "--default"});
    EXPECT_EQ(load.exit, 4) << "partly applied: " << load.err;
    EXPECT_NE(load.err.find("adapter 1 (03:00.0) holds a Rainbow Wave, which only the running service draws"),
              std::string::npos)
        << load.err;

    // Still after the load: the service is gone.
    const auto colour = [&] {
        return nlohmann::json::parse(sandbox.Run({"--json", "get", "1", "0"}).out)["control"]["color0"].get<std::string>();
    };
    const std::string still = colour();
    // A running wave turns once in 2 s, so 300 ms would move it by about 54 of 360 degrees.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(colour(), still);

    CServeProcess serve(sandbox, {"--apply-default"});
    std::vector<std::string> seen;
    // Six samples with 200 ms after each span at least a second, half a turn of the wave, so a
    // moving colour gives several different values while a still one gives a single entry in
    // `seen`.
    for (int i = 0; i < 6; ++i) {
        const std::string now = colour();
        if (std::find(seen.begin(), seen.end(), now) == seen.end()) seen.push_back(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_GE(seen.size(), 3u) << "the wave runs again";
    EXPECT_EQ(serve.Stop(), 0) << serve.Log();
}

TEST(Serve, SaysWhenThereIsNoDefaultProfile) {
    CToolSandbox sandbox;
    CServeProcess serve(sandbox, {"--apply-default"});
    EXPECT_TRUE(serve.WaitForLog("no default profile applied")) << serve.Log();
    CRawClient c(serve.Port());
    EXPECT_EQ(Count(c), 2u);
}

TEST(Serve, RefusesABadListenAddress) {
    CToolSandbox sandbox;
    // No port, a port past 65535, and a host that is not an address.
    for (const char* listen : {"127.0.0.1", "127.0.0.1:70000", "not-an-address:1"}) {
        const ToolRun run = sandbox.Run({"serve", "--listen", listen});
        EXPECT_EQ(run.exit, 2) << listen;
        EXPECT_NE(run.err.find("--listen"), std::string::npos) << run.err;
    }
}

TEST(Serve, RefusesABadAllowEntryByName) {
    CToolSandbox sandbox;
    struct Case {
        std::vector<std::string> args;
        const char* named;
    };
    // In the first two rows a good entry comes before the bad one, and the message has to name the
    // bad one. 33 is more than the 32 bits of an IPv4 address, fd00::1/64 has a bit set behind the
    // first 64, and a trailing comma leaves an empty entry.
    for (const Case& c : {Case{{"--allow", "192.168.1.20,host.example"}, "--allow host.example: "},
                          Case{{"--allow", "10.0.0.1", "--allow", "10.0.0.0/33"}, "--allow 10.0.0.0/33: "},
                          Case{{"--allow", "fd00::1/64"}, "--allow fd00::1/64: bits past the prefix are set"},
                          Case{{"--allow", "10.0.0.1,"}, "--allow \"10.0.0.1,\": an empty entry"}}) {
        std::vector<std::string> args = {"serve", "--listen", "127.0.0.1:0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = sandbox.Run(args);
        EXPECT_EQ(run.exit, 2) << c.named;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << "nothing was served";
    }
}

}  // namespace
}  // namespace kx::test
