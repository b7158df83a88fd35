// The page's HTTP side without sockets: which requests are served (Host,
// Origin and content type checks, routes, methods), what the API answers,
// and the bytes of each response. The socket code (HttpServer) only parses
// with Beast, calls Decide, hands API routes to CApi on the library thread
// and writes what comes back; so all of this is tested and fuzzed in process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "service/net/Net.h"  // before Beast, which includes Asio

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <nlohmann/json.hpp>

#include "service/lighting/Boards.h"

namespace kx::service::http {

// A request as parsed, before any check.
struct Request {
    std::string method;  // as sent: "GET", "BREW"
    std::string target;  // "/api/zones?x=1"
    std::optional<std::string> host, origin, contentType;
    std::string body;
    bool keepAlive = true;
};

struct Response {
    unsigned status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // besides the ones every response carries
    bool headOnly = false;  // HEAD: GET's headers, no body
    bool close = false;     // the connection ends after it
};

using BeastRequest = boost::beast::http::request<boost::beast::http::string_body>;
// The parts of a parsed request the checks look at; a Host given twice counts as none.
Request FromBeast(const BeastRequest& request);

// The connection a request came in on: the hosts it answers to.
struct Place {
    uint16_t port = 0;   // the port bound
    std::string local;   // the address accepted on, as a Host header writes it: "127.0.0.1", "[::1]"
    bool pageFiles = true;  // false: a service without a page, whose API only our own programs use
    bool localUser = false;  // the peer, as the socket has it, is 127.0.0.1 or ::1 (not a header's word)
};

// "localhost:PORT", "127.0.0.1:PORT", "[::1]:PORT" or the accepted address with PORT (ASCII case aside).
bool HostAllowed(std::string_view host, const Place& place);
// "application/json", with parameters or not.
bool IsJsonType(std::string_view contentType);
// %XX escapes decoded once; nullopt for a broken escape or a decoded NUL.
std::optional<std::string> PercentDecode(std::string_view text);

// An API request that passed every check, for CApi.
struct Route {
    enum class Kind {
        Adapters, Zones, Zone, PutZone, Profiles, SaveProfile, LoadProfile, DeleteProfile, Events,
        StartEffect, StopEffect,  // one board's (adapter), or every board's in step (`allBoards`)
        LightsOff, LightsOn,  // all zones, or one board's (`adapter`), or one zone (`zone`) when `scoped`
        ApplyProfile,         // a whole profile in the body, for the command line's load
        Lighting,             // the lighting now as a profile's document, for the command line's save
        SaveDefault, ApplyDefault,     // the default profile: the menu's commands
        LogonState, LogonOn, LogonOff,  // the logon entry: this machine's own browser only
    };
    Kind kind = Kind::Adapters;
    int32_t adapter = 0;
    uint32_t zone = 0;
    std::string profile;
    bool allBoards = false;          // StartEffect, StopEffect: /api/effect
    bool scoped = false, zoneScoped = false;  // LightsOff, LightsOn: "adapter" (and "zone") given
    nlohmann::ordered_json control;  // PutZone, StartEffect: the body
};

// Whether the request's target is the one route whose body may be a whole profile (larger than the others').
bool TakesProfileBody(std::string_view target);

// The route, or the answer at once: a static file, or a refusal.
std::variant<Route, Response> Decide(const Request& request, const Place& place);

Response JsonResponse(unsigned status, const nlohmann::ordered_json& body);
// {"error": message, "result": {...}, "call": "..."}; result and call only when a library call failed.
Response ErrorResponse(unsigned status, const std::string& message, const CallResult* failed = nullptr);
// The bytes on the wire, with Content-Length, and the headers every response carries.
std::string Serialize(const Response& response);

// Server-Sent Events: the response head, and one `event: zones` record.
std::string EventStreamHead();
std::string ZonesEvent(const std::string& document);

}  // namespace kx::service::http
