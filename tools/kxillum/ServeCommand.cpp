#include "tools/kxillum/ServeCommand.h"

#include <CLI/CLI.hpp>

#include "host/ConfigPath.h"
#include "service/lighting/ProfileFolder.h"

namespace kx::tool {

CLI::App* AddServeCommand(CLI::App& app, service::Options* options) {
    CLI::App* serve = app.add_subcommand(
        "serve", "A lighting service for OpenRGB clients (the OpenRGB SDK protocol, versions 0-4) and, with --http, a page "
                 "for browsers, until Ctrl-C");
    serve->add_option("--listen", options->listen, "ADDRESS:PORT to listen on; port 0 picks a free one")
        ->capture_default_str();
    serve->add_option("--allow", options->allow,
                      "The other machines served on both ports, comma-separated or repeated: addresses and networks "
                      "(192.168.1.20, 10.0.0.0/8, fd00::/8); any other client is closed at once")
        ->type_name("ADDR[/PREFIX],...")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    serve->add_option("--max-clients", options->maxClients, "Connections served at once; more are refused")
        ->capture_default_str()
        ->check(CLI::Range(1u, 1024u));
    serve->add_option("--profiles", options->profiles, "Folder of the profiles clients list, save, load and delete")
        ->default_str(service::DefaultProfilesDir());
    serve->add_flag("--quiet", options->quiet, "No line per connection and refused packet on stderr");
    serve->add_flag("--apply-default", options->applyDefault,
                    "Apply the default profile (" + DefaultProfilePath() + ") before serving, as at logon");
    serve->add_option("--http", options->http,
                      "[ADDRESS:]PORT of the page (a browser's view of the boards); a port alone is on 127.0.0.1");
    // Hidden: lets the tests see a stalled request closed without waiting the full limit.
    serve->add_option("--http-receive-ms", options->httpReceiveMs)->group("")->check(CLI::Range(100u, 600000u));
    serve->add_option("--http-idle-ms", options->httpIdleMs)->group("")->check(CLI::Range(100u, 600000u));
    serve->add_option("--http-watch-ms", options->httpWatchMs)->group("")->check(CLI::Range(50u, 600000u));
    serve->add_flag("--no-pacing", options->noPacing, "Bench: write every edit at once, no 30 ms between writes")
        ->group("Bench");
    serve->add_flag("--stats", options->stats, "Bench: at exit, the writes that landed and how long their values waited")
        ->group("Bench");
    serve->footer(
        "Each NVIDIA adapter is a controller, each zone a zone with one LED; modes Direct, Static, Breathing, Off.\n"
        "Writes to one board stay 30 ms apart; faster clients are coalesced to the latest value of each zone.\n"
        "Without --allow, everyone who reaches a port is served; with it, the clients it names and this machine\n"
        "(127.0.0.1, ::1). Other machines reach a port on the network: --listen 0.0.0.0:6742, --http 0.0.0.0:6743.\n"
        "A home automation server at 192.168.1.20: kxillum serve --listen 0.0.0.0:6742 --allow 192.168.1.20");
    return serve;
}

}  // namespace kx::tool
