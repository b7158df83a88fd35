// The command line and the running service: `kxillum serve` says where it is
// in the sandbox's runtime folder, and effect, off, on, save and load of the
// same user go through it, so that its effects start, stop, come back and are kept.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/HttpClient.h"
#include "tests/support/ServeProcess.h"
#include "tests/support/ToolRunner.h"

namespace kx::test {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

Json JsonOut(const ToolRun& run) { return Json::parse(run.out, nullptr, false); }

// Polled until it holds; the limit only guards against a hang.
bool Eventually(const std::function<bool()>& holds) {
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < until) {
        if (holds()) return true;
        std::this_thread::sleep_for(40ms);
    }
    return false;
}

class ServiceCommands : public testing::Test {
protected:
    Json Zone(int adapter, int zone) {
        const ToolRun r = m_box.Run({"--json", "get", std::to_string(adapter), std::to_string(zone)});
        return r.exit == 0 ? JsonOut(r)["control"] : Json();
    }
    // Whether zone 0 of `adapter` changes while it is watched: an effect draws it (a colour, or a
    // brightness on a zone without colour).
    bool Moving(int adapter) {
        const Json first = Zone(adapter, 0);
        return first.is_object() && Eventually([&] { return Zone(adapter, 0) != first; });
    }
    Json RuntimeFile() {
        std::ifstream in(m_box.RuntimeFile());
        return in ? Json::parse(in, nullptr, false) : Json();
    }
    CToolSandbox m_box;
};

TEST_F(ServiceCommands, AnEffectNeedsARunningServiceAndSaysSo) {
    const ToolRun r = m_box.Run({"effect", "rainbow-wave"});
    EXPECT_EQ(r.exit, 5) << r.err;
    EXPECT_NE(r.err.find("no kxillum service runs"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(m_box.RuntimeFile()), std::string::npos) << r.err;
    // Lights off and on still work without one, through the library.
    EXPECT_EQ(m_box.Run({"off"}).exit, 0);
    EXPECT_EQ(Zone(1, 0)["brightness0"], 0);
    EXPECT_EQ(m_box.Run({"on"}).exit, 0);
}

TEST_F(ServiceCommands, AFileAKilledServiceLeftIsRemovedAndNotTrusted) {
    // A process that has ended: a service killed before it could remove its file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    std::filesystem::create_directories(m_box.RuntimeDir() + "/kxillum");
    std::ofstream(m_box.RuntimeFile()) << Json{{"pid", child}, {"sdk", "127.0.0.1:1"}, {"api", "http://127.0.0.1:1/"}}.dump();
    const ToolRun r = m_box.Run({"effect", "spectrum-cycle"});
    EXPECT_EQ(r.exit, 5) << r.err;
    EXPECT_NE(r.err.find("ended without removing it"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(m_box.RuntimeFile()));
}

TEST_F(ServiceCommands, AFileNamingALiveProcessThatServesNothingIsRemoved) {
    // This test's own process is alive, and nothing listens on the port it names.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    socklen_t size = sizeof at;
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&at), &size), 0);
    const int port = ntohs(at.sin_port);
    ::close(s);  // bound, never listening, closed: connections to it are refused
    std::filesystem::create_directories(m_box.RuntimeDir() + "/kxillum");
    const std::string api = "http://127.0.0.1:" + std::to_string(port) + "/";
    std::ofstream(m_box.RuntimeFile()) << Json{{"pid", getpid()}, {"sdk", "127.0.0.1:1"}, {"api", api}}.dump();
    ToolRun r = m_box.Run({"off"});
    EXPECT_EQ(r.exit, 0) << "done through the library: " << r.err;
    EXPECT_NE(r.err.find("does not serve at " + api), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(m_box.RuntimeFile()));
}

TEST_F(ServiceCommands, EffectsStartAndStopThroughTheServiceOnOneBoardOrAll) {
    CServeProcess serve(m_box);
    const Json where = RuntimeFile();
    ASSERT_TRUE(where.is_object()) << "the service says where it is";
    EXPECT_EQ(where["pid"], serve.Pid());
    EXPECT_EQ(where["page"], "") << "no page was asked for";
    ASSERT_TRUE(where["api"].is_string() && where["api"].get<std::string>().rfind("http://127.0.0.1:", 0) == 0) << where;
    // That listener serves the API alone: no page behind it.
    const uint16_t api = static_cast<uint16_t>(std::stoi(where["api"].get<std::string>().substr(17)));
    CHttpClient page(api);
    ASSERT_TRUE(page.Send(RequestText("GET", "/", api)));
    const std::optional<Reply> index = page.Receive();
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 404);

    ToolRun r = m_box.Run({"--json", "effect", "rainbow-wave", "--period", "2"});
    ASSERT_EQ(r.exit, 0) << r.err;
    Json answer = JsonOut(r);
    EXPECT_EQ(answer["adapters"], Json::array({1, 2}));
    EXPECT_EQ(answer["effect"]["effect"], "rainbowWave");
    EXPECT_EQ(answer["effect"]["periodMs"], 2000);
    EXPECT_EQ(answer["effect"]["sync"], true);
    EXPECT_TRUE(Moving(1));  // (adapter 2's zones have no colour: a wave at full value shows them steady)

    r = m_box.Run({"effect", "color-cycle", "2", "--colours", "red, #0000FF", "--brightness", "60"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("Color Cycle on adapter 2"), std::string::npos) << r.out;

    r = m_box.Run({"--json", "effect", "off", "1"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(JsonOut(r)["effect"], nullptr);
    EXPECT_TRUE(serve.WaitForLog("adapter 1: Rainbow Wave stopped")) << serve.Log();
    EXPECT_TRUE(Moving(2)) << "the other board's effect goes on";

    // What the service refuses, and what is refused before it is asked.
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* says;
    };
    for (const Case& c : {Case{{"effect", "rainbow-wave", "7"}, 2, "adapter 7 is not a board"},
                          Case{{"effect", "rainbow-wav"}, 2, "did you mean 'rainbow-wave'"},
                          Case{{"effect", "color-cycle", "--colors", "red"}, 2, "takes 2-8"},
                          Case{{"effect", "color-cycle", "--colors", "red,nope"}, 2, "'nope' is not a colour"},
                          Case{{"effect", "spectrum-cycle", "--period", "1"}, 2, "out of range"},
                          Case{{"effect", "off", "--period", "5"}, 2, "takes no effect options"}}) {
        r = m_box.Run(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    EXPECT_EQ(serve.Stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(m_box.RuntimeFile())) << "removed at the stop";
}

TEST_F(ServiceCommands, OffAndOnGoThroughTheServiceAndBringItsEffectBack) {
    CServeProcess serve(m_box);
    ASSERT_EQ(m_box.Run({"set", "2", "--brightness", "80"}).exit, 0);
    ASSERT_EQ(m_box.Run({"effect", "spectrum-cycle", "1", "--period", "2"}).exit, 0);
    ASSERT_TRUE(Moving(1));
    // The board starts dark: both zones drawn before off, so that off has both to darken.
    ASSERT_TRUE(Eventually([&] { return Zone(1, 1)["brightness0"] != 0; }));

    ToolRun r = m_box.Run({"--json", "off", "1"});
    ASSERT_EQ(r.exit, 0) << r.err;
    // The document `off` prints when it writes itself, the service beside it.
    Json doc = JsonOut(r);
    EXPECT_EQ(doc["service"]["pid"], serve.Pid());
    EXPECT_EQ(doc["effects"], 1);
    ASSERT_EQ(doc["zones"].size(), 2u) << doc;
    EXPECT_EQ(doc["zones"][1]["adapter"], 1);
    EXPECT_EQ(doc["zones"][1]["zone"], 1);
    EXPECT_EQ(doc["zones"][1]["brightness"], 0);
    EXPECT_EQ(doc["zones"][1]["result"]["name"], "ILLUM_OK");
    EXPECT_TRUE(serve.WaitForLog("adapter 1: Spectrum Cycle stopped: lights off")) << serve.Log();
    EXPECT_TRUE(Eventually([&] { return Zone(1, 0)["brightness0"] == 0 && Zone(1, 1)["brightness0"] == 0; }));
    EXPECT_NE(Zone(2, 0)["brightness0"], 0) << "only adapter 1 was named";

    r = m_box.Run({"on", "1", "1"});  // one zone back: the effect waits for its board whole
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(Eventually([&] { return Zone(1, 1)["brightness0"] != 0; }));
    EXPECT_EQ(Zone(1, 0)["brightness0"], 0);

    r = m_box.Run({"on"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "adapter 1 zone 0 (RGB): on, brightness 100\n(through the running service, process " +
                         std::to_string(serve.Pid()) + "; started again 1 effect)\n");
    EXPECT_TRUE(Moving(1)) << "on starts again the effect off stopped";

    r = m_box.Run({"off", "9"});
    EXPECT_EQ(r.exit, 2) << r.err;
    EXPECT_NE(r.err.find("adapter 9 is not a board"), std::string::npos) << r.err;
}

TEST_F(ServiceCommands, ALoadHandsTheProfilesEffectToTheService) {
    ASSERT_EQ(m_box.Run({"save", m_box.Path("still.json")}).exit, 0);
    std::ifstream in(m_box.Path("still.json"));
    Json profile = Json::parse(in);
    profile["adapters"][0]["effect"] = {{"effect", "rainbowWave"}, {"periodMs", 2000}};
    std::ofstream(m_box.Path("wave.json")) << profile.dump(2);

    // With no service the board gets the still frame, and the load says what it left out.
    ToolRun r = m_box.Run({"load", m_box.Path("wave.json")});
    EXPECT_EQ(r.exit, 4) << r.err;
    EXPECT_NE(r.err.find("effects run in kxillum serve only"), std::string::npos) << r.err;

    CServeProcess serve(m_box);
    r = m_box.Run({"--json", "load", m_box.Path("wave.json")});
    ASSERT_EQ(r.exit, 0) << r.err;
    const Json answer = JsonOut(r);
    EXPECT_EQ(answer["outcome"], "applied");
    ASSERT_EQ(answer["effects"].size(), 1u) << answer;
    EXPECT_EQ(answer["effects"][0]["adapter"], 1);
    EXPECT_TRUE(Moving(1));

    // A save while it runs keeps it: the service makes the profile.
    r = m_box.Run({"save", m_box.Path("kept.json")});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("(with the running 1 effect)"), std::string::npos) << r.out;
    std::ifstream keptIn(m_box.Path("kept.json"));
    const Json kept = Json::parse(keptIn, nullptr, false);
    ASSERT_TRUE(kept.is_object());
    EXPECT_EQ(kept["adapters"][0]["effect"]["effect"], "rainbowWave");
    EXPECT_EQ(kept["adapters"][0]["effect"]["periodMs"], 2000);
    EXPECT_FALSE(kept["adapters"][1].contains("effect"));

    // A file that is not a profile fails as it does without a service, nothing asked of it.
    std::ofstream(m_box.Path("broken.json")) << "{\"adapters\": 3}";
    r = m_box.Run({"load", m_box.Path("broken.json")});
    EXPECT_EQ(r.exit, 3) << r.err;
    EXPECT_TRUE(Moving(1)) << "the effect runs on";

    // The still profile stops it: a profile's write wins over an effect.
    r = m_box.Run({"load", m_box.Path("still.json")});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(serve.WaitForLog("adapter 1: Rainbow Wave stopped")) << serve.Log();
}

}  // namespace
}  // namespace kx::test
