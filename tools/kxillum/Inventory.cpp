// list, zones, devices: what the library sees.
#include <cstdlib>

#include "host/AdapterText.h"
#include "service/SimulatedBoards.h"
#include "tools/kxillum/Commands.h"
#include "tools/kxillum/Session.h"

namespace kx::tool {

namespace {

// That the adapters are a simulated machine, and which ("" where they are a machine's own).
std::string SimulatedMachineText() {
    if (!service::BoardsAreSimulated()) return {};
    const char* rig = std::getenv("KXILLUM_RIG");
    return std::string("Simulated machine: ") + (rig != nullptr && *rig != 0 ? "the rig " + std::string(rig) : "the default rig") +
           " (kxillum rig info)";
}

}  // namespace

ListResult RunList(Diagnostics& diagnostics) {
    const CLibrarySession library(diagnostics);
    return {library.Inventory(), SimulatedMachineText()};
}

ZonesResult RunZones(Diagnostics& diagnostics, int32_t adapter) {
    const CLibrarySession library(diagnostics);
    const CLibrarySession::Zones zones = library.ReadZones(adapter);
    ZonesResult result;
    result.adapter = adapter;
    if (adapter >= 0 && adapter < library.AdapterCount())
        result.label = library.Description(adapter) + " (" + PciText(library.Inventory().pciLocation[adapter]) + ")";
    result.zoneCount = zones.info.zoneCount;
    for (uint32_t z = 0; z < zones.count; ++z) {
        const int32_t zone = static_cast<int32_t>(z);
        result.zones.push_back({zone, zones.info.zones[z], library.ReadControl(adapter, zone)});
    }
    return result;
}

BoardsZonesResult RunAllZones(Diagnostics& diagnostics) {
    const CLibrarySession library(diagnostics);
    BoardsZonesResult result;
    for (int32_t adapter : library.NvidiaAdapters()) {
        ZonesResult board;
        board.adapter = adapter;
        board.label = library.Description(adapter) + " (" + PciText(library.Inventory().pciLocation[adapter]) + ")";
        const CLibrarySession::Zones zones = library.ReadZones(adapter);
        board.zoneCount = zones.info.zoneCount;
        for (uint32_t z = 0; z < zones.count; ++z) {
            const int32_t zone = static_cast<int32_t>(z);
            board.zones.push_back({zone, zones.info.zones[z], library.ReadControl(adapter, zone)});
        }
        result.boards.push_back(std::move(board));
    }
    return result;
}

DevicesResult RunDevices(Diagnostics& diagnostics, int32_t adapter) {
    const CLibrarySession library(diagnostics);
    library.CheckAdapter(adapter);
    DevicesResult result;
    result.adapter = adapter;
    result.infoResult = KxGetIllumDevicesInfo(adapter, &result.info);
    result.controlResult = KxGetIllumDevicesControl(adapter, &result.control);
    if (result.infoResult != ILLUM_OK)
        diagnostics.failures.push_back(library.CallFailed("KxGetIllumDevicesInfo", adapter, result.infoResult));
    if (result.controlResult != ILLUM_OK)
        diagnostics.failures.push_back(library.CallFailed("KxGetIllumDevicesControl", adapter, result.controlResult));
    if (result.infoResult == ILLUM_ERR_NOT_SUPPORTED || result.controlResult == ILLUM_ERR_NOT_SUPPORTED)
        diagnostics.hints.push_back("the display objects that KxInitIllumLib makes offer zone lighting only (see kxillum zones)");
    return result;
}

}  // namespace kx::tool
