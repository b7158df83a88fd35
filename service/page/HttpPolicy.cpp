/*
 * Decides what an HTTP request may do before a board is touched, and turns responses into HTTP
 * text. FromBeast reduces a parsed request to the fields the rules need; Decide then checks the
 * host, serves page files, matches the API path and checks origin and body, and returns either a
 * Route to run or a finished Response. JsonResponse and ErrorResponse build the answers, Serialize
 * writes them out, and the event stream has its own head and event format. No state is kept
 * between calls.
 */
#include "service/page/HttpPolicy.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <boost/beast/http/status.hpp>

#include "host/AdapterText.h"
#include "host/JsonRead.h"
#include "host/PrintableText.h"
#include "host/ZoneControlJson.h"
#include "host/ProfileName.h"
#include "host/ResultText.h"
#include "host/JsonDocs.h"
#include "service/page/web/Embedded.h"

namespace kx::service::http {

using Json = nlohmann::ordered_json;

namespace {

// Scripts, styles and connections must come from this server, and inline ones are blocked because
// 'unsafe-inline' is absent; images may also be data: URLs. A page file that needs more will fail
// in the browser until this text changes.
constexpr std::string_view kPageSecurity =
    "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; connect-src 'self'; "
    "frame-ancestors 'none'";

// The cast to unsigned char is needed: tolower is undefined for negative values, which bytes above
// 0x7F are where char is signed.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The result is a view into the caller's text, so it lives no longer than that text does.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Text of someone else's for a message, cut short.
std::string Shown(std::string_view text) { return PrintableText(text, 80); }

// Empty parts are kept: "/zones/" gives "zones" and "", which is two parts and so matches no
// route. The path must not be empty, since its first character is dropped unseen. Splitting comes
// before decoding, so an encoded slash stays inside its part.
std::vector<std::string_view> Segments(std::string_view path) {
    std::vector<std::string_view> out;
    path.remove_prefix(1);  // the leading '/'
    for (;;) {
        const size_t slash = path.find('/');
        out.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

// A plain decimal index: digits only, no more than the API can mean.
std::optional<uint32_t> Index(std::string_view text) {
    // Four digits cap the value at 9999, so the casts to int32_t in Decide cannot overflow.
    // Leading zeros pass: "007" is 7.
    if (text.empty() || text.size() > 4) return std::nullopt;
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "1a" reads as 1 with end short
    // of the text; comparing end refuses it.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// HTTP requires an Allow header with a 405; the message repeats the same list for a reader.
Response MethodNotAllowed(std::string_view method, const char* allow) {
    Response r = ErrorResponse(405, Shown(method) + " is not served here (" + allow + ")");
    r.headers.emplace_back("Allow", allow);
    return r;
}

// The body is filled in for HEAD too, so that Serialize can state the length a GET would have;
// headOnly then keeps the body itself out.
Response StaticFile(const EmbeddedFile& file, bool head) {
    Response r;
    r.contentType = std::string(file.contentType);
    r.body = std::string(file.body);
    r.headOnly = head;
    if (file.contentType.starts_with("text/html")) {
        r.headers.emplace_back("Content-Security-Policy", std::string(kPageSecurity));
        // Says the same as frame-ancestors in the policy above, for browsers that know only this
        // header.
        r.headers.emplace_back("X-Frame-Options", "DENY");
    }
    return r;
}

}  // namespace

Request FromBeast(const BeastRequest& in) {
    namespace bh = boost::beast::http;
    Request r;
    r.method = std::string(in.method_string());
    r.target = std::string(in.target());
    auto field = [&](bh::field f) -> std::optional<std::string> {
        const auto range = in.equal_range(f);
        // A header sent twice counts as absent, because picking one of two values could differ
        // from what another program on the way picked. Decide then refuses the request wherever it
        // needs that header.
        if (range.first == range.second || std::next(range.first) != range.second) return std::nullopt;
        return std::string(range.first->value());
    };
    r.host = field(bh::field::host);
    r.origin = field(bh::field::origin);
    r.contentType = field(bh::field::content_type);
    r.body = in.body();
    r.keepAlive = in.keep_alive();
    return r;
}

// Whole strings are compared, port included: on port 8080 "localhost:8080" passes, while
// "localhost:81" and "localhost.example:8080" do not.
bool HostAllowed(std::string_view host, const Place& place) {
    const std::string port = ":" + std::to_string(place.port);
    const std::string h = Lower(host);
    // An empty place.local must be skipped, or a Host of just ":8080" would match.
    for (const std::string& name : {std::string("localhost"), std::string("127.0.0.1"), std::string("[::1]"), Lower(place.local)})
        if (!name.empty() && h == name + port) return true;
    return false;
}

bool IsJsonType(std::string_view contentType) {
    // Parameters are cut off first, so "Application/JSON; charset=utf-8" counts. Without a ';'
    // find gives npos and substr takes the whole text.
    const std::string_view type = Trim(contentType.substr(0, contentType.find(';')));
    return Lower(type) == "application/json";
}

// Gives nullopt for an escape that is cut off, not hexadecimal or zero. A '+' stays a plus, as
// this is for paths and not form data.
std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Two characters must follow the '%': "%4" has size 2, so 0 + 2 reaches the end and is
        // refused, while "%41" has size 3 and gives "A".
        if (i + 2 >= text.size()) return std::nullopt;
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        if (ec != std::errc() || end != text.data() + i + 3) return std::nullopt;
        // A zero byte would end the text early for code that takes C strings, which could then see
        // a shorter name than the one checked.
        if (value == 0) return std::nullopt;
        out.push_back(static_cast<char>(value));
        // Together with the loop's own step this passes the whole escape, so text is decoded once:
        // "%2541" becomes "%41", not "A".
        i += 2;
    }
    return out;
}

// Needs only the target, not the body. The query is cut off first, so "/api/load?x=1" counts as
// well.
bool TakesProfileBody(std::string_view target) { return target.substr(0, target.find('?')) == "/api/load"; }

// Returns at the first rule that fails, so later rules lean on earlier ones: the host is present
// when the origin is compared, and the body is an object when its keys are read. Whether the
// adapter or zone exists is left to CApi, which has the boards.
std::variant<Route, Response> Decide(const Request& request, const Place& place) {
    // DNS rebinding: a page of another site that resolves its name to us still sends its own name.
    if (!request.host) return ErrorResponse(400, "a request without Host (or with two)");
    if (!HostAllowed(*request.host, place)) return ErrorResponse(403, "Host " + Shown(*request.host) + " is not this server");

    const std::string_view target = request.target;
    // Refuses the absolute form and "*", and ensures the leading slash that the path code counts
    // on.
    if (target.empty() || target.front() != '/') return ErrorResponse(400, "the request target is not a path");
    // The query is dropped here; no route reads it.
    const std::string_view path = target.substr(0, target.find('?'));
    const std::string& method = request.method;
    const bool get = method == "GET", head = method == "HEAD";

    if (!path.starts_with("/api/")) {
        if (!place.pageFiles) return ErrorResponse(404, "this service serves no page (kxillum serve --http PORT does)");
        const EmbeddedFile* file = FindEmbeddedFile(path);
        if (file == nullptr) return ErrorResponse(404, "no such page file");
        if (!get && !head) return MethodNotAllowed(method, "GET, HEAD");
        return StaticFile(*file, head);
    }

    std::vector<std::string> parts;
    // Cutting 4 characters removes "/api" but keeps the next slash, which Segments expects.
    // "/api/adapters/0/zones/2" becomes "adapters", "0", "zones", "2".
    for (std::string_view s : Segments(path.substr(4))) {
        std::optional<std::string> decoded = PercentDecode(s);
        if (!decoded) return ErrorResponse(400, "a broken %-escape in the path");
        parts.push_back(std::move(*decoded));
    }
    Route route;
    const char* allow = nullptr;
    bool changes = false;  // PUT, POST, DELETE
    // Sets the kind only when the verb fits, so the || chains below stop at the first match. Every
    // verb but GET marks a change and brings on the origin and body checks. HEAD is wanted by no
    // API route and ends as 405.
    auto want = [&](const char* verb, Route::Kind kind) {
        if (method == verb) {
            route.kind = kind;
            changes = std::string_view(verb) != "GET";
            return true;
        }
        return false;
    };
    bool matched = false;
    const size_t n = parts.size();
    if (n == 1 && (parts[0] == "adapters" || parts[0] == "zones" || parts[0] == "profiles" || parts[0] == "events")) {
        allow = "GET";
        const Route::Kind kind = parts[0] == "adapters" ? Route::Kind::Adapters
                                 : parts[0] == "zones"  ? Route::Kind::Zones
                                 : parts[0] == "events" ? Route::Kind::Events
                                                        : Route::Kind::Profiles;
        matched = want("GET", kind);
    } else if (n == 4 && parts[0] == "adapters" && parts[2] == "zones") {
        const std::optional<uint32_t> a = Index(parts[1]), z = Index(parts[3]);
        // A part that is no index names nothing that could exist, hence 404 and not 400.
        if (!a || !z) return ErrorResponse(404, "no such adapter or zone");
        route.adapter = static_cast<int32_t>(*a);
        route.zone = *z;
        allow = "GET, PUT";
        matched = want("GET", Route::Kind::Zone) || want("PUT", Route::Kind::PutZone);
    } else if ((n == 3 && parts[0] == "adapters" && parts[2] == "effect") || (n == 1 && parts[0] == "effect")) {
        // Only the part count tells the two apart: "effect" alone means all boards, and the
        // three-part path names one adapter.
        route.allBoards = n == 1;
        if (!route.allBoards) {
            const std::optional<uint32_t> a = Index(parts[1]);
            if (!a) return ErrorResponse(404, "no such adapter");
            route.adapter = static_cast<int32_t>(*a);
        }
        allow = "PUT, DELETE";
        matched = want("PUT", Route::Kind::StartEffect) || want("DELETE", Route::Kind::StopEffect);
    } else if (n == 2 && parts[0] == "profiles") {
        allow = "PUT, DELETE";
        route.profile = parts[1];
        matched = want("PUT", Route::Kind::SaveProfile) || want("DELETE", Route::Kind::DeleteProfile);
    } else if (n == 3 && parts[0] == "profiles" && parts[2] == "load") {
        allow = "POST";
        route.profile = parts[1];
        matched = want("POST", Route::Kind::LoadProfile);
    } else if (n == 2 && parts[0] == "lights" && (parts[1] == "off" || parts[1] == "on")) {
        allow = "POST";
        matched = want("POST", parts[1] == "off" ? Route::Kind::LightsOff : Route::Kind::LightsOn);
    } else if (n == 1 && parts[0] == "lighting") {
        allow = "GET";
        matched = want("GET", Route::Kind::Lighting);
    } else if (n == 1 && parts[0] == "load") {
        allow = "POST";
        matched = want("POST", Route::Kind::ApplyProfile);
    } else if (n == 2 && parts[0] == "default" && (parts[1] == "save" || parts[1] == "apply")) {
        allow = "POST";
        matched = want("POST", parts[1] == "save" ? Route::Kind::SaveDefault : Route::Kind::ApplyDefault);
    } else if (n == 1 && parts[0] == "logon") {
        allow = "GET";
        matched = want("GET", Route::Kind::LogonState);
    } else if (n == 2 && parts[0] == "logon" && (parts[1] == "on" || parts[1] == "off")) {
        allow = "POST";
        matched = want("POST", parts[1] == "on" ? Route::Kind::LogonOn : Route::Kind::LogonOff);
    } else {
        return ErrorResponse(404, "no such API route");
    }
    // Each branch that reaches this point has set allow, so it is not null here; a new branch must
    // set it too.
    if (!matched) return MethodNotAllowed(method, allow);
    // The query counts as well as the two switches, because its answer shows the command line.
    const bool logon = route.kind == Route::Kind::LogonState || route.kind == Route::Kind::LogonOn ||
                       route.kind == Route::Kind::LogonOff;
    // The entry is a command line that runs at every logon: only the user at
    // this machine sets it, never a client --allow lets in.
    if (logon && !place.localUser)
        return ErrorResponse(403, "the logon entry is only for a browser on this machine (127.0.0.1 or ::1): it "
                                  "holds a command line that runs at every logon");

    if (changes) {
        // Only the page itself changes the lighting: a form or script of another origin is refused.
        const std::string expected = "http://" + Lower(*request.host);
        if (!request.origin || Lower(*request.origin) != expected)
            return ErrorResponse(403, request.origin ? "Origin " + Shown(*request.origin) + " is not this page"
                                                     : "a change without Origin");
        // An HTML form cannot send this type, and a script of another origin has to ask with a
        // preflight before it may. The header is required even when the body is empty.
        if (!request.contentType || !IsJsonType(*request.contentType))
            return ErrorResponse(415, "the body must be application/json");
        // An empty body counts as {}, so a DELETE or a plain lights switch needs no document.
        Json body = Json::object();
        if (!request.body.empty()) {
            std::string why;
            if (!ParseJsonDocument(request.body, &body, &why)) return ErrorResponse(400, "the body: " + why);
        }
        if (!body.is_object()) return ErrorResponse(400, "the body is not a JSON object");
        // It writes the options this service runs with, whatever a client asks.
        if (logon && !body.empty()) return ErrorResponse(400, "the logon switch takes no options");
        route.control = std::move(body);
    }
    if (route.kind == Route::Kind::LightsOff || route.kind == Route::Kind::LightsOn) {
        const Json& body = route.control;
        // Unknown keys are refused because a misspelt "adapter" would otherwise be ignored and
        // widen the request from one board to all.
        for (const auto& [key, value] : body.items())
            if (key != "adapter" && key != "zone") return ErrorResponse(400, "lights: unknown key \"" + Shown(key) + "\"");
        if (body.contains("zone") && !body.contains("adapter")) return ErrorResponse(400, "lights: a zone needs its adapter");
        // The type check refuses negative numbers and fractions. The limit is the largest int32_t,
        // so the conversion below cannot wrap: 2147483647 passes and 2147483648 does not.
        for (const char* key : {"adapter", "zone"})
            if (body.contains(key) && (!body[key].is_number_unsigned() || body[key].get<uint64_t>() > 0x7FFFFFFF))
                return ErrorResponse(400, std::string("lights: \"") + key + "\" is not an index");
        route.scoped = body.contains("adapter");
        route.zoneScoped = body.contains("zone");
        if (route.scoped) route.adapter = body["adapter"].get<int32_t>();
        if (route.zoneScoped) route.zone = body["zone"].get<uint32_t>();
    }
    if (route.kind == Route::Kind::ApplyProfile) {
        const Json& body = route.control;
        // CApi takes "profile" out of the body without checking it again, so its presence and type
        // are settled here.
        if (!body.contains("profile") || !body["profile"].is_object())
            return ErrorResponse(400, "load: the body needs \"profile\", the profile's document");
        if (body.contains("name") && !body["name"].is_string()) return ErrorResponse(400, "load: \"name\" is not text");
        route.profile = body.contains("name") ? body["name"].get<std::string>() : std::string("a profile");
    }
    // Checks the decoded name, for the kinds that use it to find or store a profile. ApplyProfile
    // is left out because its name is only a label.
    if (route.kind == Route::Kind::SaveProfile || route.kind == Route::Kind::LoadProfile ||
        route.kind == Route::Kind::DeleteProfile) {
        std::string why;
        if (!CheckProfileName(route.profile, &why))
            return ErrorResponse(400, "profile \"" + Shown(route.profile) + "\": " + why);
    }
    return route;
}

Response JsonResponse(unsigned status, const Json& body) {
    Response r;
    r.status = status;
    r.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return r;
}

Response ErrorResponse(unsigned status, const std::string& message, const CallResult* failed) {
    Json body = {{"error", message}};
    // A null pointer or a result that is Ok adds nothing, so callers may pass what they have and
    // get a body with just "error".
    if (failed != nullptr && !failed->Ok()) {
        body["result"] = ResultJson(failed->code, failed->call);
        // The call name can be null, and building a JSON string from a null pointer would be
        // undefined.
        if (failed->call != nullptr) body["call"] = failed->call;
    }
    return JsonResponse(status, body);
}

// Header names and values are written as they are, so none may hold a line break, which would
// start a new header or end the head early.
std::string Serialize(const Response& r) {
    const auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(r.status));
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + std::string(reason.data(), reason.size()) + "\r\n";
    out += "Content-Type: " + r.contentType + "\r\n";
    // size() counts bytes, as the header requires; on a connection that stays open this is how the
    // client finds the end of the body.
    out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    // no-cache lets a browser keep a copy but makes it ask again before using it, and nosniff
    // holds it to the stated type.
    out += "Cache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\n";
    for (const auto& [name, value] : r.headers) out += name + ": " + value + "\r\n";
    if (r.close) out += "Connection: close\r\n";
    out += "\r\n";
    if (!r.headOnly) out += r.body;
    return out;
}

// A stream has no known length, so there is no Content-Length and the closing connection marks the
// end. The blank line ends the head, so events can follow directly.
std::string EventStreamHead() {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
           "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
}

// The document must be a single line, since a line break would end the data field. The blank line
// at the end makes the browser deliver the event.
std::string ZonesEvent(const std::string& document) { return "event: zones\ndata: " + document + "\n\n"; }

}  // namespace kx::service::http
