#include "tools/kxillum/serve/Serve.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <CLI/CLI.hpp>
#include <boost/asio/signal_set.hpp>

#include "KxIllumLib.h"
#include "host/ConfigPath.h"
#include "host/FileWrite.h"
#include "host/JsonRead.h"
#include "host/openrgb/Mapping.h"
#include "tools/kxillum/serve/Boards.h"
#include "tools/kxillum/serve/HttpServer.h"
#include "tools/kxillum/serve/LibraryLoop.h"
#include "tools/kxillum/serve/Net.h"
#include "tools/kxillum/serve/Server.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace kx::serve {

namespace {

namespace fs = std::filesystem;
using asio::ip::tcp;

constexpr uint64_t kMaxProfileBytes = 1u << 20;

// The nine exports, as any host calls them.
class CExports final : public ILibrary {
public:
    uint32_t Init() override { return KxInitIllumLib(); }
    uint32_t Free() override { return KxFreeIllumLib(); }
    uint32_t VgaInfo(ILLUM_VGA_INFO* info) override { return KxGetIllumVgaInfo(info); }
    uint32_t ZonesInfo(int32_t adapter, ILLUM_ZONES_INFO* info) override { return KxGetIllumZonesInfo(adapter, info); }
    uint32_t GetControl(int32_t adapter, ILLUM_ZONE_CONTROL* control) override {
        return KxGetIllumZonesControl(adapter, control);
    }
    uint32_t SetControl(int32_t adapter, const ILLUM_ZONE_CONTROL* control) override {
        return KxSetIllumZonesControl(adapter, control);
    }
};

// Profiles as NAME.json in one folder, the same files `kxillum save` writes.
class CProfileDir final : public IProfileStore {
public:
    explicit CProfileDir(fs::path dir) : m_dir(std::move(dir)) {}

    std::vector<std::string> List() override {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(m_dir, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& p = it->path();
            std::string why;
            if (p.extension() != ".json" || !it->is_regular_file(ec)) continue;
            const std::string stem = p.stem().string();
            if (openrgb::CheckProfileName(stem, &why)) names.push_back(stem);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    bool Read(const std::string& name, std::string* text, std::string* error) override {
        switch (ReadTextFile(PathOf(name).string(), kMaxProfileBytes, text, error)) {
        case ReadFileStatus::Ok: return true;
        case ReadFileStatus::NotFound: *error = "no profile of that name in " + m_dir.string(); return false;
        default: return false;
        }
    }

    bool Write(const std::string& name, const std::string& text, std::string* error) override {
        std::error_code ec;
        fs::create_directories(m_dir, ec);
        return WriteFileReplacing(PathOf(name).string(), text, error) == WriteFileStatus::Ok;
    }

    bool Remove(const std::string& name, std::string* error) override {
        std::error_code ec;
        if (!fs::remove(PathOf(name), ec)) {
            *error = ec ? ec.message() : "no profile of that name in " + m_dir.string();
            return false;
        }
        return true;
    }

private:
    fs::path PathOf(const std::string& name) const { return m_dir / fs::u8path(name + ".json"); }
    fs::path m_dir;
};

bool ParseListen(const std::string& text, tcp::endpoint* at, std::string* error, const std::string& option = "--listen",
                 int examplePort = 6742) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) {
        const std::string port = std::to_string(examplePort);
        *error = option + " " + text + ": ADDRESS:PORT (127.0.0.1:" + port + ", [::1]:" + port +
                 "; port 0 picks a free one)";
        return false;
    }
    std::string host = text.substr(0, colon);
    const std::string portText = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host == "localhost") host = "127.0.0.1";
    char* end = nullptr;
    errno = 0;
    const unsigned long port = std::strtoul(portText.c_str(), &end, 10);
    if (errno != 0 || *end != 0 || port > 65535 || portText.find_first_not_of("0123456789") != std::string::npos) {
        *error = option + " " + text + ": the port is 0-65535";
        return false;
    }
    error_code ec;
    const asio::ip::address address = asio::ip::make_address(host, ec);
    if (ec) {
        *error = option + " " + text + ": " + host + " is not an IP address";
        return false;
    }
    *at = tcp::endpoint(address, static_cast<unsigned short>(port));
    return true;
}

// --http takes a port alone for loopback: "6743" is 127.0.0.1:6743.
bool ParseHttp(const std::string& text, tcp::endpoint* at, std::string* error) {
    const bool portOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    return ParseListen(portOnly ? "127.0.0.1:" + text : text, at, error, "--http", 6743);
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
}

#ifdef _WIN32
// Calls back on each resume from sleep (PBT_APMRESUMEAUTOMATIC), on a thread
// of the system's. RegisterSuspendResumeNotification is found at run time: it
// is there from Windows 8 on, and without it the service runs on unhooked.
class CResumeNotification {
public:
    CResumeNotification() = default;
    CResumeNotification(const CResumeNotification&) = delete;
    CResumeNotification& operator=(const CResumeNotification&) = delete;
    ~CResumeNotification() {
        if (m_handle != nullptr && m_unregister != nullptr) m_unregister(m_handle);
    }

    bool Register(std::function<void()> onResume) {
        // The subscription record and callback as the power notification API lays them out.
        using Callback = ULONG(CALLBACK*)(PVOID context, ULONG type, PVOID setting);
        struct Subscription {
            Callback callback;
            PVOID context;
        };
        using RegisterFn = HANDLE(WINAPI*)(HANDLE recipient, DWORD flags);
        constexpr DWORD kNotifyCallback = 2;  // DEVICE_NOTIFY_CALLBACK
        HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
        if (user32 == nullptr) user32 = ::LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (user32 == nullptr) return false;
        RegisterFn registerFn = nullptr;
        FARPROC found = ::GetProcAddress(user32, "RegisterSuspendResumeNotification");
        std::memcpy(&registerFn, &found, sizeof registerFn);
        found = ::GetProcAddress(user32, "UnregisterSuspendResumeNotification");
        std::memcpy(&m_unregister, &found, sizeof m_unregister);
        if (registerFn == nullptr || m_unregister == nullptr) return false;
        m_onResume = std::move(onResume);
        static Subscription subscription;  // read by the system for as long as the registration lasts
        subscription = {&CResumeNotification::OnEvent, this};
        m_handle = registerFn(&subscription, kNotifyCallback);
        return m_handle != nullptr;
    }

private:
    static ULONG CALLBACK OnEvent(PVOID context, ULONG type, PVOID) {
        if (type == PBT_APMRESUMEAUTOMATIC) static_cast<CResumeNotification*>(context)->m_onResume();
        return ERROR_SUCCESS;
    }

    std::function<void()> m_onResume;
    HANDLE m_handle = nullptr;
    BOOL(WINAPI* m_unregister)(HANDLE) = nullptr;
};

// Ctrl-C, Ctrl-Break, closing the console, logging off: stop as on SIGTERM.
// Windows ends the process when the handler returns from a close event, so
// the handler waits (a few seconds at most) for the service to finish.
std::atomic<asio::io_context*> g_stopIo{nullptr};
std::function<void()>* g_stop = nullptr;
std::atomic<bool> g_finished{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    asio::io_context* io = g_stopIo.load();
    if (io == nullptr || g_stop == nullptr) return FALSE;
    std::function<void()> stop = *g_stop;
    asio::post(*io, stop);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        for (int i = 0; i < 400 && !g_finished.load(); ++i) Sleep(10);
    }
    return TRUE;
}
#endif

}  // namespace

std::string DefaultProfilesDir() {
    const std::string folder = ConfigFolder();
#ifdef _WIN32
    return folder.empty() ? std::string("profiles") : folder + "\\profiles";
#else
    return folder.empty() ? std::string("profiles") : folder + "/profiles";
#endif
}

CLI::App* AddCommand(CLI::App& app, Options* options) {
    CLI::App* serve = app.add_subcommand(
        "serve", "A lighting service for OpenRGB clients (the OpenRGB SDK protocol, versions 0-4) and, with --http, a page "
                 "for browsers, until Ctrl-C");
    serve->add_option("--listen", options->listen, "ADDRESS:PORT to listen on; port 0 picks a free one")
        ->capture_default_str();
    serve->add_option("--max-clients", options->maxClients, "Connections served at once; more are refused")
        ->capture_default_str()
        ->check(CLI::Range(1u, 1024u));
    serve->add_option("--profiles", options->profiles, "Folder of the profiles clients list, save, load and delete")
        ->default_str(DefaultProfilesDir());
    serve->add_flag("--quiet", options->quiet, "No line per connection and refused packet on stderr");
    serve->add_flag("--apply-default", options->applyDefault,
                    "Apply the default profile (" + DefaultProfilePath() + ") before serving, as at logon");
    serve->add_option("--http", options->http,
                      "[ADDRESS:]PORT of the page (a browser's view of the boards); a port alone is on 127.0.0.1");
    // Hidden: lets the tests see a stalled request closed without waiting the full limit.
    serve->add_option("--http-receive-ms", options->httpReceiveMs)->group("")->check(CLI::Range(100u, 600000u));
    serve->add_option("--http-idle-ms", options->httpIdleMs)->group("")->check(CLI::Range(100u, 600000u));
    serve->add_flag("--no-pacing", options->noPacing, "Bench: write every edit at once, no 30 ms between writes")
        ->group("Bench");
    serve->add_flag("--stats", options->stats, "Bench: at exit, the writes that landed and how long their values waited")
        ->group("Bench");
    serve->footer(
        "Each NVIDIA adapter is a controller, each zone a zone with one LED; modes Direct, Static, Breathing, Off.\n"
        "Writes to one board stay 30 ms apart; faster clients are coalesced to the latest value of each zone.");
    return serve;
}

int Run(const Options& options) {
    CLog log(options.quiet);
    tcp::endpoint at;
    std::string error;
    if (!ParseListen(options.listen, &at, &error)) {
        log.Always(error);
        return 2;
    }
    if (!at.address().is_loopback())
        log.Always("warning: listening on " + at.address().to_string() +
                   ", not a loopback address: anyone who reaches this machine on the network can drive its lighting");
    tcp::endpoint httpAt;
    if (!options.http.empty()) {
        if (!ParseHttp(options.http, &httpAt, &error)) {
            log.Always(error);
            return 2;
        }
        if (!httpAt.address().is_loopback())
            log.Always("warning: the page on " + httpAt.address().to_string() +
                       ", not a loopback address: anyone who reaches this machine on the network can drive its lighting");
    }

    CExports exports;
    CProfileDir profiles(options.profiles.empty() ? DefaultProfilesDir() : options.profiles);
    WriteStats stats;
    PacingOptions pacing;
    pacing.pacing = !options.noPacing;
    if (options.stats) {
        pacing.stats = &stats;
        pacing.clock = [] { return Clock::now(); };
    }

    asio::io_context io(1);
    Limits limits;
    limits.maxClients = options.maxClients;
    // The server is the boards' sink, and the boards are the server's lighting side.
    struct Forward final : ISink {
        CServer* server = nullptr;
        CLog* log = nullptr;
        void Send(uint64_t s, std::vector<uint8_t> p) override {
            if (server) server->Send(s, std::move(p));
        }
        void Broadcast(std::vector<uint8_t> p, uint32_t v) override {
            if (server) server->Broadcast(std::move(p), v);
        }
        void Log(const std::string& line) override { log->Client(line); }
    } sink;
    sink.log = &log;
    CBoards boards(exports, profiles, sink, pacing);
    CLibraryLoop library(boards);
    CServer server(io, library, boards, limits, log);
    sink.server = &server;
    HttpLimits httpLimits;
    httpLimits.receive = std::chrono::milliseconds(options.httpReceiveMs);
    httpLimits.idle = std::chrono::milliseconds(options.httpIdleMs);
    CHttpServer page(io, library, boards, httpLimits, log);

    library.Start();
    std::promise<std::pair<uint32_t, size_t>> started;
    library.Post([&] { started.set_value({boards.Start(), boards.ControllerCount()}); });
    const auto [initResult, controllers] = started.get_future().get();
    // The profile `kxillum load --default` applies, through the same paced writes as a client's.
    const auto applyDefault = [&boards, &log](const std::string& when) {
        const std::string path = DefaultProfilePath();
        std::string text, why;
        if (ReadTextFile(path, kMaxProfileBytes, &text, &why) == ReadFileStatus::Ok) {
            boards.ApplyProfile({0, "default profile" + when}, path, text, Clock::now());
        } else {
            log.Always("no default profile applied" + when + ": " + (why.empty() ? path : why));
        }
    };
    if (options.applyDefault) library.Post([&applyDefault] { applyDefault(""); });
#ifdef _WIN32
    // Boards come back from sleep at their own power-on lighting, so the default
    // profile goes on again after each resume.
    CResumeNotification resumed;
    if (options.applyDefault) resumed.Register([&library, &applyDefault] {
        library.Post([&applyDefault] { applyDefault(" (after a resume)"); });
    });
#endif
    if (initResult != ILLUM_OK) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(initResult));
        log.Always(std::string("KxInitIllumLib: ") + code +
                   (controllers == 0 ? "; no controllers to serve" : "; serving the boards it bound"));
    }
    if (!server.Listen(at, &error)) {
        log.Always("cannot listen on " + error);
        library.Drain();
        library.Join();
        return 1;
    }
    if (!options.http.empty() && !page.Listen(httpAt, &error)) {
        log.Always("cannot serve the page on " + error);
        server.Stop();
        library.Drain();
        library.Join();
        return 1;
    }
    std::printf("kxillum serve: listening on %s (OpenRGB SDK protocol 0-%u), %zu controllers\n",
                EndpointText(server.Local()).c_str(), openrgb::kServerProtocolVersion, controllers);
    if (!options.http.empty()) {
        // Bound to every address: the page's own is reachable here as loopback (a browser refuses 0.0.0.0).
        tcp::endpoint shown = page.Local();
        if (shown.address().is_unspecified())
            shown.address(shown.address().is_v6() ? asio::ip::address(asio::ip::address_v6::loopback())
                                                  : asio::ip::address(asio::ip::address_v4::loopback()));
        std::printf("kxillum serve: page at http://%s/\n", EndpointText(shown).c_str());
    }
    std::fflush(stdout);

    const auto began = Clock::now();
    bool stopping = false;
    std::function<void()> stop = [&] {
        if (stopping) return;
        stopping = true;
        server.Stop();
        page.Stop();
        library.Drain();
    };
    asio::signal_set signals(io);
#ifdef _WIN32
    g_stop = &stop;
    g_stopIo = &io;
    SetConsoleCtrlHandler(nullptr, FALSE);  // Ctrl-C stops the service even when its parent had it ignored
    SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
#else
    signals.add(SIGINT);
    signals.add(SIGTERM);
    signals.async_wait([&](const error_code& ec, int) {
        if (!ec) stop();
    });
#endif
    io.run();
    library.Join();
    if (options.stats) PrintStats(stats, std::chrono::duration<double>(Clock::now() - began).count(), log);
    log.Client("stopped: clients closed, library freed");
#ifdef _WIN32
    g_finished = true;
    g_stopIo = nullptr;
#endif
    return 0;
}

}  // namespace kx::serve
