// The lighting service: the OpenRGB SDK protocol, so that every OpenRGB
// client (Home Assistant, the SDK clients, bridges) drives the boards through
// the library, and with `http` the page. One event loop for every socket; one
// thread owns the library and makes every export call. This is the
// composition root: it only wires the pieces of the folders beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "service/Commands.h"

namespace kx::service {

struct Options {
    std::string listen = "127.0.0.1:6742";
    // --allow values: who else than this machine is served, on both ports ("192.168.1.20", "10.0.0.0/8,fd00::/8");
    // empty: everyone who reaches them.
    std::vector<std::string> allow;
    uint32_t maxClients = 16;
    std::string profiles;  // empty: the user's kxillum profiles folder
    bool quiet = false;
    bool applyDefault = false;  // the default profile onto the boards before serving
    std::string http;           // the page's [ADDRESS:]PORT; empty: no page
    uint32_t httpReceiveMs = 10000;  // a request must arrive whole within this (tests shorten it)
    uint32_t httpIdleMs = 30000;     // a keep-alive connection may idle this long (tests shorten it)
    uint32_t httpWatchMs = 500;      // how often open event streams look for other processes' changes
    // Where to say where the service serves (host/RuntimeFile.h); empty: nowhere.
    std::string runtimeFile;
    // Where the service's lines go when there is no stderr to read; unset: stderr.
    std::function<void(const std::string& line)> logTo;
    // The state changed (a client came or went); on one of the service's threads.
    std::function<void()> changed;
    // A problem a person must see (no default profile applied, the library's
    // init failed, ...), after its line on the log; on any of the service's threads.
    std::function<void(const std::string& line)> problem;
    // The logon entry the page shows and switches (for this machine's own
    // browser only); unset: the page says the switch is not available here.
    LogonHooks logon;
    // Bench modes.
    bool noPacing = false;  // every edit lands at once
    bool stats = false;     // at exit, the writes that landed and how long their values waited
};

// Where Start got: serving (the addresses bound), or why not.
struct StartResult {
    int exitCode = 0;     // as Run's
    std::string error;    // not serving: why, as the log said it
    std::string sdk;      // ADDRESS:PORT of the SDK protocol
    std::string page;     // the page's URL; empty without one
    size_t controllers = 0;
    bool Ok() const { return exitCode == 0; }
};

// What a tooltip says.
struct ServiceState {
    bool serving = false;
    std::string why;  // not serving: why
    size_t boards = 0;
    size_t clients = 0;
    std::string sdk, page;
};

// The service inside a program of its own (`kxillum serve`, the
// notification-area program): Start binds and serves on threads of its own,
// commands run on the library thread and answer through `done` there, Stop
// lands what is pending and frees the library. Start and Stop from one thread,
// never from `done` or Options::changed.
class CService {
public:
    CService();
    ~CService();  // Stop
    CService(const CService&) = delete;
    CService& operator=(const CService&) = delete;

    StartResult Start(const Options& options);
    // Closes the clients, lands the pending writes, calls KxFreeIllumLib, removes the runtime file.
    void Stop();

    void LoadProfile(const std::string& name, CommandDone done);
    void LightsOff(CommandDone done);
    void LightsOn(CommandDone done);
    void SaveDefault(CommandDone done);
    void ApplyDefault(CommandDone done);
    // The profiles of the folder, by name.
    std::vector<std::string> ProfileNames();
    // A profile's text; empty when it cannot be read.
    std::string ProfileText(const std::string& name);
    // The default profile's text; empty when there is none.
    std::string DefaultProfileText();
    ServiceState State() const;

    // What the system's power notification calls (and tests): before a
    // suspend the lighting is read and kept (waiting for the library thread a
    // bounded while); after the resume what was kept is put back, the default
    // profile only when nothing could be read. Only with applyDefault.
    void Suspending();
    void Resumed();

private:
    struct Parts;
    std::unique_ptr<Parts> m;
};

// Runs until SIGINT/SIGTERM (Ctrl-C or closing the console on Windows): the
// process's exit code (0; 1 cannot listen; 2 a bad address or --allow entry).
int Run(const Options& options);

}  // namespace kx::service
