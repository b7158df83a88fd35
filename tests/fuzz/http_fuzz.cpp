// The page's request handling: bytes through Beast's request parser with the
// service's limits, then the policy and the API over the lighting core on a
// fake library. The first byte sets how the bytes arrive (reads of 1-64
// bytes, or all at once); the rest is what one connection sends, requests
// back to back. Checked:
//  - the parser never lets through a header over 8 KiB or a body over 64 KiB;
//  - every request is answered exactly once, with a status the API uses, a
//    JSON error body for every refusal and no Access-Control-Allow-Origin;
//  - nothing reaches the library unless Host, Origin and content type passed;
//  - the library sees zone indices of the board only, and once the clock
//    runs on, everything pending lands.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/FakeLighting.h"
#include "service/page/Api.h"
#include "service/page/HttpPolicy.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

namespace {

using namespace std::chrono_literals;
namespace bh = boost::beast::http;
namespace http = kx::service::http;

constexpr size_t kMaxHeader = 8 * 1024, kMaxBody = 64 * 1024;

void CheckResponse(const http::Response& r) {
    static constexpr unsigned kStatuses[] = {200, 400, 403, 404, 405, 413, 415, 431, 500, 502, 503};
    bool known = false;
    for (unsigned s : kStatuses) known = known || s == r.status;
    KX_FUZZ_CHECK(known);
    const std::string wire = http::Serialize(r);
    // The head only: an error's text may quote what the client sent.
    const std::string head = wire.substr(0, wire.find("\r\n\r\n") + 2);
    KX_FUZZ_CHECK(wire.find("\r\n\r\n") != std::string::npos);
    KX_FUZZ_CHECK(head.find("\r\nAccess-Control-Allow-Origin:") == std::string::npos);
    KX_FUZZ_CHECK(head.find("Content-Length: " + std::to_string(r.body.size()) + "\r\n") != std::string::npos);
    if (r.status >= 400) {
        const auto body = nlohmann::json::parse(r.body, nullptr, false);
        KX_FUZZ_CHECK(body.is_object() && body.contains("error") && body["error"].is_string());
    }
}

struct Connection {
    kx::test::CFakeLibrary library;
    kx::test::CFakeProfiles profiles;
    kx::test::CFakeDefaultProfile defaults;
    kx::test::CFakeLog log;
    kx::service::CBoards boards{library, log.Line(), {}};
    kx::service::CProfileLoads profileLoads{boards, profiles, defaults, log.Line()};
    // A lights-off file that cannot be, so that no input writes one anywhere.
    kx::service::CLights lights{boards, "/nonexistent/kxillum/lights-off.json"};
    http::CApi api{boards, profileLoads, lights, [](std::function<void()> work) { work(); }};
    kx::service::Time now = kx::service::Time{} + 1h;

    // Until every write has landed; an effect always has a next frame, so while one runs, a second of them.
    void Land() {
        const kx::service::Time until = now + 1s;
        const auto effectRuns = [this] {
            for (size_t i = 0; i < boards.Count(); ++i)
                if (boards.EffectOf(i)) return true;
            return false;
        };
        while (auto due = boards.NextDue()) {
            if (*due > until && effectRuns()) break;
            now = *due > now ? *due : now;
            library.now = now;
            boards.Tick(now);
        }
    }

    void Handle(const http::BeastRequest& message) {
        KX_FUZZ_CHECK(message.body().size() <= kMaxBody);
        const http::Request request = http::FromBeast(message);
        const size_t setsBefore = library.sets.size();
        const auto decided = http::Decide(request, http::Place{6743, "127.0.0.1"});
        if (const auto* r = std::get_if<http::Response>(&decided)) {
            CheckResponse(*r);
            KX_FUZZ_CHECK(library.sets.size() == setsBefore);
            return;
        }
        const http::Route& route = std::get<http::Route>(decided);
        if (route.kind != http::Route::Kind::Zone && route.kind != http::Route::Kind::Zones &&
            route.kind != http::Route::Kind::Adapters && route.kind != http::Route::Kind::Profiles &&
            route.kind != http::Route::Kind::Events) {
            // A change: only with the page's own Origin and a JSON body.
            KX_FUZZ_CHECK(request.origin && request.contentType && http::IsJsonType(*request.contentType));
        }
        int answers = 0;
        api.Handle(route, [&](http::Response r) {
            ++answers;
            CheckResponse(r);
        });
        Land();
        KX_FUZZ_CHECK(answers == 1);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t chunk = data[0] % 65 == 0 ? size : data[0] % 65;
    ++data;
    --size;

    Connection c;
    c.boards.Start();
    std::optional<bh::request_parser<bh::string_body>> parser;
    auto fresh = [&parser] {
        parser.emplace();
        parser->header_limit(static_cast<std::uint32_t>(kMaxHeader));
        parser->body_limit(kMaxBody);
    };
    fresh();
    std::string pending;
    bool open = true;
    for (size_t offset = 0; open && offset < size; offset += chunk) {
        pending.append(reinterpret_cast<const char*>(data + offset), std::min(chunk, size - offset));
        while (open && !pending.empty()) {
            boost::system::error_code ec;
            const size_t used = parser->put(boost::asio::buffer(pending), ec);
            pending.erase(0, used);
            if (ec == bh::error::need_more) break;
            if (ec) {
                open = false;  // the server answers 4xx and closes here
                break;
            }
            if (parser->is_done()) {
                c.Handle(parser->get());
                fresh();
            } else if (used == 0) {
                break;
            }
        }
        // Bounded like the server's buffer: a header is whole within its limit or refused.
        KX_FUZZ_CHECK(parser->is_header_done() || pending.size() <= kMaxHeader + chunk);
    }
    c.Land();
    KX_FUZZ_CHECK(c.boards.Idle());
    for (const auto& set : c.library.sets) KX_FUZZ_CHECK(set.control.zoneIndex >= 0 && set.control.zoneIndex < 2);
    return 0;
}
