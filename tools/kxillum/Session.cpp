#include "tools/kxillum/Session.h"

#include <iterator>

#include "host/AdapterText.h"
#include "host/ResultText.h"
#include "tools/kxillum/Format.h"
#include "tools/kxillum/RigOptions.h"

namespace kx::tool {

CLibrarySession::CLibrarySession(Diagnostics& diagnostics) {
    const uint32_t rc = KxInitIllumLib();
    if (IsDiscoveryFailure(rc)) {
        const std::string message = "KxInitIllumLib: " + DescribeResult(rc, "KxInitIllumLib") + RigLine();
        throw Failure{kExitFailed, message, rc, "KxInitIllumLib"};
    }
    if (rc != ILLUM_OK)
        diagnostics.Warn("KxInitIllumLib: " + DescribeResult(rc, "KxInitIllumLib") + " (the inventory was taken all the same)");
    const uint32_t copied = KxGetIllumVgaInfo(&m_inventory);
    if (copied != ILLUM_OK)
        throw Failure{kExitFailed, "KxGetIllumVgaInfo: " + DescribeResult(copied, "KxGetIllumVgaInfo"), copied, "KxGetIllumVgaInfo"};
}

int32_t CLibrarySession::AdapterCount() const {
    return m_inventory.adapterCount < ILLUM_MAX_ADAPTERS ? m_inventory.adapterCount : ILLUM_MAX_ADAPTERS;
}

bool CLibrarySession::IsNvidia(int32_t adapter) const {
    return adapter >= 0 && adapter < AdapterCount() && m_inventory.vendorKind[adapter] == VENDOR_NVIDIA;
}

std::vector<int32_t> CLibrarySession::NvidiaAdapters() const {
    std::vector<int32_t> adapters;
    for (int32_t j = 0; j < AdapterCount(); ++j)
        if (IsNvidia(j)) adapters.push_back(j);
    return adapters;
}

std::string CLibrarySession::Description(int32_t adapter) const {
    return SlotToUtf8(m_inventory.description[adapter], std::size(m_inventory.description[adapter]));
}

CLibrarySession::Zones CLibrarySession::ReadZones(int32_t adapter) const {
    CheckAdapter(adapter);
    Zones zones;
    const uint32_t rc = KxGetIllumZonesInfo(adapter, &zones.info);
    if (rc != ILLUM_OK) throw CallFailed("KxGetIllumZonesInfo", adapter, rc);
    zones.count = zones.info.zoneCount < ILLUM_MAX_ZONES ? zones.info.zoneCount : ILLUM_MAX_ZONES;
    return zones;
}

ILLUM_ZONE_CONTROL CLibrarySession::ReadControl(int32_t adapter, int32_t zone) const {
    ILLUM_ZONE_CONTROL control = {};
    control.zoneIndex = zone;
    const uint32_t rc = KxGetIllumZonesControl(adapter, &control);
    if (rc != ILLUM_OK) throw CallFailed("KxGetIllumZonesControl", adapter, rc);
    return control;
}

ZoneView CLibrarySession::OpenZone(int32_t adapter, int32_t zone) const {
    const Zones zones = ReadZones(adapter);
    CheckZone(adapter, zone, zones.count);
    return {zone, zones.info.zones[zone], ReadControl(adapter, zone)};
}

void CLibrarySession::WriteControl(int32_t adapter, int32_t zone, ILLUM_ZONE_CONTROL control) const {
    control.zoneIndex = zone;
    const uint32_t rc = KxSetIllumZonesControl(adapter, &control);
    if (rc != ILLUM_OK) throw CallFailed("KxSetIllumZonesControl", adapter, rc);
}

void CLibrarySession::CheckZone(int32_t adapter, int32_t zone, uint32_t count) {
    if (zone >= 0 && static_cast<uint32_t>(zone) < count) return;
    const std::string has = count == 0 ? std::string("no zones") : Plural(count, "zone", "zones") + " (0-" + std::to_string(count - 1) + ")";
    throw Failure{kExitUsage, "zone " + std::to_string(zone) + " of adapter " + std::to_string(adapter) +
                                  ": out of range\n  adapter " + std::to_string(adapter) + " has " + has};
}

void CLibrarySession::CheckAdapter(int32_t adapter) const {
    if (adapter >= 0 && adapter < AdapterCount()) return;
    std::string has = AdapterCount() == 0 ? "no adapters" : "adapters 0-" + std::to_string(AdapterCount() - 1);
    std::string lit;
    for (int32_t j : NvidiaAdapters()) lit += (lit.empty() ? "" : ", ") + std::to_string(j);
    if (!lit.empty()) has += " (lighting: " + lit + ")";
    throw Failure{kExitUsage, "adapter " + std::to_string(adapter) + ": out of range\n  the inventory has " + has};
}

Failure CLibrarySession::CallFailed(const char* call, int32_t adapter, uint32_t code) const {
    std::string message = std::string(call) + "(adapter " + std::to_string(adapter) + "): " + DescribeResult(code, call);
    // Why an adapter has no display object, when the inventory can tell.
    if (code == ILLUM_ERR_NO_DISPLAY) {
        const std::string index = std::to_string(adapter);
        if (adapter < 0 || adapter >= AdapterCount())
            message += AdapterCount() == 0 ? "\n  the inventory has no adapters"
                                           : "\n  the inventory has adapters 0-" + std::to_string(AdapterCount() - 1);
        else if (m_inventory.vendorKind[adapter] == VENDOR_AMD)
            message += "\n  adapter " + index + " is an AMD adapter: lighting is for NVIDIA boards";
        else if (m_inventory.vendorKind[adapter] != VENDOR_NVIDIA)
            message += "\n  adapter " + index + " (vendor " + Hex4(m_inventory.vendorId[adapter]) +
                       ") is not an NVIDIA adapter: lighting is for NVIDIA boards";
    }
    return {kExitFailed, message, code, call};
}

}  // namespace kx::tool
