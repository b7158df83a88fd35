// The page's HTTP policy without sockets: which requests pass (a table), and
// the API over the lighting core on the fake library.
#include <gtest/gtest.h>

#include <cstdlib>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/JsonDocs.h"
#include "tests/support/FakeLighting.h"
#include "service/page/Api.h"
#include "service/page/HttpPolicy.h"

namespace kx::service::http {
namespace {

using Json = nlohmann::ordered_json;
using Kind = Route::Kind;

// The server's side of a request: the port and address it was accepted on, and whether the client
// counts as this machine's own user. The table's cases are decided against it.
const Place kPlace{.port = 6743, .local = "127.0.0.1", .localUser = true};

// Status 0 expects a Route, and then `kind` must be set, because the test dereferences it. A
// status of 200 means that Decide has answered by itself, as it does for the page's files, without
// the API.
struct Case {
    const char* name;
    Request request;
    unsigned status;              // 0: a route for the API
    std::optional<Kind> kind = {};
};

// A request that changes nothing, with a Host that kPlace accepts. std::nullopt leaves the header
// out, which is not the same as an empty one.
Request Req(const char* method, const char* target, std::optional<std::string> host = "127.0.0.1:6743") {
    Request r;
    r.method = method;
    r.target = target;
    r.host = std::move(host);
    return r;
}

// The defaults pass the checks that a change has to meet: an Origin that matches the Host, the
// JSON type, an object as the body. A case can then alter one of them, and its status tells which
// check refused it.
Request Change(const char* method, const char* target, std::string body = "{}",
               std::optional<std::string> origin = "http://127.0.0.1:6743",
               std::optional<std::string> type = "application/json") {
    Request r = Req(method, target);
    r.origin = std::move(origin);
    r.contentType = std::move(type);
    r.body = std::move(body);
    return r;
}

Request WithHost(Request r, std::string host, std::optional<std::string> origin = std::nullopt) {
    r.host = std::move(host);
    if (origin) r.origin = origin;
    return r;
}

const Case kCases[] = {
    {"the page", Req("GET", "/"), 200},
    {"the page by name, HEAD", Req("HEAD", "/index.html"), 200},
    {"the page with a query", Req("GET", "/?v=2"), 200},
    {"localhost", WithHost(Req("GET", "/api/zones"), "localhost:6743"), 0, Kind::Zones},
    {"LOCALHOST", WithHost(Req("GET", "/api/zones"), "LOCALHOST:6743"), 0, Kind::Zones},
    {"IPv6 loopback", WithHost(Req("GET", "/api/zones"), "[::1]:6743"), 0, Kind::Zones},
    {"no port", WithHost(Req("GET", "/api/zones"), "127.0.0.1"), 403},
    {"another port", WithHost(Req("GET", "/api/zones"), "127.0.0.1:80"), 403},
    {"a rebinding name", WithHost(Req("GET", "/"), "evil.example:6743"), 403},
    {"no Host", Req("GET", "/", std::nullopt), 400},
    {"an absolute target", Req("GET", "http://127.0.0.1:6743/"), 400},
    {"POST to the page", Change("POST", "/"), 405},
    {"no such file", Req("GET", "/app.cpp"), 404},
    {"dot-dot", Req("GET", "/../index.html"), 404},
    {"escaped dot-dot", Req("GET", "/%2e%2e/index.html"), 404},
    {"an unknown API route", Req("GET", "/api/nothing"), 404},
    {"the API's root", Req("GET", "/api/"), 404},
    {"adapters", Req("GET", "/api/adapters"), 0, Kind::Adapters},
    {"events", Req("GET", "/api/events"), 0, Kind::Events},
    {"HEAD of an API route", Req("HEAD", "/api/zones"), 405},
    {"a zone", Req("GET", "/api/adapters/1/zones/0"), 0, Kind::Zone},
    {"a zone by a signed index", Req("GET", "/api/adapters/+1/zones/0"), 404},
    {"a zone by a huge index", Req("GET", "/api/adapters/99999999999/zones/0"), 404},
    {"DELETE a zone", Change("DELETE", "/api/adapters/1/zones/0"), 405},
    {"PUT a zone", Change("PUT", "/api/adapters/1/zones/0", R"({"color0":"#00FF00"})"), 0, Kind::PutZone},
    {"PUT with a charset", Change("PUT", "/api/adapters/1/zones/0", "{}", "http://127.0.0.1:6743", "application/json; charset=utf-8"), 0,
     Kind::PutZone},
    {"PUT from localhost's page",
     WithHost(Change("PUT", "/api/adapters/1/zones/0"), "localhost:6743", "http://localhost:6743"), 0, Kind::PutZone},
    {"PUT from 127.0.0.1's page to localhost",
     WithHost(Change("PUT", "/api/adapters/1/zones/0"), "localhost:6743"), 403},
    {"PUT from another origin", Change("PUT", "/api/adapters/1/zones/0", "{}", "http://evil.example"), 403},
    {"PUT from https", Change("PUT", "/api/adapters/1/zones/0", "{}", "https://127.0.0.1:6743"), 403},
    {"PUT from a null origin", Change("PUT", "/api/adapters/1/zones/0", "{}", "null"), 403},
    {"PUT without Origin", Change("PUT", "/api/adapters/1/zones/0", "{}", std::nullopt), 403},
    {"PUT as a form", Change("PUT", "/api/adapters/1/zones/0", "{}", "http://127.0.0.1:6743", "application/x-www-form-urlencoded"), 415},
    {"PUT as JSON-ish text", Change("PUT", "/api/adapters/1/zones/0", "{}", "http://127.0.0.1:6743", "text/json"), 415},
    {"PUT without a type", Change("PUT", "/api/adapters/1/zones/0", "{}", "http://127.0.0.1:6743", std::nullopt), 415},
    {"PUT an array", Change("PUT", "/api/adapters/1/zones/0", "[1]"), 400},
    {"PUT broken JSON", Change("PUT", "/api/adapters/1/zones/0", "{\"color0\":"), 400},
    {"PUT a key twice", Change("PUT", "/api/adapters/1/zones/0", R"({"color0":"#000000","color0":"#FFFFFF"})"), 400},
    {"PUT JSON nested too deep", Change("PUT", "/api/adapters/1/zones/0", "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}"),
     400},
    {"OPTIONS", Req("OPTIONS", "/api/adapters/1/zones/0"), 405},
    {"an unknown method", Req("BREW", "/"), 405},
    {"profiles", Req("GET", "/api/profiles"), 0, Kind::Profiles},
    {"save a profile", Change("PUT", "/api/profiles/evening"), 0, Kind::SaveProfile},
    {"save with an empty body", Change("PUT", "/api/profiles/evening", ""), 0, Kind::SaveProfile},
    {"save by an escaped name", Change("PUT", "/api/profiles/my%20evening"), 0, Kind::SaveProfile},
    {"save outside the folder", Change("PUT", "/api/profiles/..%2F..%2Fx"), 400},
    {"save as dot-dot", Change("PUT", "/api/profiles/%2E%2E"), 400},
    {"save as a device name", Change("PUT", "/api/profiles/CON"), 400},
    {"save with a NUL", Change("PUT", "/api/profiles/a%00b"), 400},
    {"save with a broken escape", Change("PUT", "/api/profiles/a%zz"), 400},
    {"save as nothing", Change("PUT", "/api/profiles/"), 400},
    {"a path past the name", Change("PUT", "/api/profiles/a/b"), 404},
    {"load", Change("POST", "/api/profiles/evening/load"), 0, Kind::LoadProfile},
    {"load by GET", Req("GET", "/api/profiles/evening/load"), 405},
    {"delete", Change("DELETE", "/api/profiles/evening"), 0, Kind::DeleteProfile},
    {"delete from another origin", Change("DELETE", "/api/profiles/evening", "{}", "http://evil.example"), 403},
    {"start a board's effect", Change("PUT", "/api/adapters/1/effect", R"({"effect":"rainbowWave"})"), 0, Kind::StartEffect},
    {"stop a board's effect", Change("DELETE", "/api/adapters/1/effect"), 0, Kind::StopEffect},
    {"start the effect on every board", Change("PUT", "/api/effect", R"({"effect":"spectrumCycle"})"), 0, Kind::StartEffect},
    {"stop every board's effect", Change("DELETE", "/api/effect"), 0, Kind::StopEffect},
    {"an effect by GET", Req("GET", "/api/effect"), 405},
    {"an effect from another origin", Change("PUT", "/api/effect", "{}", "http://evil.example"), 403},
    {"an effect of no adapter", Change("PUT", "/api/adapters/x/effect"), 404},
    {"a path past the effect", Change("PUT", "/api/adapters/1/effect/0"), 404},
    {"lights off", Change("POST", "/api/lights/off"), 0, Kind::LightsOff},
    {"lights on", Change("POST", "/api/lights/on"), 0, Kind::LightsOn},
    {"lights off by GET", Req("GET", "/api/lights/off"), 405},
    {"lights off from another origin", Change("POST", "/api/lights/off", "{}", "http://evil.example"), 403},
    {"lights off as a form", Change("POST", "/api/lights/off", "{}", "http://127.0.0.1:6743", "text/plain"), 415},
    {"lights dimmed", Change("POST", "/api/lights/dim"), 404},
    {"lights off on one board", Change("POST", "/api/lights/off", R"({"adapter":1})"), 0, Kind::LightsOff},
    {"lights on for one zone", Change("POST", "/api/lights/on", R"({"adapter":1,"zone":0})"), 0, Kind::LightsOn},
    {"lights on for a zone of no board", Change("POST", "/api/lights/on", R"({"zone":0})"), 400},
    {"lights off on a board by name", Change("POST", "/api/lights/off", R"({"adapter":"1"})"), 400},
    {"lights off on a negative board", Change("POST", "/api/lights/off", R"({"adapter":-1})"), 400},
    {"lights off on a board past 2^31", Change("POST", "/api/lights/off", R"({"adapter":4294967296})"), 400},
    {"lights off with an unknown key", Change("POST", "/api/lights/off", R"({"boards":[1]})"), 400},
    {"load a whole profile", Change("POST", "/api/load", R"({"name":"x.json","profile":{"adapters":[]}})"), 0,
     Kind::ApplyProfile},
    {"load without a profile", Change("POST", "/api/load", R"({"name":"x.json"})"), 400},
    {"load a profile that is not an object", Change("POST", "/api/load", R"({"profile":[1]})"), 400},
    {"load with a name that is not text", Change("POST", "/api/load", R"({"name":3,"profile":{}})"), 400},
    {"load from another origin", Change("POST", "/api/load", R"({"profile":{}})", "http://evil.example"), 403},
    {"a whole profile by GET", Req("GET", "/api/load"), 405},
    {"the lighting as a profile", Req("GET", "/api/lighting"), 0, Kind::Lighting},
    {"the lighting by PUT", Change("PUT", "/api/lighting"), 405},
    {"save as the default", Change("POST", "/api/default/save"), 0, Kind::SaveDefault},
    {"apply the default", Change("POST", "/api/default/apply", ""), 0, Kind::ApplyDefault},
    {"save as the default by GET", Req("GET", "/api/default/save"), 405},
    {"apply the default by PUT", Change("PUT", "/api/default/apply"), 405},
    {"save as the default from another origin", Change("POST", "/api/default/save", "{}", "http://evil.example"), 403},
    {"save as the default without Origin", Change("POST", "/api/default/save", "{}", std::nullopt), 403},
    {"apply the default as a form", Change("POST", "/api/default/apply", "{}", "http://127.0.0.1:6743", "text/plain"), 415},
    {"the default itself", Req("GET", "/api/default"), 404},
    {"the logon entry", Req("GET", "/api/logon"), 0, Kind::LogonState},
    {"logon on", Change("POST", "/api/logon/on"), 0, Kind::LogonOn},
    {"logon off", Change("POST", "/api/logon/off", ""), 0, Kind::LogonOff},
    {"logon on by GET", Req("GET", "/api/logon/on"), 405},
    {"the logon entry by POST", Change("POST", "/api/logon"), 405},
    {"logon on from another origin", Change("POST", "/api/logon/on", "{}", "http://evil.example"), 403},
    {"logon off without Origin", Change("POST", "/api/logon/off", "{}", std::nullopt), 403},
    {"logon on as a form", Change("POST", "/api/logon/on", "{}", "http://127.0.0.1:6743", "application/x-www-form-urlencoded"),
     415},
    {"logon on with options", Change("POST", "/api/logon/on", R"({"http":"0.0.0.0:6743"})"), 400},
    {"logon toggled", Change("POST", "/api/logon/toggle"), 404},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Policy : public ::testing::TestWithParam<Case> {};

// Decide yields either a Route for the API or a finished Response, and holding the wrong one fails
// the case. The checks after the status apply to each row that ends in a Response, so a new row is
// held to them without further code.
TEST_P(Policy, DecidesTheRequest) {
    const Case& c = GetParam();
    const auto decided = Decide(c.request, kPlace);
    if (c.status == 0) {
        const Route* route = std::get_if<Route>(&decided);
        // The message is built when the assertion fails, and the variant then holds a Response, so
        // std::get does not throw.
        ASSERT_NE(route, nullptr) << "refused: " << std::get<Response>(decided).body;
        EXPECT_EQ(route->kind, *c.kind);
        return;
    }
    const Response* r = std::get_if<Response>(&decided);
    ASSERT_NE(r, nullptr) << "let through";
    EXPECT_EQ(r->status, c.status) << r->body;
    const std::string wire = Serialize(*r);
    // Access-Control headers could let a page of another origin read the answers, so none may
    // appear, not even on a 200.
    EXPECT_EQ(wire.find("Access-Control"), std::string::npos);
    EXPECT_NE(wire.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos);
    if (r->status >= 400) {
        const Json body = Json::parse(r->body);
        EXPECT_TRUE(body["error"].is_string()) << r->body;
        EXPECT_FALSE(body.contains("result")) << "no library call was made";
    }
    if (r->status == 405) {
        // HTTP wants a 405 to name the methods that the path does take.
        const bool allow = std::any_of(r->headers.begin(), r->headers.end(), [](const auto& h) { return h.first == "Allow"; });
        EXPECT_TRUE(allow);
    }
    if (r->status == 200) {
        const bool csp = wire.find("Content-Security-Policy: default-src 'self'") != std::string::npos;
        EXPECT_EQ(csp, r->contentType.starts_with("text/html"));
        // For HEAD the body stays in the Response and is left off the wire, so that Content-Length
        // still gives the size a GET would send.
        EXPECT_EQ(wire.ends_with(r->body), !r->headOnly);
        EXPECT_NE(wire.find("Content-Length: " + std::to_string(r->body.size()) + "\r\n"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Policy, ::testing::ValuesIn(kCases), [](const auto& info) {
    // Characters that GoogleTest does not take become "_": "the page by name, HEAD" is
    // the_page_by_name__HEAD. Names have to stay distinct after this.
    std::string name;
    for (const char* p = info.param.name; *p != 0; ++p) name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    return name;
});

// A client --allow lets in, at 127.0.0.2 (loopback, yet not this user's 127.0.0.1):
// served as any client, but for the logon entry.
TEST(Policy, OnlyThisMachinesUserReachesTheLogonEntry) {
    const Place allowed{.port = 6743, .local = "127.0.0.2", .localUser = false};
    const struct {
        Request request;
        bool refused;
    } cases[] = {
        {Req("GET", "/api/logon"), true},
        {Change("POST", "/api/logon/on"), true},
        {Change("POST", "/api/logon/off"), true},
        {Change("POST", "/api/default/save"), false},
        {Change("POST", "/api/default/apply"), false},
        {Change("POST", "/api/lights/off"), false},
        {Req("GET", "/api/zones"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.method + " " + c.request.target);
        const auto decided = Decide(c.request, allowed);
        const Response* r = std::get_if<Response>(&decided);
        // Both directions are checked, so a route refused by mistake fails as well as one let
        // through.
        EXPECT_EQ(r != nullptr, c.refused) << (r ? r->body : "a route");
        if (r == nullptr) continue;
        EXPECT_EQ(r->status, 403u);
        EXPECT_NE(Json::parse(r->body)["error"].get<std::string>().find("127.0.0.1 or ::1"), std::string::npos) << r->body;
    }
}

TEST(Policy, TheAcceptedAddressIsAHostToo) {
    const Place v6{6743, "[fe80::1]"};
    EXPECT_TRUE(HostAllowed("[FE80::1]:6743", v6));
    EXPECT_TRUE(HostAllowed("[::1]:6743", v6));
    EXPECT_FALSE(HostAllowed("[fe80::1]:6744", v6));
    // Without brackets this text is itself an IPv6 address with 6743 as its last group, so the
    // port cannot be told from the address.
    EXPECT_FALSE(HostAllowed("fe80::1:6743", v6));
    // With an empty local address a bare ":6743" must not match as that address plus the port.
    EXPECT_FALSE(HostAllowed(":6743", Place{6743, ""}));
}

TEST(Policy, AServiceWithoutAPageServesItsApiAlone) {
    Place apiOnly = kPlace;
    apiOnly.pageFiles = false;
    for (const char* target : {"/", "/index.html", "/app.js"}) {
        // The table above has 200 for "/" and "/index.html"; pageFiles is the one thing that
        // differs here.
        const auto decided = Decide(Req("GET", target), apiOnly);
        const Response* r = std::get_if<Response>(&decided);
        ASSERT_NE(r, nullptr) << target;
        EXPECT_EQ(r->status, 404u) << target;
        EXPECT_NE(r->body.find("serves no page"), std::string::npos) << r->body;
    }
    const auto zones = Decide(Req("GET", "/api/zones"), apiOnly);
    EXPECT_TRUE(std::holds_alternative<Route>(zones));
    // The match is on the whole path: a longer word does not count, nor does another path that
    // ends in /load. The last of these loads a stored profile by its name, so its body holds none.
    EXPECT_TRUE(TakesProfileBody("/api/load"));
    EXPECT_FALSE(TakesProfileBody("/api/loads"));
    EXPECT_FALSE(TakesProfileBody("/api/profiles/x/load"));
}

TEST(Policy, APathIsDecodedOnce) {
    // %25 is the percent sign itself, so one pass turns a%2520b into a%20b. A second pass would
    // make a space of the rest, and a name that had been checked would become another one.
    EXPECT_EQ(PercentDecode("a%2520b"), "a%20b");
    EXPECT_EQ(PercentDecode("%41%62"), "Ab");
    EXPECT_FALSE(PercentDecode("%4"));
    EXPECT_FALSE(PercentDecode("%"));
    // A sign is no hex digit, though number parsers such as strtol take one.
    EXPECT_FALSE(PercentDecode("%-1"));
}

// ---- the API on the fake library ----------------------------------------------------

class Api : public ::testing::Test {
protected:
    // When mkdtemp fails, m_root stays empty; the destructor then removes nothing, and a test that
    // needs the folder can check for it.
    Api() {
        char pattern[] = "/tmp/kxillum-api-XXXXXX";
        if (mkdtemp(pattern) != nullptr) m_root = pattern;
        m_boards.Start();
    }
    ~Api() override {
        if (!m_root.empty()) std::system(("rm -rf '" + m_root + "'").c_str());
    }

    // Runs a request through the checks and the API, landing every paced write.
    Response Run(const Request& request) {
        // A request that Decide refuses comes back at once, just as the policy answered it; a
        // Route goes on to m_api.
        auto decided = Decide(request, kPlace);
        if (auto* r = std::get_if<Response>(&decided)) return *r;
        std::optional<Response> answer;
        m_api.Handle(std::get<Route>(decided), [&](Response r) { answer = std::move(r); });
        // A change is answered when its paced writes have landed, and no timer runs here, so the
        // loop plays the clock: it asks when the next write is due and ticks the boards with that
        // time or with now, whichever is later. A write due in 50 ms is ticked with that future
        // time, and nothing sleeps. With nothing due and still no answer the loop gives up, and
        // the check below fails instead of hanging.
        while (!answer) {
            const auto due = m_boards.NextDue();
            if (!due) break;
            m_boards.Tick(std::max(*due, Clock::now()));
        }
        EXPECT_TRUE(answer) << "answered once the writes landed";
        return answer.value_or(Response{});
    }
    static Json Body(const Response& r) { return Json::parse(r.body); }

    // Declaration order is construction order: m_boards is built from the library and the log
    // above it, and m_profileLoads from m_boards, so these lines cannot be swapped. The fakes are
    // destroyed after what was built from them.
    test::CFakeLibrary m_library;
    test::CFakeProfiles m_profiles;
    test::CFakeDefaultProfile m_defaults;
    test::CFakeLog m_log;
    CBoards m_boards{m_library, m_log.Line(), {}};
    CProfileLoads m_profileLoads{m_boards, m_profiles, m_defaults, m_log.Line()};
    std::string m_root;
    CLights m_lights{m_boards, m_root + "/lights-off.json"};
    // The function that CApi gets for its work runs it on the spot, so no thread is involved and
    // an answer can arrive before Handle returns.
    CApi m_api{m_boards, m_profileLoads, m_lights, [](std::function<void()> work) { work(); }};
};

// The page's commands as the composition root hands them in: what the API makes of their outcomes.
class PageCommandsApi : public Api {
protected:
    // A second CApi over the fixture's boards, beside m_api, with the commands that a test
    // chooses. Members left empty stand for commands that are not available.
    CApi WithCommands(PageCommands commands) {
        return CApi(m_boards, m_profileLoads, m_lights, [](std::function<void()> work) { work(); }, std::move(commands));
    }
    // Unlike Run, this ticks nothing: the answer has to arrive inside Handle, and a missing one
    // fails at once.
    Response RunOn(CApi& api, const Request& request) {
        auto decided = Decide(request, kPlace);
        if (auto* r = std::get_if<Response>(&decided)) return *r;
        std::optional<Response> answer;
        api.Handle(std::get<Route>(decided), [&](Response r) { answer = std::move(r); });
        EXPECT_TRUE(answer);
        return answer.value_or(Response{});
    }
    // An entry that the hooks keep in memory, as the tool keeps a file.
    LogonStatus m_entry{LogonState::Off, "/home/u/.config/autostart/kxillum.desktop", "", ""};
    std::vector<std::string> m_calls;
    // Builds three hooks over the one m_entry, so a change made by `on` or `off` is what the next
    // `query` reports. They capture `this`, so a CApi that holds them must not outlive the
    // fixture.
    LogonHooks Hooks() {
        auto answer = [this](const char* call, std::optional<LogonState> to) {
            // `call` and `to` are copied, as they are parameters of the outer lambda and gone by
            // the time the hook runs. std::nullopt for `to` marks the query, which changes
            // nothing.
            return [this, call, to](LogonStatus* status, std::string* error) {
                m_calls.push_back(call);
                // A foreign entry refuses a change but not a query. The status is filled in even
                // then, so the caller still learns where the entry is.
                if (m_entry.state == LogonState::Foreign && to) {
                    *status = m_entry;
                    *error = m_entry.location + ": an entry kxillum did not write is there; it is left alone";
                    return false;
                }
                if (to) m_entry.state = *to;
                // Off means that there is no entry and so no command; the API shows the empty text
                // as null.
                m_entry.command = m_entry.state == LogonState::Off ? "" : "/usr/bin/kxillum serve --apply-default --quiet";
                *status = m_entry;
                return true;
            };
        };
        return {answer("query", std::nullopt), answer("on", LogonState::On), answer("off", LogonState::Off)};
    }
};

TEST_F(PageCommandsApi, TheDefaultCommandsAnswerWithTheMenusWords) {
    int saves = 0;
    // A braced list is evaluated from left to right, so ++saves has happened when the text is
    // picked: the first call gives true and "saved it", the second false and "no board here".
    CApi api = WithCommands({[&] { return CommandOutcome{++saves == 1, saves == 1 ? "saved it" : "no board here"}; },
                             [] { return CommandOutcome{false, "there is no default profile"}; },
                             {}});
    EXPECT_EQ(Body(RunOn(api, Change("POST", "/api/default/save"))), (Json{{"default", "saved"}, {"text", "saved it"}}));
    const Response again = RunOn(api, Change("POST", "/api/default/save"));
    // A command that ran and said no is a 409 and carries the command's own text.
    EXPECT_EQ(again.status, 409u);
    EXPECT_EQ(Body(again)["error"], "no board here");
    const Response applied = RunOn(api, Change("POST", "/api/default/apply"));
    EXPECT_EQ(applied.status, 409u);
    EXPECT_EQ(Body(applied)["error"], "there is no default profile");
    // Two saves were asked for and two were counted, so applying the default did not run the save
    // command.
    EXPECT_EQ(saves, 2);
}

TEST_F(PageCommandsApi, TheLogonSwitchGoesThroughTheHooks) {
    CApi api = WithCommands({{}, {}, Hooks()});
    const Json off = Body(RunOn(api, Req("GET", "/api/logon")));
    EXPECT_EQ(off, (Json{{"available", true}, {"state", "off"}, {"location", m_entry.location}, {"command", nullptr},
                         {"fault", nullptr}}));
    const Json on = Body(RunOn(api, Change("POST", "/api/logon/on")));
    EXPECT_EQ(on["state"], "on");
    EXPECT_EQ(on["command"], "/usr/bin/kxillum serve --apply-default --quiet");
    EXPECT_EQ(Body(RunOn(api, Change("POST", "/api/logon/off")))["state"], "off");
    // One hook for each request: a switch does not query before or after, as the status its own
    // hook fills in is the answer.
    EXPECT_EQ(m_calls, (std::vector<std::string>{"query", "on", "off"}));

    // Changed behind the API's back, as if another program had written the entry. The GET further
    // down shows that the state is asked for afresh.
    m_entry.state = LogonState::Foreign;
    const Response refused = RunOn(api, Change("POST", "/api/logon/on"));
    EXPECT_EQ(refused.status, 409u) << "someone else's entry is left alone";
    EXPECT_NE(Body(refused)["error"].get<std::string>().find("left alone"), std::string::npos);
    EXPECT_EQ(Body(RunOn(api, Req("GET", "/api/logon")))["state"], "foreign");
    m_entry.state = LogonState::OldForm;
    EXPECT_EQ(Body(RunOn(api, Req("GET", "/api/logon")))["state"], "old-form");
}

TEST_F(PageCommandsApi, WithoutHooksTheSwitchIsNotAvailable) {
    CApi api = WithCommands({});
    // The question still gets a document, with `available` false and a reason in `why`, while the
    // changes below are answered with 501.
    const Json state = Body(RunOn(api, Req("GET", "/api/logon")));
    EXPECT_EQ(state["available"], false);
    EXPECT_TRUE(state["why"].is_string());
    EXPECT_EQ(RunOn(api, Change("POST", "/api/logon/on")).status, 501u);
    EXPECT_EQ(RunOn(api, Change("POST", "/api/default/save")).status, 501u);
}

TEST_F(Api, AdaptersCarryTheInitResult) {
    const Response r = Run(Req("GET", "/api/adapters"));
    ASSERT_EQ(r.status, 200u);
    const Json doc = Body(r);
    // Adapter 0 counts among the three but has no zones to set, so the zone tests below work on
    // adapters 1 and 2.
    EXPECT_EQ(doc["adapterCount"], 3);
    EXPECT_EQ(doc["adapters"][1]["vendor"], "NVIDIA");
    EXPECT_EQ(doc["init"]["name"], "ILLUM_OK");
}

TEST_F(Api, APutLandsAndAnswersWithTheZoneReadBack) {
    const Response r = Run(Change("PUT", "/api/adapters/2/zones/0", R"({"brightness0":55})"));
    ASSERT_EQ(r.status, 200u) << r.body;
    const Json doc = Body(r);
    EXPECT_EQ(doc["adapter"], 2);
    // This zone takes a brightness and no colour, which is what the refused color0 further down
    // rests on.
    EXPECT_EQ(doc["type"], "SINGLE_COLOR");
    EXPECT_EQ(doc["control"]["brightness0"], 55);
    // The fake library is asked directly too, since an answer put together from the request would
    // look right without a write.
    EXPECT_EQ(m_library.Control(2, 0).brightness0, 55u);
    // `boards` starts at adapter 1, so adapter 2 is its entry 1.
    EXPECT_EQ(Body(Run(Req("GET", "/api/zones")))["boards"][1]["zones"][0]["control"]["brightness0"], 55);

    const Response colourless = Run(Change("PUT", "/api/adapters/2/zones/0", R"({"color0":"#FF0000"})"));
    EXPECT_EQ(colourless.status, 400u);
    EXPECT_NE(Body(colourless)["error"].get<std::string>().find("color0"), std::string::npos) << colourless.body;
    EXPECT_EQ(Run(Change("PUT", "/api/adapters/0/zones/0", "{}")).status, 404u) << "the AMD adapter";
    EXPECT_EQ(Run(Change("PUT", "/api/adapters/1/zones/2", "{}")).status, 404u);
}

TEST_F(Api, ALibraryRefusalIs502WithTheResultByName) {
    m_library.failSets = true;
    const Response r = Run(Change("PUT", "/api/adapters/1/zones/0", R"({"color0":"#00FF00"})"));
    // 502 says that the library behind the service refused, as against 400 for a request that was
    // wrong in itself.
    ASSERT_EQ(r.status, 502u);
    const Json doc = Body(r);
    EXPECT_EQ(doc["result"]["name"], "ILLUM_ERR_SET_CONTROL");
    EXPECT_EQ(doc["result"]["hex"], "0x20000014");
    EXPECT_EQ(doc["call"], "KxSetIllumZonesControl");
    EXPECT_NE(doc["error"].get<std::string>().find("ILLUM_ERR_SET_CONTROL"), std::string::npos);

    // A lambda run on the spot, so that the profile is saved while sets work and loaded while they
    // fail.
    const Json load = [&] {
        m_library.failSets = false;
        EXPECT_EQ(Run(Change("PUT", "/api/profiles/p")).status, 200u);
        m_library.failSets = true;
        return Body(Run(Change("POST", "/api/profiles/p/load")));
    }();
    EXPECT_TRUE(load["applied"].empty());
    // The load goes on past a zone that fails: 2 boards with 2 zones each give 4 entries, not just
    // the first.
    ASSERT_EQ(load["notApplied"].size(), 4u);
    EXPECT_EQ(load["notApplied"][0]["result"]["name"], "ILLUM_ERR_SET_CONTROL");
    EXPECT_EQ(load["notApplied"][0]["adapter"], 1);
}

TEST_F(Api, ProfilesRoundTrip) {
    EXPECT_EQ(Body(Run(Req("GET", "/api/profiles"))), (Json{{"profiles", Json::array()}, {"default", nullptr}}));
    EXPECT_EQ(Body(Run(Change("PUT", "/api/profiles/work"))), (Json{{"profile", "work"}, {"adapters", 2}, {"zones", 4}}));
    EXPECT_EQ(Body(Run(Req("GET", "/api/profiles"))), (Json{{"profiles", {"work"}}, {"default", nullptr}}));
    // The default is the profile whose text the default profile holds.
    m_defaults.text = m_profiles.files["work"];
    EXPECT_EQ(Body(Run(Req("GET", "/api/profiles"))), (Json{{"profiles", {"work"}}, {"default", "work"}}));
    m_defaults.text.reset();
    m_profiles.files["broken"] = "{\"kxillumProfile\": 7}";
    // The two statuses tell a profile that is there but cannot be used from a name that has none.
    // The text of "broken" is valid JSON, so it is its content that is refused.
    EXPECT_EQ(Run(Change("POST", "/api/profiles/broken/load")).status, 400u);
    EXPECT_EQ(Run(Change("POST", "/api/profiles/none/load")).status, 404u);
    const Json loaded = Body(Run(Change("POST", "/api/profiles/work/load")));
    EXPECT_EQ(loaded["profile"], "work");
    EXPECT_EQ(loaded["applied"].size(), 4u);
    EXPECT_EQ(loaded["outcome"], "applied");
    EXPECT_EQ(loaded["applied"][0],
              (Json{{"adapter", 1}, {"zone", 0}, {"pci", "03:00.0"}, {"key", "03:00.0 10DE:2201 0000:0000"}, {"type", "RGB"}}))
        << "the document kxillum --json load prints";
    EXPECT_EQ(Run(Change("DELETE", "/api/profiles/work")).status, 200u);
    // The second delete finds nothing and says so, instead of repeating the 200.
    EXPECT_EQ(Run(Change("DELETE", "/api/profiles/work")).status, 404u);
}

TEST_F(Api, LightsOffAndOnAnswerWithTheZonesTheyChanged) {
    ASSERT_FALSE(m_root.empty());
    const Json off = Body(Run(Change("POST", "/api/lights/off")));
    EXPECT_EQ(off["lights"], "off");
    EXPECT_EQ(off["zones"], 4);
    EXPECT_EQ(off["effects"], 0);
    ASSERT_EQ(off["changes"].size(), 4u) << off;
    EXPECT_EQ(off["changes"][0], (Json{{"adapter", 1}, {"zone", 0}, {"type", "RGB"}, {"brightness", 0},
                                       {"result", ResultJson(ILLUM_OK, "KxSetIllumZonesControl")}}));
    EXPECT_EQ(m_library.Control(1, 0).brightness0, 0u);
    // `zones` counts what this request changed, not what is dark, so a second off answers 0 and an
    // empty list.
    EXPECT_EQ(Body(Run(Change("POST", "/api/lights/off"))),
              (Json{{"lights", "off"}, {"zones", 0}, {"effects", 0}, {"changes", Json::array()}}))
        << "dark already";
    const Json on = Body(Run(Change("POST", "/api/lights/on", R"({"adapter":1})")));
    EXPECT_EQ(on["zones"], 2) << "adapter 1's zones alone";
    EXPECT_EQ(on["changes"][1]["zone"], 1);
    EXPECT_EQ(on["changes"][1]["adapter"], 1);
    EXPECT_EQ(m_library.Control(1, 0).brightness0, 100u);
    // Adapter 2 stays dark until the request without a scope, which then finds 2 zones left to
    // light and not 4.
    EXPECT_EQ(m_library.Control(2, 0).brightness0, 0u);
    EXPECT_EQ(Body(Run(Change("POST", "/api/lights/on")))["zones"], 2) << "then the others";
    // An adapter or zone that does not exist passes Decide, which looks at the shape of the body;
    // the 404 comes from the API, which knows the boards.
    EXPECT_EQ(Run(Change("POST", "/api/lights/on", R"({"adapter":7})")).status, 404u);
    EXPECT_EQ(Run(Change("POST", "/api/lights/on", R"({"adapter":1,"zone":9})")).status, 404u);
}

TEST_F(Api, TheZonesDocumentIsOneLine) {
    const std::optional<std::string> doc = m_api.ZonesDocument();
    ASSERT_TRUE(doc);
    // In an event stream a line break ends the data field, so a document spread over several lines
    // would lose what follows the first break. The empty line at the end of ZonesEvent's text is
    // what closes the event.
    EXPECT_EQ(doc->find('\n'), std::string::npos);
    EXPECT_EQ(ZonesEvent(*doc), "event: zones\ndata: " + *doc + "\n\n");
    EXPECT_EQ(Json::parse(*doc)["boards"][0]["pci"], "03:00.0");
}

}  // namespace
}  // namespace kx::service::http
