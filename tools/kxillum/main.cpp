// kxillum: a command-line host of KxIllumLib. It sees and sets the lighting of
// NVIDIA boards through the nine exports alone, as any host would; on Linux
// the library drives a simulated rig.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/ConfigPath.h"
#include "host/RuntimeFile.h"
#include "tools/kxillum/Arguments.h"
#include "tools/kxillum/CommandLine.h"
#include "tools/kxillum/Commands.h"
#include "tools/kxillum/Format.h"
#include "tools/kxillum/LogonHooks.h"
#include "tools/kxillum/Render.h"
#include "tools/kxillum/RigOptions.h"
#include "tools/kxillum/ServeCommand.h"
#include "tools/kxillum/Terminal.h"

#ifndef KXILLUM_VERSION_TEXT
#define KXILLUM_VERSION_TEXT "0.0.0"
#endif

namespace {

using namespace kx::tool;

constexpr const char* kFooter =
    "Exit status: 0 done, 1 a library call failed (its result code is named), 2 bad command line or value out of\n"
    "range, an adapter or zone the machine does not have among them (nothing written), 3 a profile or rig file that cannot be used (also a profile no board here takes:\n"
    "nothing written) or a logon entry that kxillum did not write (left alone), 4 a load that applied some boards\n"
    "and left others out, 5 a command that only a running service can do (an effect) and none runs.\n"
    "While a service runs (kxillum serve, kxillumw), off, on and load go through it, so that its effects stop and start.";

// load's own, under its options.
constexpr const char* kLoadFooter =
    "Each board is checked before the first write: a board with an entry that does not fit it (no such zone,\n"
    "another zone type) gets nothing, and so does a board that is not in this machine; the others are applied.\n"
    "Exit status: 0 all applied, 4 partly applied (some boards left out), 3 nothing applied because no board\n"
    "takes the profile, or the file cannot be used (nothing written), 1 a library call failed.";

// The first word that is neither an option, an option's value nor a command:
// a mistyped command, for a message that names it (CLI11 would only say that
// a command is required). `arguments` in the order typed.
std::optional<std::string> UnknownCommand(const CLI::App& app, const std::vector<std::string>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--") return std::nullopt;
        if (word.rfind("-", 0) == 0) {
            const std::string name = word.substr(0, word.find('='));
            const CLI::Option* option = app.get_option_no_throw(name);
            if (option != nullptr && option->get_items_expected_min() > 0 && word.find('=') == std::string::npos) ++i;
            continue;
        }
        std::vector<std::string> names;
        for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
            names.push_back(command->get_name());
        if (std::find(names.begin(), names.end(), word) != names.end()) return std::nullopt;
        const std::string nearest = NearestName(word, names);
        return "'" + ArgumentText(word) + "' is not a kxillum command" +
               (nearest.empty() ? std::string() : "; did you mean '" + nearest + "'?") + " (kxillum --help lists them)";
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"kxillum: see and set the RGB lighting of NVIDIA boards through KxIllumLib", "kxillum"};
    app.set_version_flag("--version", "kxillum " KXILLUM_VERSION_TEXT);
    app.require_subcommand(1);
    app.fallthrough();
    app.footer(kFooter);

    bool json = false;
    app.add_flag("--json", json, "Print one JSON document on stdout");

    // Numbers are taken as text and read strictly (Arguments.h): CLI11 would take "" as 0 and "nan" as a number.
    std::string adapterText, zoneText;
    const char* adapterHelp = "Adapter index, as `kxillum list` numbers them";
    const char* zoneHelp = "Zone index, as `kxillum zones ADAPTER` numbers them";

    CLI::App* list = app.add_subcommand("list", "The adapter inventory: vendor, description, IDs, PCI location, memory, driver");

    CLI::App* zones = app.add_subcommand("zones", "Every lighting zone of an adapter (or of every NVIDIA adapter) with its control");
    CLI::Option* zonesAdapter = zones->add_option("ADAPTER", adapterText, std::string(adapterHelp) + " (all when left out)");

    CLI::App* get = app.add_subcommand("get", "One zone's control (every zone of the adapter without a zone)");
    get->add_option("ADAPTER", adapterText, adapterHelp)->required();
    CLI::Option* getZone = get->add_option("ZONE", zoneText, std::string(zoneHelp) + " (every zone when left out)");

    CLI::App* set = app.add_subcommand(
        "set", "Change one zone, or every zone of an adapter: fields not given keep their values (one write per zone)");
    set->add_option("ADAPTER", adapterText, adapterHelp)->required();
    CLI::Option* setZone = set->add_option("ZONE", zoneText, std::string(zoneHelp) + " (every zone when left out)");
    std::string modeText;
    CLI::Option* modeOption = set->add_option("--mode", modeText, "manual | piecewise (breathing)");
    std::string values[kx::kZoneValueFieldCount];
    CLI::Option* valueOptions[kx::kZoneValueFieldCount] = {};
    for (size_t i = 0; i < kx::kZoneValueFieldCount; ++i) {
        const kx::ZoneValueField& f = kx::ZoneValueFields()[i];
        std::string help = std::string(f.label) + ": " + kx::ZoneValueRangeText(f.kind);
        if (f.kind == kx::ZoneValueKind::Colour) help += " (" + std::string(f.name) + ")";
        // --colour as well as --color: the output says "colour".
        std::string names = f.option;
        if (names.rfind("--color", 0) == 0) names += ",--colour" + names.substr(7);
        valueOptions[i] = set->add_option(names, values[i], help);
    }
    set->footer("Colour names:" + [] {
        std::string names;
        for (size_t i = 0; i < kx::kNamedColourCount; ++i) names += std::string(" ") + kx::NamedColours()[i].name;
        return names;
    }() + "\nEnd point B (--color-b, --brightness-b, --white-b) and the cycle options belong to --mode piecewise.");

    CLI::App* off = app.add_subcommand("off", "Brightness 0 on the zones named (all zones of all NVIDIA adapters by default)");
    CLI::Option* offAdapter = off->add_option("ADAPTER", adapterText, adapterHelp);
    CLI::Option* offZone = off->add_option("ZONE", zoneText, zoneHelp);
    off->footer("Each zone's brightness is kept in the user's lights-off file, for `kxillum on`.");
    CLI::App* on = app.add_subcommand("on", "The brightness that `off` kept, back on the zones named that are still dark");
    CLI::Option* onAdapter = on->add_option("ADAPTER", adapterText, adapterHelp);
    CLI::Option* onZone = on->add_option("ZONE", zoneText, zoneHelp);

    CLI::App* effect = app.add_subcommand(
        "effect", "Start an effect in the running service (kxillum serve, kxillumw), on one board or on all in step; "
                  "`effect off` stops it");
    EffectRequest effectRequest;
    std::string periodText, effectBrightnessText, coloursText;
    effect->add_option("NAME", effectRequest.name, "spectrum-cycle | rainbow-wave | color-cycle, or off")->required();
    CLI::Option* effectAdapter = effect->add_option("ADAPTER", adapterText, std::string(adapterHelp) + " (all boards, in step, when left out)");
    CLI::Option* periodOption = effect->add_option("--period", periodText, "Seconds for one turn (or one pass through the colours), 2-600");
    CLI::Option* effectBrightness = effect->add_option("--brightness", effectBrightnessText, "Percent, 0-100");
    CLI::Option* coloursOption = effect->add_option("--colors,--colours", coloursText,
                                                    "color-cycle: 2 to 8 colours, comma-separated (red,#00FF00,0000FF)");
    effect->add_flag("--reverse", effectRequest.reverse, "rainbow-wave: from the last zone to the first");
    effect->footer("Effects are drawn by the service, found through its runtime file: with none running, exit 5.\n"
                   "A mode, zone or profile written by anyone to a board under an effect stops it there.");

    CLI::App* demo = app.add_subcommand("demo", "Animate every zone of every NVIDIA adapter (a colour cycle), then restore them");
    std::string secondsText = "10", intervalText = "30";
    bool keep = false;
    demo->add_option("--seconds", secondsText, "How long to run, 0-86400 (at least one frame)")->capture_default_str();
    demo->add_option("--interval", intervalText, "Milliseconds between writes to the same board, 0-10000")->capture_default_str();
    demo->add_flag("--keep", keep, "Leave the last frame instead of restoring the lighting");

    CLI::App* devices = app.add_subcommand("devices", "The illumination devices of an adapter, or the library's answer");
    devices->add_option("ADAPTER", adapterText, adapterHelp)->required();

    std::string file;
    bool useDefault = false;
    CLI::App* save = app.add_subcommand("save", "Every zone's control of every NVIDIA adapter to a JSON profile");
    CLI::Option* saveFile = save->add_option("FILE", file, "Profile to write: a file, or a NAME of the profiles folder");
    save->add_flag("--default", useDefault, "Write the default profile (kxillum default path), creating its folder")->excludes(saveFile);
    CLI::App* load = app.add_subcommand("load", "A profile back onto the boards it was saved from (each board checked whole first)");
    load->footer(kLoadFooter);
    CLI::Option* loadFile = load->add_option("FILE", file, "Profile to read: a file, or a NAME of the profiles folder");
    load->add_flag("--default", useDefault, "Apply the default profile")->excludes(loadFile);

    CLI::App* profiles = app.add_subcommand(
        "profiles", "The profiles folder (`kxillum serve`'s clients and the page use it): save NAME and load NAME use it too");

    CLI::App* defaults = app.add_subcommand("default", "The default profile: the one `load --default` and the logon service apply");
    defaults->require_subcommand(1);
    CLI::App* defaultPath = defaults->add_subcommand("path", "Where the default profile is kept");
    CLI::App* defaultShow = defaults->add_subcommand("show", "What the default profile holds");
    CLI::App* defaultSet = defaults->add_subcommand("set", "Check FILE whole as a profile, then copy it to the default profile");
    defaultSet->add_option("FILE", file, "Profile to copy")->required();

    CLI::App* autostart = app.add_subcommand(
        "autostart", "Start the service with the default profile at logon (Windows: kxillumw.exe from the Run key; "
                     "elsewhere: `kxillum serve --apply-default --quiet` from XDG autostart)");
    autostart->require_subcommand(1);
    CLI::App* autostartOn = autostart->add_subcommand("on", "Install the logon entry, pointing at this installation");
    kx::tool::LogonOptions logon = kx::tool::LogonDefaults();
    bool logonNoHttp = false;
    autostartOn->add_option("--listen", logon.listen, "ADDRESS:PORT of the SDK protocol at logon")->capture_default_str();
    autostartOn->add_option("--http", logon.http, "[ADDRESS:]PORT of the page at logon; a port alone is on 127.0.0.1")
        ->capture_default_str();
    autostartOn->add_flag("--no-http", logonNoHttp, "No page at logon");
    autostartOn->add_option("--profiles", logon.profiles, "The profiles folder at logon");
    CLI::App* autostartOff = autostart->add_subcommand("off", "Remove the logon entry that `autostart on` wrote (never another one)");
    autostart->add_subcommand("status", "What is installed, and whether it starts this executable");

    kx::service::Options serveOptions;
    CLI::App* serve = kx::tool::AddServeCommand(app, &serveOptions);

    RigOptions rig;
    AddRigOptions(app, &rig);

    try {
        // CLI11 takes the arguments last first, without the program's name.
        std::vector<std::string> arguments = CommandLineArguments(argc, argv);
        if (!arguments.empty()) arguments.erase(arguments.begin());
        if (const std::optional<std::string> unknown = UnknownCommand(app, arguments)) {
            json = std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();  // not parsed yet
            throw CLI::ValidationError(*unknown, static_cast<int>(CLI::ExitCodes::ExtrasError));
        }
        std::reverse(arguments.begin(), arguments.end());
        app.parse(arguments);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);  // --help, --version
        app.exit(e);
        if (json) {
            Outcome usage;
            usage.diagnostics.failures.emplace_back(kExitUsage, e.what());
            RenderJson(usage);
        }
        return kExitUsage;
    }

    RenderStyle style;
    style.json = json;
    const bool terminal = StdoutIsTerminal();
    const char* noColor = std::getenv("NO_COLOR");
    style.truecolour = !json && (noColor == nullptr || *noColor == 0) && WantTruecolour(std::getenv("COLORTERM"), terminal);
    PrepareConsole(style.truecolour);

    Outcome outcome;
    Diagnostics& diagnostics = outcome.diagnostics;
    if (serve->parsed()) {
        // A service: it says what it does as it goes, and its exit status is its own.
        try {
            UseRigForService(rig);
            // Where the command line finds this service (effects, lights off and on, loads).
            serveOptions.runtimeFile = kx::RuntimeFilePath();
            if (serveOptions.runtimeFile.empty())
                std::fprintf(stderr, "kxillum serve: %s: kxillum effect, off, on and load will not find this service\n",
                             kx::NoRuntimeFolderReason());
            // The page's logon switch writes the entry with the options this service runs with.
            serveOptions.logon = kx::tool::MakeLogonHooks({serveOptions.listen, serveOptions.http, serveOptions.profiles});
            return kx::service::Run(serveOptions);
        } catch (Failure& failure) {
            diagnostics.failures.push_back(std::move(failure));
            Render(outcome, style);
            return diagnostics.Exit();
        }
    }
    // Before the library is touched: a number that is not one is a bad command line.
    const auto index = [](const char* name, const std::string& text) {
        int32_t value = 0;
        std::string error;
        if (!ParseIndexArgument(name, text, &value, &error)) throw Failure{kExitUsage, error};
        return value;
    };
    const auto adapter = [&] { return index("ADAPTER", adapterText); };
    const auto zone = [&] { return index("ZONE", zoneText); };
    auto run = [&]() -> Result {
        if (Result rigResult; RunRigCommand(rig, &rigResult)) return rigResult;
        if (list->parsed()) return RunList(diagnostics);
        if (zones->parsed()) return zonesAdapter->count() > 0 ? Result(RunZones(diagnostics, adapter())) : Result(RunAllZones(diagnostics));
        if (get->parsed())
            return getZone->count() > 0 ? Result(RunGet(diagnostics, adapter(), zone())) : Result(RunZones(diagnostics, adapter()));
        if (set->parsed()) {
            const int32_t a = adapter();
            const std::optional<int32_t> z = setZone->count() > 0 ? std::optional<int32_t>(zone()) : std::nullopt;
            ZoneEdit edit;
            std::string error;
            if (modeOption->count() > 0 && !SetEditMode(&edit, modeText, &error)) throw Failure{kExitUsage, error};
            for (size_t i = 0; i < kx::kZoneValueFieldCount; ++i)
                if (valueOptions[i]->count() > 0 && !SetEditValue(&edit, i, values[i], &error)) throw Failure{kExitUsage, error};
            return z ? Result(RunSet(diagnostics, a, *z, edit)) : Result(RunSetBoard(diagnostics, a, edit));
        }
        if (off->parsed()) {
            std::optional<int32_t> a, z;
            if (offAdapter->count() > 0) a = adapter();
            if (offZone->count() > 0) z = zone();
            if (std::optional<OffResult> done = LightsThroughService(diagnostics, false, a, z)) return *done;
            return RunOff(diagnostics, a, z);
        }
        if (on->parsed()) {
            std::optional<int32_t> a, z;
            if (onAdapter->count() > 0) a = adapter();
            if (onZone->count() > 0) z = zone();
            if (std::optional<OffResult> done = LightsThroughService(diagnostics, true, a, z)) return *done;
            return RunOn(diagnostics, a, z);
        }
        if (effect->parsed()) {
            std::optional<int32_t> a;
            if (effectAdapter->count() > 0) a = adapter();
            if (effectRequest.name == "off") {
                if (periodOption->count() + effectBrightness->count() + coloursOption->count() > 0 || effectRequest.reverse)
                    throw Failure{kExitUsage, "effect off takes no effect options"};
                return RunEffectOff(diagnostics, a);
            }
            effectRequest.adapter = a;
            std::string error;
            if (periodOption->count() > 0) {
                double seconds = 0;
                if (!ParseSecondsArgument("--period", periodText, 600, &seconds, &error)) throw Failure{kExitUsage, error};
                effectRequest.periodMs = static_cast<uint32_t>(seconds * 1000 + 0.5);
            }
            if (effectBrightness->count() > 0) {
                uint32_t value = 0;
                if (!ParseWholeArgument("--brightness", effectBrightnessText, 100, "0-100 (%)", &value, &error))
                    throw Failure{kExitUsage, error};
                effectRequest.brightness = value;
            }
            if (coloursOption->count() > 0 && !ParseColourList("--colors", coloursText, &effectRequest.colours, &error))
                throw Failure{kExitUsage, error};
            return RunEffect(diagnostics, effectRequest);
        }
        if (demo->parsed()) {
            DemoOptions options{0, 0, keep, {}};
            std::string error;
            if (!ParseSecondsArgument("--seconds", secondsText, 86400, &options.seconds, &error) ||
                !ParseWholeArgument("--interval", intervalText, 10000, "0-10000 (ms)", &options.intervalMs, &error))
                throw Failure{kExitUsage, error};
            if (terminal && !json) options.onFrame = [&](const DemoResult& frame) { DrawDemoFrame(frame, style.truecolour); };
            return RunDemo(diagnostics, options);
        }
        if (devices->parsed()) return RunDevices(diagnostics, adapter());
        if ((save->parsed() || load->parsed()) && !useDefault && file.empty())
            throw Failure{kExitUsage, std::string(save->parsed() ? "save" : "load") + ": FILE or --default is required"};
        if (save->parsed())
            return useDefault ? Result(RunSaveDefault(diagnostics)) : Result(RunSave(diagnostics, ProfileFileOf(file, true)));
        if (load->parsed()) {
            const std::string path = useDefault ? kx::DefaultProfilePath() : ProfileFileOf(file, false);
            if (std::optional<ServiceResult> done = LoadThroughService(diagnostics, path, useDefault)) return *done;
            return useDefault ? Result(RunLoadDefault(diagnostics)) : Result(RunLoad(diagnostics, path));
        }
        if (profiles->parsed()) return RunProfiles();
        if (defaultPath->parsed()) return RunDefaultPath();
        if (defaultShow->parsed()) return RunDefaultShow();
        if (defaultSet->parsed()) return RunDefaultSet(file);
        if (autostart->parsed()) {
            if (logonNoHttp) logon.http.clear();
            return RunAutostart(diagnostics,
                                autostartOn->parsed()    ? AutostartResult::Action::On
                                : autostartOff->parsed() ? AutostartResult::Action::Off
                                                         : AutostartResult::Action::Status,
                                logon);
        }
        throw Failure{kExitUsage, "no command (see kxillum --help)"};
    };
    try {
        outcome.result = run();
    } catch (Failure& failure) {
        diagnostics.failures.push_back(std::move(failure));
    } catch (const std::exception& e) {
        diagnostics.failures.push_back({kExitFailed, std::string("internal error: ") + e.what()});
    }
    Render(outcome, style);
    return diagnostics.Exit();
}
