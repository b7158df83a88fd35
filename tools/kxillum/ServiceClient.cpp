#include "tools/kxillum/ServiceClient.h"

#include "service/net/Net.h"  // before Beast, which includes Asio

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "host/JsonRead.h"
#include "host/PrintableText.h"

namespace kx::tool {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bh = boost::beast::http;
using asio::ip::tcp;

namespace {

// An answer larger than this is not one of the service's.
constexpr uint64_t kMaxAnswerBytes = 4u << 20;

// "http://127.0.0.1:6743/" or "http://[::1]:6743/": the endpoint and the Host to send.
bool ParseApiUrl(const std::string& url, tcp::endpoint* at, std::string* host) {
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0) return false;
    const std::string authority = url.substr(scheme.size(), url.find('/', scheme.size()) - scheme.size());
    const size_t colon = authority.rfind(':');
    if (colon == std::string::npos || colon + 1 >= authority.size()) return false;
    std::string address = authority.substr(0, colon);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']') address = address.substr(1, address.size() - 2);
    uint32_t port = 0;
    for (char c : authority.substr(colon + 1)) {
        if (c < '0' || c > '9' || port > 65535) return false;
        port = port * 10 + static_cast<uint32_t>(c - '0');
    }
    boost::system::error_code ec;
    const asio::ip::address ip = asio::ip::make_address(address, ec);
    if (ec || port == 0 || port > 65535) return false;
    *at = tcp::endpoint(ip, static_cast<uint16_t>(port));
    *host = authority;
    return true;
}

// Whether nothing listens at the service's API: refused at once. (A file left
// before a restart of Windows may name a process id that another program has now.)
bool NobodyListens(const RuntimeInfo& service) {
    tcp::endpoint at;
    std::string host;
    if (!ParseApiUrl(service.api, &at, &host) || !at.address().is_loopback()) return false;
    asio::io_context io;
    beast::tcp_stream stream(io);
    boost::system::error_code failed;
    stream.expires_after(std::chrono::seconds(3));
    stream.async_connect(at, [&](boost::system::error_code ec) { failed = ec; });
    io.run();
    return failed == asio::error::connection_refused;
}

}  // namespace

std::optional<RuntimeInfo> FindService(Diagnostics& diagnostics) {
    const std::string path = RuntimeFilePath();
    RuntimeInfo info;
    std::string error;
    switch (FindRunningService(path, &info, &error)) {
    case ServiceLookup::Running:
        if (!NobodyListens(info)) return info;
        RemoveRuntimeFile(path, info.pid);
        diagnostics.Warn("removed " + path + ": process " + std::to_string(info.pid) + " does not serve at " + info.api);
        return std::nullopt;
    case ServiceLookup::None: return std::nullopt;
    case ServiceLookup::Stale:
        diagnostics.Warn("removed " + path + ": its service (process " + std::to_string(info.pid) +
                         ") ended without removing it");
        return std::nullopt;
    case ServiceLookup::Unusable: diagnostics.Warn("ignored the service file: " + error); return std::nullopt;
    }
    return std::nullopt;
}

Failure NoServiceFailure(const std::string& command) {
    const std::string path = RuntimeFilePath();
    return Failure{kExitNoService, command + ": no kxillum service runs" +
                                       (path.empty() ? std::string(" that this command can find (") +
                                                           NoRuntimeFolderReason() + ")"
                                                     : " (no service file at " + path + ")") +
                                       "; effects run in the service: start `kxillum serve` or kxillumw"};
}

ServiceReply AskService(const RuntimeInfo& service, const char* method, const std::string& path,
                        const nlohmann::ordered_json* body, std::chrono::milliseconds limit) {
    ServiceReply reply;
    tcp::endpoint at;
    std::string host;
    if (!ParseApiUrl(service.api, &at, &host)) {
        reply.error = service.api.empty() ? "the service keeps no API for the command line"
                                          : "the service file's API address \"" + PrintableText(service.api, 100) +
                                                "\" is not one";
        return reply;
    }
    // Our own programs reach only a service on this machine.
    if (!at.address().is_loopback()) {
        reply.error = "the service file names " + host + ", which is not this machine's loopback";
        return reply;
    }
    bh::request<bh::string_body> request{bh::string_to_verb(method), path, 11};
    request.set(bh::field::host, host);
    request.set(bh::field::user_agent, "kxillum");
    request.set(bh::field::connection, "close");
    if (body != nullptr) {
        // The page's rules for a change: its own origin, a JSON body.
        request.set(bh::field::origin, "http://" + host);
        request.set(bh::field::content_type, "application/json");
        request.body() = body->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        request.prepare_payload();
    }

    asio::io_context io;
    beast::tcp_stream stream(io);
    beast::flat_buffer buffer;
    bh::response_parser<bh::string_body> parser;
    parser.body_limit(kMaxAnswerBytes);
    boost::system::error_code failed;
    const char* step = "connect";
    stream.expires_after(limit);
    stream.async_connect(at, [&](boost::system::error_code ec) {
        if (ec) { failed = ec; return; }
        step = "send";
        bh::async_write(stream, request, [&](boost::system::error_code ec2, size_t) {
            if (ec2) { failed = ec2; return; }
            step = "receive the answer";
            bh::async_read(stream, buffer, parser, [&](boost::system::error_code ec3, size_t) { failed = ec3; });
        });
    });
    io.run();
    if (failed) {
        reply.error = std::string("cannot ") + step + " (" + host + "): " +
                      (failed == beast::error::timeout ? std::string("no answer in time") : failed.message());
        return reply;
    }
    const bh::response<bh::string_body>& response = parser.get();
    reply.status = response.result_int();
    std::string why;
    nlohmann::ordered_json doc;
    if (ParseJsonDocument(response.body(), &doc, &why)) reply.body = std::move(doc);
    if (!reply.Ok())
        reply.error = reply.body.is_object() && reply.body.contains("error") && reply.body["error"].is_string()
                          ? reply.body["error"].get<std::string>()
                          : "HTTP " + std::to_string(reply.status);
    else if (!reply.body.is_object())
        reply.error = "the service's answer is not a JSON object";
    return reply;
}

Failure ServiceFailure(const std::string& command, const RuntimeInfo& service, const ServiceReply& reply) {
    const int exit = reply.status >= 400 && reply.status < 500 ? kExitUsage : kExitFailed;
    return Failure{exit, command + ": the running service (process " + std::to_string(service.pid) + ") " +
                             (reply.status == 0 ? "did not answer: " : "refused: ") + PrintableText(reply.error, 400)};
}

}  // namespace kx::tool
