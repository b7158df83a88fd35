// kxillum serve: a lighting service that speaks the OpenRGB SDK protocol, so
// that every OpenRGB client (Home Assistant, the SDK clients, bridges) drives
// the boards through the library. One event loop for every socket; one thread
// owns the library and makes every export call.
#pragma once

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace kx::serve {

struct Options {
    std::string listen = "127.0.0.1:6742";
    uint32_t maxClients = 16;
    std::string profiles;  // empty: the user's kxillum profiles folder
    bool quiet = false;
    bool applyDefault = false;  // the default profile onto the boards before serving
    std::string http;           // the page's [ADDRESS:]PORT; empty: no page
    uint32_t httpReceiveMs = 10000;  // a request must arrive whole within this (tests shorten it)
    // Bench modes.
    bool noPacing = false;  // every edit lands at once
    bool stats = false;     // at exit, the writes that landed and how long their values waited
};

// Registers `serve` and its options on the tool's command line.
CLI::App* AddCommand(CLI::App& app, Options* options);

// Runs until SIGINT/SIGTERM (Ctrl-C or closing the console on Windows): the
// process's exit code.
int Run(const Options& options);

// Where profiles live unless --profiles names a folder: "profiles" in the
// user's KxIllum configuration folder.
std::string DefaultProfilesDir();

}  // namespace kx::serve
