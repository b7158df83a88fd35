// Another host of libKxIllumLib.so beside kxillum, for the tests that need
// one: it takes what the exports give and writes what they take, without the
// tool's checks, as any program through the nine exports may.
//
//   other_host init                        prints "KxInitIllumLib 0x0000000D, 0 adapters"
//   other_host write ADAPTER ZONE NAME=N...  reads the zone, sets each member
//                                          (controlMode or a value field) to N as
//                                          given, writes it once; exit 1 if refused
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

int Write(int argc, char** argv) {
    if (argc < 4) return 2;
    const int32_t adapter = std::atoi(argv[2]);
    ILLUM_ZONE_CONTROL control = {};
    control.zoneIndex = std::atoi(argv[3]);
    KxInitIllumLib();
    uint32_t rc = KxGetIllumZonesControl(adapter, &control);
    for (int i = 4; rc == ILLUM_OK && i < argc; ++i) {
        const char* equals = std::strchr(argv[i], '=');
        if (equals == nullptr) return 2;
        const std::string name(argv[i], static_cast<size_t>(equals - argv[i]));
        const auto value = static_cast<uint32_t>(std::strtoul(equals + 1, nullptr, 0));
        if (name == "controlMode") {
            control.controlMode = value;
        } else if (const kx::ZoneValueField* field = kx::FindZoneValueField(name)) {
            control.*field->member = value;
        } else {
            return 2;
        }
    }
    if (rc == ILLUM_OK) rc = KxSetIllumZonesControl(adapter, &control);
    std::printf("KxSetIllumZonesControl 0x%08X\n", static_cast<unsigned>(rc));
    KxFreeIllumLib();
    return rc == ILLUM_OK ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "init") == 0) return Init();
    if (argc >= 2 && std::strcmp(argv[1], "write") == 0) return Write(argc, argv);
    std::fprintf(stderr, "usage: other_host init | write ADAPTER ZONE NAME=VALUE...\n");
    return 2;
}
