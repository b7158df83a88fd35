// Another host of libKxIllumLib.so beside kxillum, for the tests that need
// one: it takes what the exports give and writes what they take, without the
// tool's checks, as any program through the nine exports may.
//
//   other_host init                        prints "KxInitIllumLib 0x0000000D, 0 adapters"
//   other_host write ADAPTER ZONE NAME=N...  reads the zone, sets each member
//                                          (controlMode or a value field) to N as
//                                          given, writes it once; exit 1 if refused
//   other_host steps STEP...               one process through steps, one line
//                                          each, for faults that come and go:
//     init                  KxInitIllumLib          "init 0x00000000"
//     get A Z               KxGetIllumZonesControl  "get 0x00000000 #RRGGBB 50"
//     set A Z NAME=N        read, change, write     "set 0x00000000"
//     warm                  init, get, set, init once with no store to keep: the
//                           sanitizers' type checks, which take descriptors at
//                           their first sight of a type, need none afterwards
//     files N               RLIMIT_NOFILE: N descriptors beyond those open
//     fsize N               RLIMIT_FSIZE, bytes (SIGXFSZ ignored)
//     unlimit               both limits as they were
//     chmod MODE PATH       octal MODE
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KxIllumLib.h"
#include "host/ZoneControlJson.h"

namespace {

int Init() {
    const uint32_t rc = KxInitIllumLib();
    ILLUM_VGA_INFO info = {};
    const int32_t adapters = KxGetIllumVgaInfo(&info) == ILLUM_OK ? info.adapterCount : -1;
    std::printf("KxInitIllumLib 0x%08X, %d adapters\n", static_cast<unsigned>(rc), static_cast<int>(adapters));
    KxFreeIllumLib();
    return 0;
}

// Reads the zone, sets each NAME=N of `changes`, writes it; false on a bad change.
bool ReadChangeWrite(int32_t adapter, int32_t zone, char** changes, int count, uint32_t* rc) {
    ILLUM_ZONE_CONTROL control = {};
    control.zoneIndex = zone;
    *rc = KxGetIllumZonesControl(adapter, &control);
    for (int i = 0; *rc == ILLUM_OK && i < count; ++i) {
        const char* equals = std::strchr(changes[i], '=');
        if (equals == nullptr) return false;
        const std::string name(changes[i], static_cast<size_t>(equals - changes[i]));
        const auto value = static_cast<uint32_t>(std::strtoul(equals + 1, nullptr, 0));
        if (name == "controlMode") {
            control.controlMode = value;
        } else if (const kx::ZoneValueField* field = kx::FindZoneValueField(name)) {
            control.*field->member = value;
        } else {
            return false;
        }
    }
    if (*rc == ILLUM_OK) *rc = KxSetIllumZonesControl(adapter, &control);
    return true;
}

int Write(int argc, char** argv) {
    if (argc < 4) return 2;
    KxInitIllumLib();
    uint32_t rc = 0;
    if (!ReadChangeWrite(std::atoi(argv[2]), std::atoi(argv[3]), argv + 4, argc - 4, &rc)) return 2;
    std::printf("KxSetIllumZonesControl 0x%08X\n", static_cast<unsigned>(rc));
    KxFreeIllumLib();
    return rc == ILLUM_OK ? 0 : 1;
}

bool Limit(int resource, rlim_t soft) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0) return false;
    limit.rlim_cur = soft;
    return ::setrlimit(resource, &limit) == 0;
}

int Steps(int argc, char** argv) {
    rlimit files{}, size{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || ::getrlimit(RLIMIT_FSIZE, &size) != 0) return 2;
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    for (int i = 2; i < argc; ++i) {
        const std::string step = argv[i];
        auto operand = [&](int n) -> const char* { return i + n < argc ? argv[i + n] : ""; };
        if (step == "init") {
            std::printf("init 0x%08X\n", static_cast<unsigned>(KxInitIllumLib()));
        } else if (step == "get") {
            ILLUM_ZONE_CONTROL c = {};
            c.zoneIndex = std::atoi(operand(2));
            const uint32_t rc = KxGetIllumZonesControl(std::atoi(operand(1)), &c);
            std::printf("get 0x%08X #%06X %u\n", static_cast<unsigned>(rc), static_cast<unsigned>(c.color0 & 0xFFFFFF),
                        static_cast<unsigned>(c.brightness0));
            i += 2;
        } else if (step == "set") {
            uint32_t rc = 0;
            if (!ReadChangeWrite(std::atoi(operand(1)), std::atoi(operand(2)), argv + i + 3, 1, &rc)) return 2;
            std::printf("set 0x%08X\n", static_cast<unsigned>(rc));
            i += 3;
        } else if (step == "warm") {
            const std::string state = std::getenv("KXILLUM_STATE") ? std::getenv("KXILLUM_STATE") : "";
            ::setenv("KXILLUM_STATE", "/dev/null/state.db", 1);  // under a file: cannot be made, holds no descriptor
            uint32_t rc = KxInitIllumLib();
            char change[] = "brightness0=1";
            char* changes[] = {change};
            ReadChangeWrite(1, 0, changes, 1, &rc);
            KxInitIllumLib();  // the display objects of the first one destroyed
            ::setenv("KXILLUM_STATE", state.c_str(), 1);
        } else if (step == "files") {
            const int lowest = ::dup(0);  // the lowest descriptor free
            if (lowest < 0 || ::close(lowest) != 0 ||
                !Limit(RLIMIT_NOFILE, static_cast<rlim_t>(lowest) + std::strtoull(operand(1), nullptr, 10)))
                return 2;
            i += 1;
        } else if (step == "fsize") {
            if (!Limit(RLIMIT_FSIZE, std::strtoull(operand(1), nullptr, 10))) return 2;
            i += 1;
        } else if (step == "unlimit") {
            if (::setrlimit(RLIMIT_NOFILE, &files) != 0 || ::setrlimit(RLIMIT_FSIZE, &size) != 0) return 2;
        } else if (step == "chmod") {
            if (::chmod(operand(2), static_cast<mode_t>(std::strtoul(operand(1), nullptr, 8))) != 0) return 2;
            i += 2;
        } else {
            return 2;
        }
        std::fflush(stdout);
    }
    KxFreeIllumLib();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "init") == 0) return Init();
    if (argc >= 2 && std::strcmp(argv[1], "write") == 0) return Write(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "steps") == 0) return Steps(argc, argv);
    std::fprintf(stderr, "usage: other_host init | write ADAPTER ZONE NAME=VALUE... | steps STEP...\n");
    return 2;
}
