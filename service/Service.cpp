#include "service/Service.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <cstdio>
#include <future>
#include <thread>

#include "KxIllumLib.h"
#include "host/ConfigPath.h"
#include "host/HexText.h"
#include "host/JsonRead.h"
#include "host/Profile.h"
#include "host/StopRequest.h"
#include "host/openrgb/Mapping.h"
#include "service/PowerEvents.h"
#include "service/lighting/Boards.h"
#include "service/lighting/Exports.h"
#include "service/lighting/LibraryLoop.h"
#include "service/lighting/ProfileFolder.h"
#include "service/lighting/Profiles.h"
#include "service/net/Allow.h"
#include "service/net/Log.h"
#include "service/net/Net.h"
#include "service/page/HttpServer.h"
#include "service/sdk/Requests.h"
#include "service/sdk/Server.h"

namespace kx::service {

namespace {

using asio::ip::tcp;

// The line for a port that other machines may reach: without --allow a
// warning, with it who is served.
void SayWhoIsServed(CLog& log, const std::string& what, const tcp::endpoint& at, const CAllowList& allow) {
    if (at.address().is_loopback()) return;
    const std::string where = what + " " + at.address().to_string() + ", not a loopback address: ";
    if (allow.Empty())
        log.Always("warning: " + where + "anyone who reaches this machine on the network can drive its lighting");
    else
        log.Always(where + "only --allow " + allow.Text() + " and this machine (127.0.0.1, ::1) are served");
}

// --listen, --http (a port alone is on loopback: "6743" is 127.0.0.1:6743)
// and --allow; false after a line on the log.
bool ParseAddresses(const Options& options, CLog& log, tcp::endpoint* at, tcp::endpoint* httpAt, CAllowList* allow) {
    std::string error;
    if (!ParseEndpoint(options.listen, "--listen", 6742, at, &error) || !CAllowList::Parse(options.allow, allow, &error)) {
        log.Always(error);
        return false;
    }
    SayWhoIsServed(log, "listening on", *at, *allow);
    const bool page = !options.http.empty();
    if (page) {
        const bool portOnly = options.http.find_first_not_of("0123456789") == std::string::npos;
        if (!ParseEndpoint(portOnly ? "127.0.0.1:" + options.http : options.http, "--http", 6743, httpAt, &error)) {
            log.Always(error);
            return false;
        }
        SayWhoIsServed(log, "the page on", *httpAt, *allow);
    }
    if (!allow->Empty() && at->address().is_loopback() && (!page || httpAt->address().is_loopback()))
        log.Always("--allow " + allow->Text() + ": every port is on a loopback address, which other machines cannot "
                   "reach (--listen 0.0.0.0:" + std::to_string(at->port()) + " listens on the network)");
    return true;
}

void PrintStats(const WriteStats& stats, double seconds, CLog& log) {
    std::vector<uint32_t> ages = stats.agesUs;
    std::sort(ages.begin(), ages.end());
    auto at = [&](double q) -> uint32_t {
        return ages.empty() ? 0 : ages[std::min(ages.size() - 1, static_cast<size_t>(q * static_cast<double>(ages.size())))];
    };
    char line[256];
    std::snprintf(line, sizeof line, "stats: %llu writes in %.2f s (%.1f/s); arrival to set call p50 %u us, p99 %u us, max %u us",
                  static_cast<unsigned long long>(stats.writes), seconds,
                  seconds > 0 ? static_cast<double>(stats.writes) / seconds : 0.0, at(0.5), at(0.99),
                  ages.empty() ? 0 : ages.back());
    log.Always(line);
    if (stats.frames.empty()) return;
    // An effect's frames: per board the rate and the spread of the intervals; the landed hue against the effect's clock.
    std::vector<int32_t> adapters;
    for (const auto& f : stats.frames)
        if (std::find(adapters.begin(), adapters.end(), f.adapter) == adapters.end()) adapters.push_back(f.adapter);
    for (int32_t adapter : adapters) {
        std::vector<double> gaps;
        std::optional<Time> last, first;
        for (const auto& f : stats.frames) {
            if (f.adapter != adapter) continue;
            if (last) gaps.push_back(std::chrono::duration<double, std::milli>(f.at - *last).count());
            if (!first) first = f.at;
            last = f.at;
        }
        std::sort(gaps.begin(), gaps.end());
        const double span = std::chrono::duration<double>(*last - *first).count();
        double mean = 0, var = 0;
        for (double g : gaps) mean += g / static_cast<double>(std::max<size_t>(gaps.size(), 1));
        for (double g : gaps) var += (g - mean) * (g - mean) / static_cast<double>(std::max<size_t>(gaps.size(), 1));
        auto gap = [&](double q) {
            return gaps.empty() ? 0.0 : gaps[std::min(gaps.size() - 1, static_cast<size_t>(q * static_cast<double>(gaps.size())))];
        };
        std::snprintf(line, sizeof line,
                      "stats: adapter %d: %zu frames, %.1f/s; interval p50 %.2f ms, p99 %.2f ms, max %.2f ms, sd %.2f ms",
                      adapter, gaps.size() + 1, span > 0 ? static_cast<double>(gaps.size()) / span : 0.0, gap(0.5),
                      gap(0.99), gaps.empty() ? 0.0 : gaps.back(), std::sqrt(var));
        log.Always(line);
    }
    std::vector<float> errors = stats.hueErrors;
    std::sort(errors.begin(), errors.end());
    if (errors.empty()) return;
    std::snprintf(line, sizeof line, "stats: landed hue against the effect's clock at the set call: p50 %.2f, p99 %.2f, max %.2f degrees",
                  errors[errors.size() / 2], errors[std::min(errors.size() - 1, errors.size() * 99 / 100)], errors.back());
    log.Always(line);
}

// The SDK server is where the SDK's requests answer, and the requests are the server's lighting side.
struct CServerSink final : ISink {
    CServer* server = nullptr;
    void Send(uint64_t connection, std::vector<uint8_t> packet) override {
        if (server) server->Send(connection, std::move(packet));
    }
    void Broadcast(std::vector<uint8_t> packet, uint32_t minVersion) override {
        if (server) server->Broadcast(std::move(packet), minVersion);
    }
    void Close(uint64_t connection, std::string why) override {
        if (server) server->Close(connection, std::move(why));
    }
};

PacingOptions PacingOf(const Options& options, WriteStats* stats) {
    PacingOptions pacing;
    pacing.pacing = !options.noPacing;
    if (options.stats) {
        pacing.stats = stats;
        pacing.clock = [] { return Clock::now(); };
    }
    return pacing;
}

HttpLimits HttpLimitsOf(const Options& options, const CAllowList& allow) {
    HttpLimits limits;
    limits.allow = allow;
    limits.receive = std::chrono::milliseconds(options.httpReceiveMs);
    limits.idle = std::chrono::milliseconds(options.httpIdleMs);
    limits.watch = std::chrono::milliseconds(options.httpWatchMs);
    return limits;
}

// The lines a caller waits for before it connects.
void PrintAddresses(const CServer& server, const CHttpServer* page, size_t controllers) {
    std::printf("kxillum serve: listening on %s (OpenRGB SDK protocol 0-%u), %zu controllers\n",
                EndpointText(server.Local()).c_str(), openrgb::kServerProtocolVersion, controllers);
    if (page != nullptr) {
        // Bound to every address: the page's own is reachable here as loopback (a browser refuses 0.0.0.0).
        tcp::endpoint shown = page->Local();
        if (shown.address().is_unspecified())
            shown.address(shown.address().is_v6() ? asio::ip::address(asio::ip::address_v6::loopback())
                                                  : asio::ip::address(asio::ip::address_v4::loopback()));
        std::printf("kxillum serve: page at http://%s/\n", EndpointText(shown).c_str());
    }
    std::fflush(stdout);
}

// Runs the loop until `stop` has run and every connection is gone. Ctrl-C,
// SIGTERM, SIGHUP, the console closing, logoff: a watcher moves the request
// onto the loop; a held console event waits until `finished` has run.
void RunUntilStopped(asio::io_context& io, const std::function<void()>& stop, const std::function<void()>& finished) {
    CStopRequest stopRequest(CtrlC::Always);
    std::thread watcher([&] {
        if (stopRequest.Wait() != 0) asio::post(io, stop);
    });
    io.run();
    stopRequest.Cancel();
    watcher.join();
    finished();
    stopRequest.Done();
}

}  // namespace

int Run(const Options& options) {
    CLog log(options.quiet);
    tcp::endpoint at, httpAt;
    CAllowList allow;
    if (!ParseAddresses(options, log, &at, &httpAt, &allow)) return 2;
    const bool withPage = !options.http.empty();

    // The pieces, from the library up to the sockets.
    CExports exports;
    CProfileFolder profiles(options.profiles.empty() ? DefaultProfilesDir() : options.profiles);
    WriteStats stats;
    const LogLine logLine = [&log](const std::string& line) { log.Client(line); };
    CBoards boards(exports, logLine, PacingOf(options, &stats));
    CDefaultProfileFile defaults;
    CProfileLoads profileLoads(boards, profiles, defaults, logLine);
    CServerSink sink;
    CSdkRequests requests(boards, profileLoads, sink, logLine);
    CLibraryLoop library(boards);
    asio::io_context io(1);
    Limits limits;
    limits.maxClients = options.maxClients;
    limits.allow = allow;
    CServer server(io, library, requests, limits, log);
    sink.server = &server;
    CHttpServer page(io, library, boards, profileLoads, HttpLimitsOf(options, allow), log);

    library.Start();
    std::promise<std::pair<uint32_t, size_t>> started;
    library.Post([&] { started.set_value({boards.Start(), boards.Count()}); });
    const auto [initResult, controllers] = started.get_future().get();
    if (initResult != ILLUM_OK)
        log.Always("KxInitIllumLib: " + ResultHex(initResult) +
                   (controllers == 0 ? "; no controllers to serve" : "; serving the boards it bound"));
    const auto applyDefault = [&profileLoads, &log](const std::string& when) {
        std::string why;
        if (!profileLoads.ApplyDefaultLogged(when, Clock::now(), &why))
            log.Always("no default profile applied" + when + ": " + why);
    };
    if (options.applyDefault) library.Post([&applyDefault] { applyDefault(""); });
    // Boards come back from sleep at their own power-on lighting, so the default
    // profile goes on again after each resume.
    CResumeNotification resumed;
    if (options.applyDefault) resumed.Register([&library, &applyDefault] {
        library.Post([&applyDefault] { applyDefault(" (after a resume)"); });
    });

    std::string error;
    bool ready = server.Listen(at, &error);
    if (!ready) {
        log.Always("cannot listen on " + error);
    } else if (withPage && !page.Listen(httpAt, &error)) {
        log.Always("cannot serve the page on " + error);
        server.Stop();
        ready = false;
    }
    if (!ready) {
        library.Drain();
        library.Join();
        return 1;
    }
    PrintAddresses(server, withPage ? &page : nullptr, controllers);

    const auto began = Clock::now();
    bool stopping = false;
    const std::function<void()> stop = [&] {
        if (stopping) return;
        stopping = true;
        server.Stop();
        page.Stop();
        library.Drain();
    };
    RunUntilStopped(io, stop, [&] {
        library.Join();
        if (options.stats) PrintStats(stats, std::chrono::duration<double>(Clock::now() - began).count(), log);
        log.Client("stopped: clients closed, library freed");
    });
    return 0;
}

}  // namespace kx::service
