/*
 * Wires the lighting library, the profiles and the sockets into one service and runs it. Two
 * threads do the work: the library thread, to which commands, the read before a suspend and the
 * write after a resume are posted, and the loop thread, which runs the sockets' io_context. Start
 * brings the library up, binds the ports and then starts the loop; Stop closes the sockets, drains
 * the library and joins both threads. Every public command first checks that the service is
 * serving, refuses at once if not, and otherwise answers through its callback. Parts holds the
 * shared state, from one Start to the next Stop.
 */
#include "service/Service.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <cstdio>
#include <future>
#include <thread>

#include "KxIllumLib.h"
#include "host/ConfigPath.h"
#include "host/DarkZones.h"
#include "host/HexText.h"
#include "host/JsonRead.h"
#include "host/Profile.h"
#include "host/ProfilePlan.h"
#include "host/RuntimeFile.h"
#include "host/StopRequest.h"
#include "host/openrgb/Mapping.h"
#include "service/PowerEvents.h"
#include "service/lighting/Boards.h"
#include "service/lighting/Exports.h"
#include "service/lighting/LibraryLoop.h"
#include "service/lighting/Lights.h"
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
    // The allow list is parsed before anything is said about the ports, because those lines quote
    // it. The first part that fails leaves its text in error and the rest is not parsed.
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
    // An allow list with nothing but loopback ports has no effect on other machines. That earns a
    // line on the log, not a failure.
    if (!allow->Empty() && at->address().is_loopback() && (!page || httpAt->address().is_loopback()))
        log.Always("--allow " + allow->Text() + ": every port is on a loopback address, which other machines cannot "
                   "reach (--listen 0.0.0.0:" + std::to_string(at->port()) + " listens on the network)");
    return true;
}

// Sums up the run once nothing writes to the stats any more. The write count includes effect
// frames, but ages are recorded for other writes only, so a run of nothing but frames shows its
// writes with ages of 0.
void PrintStats(const WriteStats& stats, double seconds, CLog& log) {
    std::vector<uint32_t> ages = stats.agesUs;
    std::sort(ages.begin(), ages.end());
    auto at = [&](double q) -> uint32_t {
        // The value at rank q of the sorted list, without interpolation: of 200 ages p99 is index
        // 198 and p50 index 100. The clamp keeps the index inside the list, and an empty list
        // gives 0.
        return ages.empty() ? 0 : ages[std::min(ages.size() - 1, static_cast<size_t>(q * static_cast<double>(ages.size())))];
    };
    char line[256];
    std::snprintf(line, sizeof line, "stats: %llu writes in %.2f s (%.1f/s); arrival to set call p50 %u us, p99 %u us, max %u us",
                  static_cast<unsigned long long>(stats.writes), seconds,
                  seconds > 0 ? static_cast<double>(stats.writes) / seconds : 0.0, at(0.5), at(0.99),
                  ages.empty() ? 0 : ages.back());
    log.Always(line);
    // Hue errors are recorded only along with a frame, so without frames there is nothing more to
    // print.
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
            // Intervals are taken between neighbouring frames of one adapter; frames of other
            // boards are skipped, or they would split a board's interval in two.
            if (last) gaps.push_back(std::chrono::duration<double, std::milli>(f.at - *last).count());
            if (!first) first = f.at;
            last = f.at;
        }
        std::sort(gaps.begin(), gaps.end());
        // Both are set: the adapter number was collected from these same frames, so at least one
        // matches.
        const double span = std::chrono::duration<double>(*last - *first).count();
        double mean = 0, var = 0;
        for (double g : gaps) mean += g / static_cast<double>(std::max<size_t>(gaps.size(), 1));
        for (double g : gaps) var += (g - mean) * (g - mean) / static_cast<double>(std::max<size_t>(gaps.size(), 1));
        auto gap = [&](double q) {
            return gaps.empty() ? 0.0 : gaps[std::min(gaps.size() - 1, static_cast<size_t>(q * static_cast<double>(gaps.size())))];
        };
        // n frames have n - 1 intervals, hence the + 1 for the count, while the rate divides the
        // intervals by the span: 61 frames over 2 s are 60 intervals, 30.0/s. A single frame has
        // no span and prints a rate of 0.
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
    // Null until MakeServers sets it. The requests need a sink when they are built and the server
    // needs the requests, so this pointer closes the circle afterwards; what is sent before then
    // is dropped.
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
    // The clock is handed over only with the stats: with it a write is stamped at its set call,
    // without it with the time the tick was given.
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
    // The HTTP server may also listen without --http, for the API alone; the page's files are then
    // switched off.
    limits.pageFiles = !options.http.empty();
    return limits;
}

// The page's address as a browser is to open it: bound to every address, the
// page's own is reachable here as loopback (a browser refuses 0.0.0.0).
std::string PageUrl(const CHttpServer& page) {
    tcp::endpoint shown = page.Local();
    if (shown.address().is_unspecified())
        shown.address(shown.address().is_v6() ? asio::ip::address(asio::ip::address_v6::loopback())
                                              : asio::ip::address(asio::ip::address_v4::loopback()));
    return "http://" + EndpointText(shown) + "/";
}

// The lines a caller waits for before it connects.
void PrintAddresses(const StartResult& started) {
    std::printf("kxillum serve: listening on %s (OpenRGB SDK protocol 0-%u), %zu controllers\n", started.sdk.c_str(),
                openrgb::kServerProtocolVersion, started.controllers);
    if (!started.page.empty()) std::printf("kxillum serve: page at %s\n", started.page.c_str());
    // Into a pipe stdout is buffered, so without the flush a program waiting for these lines might
    // not see them while the service runs.
    std::fflush(stdout);
}

// Appends an s except for exactly one: "1 zone", "0 zones", "3 more problems".
std::string Plural(size_t n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); }

// What a load left out, as one line; empty when every board took it whole.
std::string ProfileProblems(const kx::ProfilePlan& plan) {
    // A refused adapter gives its refusal lines and its writes are passed over; for the others
    // each failed write gives a line. Only the first line is shown in full: three of them read as
    // the first plus "(and 2 more problems)".
    std::vector<std::string> lines;
    for (const kx::AdapterPlan& adapter : plan.adapters) {
        if (adapter.verdict != kx::AdapterVerdict::Write) {
            for (const std::string& line : kx::RefusalLines(adapter)) lines.push_back(line);
            continue;
        }
        for (const kx::PlannedWrite& write : adapter.writes)
            if (write.failed) lines.push_back(kx::FailedWriteLine(adapter, write));
    }
    if (lines.empty()) return {};
    return lines.front() + (lines.size() > 1 ? " (and " + Plural(lines.size() - 1, "more problem") + ")" : "");
}

}  // namespace

// Everything the service is made of, from the library up to the sockets, in the order they are wired.
struct CService::Parts {
    // The members are built in the order they are declared, whatever this list says. Some take
    // references or pointers to others, so keep both orders alike when adding one. The 1 tells
    // asio that a single thread will run the context.
    explicit Parts(const Options& o)
        : options(o),
          log(o.logTo ? CLog(o.quiet, o.logTo) : CLog(o.quiet)),
          profiles(o.profiles.empty() ? DefaultProfilesDir() : o.profiles),
          logLine([this](const std::string& line) { log.Client(line); }),
          boards(exports, logLine, PacingOf(o, &stats)),
          profileLoads(boards, profiles, defaults, logLine),
          lights(boards, DarkZonesPath()),
          requests(boards, profileLoads, sink, logLine),
          library(boards),
          io(1) {}
    // The sockets, once the addresses and the allow list are known.
    void MakeServers(const CAllowList& allow) {
        // The same allow list goes to both servers, so a machine is judged by the same entries on
        // either port.
        Limits limits;
        limits.maxClients = options.maxClients;
        limits.allow = allow;
        server = std::make_unique<CServer>(io, library, requests, limits, log);
        // From here on the requests' answers reach the clients; it has to happen before the loop
        // runs.
        sink.server = server.get();
        http::PageCommands commands{[this] { return SaveDefaultNow(); }, [this] { return ApplyDefaultNow(); },
                                    options.logon};
        page = std::make_unique<CHttpServer>(io, library, boards, profileLoads, lights, HttpLimitsOf(options, allow), log,
                                             std::move(commands));
    }
    // The menu's and the page's commands on the default profile, on the library thread.
    CommandOutcome SaveDefaultNow() {
        const SaveOutcome out = profileLoads.SaveDefault();
        return {out.saved, out.saved ? "the lighting is now the default profile" : out.error};
    }
    CommandOutcome ApplyDefaultNow() {
        std::string why;
        // Success is read from why staying empty. ApplyDefault has already reported a failure
        // through Problem, so the outcome only repeats the reason to the caller.
        ApplyDefault("", &why);
        return {why.empty(), why.empty() ? "the default profile applied" : why};
    }
    // A line a person must see: the log, and the program's own way to show it.
    void Problem(const std::string& line) {
        // Runs on whichever thread met the problem, so the options.problem hook must cope with
        // being called from several.
        log.Always(line);
        if (options.problem) options.problem(line);
    }
    void ApplyDefault(const std::string& when, std::string* why) {
        // why must not be null: a failure reads the reason back from it.
        if (!profileLoads.ApplyDefaultLogged(when, Clock::now(), why))
            Problem("no default profile applied" + when + ": " + *why);
    }

    // The order matters. boards takes exports, logLine and a pointer to stats, so these stand
    // above it. Destruction runs backwards: resumed goes before the library loop its callbacks
    // post to, and loop goes first of all and must be joined by then, as destroying a joinable
    // std::thread terminates the process.
    Options options;
    CLog log;
    CExports exports;
    CProfileFolder profiles;
    WriteStats stats;
    LogLine logLine;
    CBoards boards;
    CDefaultProfileFile defaults;
    CProfileLoads profileLoads;
    CLights lights;
    CServerSink sink;
    CSdkRequests requests;
    CLibraryLoop library;
    asio::io_context io;
    std::unique_ptr<CServer> server;
    std::unique_ptr<CHttpServer> page;
    CResumeNotification resumed;
    std::thread loop;

    // The lighting read before the last suspend; empty when it could not be read. Library thread.
    std::string beforeSuspend;
    // Atomic because commands, State and the power callbacks read it on threads other than the one
    // that starts and stops the service.
    std::atomic<bool> serving{false};
    std::string why;  // set before serving turns false for good
    // Start fills this in place, so State can still tell the addresses and the board count later.
    StartResult started;
    Clock::time_point began;
};

// Defined here, as is the destructor, because unique_ptr needs the complete Parts type, which the
// header only declares.
CService::CService() = default;

CService::~CService() { Stop(); }

StartResult CService::Start(const Options& options) {
    // A second Start ends the running service first, so its ports and the library are free again
    // before the new Parts take them.
    Stop();
    m = std::make_unique<Parts>(options);
    Parts& p = *m;
    StartResult& out = p.started;
    tcp::endpoint at, httpAt;
    CAllowList allow;
    if (!ParseAddresses(options, p.log, &at, &httpAt, &allow)) {
        // m is kept after a failure so that State and refused commands can give the reason.
        // Nothing has been started yet, so there is nothing to drain.
        out.exitCode = 2;
        out.error = p.why = "a bad address (--listen, --http or --allow)";
        return out;
    }
    p.MakeServers(allow);
    const bool withPage = !options.http.empty();

    p.library.Start();
    std::promise<std::pair<uint32_t, size_t>> started;
    // Braces evaluate left to right, so the boards are counted after Start has read them. The task
    // borrows started by reference, which works because the next line blocks until the result is
    // there.
    p.library.Post([&] { started.set_value({p.boards.Start(), p.boards.Count()}); });
    const auto [initResult, controllers] = started.get_future().get();
    out.controllers = controllers;
    // A failed init does not end Start: the service goes on with the boards it has, even with
    // none, and the person is told.
    if (initResult != ILLUM_OK)
        p.Problem("KxInitIllumLib: " + ResultHex(initResult) +
                     (controllers == 0 ? "; no controllers to serve" : "; serving the boards it bound"));
    // Start does not wait for this. Capturing p by reference refers to the Parts object, not to
    // the local name, so the task may run after Start has returned.
    if (options.applyDefault) p.library.Post([&p] {
        std::string why;
        p.ApplyDefault("", &why);
    });
    // Boards come back from sleep at their own power-on lighting: what was lit
    // goes on again after each resume.
    if (options.applyDefault) p.resumed.Register([this] { Resumed(); }, [this] { Suspending(); });

    std::string error;
    // Three cases. A failure of the SDK port, or of a page that was asked for, ends Start, and the
    // second also closes the SDK port already open. Without a page, but with a runtime file, port
    // 0 lets the system pick a loopback port for the API, and a failure there is only reported.
    bool ready = p.server->Listen(at, &error);
    if (!ready) {
        out.error = "cannot listen on " + error;
    } else if (withPage && !p.page->Listen(httpAt, &error)) {
        out.error = "cannot serve the page on " + error;
        p.server->Stop();
        ready = false;
    } else if (!withPage && !options.runtimeFile.empty() &&
               !p.page->Listen(tcp::endpoint(asio::ip::address_v4::loopback(), 0), &error)) {
        // Without a page our own programs reach the API on a loopback port of its own; the SDK serves all the same.
        p.Problem("the command line will not reach this service: cannot listen on " + error);
    }
    if (!ready) {
        p.log.Always(out.error);
        p.why = out.error;
        out.exitCode = 1;
        // The library thread is already running, so it is drained and joined here. Stop will not
        // do it, as serving was never set.
        p.library.Drain();
        p.library.Join();
        return out;
    }
    out.sdk = EndpointText(p.server->Local());
    if (withPage) out.page = PageUrl(*p.page);
    // The page's own URL when there is one, else the loopback port if it could be opened, else
    // empty.
    const std::string api = withPage ? out.page : p.page->Listening() ? PageUrl(*p.page) : std::string();
    if (!options.runtimeFile.empty() &&
        !WriteRuntimeFile(options.runtimeFile, {ThisProcessId(), out.sdk, out.page, api}, &error))
        p.Problem("other programs will not find this service: " + error);
    // Set before the loop thread exists, so no socket handler can run while the callback is being
    // assigned.
    if (options.changed) p.server->OnClientsChanged(options.changed);
    p.began = Clock::now();
    p.serving = true;
    // run returns when no work is left. The open listeners keep it going until Stop closes them.
    p.loop = std::thread([&p] { p.io.run(); });
    return out;
}

void CService::Stop() {
    if (!m) return;
    Parts& p = *m;
    // Only a service that got as far as serving has a loop to join. After a failed Start this
    // block is skipped and just the Parts are freed. Clearing the flag first also turns new
    // commands away.
    if (p.serving.exchange(false)) {
        p.why = "stopped";
        // The sockets belong to the loop thread, so they are closed there. Both servers stop
        // before the library drains, and p stays valid because the join below comes before the
        // reset.
        asio::post(p.io, [&p] {
            p.server->Stop();
            p.page->Stop();
            p.library.Drain();
        });
        p.loop.join();
        p.library.Join();
        if (!p.options.runtimeFile.empty()) RemoveRuntimeFile(p.options.runtimeFile, ThisProcessId());
        // Read after the library thread has been joined, so no write can still be adding to the
        // stats.
        if (p.options.stats)
            PrintStats(p.stats, std::chrono::duration<double>(Clock::now() - p.began).count(), p.log);
        p.log.Client("stopped: clients closed, library freed");
    }
    m.reset();
}

namespace {

// A command for the library thread, or its refusal at once when the service is not serving.
template <class F>
void Command(bool serving, const std::string& why, CLibraryLoop* library, CommandDone done, F work) {
    // A refusal calls done on the caller's own thread, before Command returns; otherwise it runs
    // on the library thread. library is null when not serving and is not touched then.
    if (!serving) {
        done({false, "not serving: " + why});
        return;
    }
    library->Post([done = std::move(done), work = std::move(work)]() mutable { done(work()); });
}

}  // namespace

void CService::LoadProfile(const std::string& name, CommandDone done) {
    if (!m || !m->serving) return done({false, "not serving: " + (m ? m->why : std::string("not started"))});
    Parts& p = *m;
    p.library.Post([&p, name, done = std::move(done)] {
        // Load answers through a callback, which holds its own copies of name and done so that it
        // does not depend on this task still running. A load that left something out counts as
        // failed: with one board written and another refused, ok is false and the text names the
        // refusal.
        p.profileLoads.Load(name, Clock::now(), [name, done](ProfileLoad load) {
            if (load.status != ProfileLoad::Status::Loaded) return done({false, load.error});
            const std::string problems = ProfileProblems(load.plan);
            done({problems.empty(), problems.empty() ? "profile \"" + name + "\" loaded" : problems});
        });
    });
}

void CService::LightsOff(CommandDone done) {
    const bool serving = m && m->serving;
    if (!serving) return done({false, "not serving: " + (m ? m->why : std::string("not started"))});
    // Posted like a profile load: Off reports through its own callback, and done gets the number
    // of zones darkened or the error.
    m->library.Post([this, done = std::move(done)] {
        m->lights.Off(Clock::now(), [done](const LightsOutcome& out) {
            done({out.Ok(), out.Ok() ? "lights off: " + Plural(out.zones, "zone") + " darkened" : "lights off: " + out.error});
        });
    });
}

void CService::LightsOn(CommandDone done) {
    const bool serving = m && m->serving;
    if (!serving) return done({false, "not serving: " + (m ? m->why : std::string("not started"))});
    m->library.Post([this, done = std::move(done)] {
        m->lights.On(Clock::now(), [done](const LightsOutcome& out) {
            done({out.Ok(), out.Ok() ? "lights on: " + Plural(out.zones, "zone") + " lit again" : "lights on: " + out.error});
        });
    });
}

void CService::SaveDefault(CommandDone done) {
    // Read once, so that the flag and the library pointer passed below agree even if serving
    // changes in between.
    const bool serving = m && m->serving;
    Command(serving, m ? m->why : "not started", serving ? &m->library : nullptr, std::move(done),
            [this] { return m->SaveDefaultNow(); });
}

void CService::ApplyDefault(CommandDone done) {
    const bool serving = m && m->serving;
    Command(serving, m ? m->why : "not started", serving ? &m->library : nullptr, std::move(done),
            [this] { return m->ApplyDefaultNow(); });
}

std::vector<std::string> CService::ProfileNames() {
    // Reads the folder on the caller's thread and does not ask for serving, so it also works after
    // a Start that failed.
    if (m) return m->profiles.List();
    return {};
}

std::string CService::ProfileText(const std::string& name) {
    std::string text, error;
    // An unreadable profile and an empty one look the same to the caller.
    return m && m->profiles.Read(name, &text, &error) ? text : std::string();
}

std::string CService::DefaultProfileText() {
    if (!m) return {};
    std::string text, error;
    return m->defaults.Read(&text, &error) ? text : std::string();
}

ServiceState CService::State() const {
    ServiceState state;
    if (!m) {
        state.why = "not started";
        return state;
    }
    state.serving = m->serving;
    if (!state.serving) state.why = m->why;
    // Counted before the ports were bound, so a service that could not listen may still show its
    // boards. The clients are asked for only while serving.
    state.boards = m->started.controllers;
    state.clients = state.serving ? m->server->Clients() : 0;
    state.sdk = m->started.sdk;
    state.page = m->started.page;
    return state;
}

void CService::Suspending() {
    if (!m || !m->serving) return;
    Parts& p = *m;
    // Shared with the task, because the wait below may give up first; a promise on this stack
    // would then be gone when the task sets it.
    auto read = std::make_shared<std::promise<void>>();
    p.library.Post([&p, read] {
        SaveOutcome out;
        if (!p.profileLoads.LightingNow(&p.beforeSuspend, &out)) {
            // Empty tells Resumed that nothing was kept, so it turns to the default profile.
            p.beforeSuspend.clear();
            p.Problem("before the suspend: " + out.error + "; the default profile goes on after the resume");
        }
        read->set_value();
    });
    // The system waits for this callback only so long; a library thread still busy then reads too late.
    if (read->get_future().wait_for(std::chrono::milliseconds(1500)) != std::future_status::ready)
        p.Problem("before the suspend: the lighting was not read in time");
}

void CService::Resumed() {
    if (!m || !m->serving) return;
    Parts& p = *m;
    p.library.Post([&p] {
        std::string kept;
        // Taking the text out means it is used once: a further resume without a suspend in between
        // finds nothing and gets the default profile, not an old state.
        kept.swap(p.beforeSuspend);
        // Falls through to the default profile when nothing was kept, and also when putting it
        // back fails.
        if (!kept.empty() &&
            p.profileLoads.ApplyLogged("after a resume", "the lighting before the suspend", kept, Clock::now()))
            return;
        std::string why;
        p.ApplyDefault(" (after a resume)", &why);
    });
}

int Run(const Options& options) {
    CService service;
    const StartResult started = service.Start(options);
    // The ports are bound once Start succeeds, so a caller may connect as soon as it reads the
    // lines printed next. On a failure Start has already logged why.
    if (!started.Ok()) return started.exitCode;
    PrintAddresses(started);
    // Ctrl-C, SIGTERM, SIGHUP, the console closing, logoff; a held console
    // event waits until the service has stopped.
    CStopRequest stopRequest(CtrlC::Always);
    stopRequest.Wait();
    service.Stop();
    stopRequest.Done();
    return 0;
}

}  // namespace kx::service
