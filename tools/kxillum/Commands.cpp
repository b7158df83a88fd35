#include "tools/kxillum/Commands.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "KxIllumLib.h"
#include "host/ZoneControlJson.h"
#include "tools/kxillum/Codes.h"
#include "tools/kxillum/Demo.h"
#include "tools/kxillum/Format.h"
#include "tools/kxillum/Profile.h"

#ifndef _WIN32
#include <climits>

#include "sim/rig/RigFile.h"
#include "sim/rig/StatePath.h"
#endif

namespace kx::tool {

namespace {

using Json = nlohmann::ordered_json;

// One library session per command: KxInitIllumLib at the start, KxFreeIllumLib
// at the end, as a host should.
struct Session {
    ILLUM_VGA_INFO vga = {};
    bool started = false;

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        // An AMD adapter at a lower index makes this ILLUM_ERR_FREE_EMPTY_SLOT; nothing to do about it.
        if (started) KxFreeIllumLib();
    }

    int32_t Count() const { return vga.adapterCount < ILLUM_MAX_ADAPTERS ? vga.adapterCount : ILLUM_MAX_ADAPTERS; }
    bool IsNvidia(int32_t j) const { return j >= 0 && j < Count() && vga.vendorKind[j] == VENDOR_NVIDIA; }
};

void Print(const std::string& text) { std::fputs(text.c_str(), stdout); }

Json ResultJson(uint32_t code, const char* call) {
    return {{"code", code}, {"hex", ResultNumber(code)}, {"name", ResultName(code)}, {"meaning", ResultMeaning(code, call)}};
}

std::string Plural(size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// Why an adapter has no display object, when the inventory can tell.
std::string NoDisplayHint(const Session& s, int32_t adapter) {
    if (adapter < 0 || adapter >= s.Count())
        return s.Count() == 0 ? "the inventory has no adapters" : "the inventory has adapters 0-" + std::to_string(s.Count() - 1);
    if (s.vga.vendorKind[adapter] == VENDOR_AMD)
        return "adapter " + std::to_string(adapter) + " is an AMD adapter: lighting is for NVIDIA boards";
    if (s.vga.vendorKind[adapter] != VENDOR_NVIDIA)
        return "adapter " + std::to_string(adapter) + " (vendor " + Hex4(s.vga.vendorId[adapter]) +
               ") is not an NVIDIA adapter: lighting is for NVIDIA boards";
    return "";
}

int LibraryFailure(Context& ctx, const Session& s, const char* call, int32_t adapter, uint32_t code) {
    std::string message = std::string(call) + "(adapter " + std::to_string(adapter) + "): " + DescribeResult(code, call);
    if (code == ILLUM_ERR_NO_DISPLAY) {
        const std::string hint = NoDisplayHint(s, adapter);
        if (!hint.empty()) message += "\n  " + hint;
    }
    return Fail(ctx, kExitFailed, message, code, call);
}

int Start(Context& ctx, Session& s) {
    const uint32_t rc = KxInitIllumLib();
    s.started = true;
    if (IsDiscoveryFailure(rc)) {
        std::string message = "KxInitIllumLib: " + DescribeResult(rc, "KxInitIllumLib");
#ifndef _WIN32
        if (const char* rig = std::getenv("KXILLUM_RIG"); rig != nullptr && *rig != 0)
            message += "\n  the simulated machine is the rig " + std::string(rig);
#endif
        return Fail(ctx, kExitFailed, message, rc, "KxInitIllumLib");
    }
    if (rc != ILLUM_OK) Warn(ctx, "KxInitIllumLib: " + DescribeResult(rc, "KxInitIllumLib") + " (the inventory was taken all the same)");
    const uint32_t copied = KxGetIllumVgaInfo(&s.vga);
    if (copied != ILLUM_OK)
        return Fail(ctx, kExitFailed, "KxGetIllumVgaInfo: " + DescribeResult(copied, "KxGetIllumVgaInfo"), copied,
                    "KxGetIllumVgaInfo");
    return kExitOk;
}

std::string Description(const Session& s, int32_t j) { return SlotToUtf8(s.vga.description[j], 64); }

Json AdapterJson(const Session& s, int32_t j) {
    const ILLUM_VGA_INFO& v = s.vga;
    return {{"index", j},
            {"vendor", VendorName(v.vendorKind[j])},
            {"vendorKind", v.vendorKind[j]},
            {"description", Description(s, j)},
            {"vendorId", Hex4(v.vendorId[j])},
            {"deviceId", Hex4(v.deviceId[j])},
            {"subsysVendorId", Hex4(v.subsysVendorId[j])},
            {"subsysDeviceId", Hex4(v.subsysDeviceId[j])},
            {"pci", PciText(v.pciLocation[j])},
            {"bus", v.pciLocation[j].bus},
            {"device", v.pciLocation[j].device},
            {"function", v.pciLocation[j].function},
            {"videoMemoryMB", v.videoMemoryMB[j]},
            {"driverDate", SlotToUtf8(v.driverDate[j], 32)},
            {"driverVersion", SlotToUtf8(v.driverVersion[j], 32)}};
}

// The zone table of an adapter; count kept to the 32 entries the record has.
int ReadZonesInfo(Context& ctx, const Session& s, int32_t adapter, ILLUM_ZONES_INFO* info, uint32_t* count) {
    *info = ILLUM_ZONES_INFO{};
    const uint32_t rc = KxGetIllumZonesInfo(adapter, info);
    if (rc != ILLUM_OK) return LibraryFailure(ctx, s, "KxGetIllumZonesInfo", adapter, rc);
    *count = info->zoneCount < ILLUM_MAX_ZONES ? info->zoneCount : ILLUM_MAX_ZONES;
    return kExitOk;
}

// The library writes any zone index 0-31, even past the board's zones; a
// write there would change nothing a user can see, so the tool refuses it.
int CheckZone(Context& ctx, int32_t adapter, int32_t zone, uint32_t count) {
    if (zone >= 0 && static_cast<uint32_t>(zone) < count) return kExitOk;
    return Fail(ctx, kExitFailed,
                "zone " + std::to_string(zone) + " of adapter " + std::to_string(adapter) + ": " +
                    DescribeResult(ILLUM_ERR_INVALID_ARGUMENT) + "\n  adapter " + std::to_string(adapter) + " has " +
                    (count == 0 ? std::string("no zones") : Plural(count, "zone", "zones") + " (0-" + std::to_string(count - 1) + ")"),
                ILLUM_ERR_INVALID_ARGUMENT);
}

int ReadControl(Context& ctx, const Session& s, int32_t adapter, int32_t zone, ILLUM_ZONE_CONTROL* control) {
    *control = ILLUM_ZONE_CONTROL{};
    control->zoneIndex = zone;
    const uint32_t rc = KxGetIllumZonesControl(adapter, control);
    if (rc != ILLUM_OK) return LibraryFailure(ctx, s, "KxGetIllumZonesControl", adapter, rc);
    return kExitOk;
}

Json TypeJson(uint32_t type) {
    const char* name = ZoneTypeName(type);
    return name ? Json(name) : Json(type);
}

Json ZoneJson(int32_t zone, const ILLUM_ZONE_INFO& info, const ILLUM_ZONE_CONTROL& control) {
    return {{"zone", zone},
            {"type", TypeJson(info.zoneType)},
            {"location", info.location},
            {"deviceIndex", info.deviceIndex},
            {"providerIndex", info.providerIndex},
            {"control", ZoneControlToJson(control)}};
}

std::string FieldText(const ZoneValueField& field, uint32_t value, bool truecolour) {
    switch (field.kind) {
    case ZoneValueKind::Colour: return Swatch(value, truecolour);
    case ZoneValueKind::Percent: return std::to_string(value) + "%";
    case ZoneValueKind::Millis: return std::to_string(value) + " ms";
    default: return std::to_string(value);
    }
}

const ZoneValueField& FieldNamed(const char* name) { return *FindZoneValueField(name); }

// "A" or "A → B" for a pair of end-point fields; "-" when the zone has neither.
std::string EndPoints(const ILLUM_ZONE_CONTROL& c, const char* a, const char* b, bool truecolour) {
    const ZoneValueField& fa = FieldNamed(a);
    const ZoneValueField& fb = FieldNamed(b);
    if (!ZoneFieldCarried(fa, c.controlMode, c.zoneType)) return "-";
    std::string text = FieldText(fa, c.*fa.member, truecolour);
    if (ZoneFieldCarried(fb, c.controlMode, c.zoneType)) text += " → " + FieldText(fb, c.*fb.member, truecolour);
    return text;
}

std::string CycleText(const ILLUM_ZONE_CONTROL& c) {
    std::string text;
    for (size_t i = 0; i < kZoneValueFieldCount; ++i) {
        const ZoneValueField& f = ZoneValueFields()[i];
        if (f.kind != ZoneValueKind::Code && f.kind != ZoneValueKind::Millis && f.member != &ILLUM_ZONE_CONTROL::groupCount)
            continue;
        if (!ZoneFieldCarried(f, c.controlMode, c.zoneType)) continue;
        if (!text.empty()) text += ", ";
        // "cycle kind" reads as "kind" after the line's own "cycle:".
        text += std::string(f.kind == ZoneValueKind::Code ? "kind" : f.label) + " " + FieldText(f, c.*f.member, false);
    }
    return text;
}

std::string ZoneHeading(int32_t adapter, int32_t zone, const ILLUM_ZONE_INFO& info) {
    return "Adapter " + std::to_string(adapter) + ", zone " + std::to_string(zone) + ": " + ZoneTypeText(info.zoneType) +
           ", location " + std::to_string(info.location) + ", device " + std::to_string(info.deviceIndex) +
           ", provider " + std::to_string(info.providerIndex) + "\n";
}

std::string ControlLines(const ILLUM_ZONE_CONTROL& c, bool truecolour) {
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"  mode", ControlModeText(c.controlMode)});
    for (size_t i = 0; i < kZoneValueFieldCount; ++i) {
        const ZoneValueField& f = ZoneValueFields()[i];
        if (ZoneFieldCarried(f, c.controlMode, c.zoneType)) rows.push_back({std::string("  ") + f.label, FieldText(f, c.*f.member, truecolour)});
    }
    return RenderTable(rows);
}

bool WriteFileReplacing(const std::string& path, const std::string& text, std::string* error) {
    // Written beside the target and renamed over it: a reader never sees half a profile.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            *error = temporary + ": " + std::strerror(errno);
            return false;
        }
        out << text;
        out.close();
        if (!out) {
            *error = temporary + ": cannot be written";
            std::remove(temporary.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        *error = path + ": " + ec.message();
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string* text, std::string* error) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": " + (errno != 0 ? std::strerror(errno) : "cannot be opened");
        return false;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    *text = bytes.str();
    return true;
}

std::atomic<bool> g_interrupted{false};
extern "C" void OnInterrupt(int) { g_interrupted = true; }

}  // namespace

int Fail(Context& ctx, int exitCode, const std::string& message, std::optional<uint32_t> code, const char* call) {
    std::fprintf(stderr, "kxillum: %s\n", message.c_str());
    if (ctx.json && !ctx.doc.contains("error")) {
        Json error = {{"message", message}, {"exit", exitCode}};
        if (code) error["result"] = ResultJson(*code, call);
        if (call) error["call"] = call;
        ctx.doc["error"] = error;
    }
    return exitCode;
}

void Warn(Context& ctx, const std::string& message) {
    std::fprintf(stderr, "kxillum: warning: %s\n", message.c_str());
    ctx.warnings.push_back(message);
}

int RunList(Context& ctx) {
    Session s;
    if (int rc = Start(ctx, s)) return rc;
    if (ctx.json) {
        Json adapters = Json::array();
        for (int32_t j = 0; j < s.Count(); ++j) adapters.push_back(AdapterJson(s, j));
        ctx.doc["adapterCount"] = s.vga.adapterCount;
        ctx.doc["adapters"] = adapters;
        return kExitOk;
    }
    if (s.Count() == 0) {
        Print("No display adapters.\n");
        return kExitOk;
    }
    std::vector<std::vector<std::string>> rows = {
        {"#", "Vendor", "Description", "Vendor:Device", "Subsystem", "PCI", "Memory", "Driver", "Date"}};
    std::string lighting;
    for (int32_t j = 0; j < s.Count(); ++j) {
        const ILLUM_VGA_INFO& v = s.vga;
        rows.push_back({std::to_string(j), VendorName(v.vendorKind[j]), Description(s, j),
                        Hex4(v.vendorId[j]) + ":" + Hex4(v.deviceId[j]),
                        Hex4(v.subsysVendorId[j]) + ":" + Hex4(v.subsysDeviceId[j]), PciText(v.pciLocation[j]),
                        std::to_string(v.videoMemoryMB[j]) + " MiB", SlotToUtf8(v.driverVersion[j], 32),
                        SlotToUtf8(v.driverDate[j], 32)});
        if (s.IsNvidia(j)) lighting += (lighting.empty() ? "" : ", ") + std::to_string(j);
    }
    Print(RenderTable(rows));
    Print("Lighting: " + (lighting.empty() ? std::string("no NVIDIA adapter") : "adapter " + lighting) + "\n");
    return kExitOk;
}

int RunZones(Context& ctx, int32_t adapter) {
    Session s;
    if (int rc = Start(ctx, s)) return rc;
    ILLUM_ZONES_INFO info;
    uint32_t count = 0;
    if (int rc = ReadZonesInfo(ctx, s, adapter, &info, &count)) return rc;
    std::vector<ILLUM_ZONE_CONTROL> controls(count);
    for (uint32_t z = 0; z < count; ++z)
        if (int rc = ReadControl(ctx, s, adapter, static_cast<int32_t>(z), &controls[z])) return rc;

    if (ctx.json) {
        Json zones = Json::array();
        for (uint32_t z = 0; z < count; ++z) zones.push_back(ZoneJson(static_cast<int32_t>(z), info.zones[z], controls[z]));
        ctx.doc["adapter"] = adapter;
        ctx.doc["zoneCount"] = info.zoneCount;
        ctx.doc["zones"] = zones;
        return kExitOk;
    }
    std::string heading = "Adapter " + std::to_string(adapter);
    if (adapter >= 0 && adapter < s.Count())
        heading += ": " + Description(s, adapter) + " (" + PciText(s.vga.pciLocation[adapter]) + ")";
    Print(heading + ", " + Plural(info.zoneCount, "zone", "zones") + "\n");
    if (count == 0) return kExitOk;
    std::vector<std::vector<std::string>> rows = {
        {"Zone", "Type", "Location", "Device", "Provider", "Mode", "Colour", "Brightness", "White"}};
    std::string cycles;
    for (uint32_t z = 0; z < count; ++z) {
        const ILLUM_ZONE_INFO& i = info.zones[z];
        const ILLUM_ZONE_CONTROL& c = controls[z];
        rows.push_back({std::to_string(z), ZoneTypeText(i.zoneType), std::to_string(i.location),
                        std::to_string(i.deviceIndex), std::to_string(i.providerIndex), ControlModeText(c.controlMode),
                        EndPoints(c, "color0", "color1", ctx.truecolour), EndPoints(c, "brightness0", "brightness1", false),
                        EndPoints(c, "white0", "white1", false)});
        const std::string cycle = CycleText(c);
        if (!cycle.empty()) cycles += "  zone " + std::to_string(z) + " cycle: " + cycle + "\n";
    }
    Print(RenderTable(rows) + cycles);
    return kExitOk;
}

// Starts the library and reads one existing zone: its information and its whole control.
int OpenZone(Context& ctx, Session& s, int32_t adapter, int32_t zone, ILLUM_ZONES_INFO* info,
             ILLUM_ZONE_CONTROL* control) {
    if (int rc = Start(ctx, s)) return rc;
    uint32_t count = 0;
    if (int rc = ReadZonesInfo(ctx, s, adapter, info, &count)) return rc;
    if (int rc = CheckZone(ctx, adapter, zone, count)) return rc;
    return ReadControl(ctx, s, adapter, zone, control);
}

int RunGet(Context& ctx, int32_t adapter, int32_t zone) {
    Session s;
    ILLUM_ZONES_INFO info;
    ILLUM_ZONE_CONTROL control;
    if (int rc = OpenZone(ctx, s, adapter, zone, &info, &control)) return rc;
    if (ctx.json) {
        ctx.doc = {{"adapter", adapter}};
        ctx.doc.update(ZoneJson(zone, info.zones[zone], control));
        return kExitOk;
    }
    Print(ZoneHeading(adapter, zone, info.zones[zone]) + ControlLines(control, ctx.truecolour));
    return kExitOk;
}

int RunSet(Context& ctx, int32_t adapter, int32_t zone, const ZoneEdit& edit) {
    if (edit.Empty())
        return Fail(ctx, kExitUsage, "set: nothing to change (give --mode, --color, --brightness, ...; see kxillum set --help)");
    Session s;
    ILLUM_ZONES_INFO info;
    // The whole current control first, so every field not given keeps its value.
    ILLUM_ZONE_CONTROL before;
    if (int rc = OpenZone(ctx, s, adapter, zone, &info, &before)) return rc;
    ILLUM_ZONE_CONTROL next = before;
    std::string error;
    if (!ApplyZoneEdit(edit, &next, &error)) return Fail(ctx, kExitUsage, error + "; nothing was written");
    next.zoneIndex = zone;
    const uint32_t rc = KxSetIllumZonesControl(adapter, &next);
    if (rc != ILLUM_OK) return LibraryFailure(ctx, s, "KxSetIllumZonesControl", adapter, rc);
    ILLUM_ZONE_CONTROL after;
    if (int read = ReadControl(ctx, s, adapter, zone, &after)) return read;
    if (ctx.json) {
        ctx.doc = {{"adapter", adapter},
                   {"zone", zone},
                   {"type", TypeJson(info.zones[zone].zoneType)},
                   {"before", ZoneControlToJson(before)},
                   {"after", ZoneControlToJson(after)}};
        return kExitOk;
    }
    Print(ZoneHeading(adapter, zone, info.zones[zone]) + ControlLines(after, ctx.truecolour));
    return kExitOk;
}

int RunOff(Context& ctx, std::optional<int32_t> adapter, std::optional<int32_t> zone) {
    Session s;
    if (int rc = Start(ctx, s)) return rc;
    std::vector<int32_t> adapters;
    if (adapter) {
        adapters.push_back(*adapter);
    } else {
        for (int32_t j = 0; j < s.Count(); ++j)
            if (s.IsNvidia(j)) adapters.push_back(j);
    }
    Json results = Json::array();
    int exit = kExitOk;
    size_t done = 0;
    for (int32_t a : adapters) {
        ILLUM_ZONES_INFO info;
        uint32_t count = 0;
        if (int rc = ReadZonesInfo(ctx, s, a, &info, &count)) {
            exit = rc;
            continue;
        }
        std::vector<int32_t> zones;
        if (zone) {
            if (int rc = CheckZone(ctx, a, *zone, count)) return rc;
            zones.push_back(*zone);
        } else {
            for (uint32_t z = 0; z < count; ++z) zones.push_back(static_cast<int32_t>(z));
        }
        for (int32_t z : zones) {
            ILLUM_ZONE_CONTROL control;
            if (int rc = ReadControl(ctx, s, a, z, &control)) {
                exit = rc;
                continue;
            }
            TurnOff(&control);
            control.zoneIndex = z;
            const uint32_t rc = KxSetIllumZonesControl(a, &control);
            results.push_back({{"adapter", a}, {"zone", z}, {"result", ResultJson(rc, "KxSetIllumZonesControl")}});
            if (rc != ILLUM_OK) {
                exit = LibraryFailure(ctx, s, "KxSetIllumZonesControl", a, rc);
                continue;
            }
            ++done;
            if (!ctx.json) Print("adapter " + std::to_string(a) + " zone " + std::to_string(z) + " (" + ZoneTypeText(control.zoneType) + "): off\n");
        }
    }
    if (ctx.json) ctx.doc["zones"] = results;
    if (!ctx.json && adapters.empty()) Print("No NVIDIA adapter: nothing to turn off.\n");
    return exit;
}

int RunDemo(Context& ctx, double seconds, uint32_t intervalMs, bool keep) {
    Session s;
    if (int rc = Start(ctx, s)) return rc;
    struct Target {
        int32_t adapter;
        int32_t zone;
        uint32_t ordinal;
        ILLUM_ZONE_CONTROL original;
        ILLUM_ZONE_CONTROL shown;
    };
    std::vector<Target> targets;
    std::vector<int32_t> adapters;
    uint32_t maxZones = 0;
    for (int32_t j = 0; j < s.Count(); ++j) {
        if (!s.IsNvidia(j)) continue;
        ILLUM_ZONES_INFO info;
        uint32_t count = 0;
        if (int rc = ReadZonesInfo(ctx, s, j, &info, &count)) return rc;
        adapters.push_back(j);
        if (count > maxZones) maxZones = count;
        for (uint32_t z = 0; z < count; ++z) {
            Target t{j, static_cast<int32_t>(z), static_cast<uint32_t>(targets.size()), {}, {}};
            if (int rc = ReadControl(ctx, s, j, t.zone, &t.original)) return rc;
            t.shown = t.original;
            targets.push_back(t);
        }
    }
    if (targets.empty()) {
        if (ctx.json) ctx.doc = {{"frames", 0}, {"writes", 0}, {"zones", 0}};
        else Print("No NVIDIA zones to animate.\n");
        return kExitOk;
    }

    const bool live = ctx.terminal && !ctx.json;
    auto draw = [&](bool redraw) {
        std::string text;
        if (redraw) text += "\x1b[" + std::to_string(adapters.size()) + "F";  // back to the first line
        for (int32_t a : adapters) {
            std::string line = "\x1b[2K adapter " + std::to_string(a) + "  ";
            if (!live) line = "adapter " + std::to_string(a) + "  ";
            for (const Target& t : targets) {
                if (t.adapter != a) continue;
                const bool colour = t.shown.zoneType == ILLUM_ZONE_TYPE_RGB || t.shown.zoneType == ILLUM_ZONE_TYPE_RGBW;
                line += " " + (colour ? Swatch(t.shown.color0, ctx.truecolour) : GreySwatch(t.shown.brightness0, ctx.truecolour));
            }
            text += line + "\n";
        }
        Print(text);
        std::fflush(stdout);
    };

    g_interrupted = false;
    auto previous = std::signal(SIGINT, OnInterrupt);
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::duration<double>(seconds);
    uint32_t frames = 0;
    uint64_t writes = 0;
    int exit = kExitOk;
    do {
        // One zone per board per slot: writes to the same board stay an
        // interval apart, since boards are known to drop back-to-back writes.
        for (uint32_t k = 0; k < maxZones && exit == kExitOk; ++k) {
            for (Target& t : targets) {
                if (t.zone != static_cast<int32_t>(k)) continue;
                ILLUM_ZONE_CONTROL next = DemoControl(t.original, frames, t.ordinal, static_cast<uint32_t>(targets.size()));
                next.zoneIndex = t.zone;
                const uint32_t rc = KxSetIllumZonesControl(t.adapter, &next);
                if (rc != ILLUM_OK) {
                    exit = LibraryFailure(ctx, s, "KxSetIllumZonesControl", t.adapter, rc);
                    break;
                }
                t.shown = next;
                ++writes;
            }
            if (intervalMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
        }
        if (exit != kExitOk) break;
        if (live) draw(frames > 0);
        ++frames;
    } while (!g_interrupted && std::chrono::steady_clock::now() - start < limit);
    std::signal(SIGINT, previous);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    bool restored = false;
    if (!keep) {
        restored = true;
        for (const Target& t : targets) {
            ILLUM_ZONE_CONTROL original = t.original;
            original.zoneIndex = t.zone;
            const uint32_t rc = KxSetIllumZonesControl(t.adapter, &original);
            if (rc != ILLUM_OK) {
                restored = false;
                Warn(ctx, "adapter " + std::to_string(t.adapter) + " zone " + std::to_string(t.zone) +
                              ": not restored: " + DescribeResult(rc, "KxSetIllumZonesControl"));
            }
        }
    }
    if (ctx.json) {
        Json last = Json::array();
        for (const Target& t : targets)
            last.push_back({{"adapter", t.adapter}, {"zone", t.zone}, {"control", ZoneControlToJson(t.shown)}});
        ctx.doc["frames"] = frames;
        ctx.doc["writes"] = writes;
        ctx.doc["zones"] = targets.size();
        ctx.doc["intervalMs"] = intervalMs;
        ctx.doc["seconds"] = elapsed;
        ctx.doc["restored"] = restored;
        ctx.doc["lastFrame"] = last;
    } else {
        if (!live && exit == kExitOk) draw(false);
        char summary[160];
        std::snprintf(summary, sizeof summary, "demo: %u frames, %llu zone writes in %.1f s%s\n", frames,
                      static_cast<unsigned long long>(writes), elapsed,
                      keep ? "; the last frame stays" : restored ? "; lighting restored" : "; lighting not fully restored");
        Print(summary);
    }
    if (exit != kExitOk) return exit;
    return g_interrupted ? kExitInterrupted : kExitOk;
}

int RunDevices(Context& ctx, int32_t adapter) {
    Session s;
    if (int rc = Start(ctx, s)) return rc;
    ILLUM_DEVICES_INFO info = {};
    ILLUM_DEVICES_CONTROL control = {};
    const uint32_t infoRc = KxGetIllumDevicesInfo(adapter, &info);
    const uint32_t controlRc = KxGetIllumDevicesControl(adapter, &control);
    const uint32_t infoCount = info.deviceCount < ILLUM_MAX_DEVICES ? info.deviceCount : ILLUM_MAX_DEVICES;
    const uint32_t controlCount = control.deviceCount < ILLUM_MAX_DEVICES ? control.deviceCount : ILLUM_MAX_DEVICES;
    if (ctx.json) {
        Json infoJson = {{"result", ResultJson(infoRc, "KxGetIllumDevicesInfo")}};
        if (infoRc == ILLUM_OK) {
            Json devices = Json::array();
            for (uint32_t d = 0; d < infoCount; ++d) {
                const ILLUM_DEVICE_INFO& e = info.devices[d];
                devices.push_back({{"device", d},
                                   {"deviceType", e.deviceType},
                                   {"ctrlModeMask", e.ctrlModeMask},
                                   {"deviceData", {e.deviceData[0], e.deviceData[1], e.deviceData[2], e.deviceData[3]}}});
            }
            infoJson["deviceCount"] = info.deviceCount;
            infoJson["devices"] = devices;
        }
        Json controlJson = {{"result", ResultJson(controlRc, "KxGetIllumDevicesControl")}};
        if (controlRc == ILLUM_OK) {
            Json devices = Json::array();
            for (uint32_t d = 0; d < controlCount; ++d) {
                const ILLUM_DEVICE_CONTROL& e = control.devices[d];
                devices.push_back({{"device", d}, {"deviceType", e.deviceType}, {"syncFlag", e.syncFlag}, {"syncTimestamp", e.syncTimestamp}});
            }
            controlJson["deviceCount"] = control.deviceCount;
            controlJson["devices"] = devices;
        }
        ctx.doc["adapter"] = adapter;
        ctx.doc["info"] = infoJson;
        ctx.doc["control"] = controlJson;
    } else {
        if (infoRc == ILLUM_OK) {
            Print("Adapter " + std::to_string(adapter) + ": " + Plural(info.deviceCount, "device", "devices") + "\n");
            std::vector<std::vector<std::string>> rows = {{"Device", "Type", "Control modes", "Data"}};
            for (uint32_t d = 0; d < infoCount; ++d) {
                const ILLUM_DEVICE_INFO& e = info.devices[d];
                char mask[16], data[32];
                std::snprintf(mask, sizeof mask, "0x%08X", static_cast<unsigned>(e.ctrlModeMask));
                std::snprintf(data, sizeof data, "%02X %02X %02X %02X", e.deviceData[0], e.deviceData[1], e.deviceData[2], e.deviceData[3]);
                rows.push_back({std::to_string(d), std::to_string(e.deviceType), mask, data});
            }
            Print(RenderTable(rows));
        }
        if (controlRc == ILLUM_OK) {
            std::vector<std::vector<std::string>> rows = {{"Device", "Type", "Sync", "Timestamp"}};
            for (uint32_t d = 0; d < controlCount; ++d) {
                const ILLUM_DEVICE_CONTROL& e = control.devices[d];
                rows.push_back({std::to_string(d), std::to_string(e.deviceType), e.syncFlag ? "yes" : "no", std::to_string(e.syncTimestamp)});
            }
            Print("Control:\n" + RenderTable(rows));
        }
    }
    int exit = kExitOk;
    if (infoRc != ILLUM_OK) exit = LibraryFailure(ctx, s, "KxGetIllumDevicesInfo", adapter, infoRc);
    if (controlRc != ILLUM_OK) exit = LibraryFailure(ctx, s, "KxGetIllumDevicesControl", adapter, controlRc);
    if (infoRc == ILLUM_ERR_NOT_SUPPORTED || controlRc == ILLUM_ERR_NOT_SUPPORTED)
        std::fprintf(stderr, "  the display objects that KxInitIllumLib makes offer zone lighting only (see kxillum zones)\n");
    return exit;
}

int RunSave(Context& ctx, const std::string& path) {
    Session s;
    if (int rc = Start(ctx, s)) return rc;
    std::vector<SavedAdapter> saved;
    size_t zoneTotal = 0;
    for (int32_t j = 0; j < s.Count(); ++j) {
        if (!s.IsNvidia(j)) continue;
        ILLUM_ZONES_INFO info;
        uint32_t count = 0;
        if (int rc = ReadZonesInfo(ctx, s, j, &info, &count)) return rc;
        SavedAdapter adapter{KeyOf(s.vga, j), Description(s, j), {}};
        for (uint32_t z = 0; z < count; ++z) {
            SavedZone zone;
            zone.zone = z;
            if (int rc = ReadControl(ctx, s, j, static_cast<int32_t>(z), &zone.control)) return rc;
            adapter.zones.push_back(zone);
        }
        zoneTotal += adapter.zones.size();
        saved.push_back(std::move(adapter));
    }
    std::string error;
    if (!WriteFileReplacing(path, MakeProfile(saved).dump(2) + "\n", &error)) return Fail(ctx, kExitFile, "save: " + error);
    if (ctx.json) {
        ctx.doc = {{"file", path}, {"adapters", saved.size()}, {"zones", zoneTotal}};
    } else {
        Print("Saved " + Plural(saved.size(), "adapter", "adapters") + ", " + Plural(zoneTotal, "zone", "zones") + " to " + path + "\n");
    }
    return kExitOk;
}

int RunLoad(Context& ctx, const std::string& path) {
    std::string text, error;
    if (!ReadWholeFile(path, &text, &error)) return Fail(ctx, kExitFile, "load: " + error);
    Profile profile;
    if (!ParseProfile(text, &profile, &error))
        return Fail(ctx, kExitFile, "load: " + path + ": " + error + "\n  nothing was written");

    Session s;
    if (int rc = Start(ctx, s)) return rc;
    std::vector<ProfileCandidate> candidates;
    for (int32_t j = 0; j < s.Count(); ++j)
        if (s.IsNvidia(j)) candidates.push_back({j, KeyOf(s.vga, j)});
    const std::vector<ProfileMatch> matches = MatchProfile(profile, candidates);

    // Every check against the machine before the first write.
    struct Step {
        int32_t adapter;
        const ProfileZone* zone;
        const ProfileAdapter* from;
    };
    std::vector<Step> steps;
    Json notApplied = Json::array();
    auto refuse = [&](const ProfileAdapter& a, const ProfileZone* z, const std::string& reason) {
        Json entry = {{"pci", PciText(a.key.pci)}, {"adapter", KeyText(a.key)}, {"reason", reason}};
        entry["zone"] = z ? Json(z->zone) : Json(nullptr);
        notApplied.push_back(entry);
        if (!ctx.json)
            Print("not applied: " + KeyText(a.key) + (z ? " zone " + std::to_string(z->zone) : std::string()) + ": " + reason + "\n");
    };
    for (size_t p = 0; p < profile.adapters.size(); ++p) {
        const ProfileAdapter& a = profile.adapters[p];
        if (matches[p].index < 0) {
            refuse(a, nullptr, "no such NVIDIA adapter in this machine");
            continue;
        }
        const int32_t j = matches[p].index;
        if (matches[p].byIdsOnly)
            Warn(ctx, "profile adapter " + KeyText(a.key) + " is taken for adapter " + std::to_string(j) + " at " +
                          PciText(s.vga.pciLocation[j]) + " (same IDs, another PCI location)");
        ILLUM_ZONES_INFO info = {};
        const uint32_t rc = KxGetIllumZonesInfo(j, &info);
        if (rc != ILLUM_OK) {
            refuse(a, nullptr, "KxGetIllumZonesInfo(adapter " + std::to_string(j) + "): " + DescribeResult(rc, "KxGetIllumZonesInfo"));
            continue;
        }
        const uint32_t count = info.zoneCount < ILLUM_MAX_ZONES ? info.zoneCount : ILLUM_MAX_ZONES;
        for (const ProfileZone& z : a.zones) {
            if (z.zone >= count) {
                refuse(a, &z, "adapter " + std::to_string(j) + " has " + Plural(count, "zone", "zones"));
            } else if (info.zones[z.zone].zoneType != z.type) {
                refuse(a, &z, "zone " + std::to_string(z.zone) + " of adapter " + std::to_string(j) + " is " +
                                  ZoneTypeText(info.zones[z.zone].zoneType) + ", the profile's is " + ZoneTypeText(z.type));
            } else {
                steps.push_back({j, &z, &a});
            }
        }
    }

    Json applied = Json::array();
    for (const Step& step : steps) {
        const int32_t zone = static_cast<int32_t>(step.zone->zone);
        ILLUM_ZONE_CONTROL control = {};
        control.zoneIndex = zone;
        uint32_t rc = KxGetIllumZonesControl(step.adapter, &control);
        if (rc == ILLUM_OK) {
            std::string why;
            ZoneControlFromJson(step.zone->control, step.zone->type, &control, &why);  // checked when the file was read
            control.zoneIndex = zone;
            rc = KxSetIllumZonesControl(step.adapter, &control);
            if (rc == ILLUM_OK) {
                applied.push_back({{"adapter", step.adapter}, {"zone", zone}, {"pci", PciText(step.from->key.pci)}});
                if (!ctx.json)
                    Print("adapter " + std::to_string(step.adapter) + " (" + PciText(step.from->key.pci) + ") zone " +
                          std::to_string(zone) + " " + ZoneTypeText(step.zone->type) + ": applied\n");
                continue;
            }
            refuse(*step.from, step.zone, "KxSetIllumZonesControl(adapter " + std::to_string(step.adapter) + "): " + DescribeResult(rc, "KxSetIllumZonesControl"));
        } else {
            refuse(*step.from, step.zone, "KxGetIllumZonesControl(adapter " + std::to_string(step.adapter) + "): " + DescribeResult(rc, "KxGetIllumZonesControl"));
        }
    }
    if (ctx.json) {
        ctx.doc = {{"file", path}, {"applied", applied}, {"notApplied", notApplied}};
    } else {
        Print("Loaded " + std::to_string(applied.size()) + " of " + std::to_string(applied.size() + notApplied.size()) +
              " profile entries from " + path + "\n");
    }
    if (!notApplied.empty())
        return Fail(ctx, kExitFailed, "load: " + Plural(notApplied.size(), "entry", "entries") + " of " + path + " could not be applied");
    return kExitOk;
}

#ifndef _WIN32

int PrepareRig(Context& ctx, const std::string& path, bool check) {
    std::string rig = path;
    if (rig.empty()) {
        const char* env = std::getenv("KXILLUM_RIG");
        if (env == nullptr || *env == 0) return kExitOk;  // the embedded default rig
        rig = env;
    }
    sim::Rig parsed;
    std::string text, error;
    if (check && sim::LoadRigFile(rig, &parsed, &text, &error) != sim::RigFileStatus::Ok)
        return Fail(ctx, kExitFile, "rig file " + error);
    if (!path.empty()) {
        // Absolute, so that the library and `rig reset` name the same state file.
        char resolved[PATH_MAX];
        const char* absolute = ::realpath(path.c_str(), resolved);
        ::setenv("KXILLUM_RIG", absolute != nullptr ? absolute : path.c_str(), 1);
    }
    return kExitOk;
}

int RunRigReset(Context& ctx) {
    const char* rig = std::getenv("KXILLUM_RIG");
    const std::string state = sim::StateFilePath(rig);
    if (state.empty()) return Fail(ctx, kExitFailed, "rig reset: no state file (neither KXILLUM_STATE nor HOME is set)");
    errno = 0;
    const bool removed = std::remove(state.c_str()) == 0;
    if (!removed && errno != ENOENT) return Fail(ctx, kExitFailed, "rig reset: " + state + ": " + std::strerror(errno));
    if (ctx.json) {
        ctx.doc = {{"stateFile", state}, {"removed", removed}};
    } else {
        Print(removed ? "Removed " + state + ": the rig starts again from its initial lighting.\n"
                      : "Nothing to reset: " + state + " does not exist.\n");
    }
    return kExitOk;
}

int RunRigInfo(Context& ctx) {
    const char* rig = std::getenv("KXILLUM_RIG");
    const bool embedded = rig == nullptr || *rig == 0;
    const std::string state = sim::StateFilePath(rig);
    std::error_code ec;
    const bool exists = !state.empty() && std::filesystem::exists(state, ec);
    if (ctx.json) {
        ctx.doc = {{"rig", embedded ? Json(nullptr) : Json(rig)}, {"stateFile", state}, {"stateExists", exists}};
    } else {
        Print("Rig:   " + (embedded ? std::string("the embedded default rig (KXILLUM_RIG is not set)") : std::string(rig)) + "\n");
        Print("State: " + (state.empty() ? std::string("none (KXILLUM_STATE and HOME are not set)") : state + (exists ? "" : " (not written yet)")) + "\n");
    }
    return kExitOk;
}

#endif

}  // namespace kx::tool
