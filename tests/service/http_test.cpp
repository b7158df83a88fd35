// The page's server in the built `kxillum serve --http`, over raw loopback
// sockets: the API against the tool's own documents and another process's
// view of the boards, the event stream, and hostile requests, each refused
// while the page and the SDK protocol carry on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/HttpClient.h"
#include "tests/support/ServeProcess.h"
#include "tests/support/ToolRunner.h"

namespace kx::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Makes one request on a connection of its own, which closes when the function returns. A method
// other than GET or HEAD counts as a change: with no body given it sends "{}", so a profile save
// or a DELETE needs no body from the caller. A failed send gives nullopt.
std::optional<Reply> Call(uint16_t port, const std::string& method, const std::string& path, const std::string& body = "") {
    CHttpClient c(port);
    const bool change = method != "GET" && method != "HEAD";
    if (!c.Send(RequestText(method, path, port, change && body.empty() ? "{}" : body, change))) return std::nullopt;
    return c.Receive();
}

// Parses with exceptions off, so a body that is not JSON becomes a discarded value instead of
// throwing here. A missing reply gives null, and indexing that temporary by a key gives null
// again, so the caller's comparison fails with a message and the test goes on.
Json JsonOf(const std::optional<Reply>& r) { return r ? Json::parse(r->body, nullptr, false) : Json(); }

// Port 0 lets the system pick a free port, so tests can run side by side; they learn the real one
// from PagePort(). The 400 ms receive limit keeps the stalled request case short. What a test adds
// goes after these.
std::vector<std::string> PageArgs(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--http", "127.0.0.1:0", "--http-receive-ms", "400"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The SDK protocol's controller count, on a connection of its own.
std::optional<uint32_t> SdkCount(uint16_t port) {
    // Only the first byte of the four is returned, which is enough for counts below 256. The
    // simulated rig gives 2. A failed send, no answer or a body of another size all come back as
    // nullopt, which compares unequal to any expected count.
    CRawClient c(port);
    if (!c.SendPacket(0, 0)) return std::nullopt;
    const auto p = c.Receive();
    if (!p || p->body.size() != 4) return std::nullopt;
    return p->body[0];
}

TEST(Page, PrintsItsAddressAndServesTheInventoryAsListJsonDoes) {
    CToolSandbox sandbox;
    CServeProcess serve(sandbox, PageArgs());
    // The port was asked for as 0, so the printed line has to name the one that was really bound.
    EXPECT_EQ(serve.PageLine(), "kxillum serve: page at http://127.0.0.1:" + std::to_string(serve.PagePort()) + "/");
    const auto reply = Call(serve.PagePort(), "GET", "/api/adapters");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->Header("content-type"), "application/json");
    // The page's document is the tool's list with two members of its own, init and simulated. Both
    // are checked and then erased, so that the rest can be compared whole: a member added to one
    // side alone fails the comparison below.
    Json doc = JsonOf(reply);
    ASSERT_TRUE(doc.contains("init")) << reply->body;
    EXPECT_EQ(doc["init"]["name"], "ILLUM_OK");
    doc.erase("init");
    EXPECT_EQ(doc["simulated"], true) << "the boards here are the simulated rig's";
    doc.erase("simulated");
    const ToolRun list = sandbox.Run({"--json", "list"});
    ASSERT_EQ(list.exit, 0) << list.err;
    EXPECT_EQ(doc, Json::parse(list.out));

    // The policy lets scripts load from the page's own origin, and the frame option keeps other
    // sites from showing the page inside theirs.
    const auto page = Call(serve.PagePort(), "GET", "/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->Header("content-security-policy").find("script-src 'self'"), std::string::npos);
    EXPECT_EQ(page->Header("x-frame-options"), "DENY");
    EXPECT_EQ(serve.Stop(), 0);
}

TEST(Page, AZoneSetOnThePageIsWhatAnotherProcessReads) {
    CToolSandbox sandbox;
    CServeProcess serve(sandbox, PageArgs());
    const uint16_t port = serve.PagePort();
    // Boards are numbered from 1 in paths and on the command line, zones from 0, while the arrays
    // in the documents start at 0. Adapter 1, zone 0 here is therefore boards[0], zones[0] further
    // down.
    const auto put = Call(port, "PUT", "/api/adapters/1/zones/0", R"({"mode":"manual","color0":"#00FF00","brightness0":40})");
    ASSERT_TRUE(put);
    ASSERT_EQ(put->status, 200) << put->body;
    const Json answered = JsonOf(put);
    EXPECT_EQ(answered["adapter"], 1);
    EXPECT_EQ(answered["control"]["color0"], "#00FF00");
    // The tool reads the zone in a separate process after the PUT was answered. A service that
    // answered first and wrote later could still show the old brightness here.
    const ToolRun get = sandbox.Run({"--json", "get", "1", "0"});
    ASSERT_EQ(get.exit, 0) << get.err;
    Json expected = Json::parse(get.out);
    EXPECT_EQ(expected["control"]["brightness0"], 40) << "landed before the answer";
    EXPECT_EQ(answered, expected) << "the zone document is kxillum get's";
    EXPECT_EQ(JsonOf(Call(port, "GET", "/api/adapters/1/zones/0")), expected);
    const Json zones = JsonOf(Call(port, "GET", "/api/zones"));
    ASSERT_EQ(zones["boards"].size(), 2u);
    EXPECT_EQ(zones["boards"][0]["pci"], "03:00.0");
    EXPECT_EQ(zones["boards"][0]["zones"][0]["control"]["color0"], "#00FF00");

    // 150 is over the 0 to 100 range. The refusal must reach both sides: the client gets the
    // message as JSON, and the log gets the method, path, status and the same body.
    const auto bad = Call(port, "PUT", "/api/adapters/1/zones/0", R"({"brightness0":150})");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(JsonOf(bad)["error"], "brightness0: 150 is out of range 0-100 (percent)");
    EXPECT_TRUE(serve.WaitForLog(
        R"x(: PUT /api/adapters/1/zones/0: 400 {"error":"brightness0: 150 is out of range 0-100 (percent)"})x"))
        << serve.Log();
    // Adapter 0 is below the first number, zone 7 is past the last zone, and x is no number. All
    // three are a 404 with an error document, unlike the bad value above, which is a 400.
    for (const char* path : {"/api/adapters/0/zones/0", "/api/adapters/1/zones/7", "/api/adapters/x/zones/0"}) {
        const auto missing = Call(port, "GET", path);
        ASSERT_TRUE(missing) << path;
        EXPECT_EQ(missing->status, 404) << path;
        EXPECT_TRUE(JsonOf(missing).contains("error")) << path;
    }
    EXPECT_EQ(JsonOf(Call(port, "GET", "/api/adapters/1/zones/0"))["control"]["brightness0"], 40) << "the refusal changed nothing";
    EXPECT_EQ(serve.Stop(), 0);
}

TEST(Page, ProfilesSaveListLoadAndDelete) {
    CToolSandbox sandbox;
    CServeProcess serve(sandbox, PageArgs());
    const uint16_t port = serve.PagePort();
    // Gives the profile a colour that can be recognised later, when the load has to bring it back.
    ASSERT_EQ(Call(port, "PUT", "/api/adapters/1/zones/1", R"({"color0":"#123456"})")->status, 200);
    const auto saved = Call(port, "PUT", "/api/profiles/evening");
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200) << saved->body;
    // The zones are counted over both boards together, so 4 here is the total and not a count per
    // board.
    EXPECT_EQ(JsonOf(saved), (Json{{"profile", "evening"}, {"adapters", 2}, {"zones", 4}}));
    EXPECT_EQ(JsonOf(Call(port, "GET", "/api/profiles")), (Json{{"profiles", {"evening"}}, {"default", nullptr}}));

    // Another process changes the saved zone, so the load has something to undo. Without this step
    // the colour check below would pass even if the load wrote nothing.
    ASSERT_EQ(sandbox.Run({"set", "1", "1", "--color", "red"}).exit, 0);
    const auto loaded = Call(port, "POST", "/api/profiles/evening/load");
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->status, 200) << loaded->body;
    const Json load = JsonOf(loaded);
    EXPECT_EQ(load["applied"].size(), 4u) << loaded->body;
    EXPECT_TRUE(load["notApplied"].empty());
    EXPECT_EQ(Json::parse(sandbox.Run({"--json", "get", "1", "1"}).out)["control"]["color0"], "#123456")
        << "every zone landed before the answer";
    // One document for a load's outcome: the page's is the one `kxillum --json load` prints.
    const ToolRun cli = sandbox.Run({"--json", "load", sandbox.Path("profiles") + "/evening.json"});
    ASSERT_EQ(cli.exit, 0) << cli.err;
    // Each side has members the other lacks: service and file come from the tool, profile from the
    // page. With those erased the two outcomes must be equal, including the lists of applied and
    // not applied zones.
    Json cliDoc = Json::parse(cli.out), pageDoc = load;
    // A service runs in the sandbox: the load went through it, and says so.
    EXPECT_EQ(cliDoc["service"]["pid"], serve.Pid());
    cliDoc.erase("service");
    cliDoc.erase("file");
    pageDoc.erase("profile");
    EXPECT_EQ(pageDoc, cliDoc);

    // A name that is not stored is a 404 for a load as for a delete, so the second delete of the
    // same profile fails where the first succeeded.
    EXPECT_EQ(Call(port, "POST", "/api/profiles/absent/load")->status, 404);
    EXPECT_EQ(Call(port, "DELETE", "/api/profiles/evening")->status, 200);
    EXPECT_EQ(Call(port, "DELETE", "/api/profiles/evening")->status, 404);
    // The empty list is written as Json::array() because bare braces would not make an array.
    EXPECT_EQ(JsonOf(Call(port, "GET", "/api/profiles")), (Json{{"profiles", Json::array()}, {"default", nullptr}}));
    EXPECT_EQ(serve.Stop(), 0);
}

TEST(Page, EventsFollowAnotherProcessesWritesAndTheServiceStopsWithStreamsOpen) {
    CToolSandbox sandbox;
    CServeProcess serve(sandbox, PageArgs());
    CHttpClient stream(serve.PagePort());
    // The stream opens with an event that holds the whole zones document, the same as GET
    // /api/zones returns, so a page that connects starts from the full state and not from the next
    // change.
    const auto first = OpenEventStream(stream, serve.PagePort());
    ASSERT_TRUE(first);
    EXPECT_EQ(Json::parse(*first), JsonOf(Call(serve.PagePort(), "GET", "/api/zones")));

    ASSERT_EQ(sandbox.Run({"set", "2", "0", "--brightness", "33"}).exit, 0);
    std::optional<std::string> next;
    // Other events may come before the one with the new brightness, so up to five are read until
    // one holds it. If none does, the last one read stays in next and the value check below fails.
    for (int i = 0; i < 5 && (!next || next->find("\"brightness0\":33") == std::string::npos); ++i) next = stream.NextEvent();
    ASSERT_TRUE(next);
    EXPECT_EQ(Json::parse(*next)["boards"][1]["zones"][0]["control"]["brightness0"], 33);

    // The page's own write goes out as well.
    ASSERT_EQ(Call(serve.PagePort(), "PUT", "/api/adapters/1/zones/0", R"({"color0":"#0000FF"})")->status, 200);
    // Clears the brightness event, so that the assertion after the loop speaks only of events read
    // since the page's write.
    next.reset();
    for (int i = 0; i < 5 && (!next || next->find("#0000FF") == std::string::npos); ++i) next = stream.NextEvent();
    ASSERT_TRUE(next);
    EXPECT_NE(next->find("#0000FF"), std::string::npos);

    CHttpClient idle(serve.PagePort());  // a keep-alive connection between requests
    // The exit must be clean although one stream and one idle connection are still open: the
    // service ends them itself and does not wait for its clients to leave.
    EXPECT_EQ(serve.Stop(), 0) << serve.Log();
    EXPECT_TRUE(stream.ClosedByServer());
}

// The service's own writes reach the streams as they land, not at the next
// look of the watch (a minute here, so a change seen sooner came from its landing).
TEST(Page, EventsCarryTheServicesOwnWritesAsTheyLand) {
    CToolSandbox sandbox;
    CServeProcess serve(sandbox, PageArgs({"--http-watch-ms", "60000"}));
    CHttpClient stream(serve.PagePort());
    ASSERT_TRUE(OpenEventStream(stream, serve.PagePort()));

    // Within the next few events (each one a change); none for 10 s is a failure.
    const auto eventWith = [&stream](const std::string& text) {
        // Events that do not match are consumed, so each call looks only at what came after the
        // last match. This makes the order of the calls below part of the test: an event already
        // read cannot satisfy a later check.
        for (int i = 0; i < 5; ++i) {
            const std::optional<std::string> next = stream.NextEvent();
            if (!next) return false;
            if (next->find(text) != std::string::npos) return true;
        }
        return false;
    };
    // An SDK client's: Direct, then an LED colour.
    CRawClient sdk(serve.Port());
    ASSERT_TRUE(sdk.SendPacket(0, 1100));
    // The bytes of 0x00FF00 read the same from either end, so the expected #00FF00 does not depend
    // on whether red or blue comes first in the packet.
    ASSERT_TRUE(sdk.SendPacket(0, 1052, Le32({1, 0x00FF00})));
    EXPECT_TRUE(eventWith("#00FF00")) << serve.Log();
    // The page's own.
    ASSERT_EQ(Call(serve.PagePort(), "PUT", "/api/adapters/2/zones/0", R"({"brightness0":44})")->status, 200);
    EXPECT_TRUE(eventWith("\"brightness0\":44"));
    // A profile's, loaded by an SDK client.
    ASSERT_EQ(Call(serve.PagePort(), "PUT", "/api/profiles/evening")->status, 200);
    ASSERT_EQ(Call(serve.PagePort(), "PUT", "/api/adapters/2/zones/0", R"({"brightness0":12})")->status, 200);
    ASSERT_TRUE(eventWith("\"brightness0\":12"));
    const char name[] = "evening";
    // sizeof counts the closing zero byte, so the seven letters of the name go out as eight bytes.
    ASSERT_TRUE(sdk.SendPacket(0, 152, std::vector<uint8_t>(name, name + sizeof name)));
    EXPECT_TRUE(eventWith("\"brightness0\":44"));
    EXPECT_EQ(serve.Stop(), 0) << serve.Log();
}

// On Linux the simulated boards live in a state store every process writes:
// its change tells the streams, long before the watch's poll (a minute here).
TEST(Page, AnotherProcessesWriteReachesTheStreamsWhenTheStoreChanges) {
    CToolSandbox sandbox;
    CServeProcess serve(sandbox, PageArgs({"--http-watch-ms", "60000"}));
    CHttpClient stream(serve.PagePort());
    ASSERT_TRUE(OpenEventStream(stream, serve.PagePort()));
    // Two rounds show that the watch carries on after its first change. No searching is done here:
    // the very next event has to carry the level just set, first 21 and then 63.
    for (const char* level : {"21", "63"}) {
        ASSERT_EQ(sandbox.Run({"set", "2", "1", "--brightness", level}).exit, 0);
        const std::optional<std::string> next = stream.NextEvent();
        ASSERT_TRUE(next) << "no event within 10 s of another process's write";
        EXPECT_EQ(Json::parse(*next)["boards"][1]["zones"][1]["control"]["brightness0"], std::atoi(level));
    }
    // A rig reset removes the store and the next process makes it again: the service follows it there.
    ASSERT_EQ(sandbox.Run({"rig", "reset"}).exit, 0);
    ASSERT_EQ(sandbox.Run({"set", "2", "1", "--brightness", "5"}).exit, 0);
    // Gives null when there is no event, so the comparison with 5 is false and nothing is thrown
    // for a missing value.
    const auto level = [](const std::optional<std::string>& event) {
        return event ? Json::parse(*event)["boards"][1]["zones"][1]["control"]["brightness0"] : Json();
    };
    std::optional<std::string> next;
    // The reset may send an event of its own before the one for the write, so up to four are read
    // until the level is 5.
    for (int i = 0; i < 4 && (!next || level(next) != 5); ++i) next = stream.NextEvent();
    EXPECT_EQ(level(next), 5) << serve.Log();
    EXPECT_EQ(serve.Stop(), 0) << serve.Log();
}

TEST(Page, AKeepAliveConnectionIsClosedOnceIdleAndSoIsOneThatNeverSends) {
    CToolSandbox sandbox;
    // With a 300 ms idle limit the 5 s waits below leave a wide margin for a slow machine, and a
    // connection that was never closed still fails the test.
    CServeProcess serve(sandbox, PageArgs({"--http-idle-ms", "300"}));
    CHttpClient silent(serve.PagePort());
    CHttpClient used(serve.PagePort());
    // Both requests go out before either answer is read, so the server has to answer two on one
    // connection. The idle limit must then end this connection as well as the silent one, which
    // never sent a byte.
    ASSERT_TRUE(used.Send(RequestText("GET", "/api/profiles", serve.PagePort())));
    ASSERT_TRUE(used.Send(RequestText("GET", "/api/profiles", serve.PagePort())));
    EXPECT_EQ(used.Receive()->status, 200);
    EXPECT_EQ(used.Receive()->status, 200) << "kept alive for the second";
    EXPECT_TRUE(used.ClosedByServer(5s));
    EXPECT_TRUE(silent.ClosedByServer(5s));
    EXPECT_TRUE(serve.WaitForLog("closed: idle (300 ms)")) << serve.Log();
    EXPECT_EQ(serve.Stop(), 0);
}

// ---- hostile requests -----------------------------------------------------------------

struct Hostile {
    // Also becomes the test's name, with every character that is not a letter or digit turned into
    // an underscore. Two rows must still differ after that.
    const char* name;
    // Does its harm on `c` (and more connections if it needs them); the page's port.
    std::function<void(CHttpClient& c, uint16_t port, CServeProcess& serve)> act;
    int status;  // the answer on `c`; 0: closed without one; -1: `c` is not used
};

// GoogleTest finds this function by the argument's type and prints the row's name in failure
// messages; without it the struct would be shown as raw bytes.
void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

// Builds the request exactly as told: no Host or Origin is added, so a case can leave one out.
// Content-Length is written only for a body that is not empty, which lets a case announce a length
// of its own without sending the bytes.
std::string Raw(const std::string& method, const std::string& path, const std::string& headers, const std::string& body = "") {
    return method + " " + path + " HTTP/1.1\r\n" + headers + (body.empty() ? "" : "Content-Length: " + std::to_string(body.size()) + "\r\n") +
           "\r\n" + body;
}
std::string HostOf(uint16_t port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }
// The headers of a change the page accepts: its own Host, the matching Origin and a JSON type. A
// case that starts from these and spoils one thing shows that this one thing is what gets refused.
std::string Changer(uint16_t port, const std::string& type = "application/json") {
    return HostOf(port) + "Origin: http://127.0.0.1:" + std::to_string(port) + "\r\nContent-Type: " + type + "\r\n";
}
// Turns a function that builds a request into a row's act. The port is passed in at run time
// because the table is built before any server exists. A failed ASSERT_TRUE leaves only this
// lambda; the test that called it goes on.
auto Sends(std::function<std::string(uint16_t)> text) {
    return [text](CHttpClient& c, uint16_t port, CServeProcess&) { ASSERT_TRUE(c.Send(text(port))); };
}

// Each row expects an answer, a silent close or nothing on `c`. The PUT rows for a zone that carry
// a body try to write #FFFFFF, so a request that slipped through would show in the colour check
// after the act.
const Hostile kHostile[] = {
    {"wrong Host port", Sends([](uint16_t) { return Raw("GET", "/api/zones", "Host: 127.0.0.1:1\r\n"); }), 403},
    {"missing Host", Sends([](uint16_t) { return Raw("GET", "/api/zones", ""); }), 400},
    {"DNS rebinding Host",
     Sends([](uint16_t p) { return Raw("GET", "/api/zones", "Host: evil.example:" + std::to_string(p) + "\r\n"); }), 403},
    {"cross-origin PUT",
     Sends([](uint16_t p) {
         // Host, type and body are all acceptable here, so the foreign Origin alone has to cause
         // the 403.
         return Raw("PUT", "/api/adapters/1/zones/0",
                    HostOf(p) + "Origin: http://evil.example\r\nContent-Type: application/json\r\n", R"({"color0":"#FFFFFF"})");
     }),
     403},
    {"PUT without Origin",
     Sends([](uint16_t p) {
         // A change with no Origin is refused like one from a foreign Origin; its absence does not
         // count as the page itself.
         return Raw("PUT", "/api/adapters/1/zones/0", HostOf(p) + "Content-Type: application/json\r\n", R"({"color0":"#FFFFFF"})");
     }),
     403},
    {"PUT with text/plain",
     Sends([](uint16_t p) { return Raw("PUT", "/api/adapters/1/zones/0", Changer(p, "text/plain"), R"({"color0":"#FFFFFF"})"); }), 415},
    {"OPTIONS preflight",
     Sends([](uint16_t p) {
         // A browser asks this before it sends a cross-origin PUT. The 405 comes without an
         // allow-origin header, which the shared checks confirm, so the browser does not go on to
         // the PUT.
         return Raw("OPTIONS", "/api/adapters/1/zones/0",
                    HostOf(p) + "Origin: http://evil.example\r\nAccess-Control-Request-Method: PUT\r\n");
     }),
     405},
    {"a header over 8 KiB", Sends([](uint16_t p) { return Raw("GET", "/", HostOf(p) + "X-Pad: " + std::string(9000, 'a') + "\r\n"); }),
     431},
    {"a body over 64 KiB",
     Sends([](uint16_t p) {
         // The announced 70000 bytes are over the limit of 65536, and the answer has to come from
         // the header alone.
         return Raw("PUT", "/api/adapters/1/zones/0", Changer(p) + "Content-Length: 70000\r\n");  // the body never needs to come
     }),
     413},
    {"dot-dot path", Sends([](uint16_t p) { return Raw("GET", "/../../etc/passwd", HostOf(p)); }), 404},
    {"escaped dot-dot path", Sends([](uint16_t p) { return Raw("GET", "/%2e%2e/%2e%2e/etc/passwd", HostOf(p)); }), 404},
    {"dot-dot in a profile name",
     Sends([](uint16_t p) { return Raw("PUT", "/api/profiles/..%2F..%2Fx", Changer(p), "{}"); }), 400},
    {"a source file's path", Sends([](uint16_t p) { return Raw("GET", "/web/Embedded.h", HostOf(p)); }), 404},
    {"an unknown method", Sends([](uint16_t p) { return Raw("BREW", "/", HostOf(p)); }), 405},
    {"not HTTP at all", Sends([](uint16_t) { return std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + "\r\n\r\n"; }), 400},
    {"a request that stalls", Sends([](uint16_t p) { return "GET / HTTP/1.1\r\n" + HostOf(p).substr(0, 8); }), 0},
    {"a client that never reads",
     [](CHttpClient&, uint16_t port, CServeProcess& serve) {
         // Pipelined requests whose answers pile up: over 1 MiB waiting, the connection is dropped.
         CHttpClient deaf(port, 4096);
         std::string many;
         // One send carries 2000 requests and there are at most 20 rounds, so up to 40000 answers
         // are asked for and none is read.
         for (int i = 0; i < 2000; ++i) many += Raw("GET", "/api/adapters", HostOf(port));
         // The work is in the condition, so the body is empty. The loop ends early when a send
         // fails, which is what happens once the server has dropped the connection.
         for (int round = 0; round < 20 && deaf.Send(many); ++round) {
         }
         // Not read before the server gave up: reading would drain what waits.
         EXPECT_TRUE(serve.WaitForLog("bytes wait to be sent: the client does not read (limit 1048576)")) << serve.Log();
         EXPECT_TRUE(deaf.ClosedByServer(10s));
     },
     -1},
    {"one connection more than 32",
     [](CHttpClient& c, uint16_t port, CServeProcess&) {
         std::vector<std::unique_ptr<CHttpClient>> many;
         // The empty first slot keeps the index in step with the count of connections: `c` and the
         // 31 opened here make 32.
         many.push_back(nullptr);  // `c` is the first
         for (int i = 1; i < 32; ++i) many.push_back(std::make_unique<CHttpClient>(port));
         // The 32 are all served: each answers.
         for (int i = 1; i < 32; ++i) ASSERT_TRUE(many[i]->Send(Raw("GET", "/api/profiles", HostOf(port))));
         // Reading every answer proves that the server has taken all of these connections in, so
         // the next one opened really is one too many.
         for (int i = 1; i < 32; ++i) ASSERT_EQ(many[i]->Receive()->status, 200) << i;
         CHttpClient extra(port);
         EXPECT_TRUE(extra.ClosedByServer(5s)) << "the 33rd is closed at once";
         // The first connection must still be answered at the full count. OPTIONS is used because
         // the shared checks expect an error document, which a successful GET would not give.
         ASSERT_TRUE(c.Send(Raw("OPTIONS", "/", HostOf(port))));
     },
     405},
    {"a ninth event stream",
     [](CHttpClient& c, uint16_t port, CServeProcess&) {
         std::vector<std::unique_ptr<CHttpClient>> streams;
         for (int i = 0; i < 8; ++i) {
             streams.push_back(std::make_unique<CHttpClient>(port));
             ASSERT_TRUE(streams.back()->Send(Raw("GET", "/api/events", HostOf(port))));
             // An event ends with a blank line, looked for after the response head. While the head
             // is incomplete the inner find gives npos, and npos + 4 wraps round to 3; the search
             // from there finds nothing, since head lines end in \r\n and never give two \n in a
             // row.
             ASSERT_TRUE(streams.back()->ReadUntil([](const std::string& in) { return in.find("\n\n", in.find("\r\n\r\n") + 4) != std::string::npos; }, 10s))
                 << "stream " << i << " has its first event";
         }
         // Eight streams have their first event by now, so they are all counted and this request
         // is the ninth.
         ASSERT_TRUE(c.Send(Raw("GET", "/api/events", HostOf(port))));
         // The eight stay open until the answer's head is in: closed sooner, the service may count them gone first.
         ASSERT_TRUE(c.ReadUntil([](const std::string& in) { return in.find("\r\n\r\n") != std::string::npos; }, 10s));
     },
     503},
};

class HostileRequest : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileRequest, IsRefusedWhileThePageAndTheSdkProtocolCarryOn) {
    const Hostile& h = GetParam();
    CToolSandbox sandbox;
    CServeProcess serve(sandbox, PageArgs());
    const uint16_t port = serve.PagePort();
    {
        // The inner block closes `c` before the fresh connection is tried, so that its place is
        // given back; this matters most for the row that fills all 32.
        CHttpClient c(port);
        h.act(c, port, serve);
        if (h.status == 0) {
            // A stalled request is dropped without a word: the connection ends and not one byte
            // was sent on it.
            EXPECT_TRUE(c.ClosedByServer(5s)) << "closed after the 400 ms limit; stderr:\n" << serve.Log();
            EXPECT_TRUE(c.Buffered().empty()) << c.Buffered();
        } else if (h.status > 0) {
            const auto reply = c.Receive();
            ASSERT_TRUE(reply) << "stderr:\n" << serve.Log();
            EXPECT_EQ(reply->status, h.status) << reply->body;
            // Even a refusal must not carry this header, since it would let a page from another
            // origin read the answer.
            EXPECT_EQ(reply->headers.count("access-control-allow-origin"), 0u);
            EXPECT_EQ(reply->Header("content-type"), "application/json");
            EXPECT_TRUE(JsonOf(reply).contains("error")) << reply->body;
            if (h.status == 405) {
                EXPECT_TRUE(reply->headers.count("allow")) << "405 says what is allowed";
            }
        }
    }
    // A fresh connection is served as ever (once the closed ones are gone), the boards are untouched,
    // and the SDK protocol answers.
    std::optional<Reply> fresh;
    // The server may need a moment to notice that the act's connections are gone, and until then
    // it can turn a new one away. A missing reply or an exception therefore means not yet: it
    // tries again every 20 ms for up to 5 s.
    for (auto until = Clock::now() + 5s; Clock::now() < until;) {
        try {
            fresh = Call(port, "GET", "/api/adapters/1/zones/0");
        } catch (const std::exception&) {
            fresh.reset();
        }
        if (fresh) break;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->status, 200);
    EXPECT_EQ(fresh->headers.count("access-control-allow-origin"), 0u);
    // Black is what this zone holds in a new sandbox, and each row gets a sandbox of its own.
    EXPECT_EQ(JsonOf(fresh)["control"]["color0"], "#000000") << "nothing was written";
    EXPECT_EQ(SdkCount(serve.Port()), 2u);
    EXPECT_EQ(serve.Stop(), 0) << serve.Log();
}

// GoogleTest allows only letters, digits and underscores in these names, so "wrong Host port"
// becomes wrong_Host_port. The cast is needed because isalnum is undefined for a negative char.
INSTANTIATE_TEST_SUITE_P(Table, HostileRequest, ::testing::ValuesIn(kHostile), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p != 0; ++p) name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    return name;
});

// A port alone is loopback; every address is named by its loopback address, which a browser can open.
TEST(Page, NamesAnAddressABrowserOpens) {
    struct Case {
        const char* http;
        bool warns;
    };
    for (const Case& c : {Case{"0", false}, Case{"0.0.0.0:0", true}}) {
        SCOPED_TRACE(c.http);
        CToolSandbox sandbox;
        CServeProcess serve(sandbox, {"--http", c.http});
        EXPECT_EQ(serve.PageLine(), "kxillum serve: page at http://127.0.0.1:" + std::to_string(serve.PagePort()) + "/");
        const auto reply = Call(serve.PagePort(), "GET", "/api/zones");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(serve.Log().find("not a loopback address") != std::string::npos, c.warns) << serve.Log();
        EXPECT_EQ(serve.Stop(), 0);
    }
}

// The line of `log` that begins with `label` ("kxillum serve: " before it), or "".
std::string LineOf(const std::string& log, const std::string& label) {
    // Returns the text from the prefix up to the line break, without the break. If the line is not
    // ended yet, the rest of the log is returned.
    const size_t at = log.find("kxillum serve: " + label);
    return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
}

// --allow 127.0.0.2, on loopback and on every address: on both ports
// 127.0.0.2 is served, 127.0.0.3 closed unanswered with its line, 127.0.0.1
// always served.
class Allow : public ::testing::TestWithParam<const char*> {};

TEST_P(Allow, ServesTheNamedClientAndThisMachineOnBothPorts) {
    const std::string address = GetParam();
    CToolSandbox sandbox;
    CServeProcess serve(sandbox, {"--listen", address + ":0", "--http", address + ":0", "--allow", "127.0.0.2"});
    struct Client {
        const char* from;
        bool served;
    };
    for (const Client& c : {Client{"127.0.0.2", true}, Client{"127.0.0.3", false}, Client{"127.0.0.1", true}}) {
        SCOPED_TRACE(c.from);
        CRawClient sdk(serve.Port(), 0, c.from);
        ASSERT_TRUE(sdk.SendPacket(0, 0));
        CHttpClient page(serve.PagePort(), 0, c.from);
        ASSERT_TRUE(page.Send(RequestText("GET", "/api/zones", serve.PagePort())));
        // The client's own port ties the label to this one connection. Ending it with " (#" closes
        // the number, so port 4012 does not match a line about port 40123.
        const std::string sdkLabel = "client " + std::string(c.from) + ":" + std::to_string(sdk.LocalPort()) + " (#";
        const std::string pageLabel = "page client " + std::string(c.from) + ":" + std::to_string(page.LocalPort()) + " (#";
        if (c.served) {
            const auto count = sdk.Receive();
            ASSERT_TRUE(count);
            EXPECT_EQ(count->body, Le32({2}));
            const auto zones = page.Receive();
            ASSERT_TRUE(zones);
            EXPECT_EQ(zones->status, 200);
            // The service writes its log on its own time, so the line is waited for before it is
            // read back and its ending compared.
            ASSERT_TRUE(serve.WaitForLog(sdkLabel)) << serve.Log();
            EXPECT_TRUE(LineOf(serve.Log(), sdkLabel).ends_with(") connected")) << serve.Log();
            EXPECT_EQ(LineOf(serve.Log(), pageLabel), "") << "the page logs no line for a connection it serves";
        } else {
            EXPECT_TRUE(sdk.ClosedByServer());
            EXPECT_TRUE(page.ClosedByServer());
            EXPECT_TRUE(page.Buffered().empty()) << page.Buffered();
            // The SDK port and the page's port must each log the refusal, and the line names the
            // list that the client was not in.
            for (const std::string& label : {sdkLabel, pageLabel}) {
                ASSERT_TRUE(serve.WaitForLog(label)) << serve.Log();
                EXPECT_TRUE(LineOf(serve.Log(), label).ends_with(") refused: not in --allow 127.0.0.2")) << serve.Log();
            }
        }
    }
    EXPECT_EQ(serve.Stop(), 0);
}

// The logon switch writes a command line that runs at every logon: a client
// --allow lets in (127.0.0.2) is refused it, though it may save the default
// profile; this machine's user (127.0.0.1) switches the desktop entry, in a
// config folder of the test's, and kxillum reads it back as its own.
TEST(Page, TheLogonSwitchIsOnlyForThisMachinesUser) {
    CToolSandbox sandbox;
    // Autostart entries live under XDG_CONFIG_HOME, so pointing it into the sandbox keeps the real
    // user's logon settings out of the test.
    const std::string config = sandbox.Path("config");
    CServeProcess serve(sandbox, PageArgs({"--allow", "127.0.0.2"}), {"XDG_CONFIG_HOME=" + config});
    const uint16_t port = serve.PagePort();
    // Like Call, but from a chosen source address, since that address is what decides the answer
    // here. The path and headers are the same for both clients.
    const auto from = [port](const char* address, const std::string& method, const std::string& path) {
        CHttpClient c(port, 0, address);
        const bool change = method != "GET";
        std::optional<Reply> reply;
        if (c.Send(RequestText(method, path, port, change ? "{}" : "", change))) reply = c.Receive();
        return reply;
    };
    const std::string entry = config + "/autostart/kxillum.desktop";
    // Reading the switch is refused as well as turning it on or off.
    for (const auto& [method, path] : {std::pair<const char*, const char*>{"GET", "/api/logon"}, {"POST", "/api/logon/on"},
                                       {"POST", "/api/logon/off"}}) {
        SCOPED_TRACE(path);
        const auto refused = from("127.0.0.2", method, path);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 403);
        EXPECT_NE(JsonOf(refused)["error"].get<std::string>().find("only for a browser on this machine (127.0.0.1 or ::1)"),
                  std::string::npos)
            << refused->body;
    }
    EXPECT_FALSE(std::filesystem::exists(entry));

    const auto saved = from("127.0.0.2", "POST", "/api/default/save");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 200) << saved->body;
    EXPECT_EQ(JsonOf(saved), (Json{{"default", "saved"}, {"text", "the lighting is now the default profile"}}));
    // The tool needs the same config folder as the service, otherwise it would look for the entry
    // somewhere else and not find what the page wrote.
    const std::vector<EnvOverride> env = {{"XDG_CONFIG_HOME", config}};
    const ToolRun shown = sandbox.Run({"--json", "default", "show"}, env);
    ASSERT_EQ(shown.exit, 0) << shown.err;
    EXPECT_EQ(Json::parse(shown.out)["zones"], 4);

    const auto on = from("127.0.0.1", "POST", "/api/logon/on");
    ASSERT_TRUE(on);
    ASSERT_EQ(on->status, 200) << on->body;
    // The command keeps port 0 as it was asked for, not the port bound in this run, and adds the
    // options for a start at logon. The page's answer and the tool's status must both give exactly
    // this text.
    const std::string exec = ToolPath() + " serve --apply-default --quiet --listen 127.0.0.1:0 --http 127.0.0.1:0 --profiles " +
                             sandbox.Path("profiles");
    EXPECT_EQ(JsonOf(on), (Json{{"available", true}, {"state", "on"}, {"location", entry}, {"command", exec}, {"fault", nullptr}}));
    const ToolRun status = sandbox.Run({"--json", "autostart", "status"}, env);
    ASSERT_EQ(status.exit, 0) << status.err;
    // The tool's word for its own entry is "ours" where the page says "on"; both describe the same
    // file.
    EXPECT_EQ(Json::parse(status.out)["state"], "ours");
    EXPECT_EQ(Json::parse(status.out)["command"], exec);
    EXPECT_EQ(JsonOf(from("127.0.0.1", "GET", "/api/logon"))["state"], "on");
    EXPECT_EQ(from("127.0.0.2", "POST", "/api/logon/off")->status, 403);
    EXPECT_TRUE(std::filesystem::exists(entry)) << "the refused client changed nothing";

    // Turning the switch off removes the entry from the folder, it does not just mark it as
    // disabled.
    EXPECT_EQ(JsonOf(from("127.0.0.1", "POST", "/api/logon/off"))["state"], "off");
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(serve.Stop(), 0);
}

// The addresses have dots, which test names may not contain, so each is given a word instead.
INSTANTIATE_TEST_SUITE_P(Addresses, Allow, ::testing::Values("127.0.0.1", "0.0.0.0"), [](const auto& info) {
    return std::string(info.param) == "0.0.0.0" ? std::string("any") : std::string("loopback");
});

// What the service says of who is served: a warning for a network address
// without --allow; the --allow list in its place with it; a note when --allow
// names others but every port is on loopback.
TEST(Page, SaysWhoIsServedOnEachPort) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;  // each on stderr
        std::vector<std::string> absent;
    };
    const std::string anyone = "not a loopback address: anyone who reaches this machine on the network can drive its lighting";
    // The --allow values are shown as one list, joined by commas in the order given.
    const std::string named = "not a loopback address: only --allow 192.168.1.20,10.0.0.0/8 and this machine (127.0.0.1, ::1) are served";
    const std::vector<std::string> allow = {"--allow", "192.168.1.20", "--allow", "10.0.0.0/8"};
    // The first list is taken by value, so the caller's options are copied and the shared allow
    // list can be added to several rows.
    const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {{"--listen", "0.0.0.0:0", "--http", "0.0.0.0:0"},
         {"warning: listening on 0.0.0.0, " + anyone, "warning: the page on 0.0.0.0, " + anyone},
         {"--allow"}},
        {with({"--listen", "0.0.0.0:0", "--http", "0.0.0.0:0"}, allow),
         {"kxillum serve: listening on 0.0.0.0, " + named, "kxillum serve: the page on 0.0.0.0, " + named},
         {"anyone", "every port is on a loopback address"}},
        {with({"--listen", "127.0.0.1:0", "--http", "0.0.0.0:0"}, allow),
         {"kxillum serve: the page on 0.0.0.0, " + named},
         {"anyone", "listening on 127.0.0.1,", "every port is on a loopback address"}},
        {with({"--http", "0"}, allow),
         {"kxillum serve: --allow 192.168.1.20,10.0.0.0/8: every port is on a loopback address, which other machines "
          "cannot reach (--listen 0.0.0.0:0 listens on the network)"},
         {"not a loopback address"}},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace);
        CToolSandbox sandbox;
        CServeProcess serve(sandbox, c.args);
        EXPECT_EQ(SdkCount(serve.Port()), 2u) << "this machine is served";
        // The service is stopped before its log is read, so the checks for absent text see
        // everything it wrote.
        EXPECT_EQ(serve.Stop(), 0);
        const std::string log = serve.Log();
        // The added line break means that the expected text has to reach the end of its line; more
        // words after it would fail.
        for (const std::string& line : c.lines) EXPECT_NE(log.find(line + "\n"), std::string::npos) << log;
        for (const std::string& text : c.absent) EXPECT_EQ(log.find(text), std::string::npos) << log;
    }
}

TEST(Page, RefusesABadHttpAddress) {
    CToolSandbox sandbox;
    for (const char* http : {"127.0.0.1:70000", "not-an-address:1", "99999"}) {
        // 70000 and 99999 are over the highest port, 65535, the second given as a port alone; the
        // middle one has no usable address. Each must end the program with exit code 2 and a
        // message that names the option.
        const ToolRun run = sandbox.Run({"serve", "--http", http});
        EXPECT_EQ(run.exit, 2) << http;
        EXPECT_NE(run.err.find("--http"), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace kx::test
