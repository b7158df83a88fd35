// The library for the length of one command, held as a host should hold it:
// KxInitIllumLib and the inventory at the start, KxFreeIllumLib at the end.
// A call that fails throws a Failure that names the export and its result
// and, where the inventory can tell, why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KxIllumLib.h"
#include "tools/kxillum/Result.h"

namespace kx::tool {

class CLibrarySession {
public:
    // Warnings (an init result that still left an inventory) go to `diagnostics`.
    explicit CLibrarySession(Diagnostics& diagnostics);
    CLibrarySession(const CLibrarySession&) = delete;
    CLibrarySession& operator=(const CLibrarySession&) = delete;

    const ILLUM_VGA_INFO& Inventory() const { return m_inventory; }
    int32_t AdapterCount() const;
    bool IsNvidia(int32_t adapter) const;
    std::vector<int32_t> NvidiaAdapters() const;
    std::string Description(int32_t adapter) const;  // UTF-8

    // An adapter's zone table, and how many of its entries count (the record holds 32).
    struct Zones {
        ILLUM_ZONES_INFO info = {};
        uint32_t count = 0;
    };
    Zones ReadZones(int32_t adapter) const;
    ILLUM_ZONE_CONTROL ReadControl(int32_t adapter, int32_t zone) const;
    // One existing zone: its entry in the zone table and its whole control.
    ZoneView OpenZone(int32_t adapter, int32_t zone) const;
    void WriteControl(int32_t adapter, int32_t zone, ILLUM_ZONE_CONTROL control) const;

    // The library writes any zone index 0-31, even past the board's zones; a
    // write there would change nothing a user can see, so the tool refuses it
    // as a value out of range (exit 2).
    static void CheckZone(int32_t adapter, int32_t zone, uint32_t count);
    // An adapter index past the inventory is a bad command line (exit 2), as a zone past the board's is.
    void CheckAdapter(int32_t adapter) const;
    // `call` on `adapter` answered `code`.
    Failure CallFailed(const char* call, int32_t adapter, uint32_t code) const;

private:
    // Frees the library however the constructor ends, as a host should after
    // any KxInitIllumLib. An AMD adapter at a lower index makes KxFreeIllumLib
    // answer ILLUM_ERR_FREE_EMPTY_SLOT; nothing to do about it.
    struct CFreeAtEnd {
        CFreeAtEnd() = default;
        CFreeAtEnd(const CFreeAtEnd&) = delete;
        CFreeAtEnd& operator=(const CFreeAtEnd&) = delete;
        ~CFreeAtEnd() { KxFreeIllumLib(); }
    };

    CFreeAtEnd m_free;
    ILLUM_VGA_INFO m_inventory = {};
};

}  // namespace kx::tool
