// The lighting service: the OpenRGB SDK protocol, so that every OpenRGB
// client (Home Assistant, the SDK clients, bridges) drives the boards through
// the library, and with `http` the page. One event loop for every socket; one
// thread owns the library and makes every export call. This is the
// composition root: it only wires the pieces of the folders beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    // Bench modes.
    bool noPacing = false;  // every edit lands at once
    bool stats = false;     // at exit, the writes that landed and how long their values waited
};

// Runs until SIGINT/SIGTERM (Ctrl-C or closing the console on Windows): the
// process's exit code (0; 1 cannot listen; 2 a bad address or --allow entry).
int Run(const Options& options);

}  // namespace kx::service
