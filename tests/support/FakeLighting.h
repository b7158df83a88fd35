// A library, a profile folder, a sink and a log in memory, for the lighting
// core's tests and its fuzz targets: two NVIDIA boards (adapters 1 and 2)
// behind an AMD adapter, like the default rig, and every set call with its time.
#pragma once

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "service/lighting/DefaultProfile.h"
#include "service/lighting/Library.h"
#include "service/lighting/ProfileFolder.h"
#include "service/sdk/Requests.h"

namespace kx::test {

// Implements the library, profile store, default profile and sink interfaces over plain public
// members, so a test can set state directly, run the lighting core and read back what was
// recorded. A set call that is accepted replaces the stored control, which later GetControl calls
// return, and is logged in sets; one refused through failSets is logged apart and changes nothing.
// The inventory is indexed by the adapter number itself, while zones and controls use adapter - 1,
// so adapter 2 has slot 1. Nothing here locks, so calls from several threads need ordering by the
// caller.
class CFakeLibrary final : public service::ILibrary {
public:
    struct SetCall {
        int32_t adapter;
        ILLUM_ZONE_CONTROL control;
        service::Time at;
    };

    CFakeLibrary() {
        const uint32_t types[2][2] = {{ILLUM_ZONE_TYPE_RGB, ILLUM_ZONE_TYPE_RGBW},
                                      {ILLUM_ZONE_TYPE_SINGLE_COLOR, ILLUM_ZONE_TYPE_COLOR_FIXED}};
        m_vga.adapterCount = 3;
        const int32_t kinds[3] = {VENDOR_AMD, VENDOR_NVIDIA, VENDOR_NVIDIA};
        for (int32_t j = 0; j < 3; ++j) {
            m_vga.vendorKind[j] = kinds[j];
            m_vga.vendorId[j] = j == 0 ? 0x1002 : 0x10DE;
            m_vga.deviceId[j] = static_cast<uint16_t>(0x2200 + j);
            // The first field comes out as 1, 3 and 5 for adapters 0, 1 and 2, so no two adapters
            // share a location.
            m_vga.pciLocation[j] = {static_cast<uint8_t>(1 + 2 * j), 0, 0};
            const char* name = j == 1 ? "Board One" : "Board Two";
            // Widens one character at a time, as ILLUM_WCHAR is not char. The terminator is not
            // copied; it is there because m_vga starts zeroed.
            for (size_t i = 0; name[i] != 0; ++i) m_vga.description[j][i] = static_cast<ILLUM_WCHAR>(name[i]);
        }
        for (int b = 0; b < 2; ++b) {
            m_zones[b].zoneCount = 2;
            for (uint32_t z = 0; z < 2; ++z) {
                m_zones[b].zones[z] = {0, 0, z, types[b][z]};
                m_controls[b][z] = ILLUM_ZONE_CONTROL{};
                m_controls[b][z].zoneIndex = static_cast<int32_t>(z);
                m_controls[b][z].zoneType = types[b][z];
                // Lit, black: the boards read as Direct, so LED colours show at once.
                m_controls[b][z].brightness0 = 100;
            }
        }
    }

    uint32_t Init() override {
        ++inits;
        return ILLUM_OK;
    }
    uint32_t Free() override {
        ++frees;
        return ILLUM_OK;
    }
    uint32_t VgaInfo(ILLUM_VGA_INFO* info) override {
        *info = m_vga;
        return ILLUM_OK;
    }
    uint32_t ZonesInfo(int32_t adapter, ILLUM_ZONES_INFO* info) override {
        // Adapter 0 is in the inventory but has no slot in m_zones, so it is refused before
        // adapter - 1 can index below the array.
        if (adapter < 1 || adapter > 2) return ILLUM_ERR_NO_DISPLAY;
        *info = m_zones[adapter - 1];
        return ILLUM_OK;
    }
    // The control is both input and output: the caller sets zoneIndex, and the whole struct is
    // then overwritten with the stored one.
    uint32_t GetControl(int32_t adapter, ILLUM_ZONE_CONTROL* control) override {
        if (adapter < 1 || adapter > 2) return ILLUM_ERR_NO_DISPLAY;
        // The limit is the size of m_controls, not zoneCount, so indices 2 to 31 are accepted
        // although each board reports two zones.
        if (control->zoneIndex < 0 || control->zoneIndex >= 32) return ILLUM_ERR_INVALID_ARGUMENT;
        *control = Control(adapter, control->zoneIndex);
        return ILLUM_OK;
    }
    uint32_t SetControl(int32_t adapter, const ILLUM_ZONE_CONTROL* control) override {
        if (adapter < 1 || adapter > 2) return ILLUM_ERR_NO_DISPLAY;
        if (control->zoneIndex < 0 || control->zoneIndex >= 32) return ILLUM_ERR_INVALID_ARGUMENT;
        // Tested after the argument checks, so a call with a bad adapter or zone appears in
        // neither list.
        if (failSets) {
            refusedSets.push_back({adapter, *control, now});
            return ILLUM_ERR_SET_CONTROL;
        }
        m_controls[adapter - 1][control->zoneIndex] = *control;
        sets.push_back({adapter, *control, now});
        return ILLUM_OK;
    }

    // Gives direct access to the stored control, so a test can change a board's state without a
    // set call being recorded. There is no range check: adapter must be 1 or 2 and zone 0 to 31.
    ILLUM_ZONE_CONTROL& Control(int32_t adapter, int32_t zone) { return m_controls[adapter - 1][zone]; }
    // Adapter 1 or 2 is no NVIDIA board any more (as a rescan may find it).
    void Unplug(int32_t adapter) { m_vga.vendorKind[adapter] = VENDOR_AMD; }
    // The two boards trade places in the inventory (as a rescan may find them).
    void SwapBoards() {
        // Inventory entries 1 and 2 belong to the same boards as zone and control slots 0 and 1.
        // All of these move together, so each board keeps its own location, zones and colours
        // under its new adapter number.
        std::swap(m_vga.pciLocation[1], m_vga.pciLocation[2]);
        std::swap(m_vga.deviceId[1], m_vga.deviceId[2]);
        std::swap(m_vga.description[1], m_vga.description[2]);
        std::swap(m_zones[0], m_zones[1]);
        std::swap(m_controls[0], m_controls[1]);
    }

    // Does not advance by itself; the test moves it between calls.
    service::Time now = {};  // stamped on each set call
    std::vector<SetCall> sets;
    bool failSets = false;
    std::vector<SetCall> refusedSets;  // the set calls failSets refused
    int inits = 0, frees = 0;

private:
    ILLUM_VGA_INFO m_vga = {};
    ILLUM_ZONES_INFO m_zones[2] = {};
    ILLUM_ZONE_CONTROL m_controls[2][32] = {};
};

// Profiles as a map from name to text. Each call goes through Fail first, so a set exception is
// thrown before the map is read or changed.
class CFakeProfiles final : public service::IProfileStore {
public:
    std::vector<std::string> List() override {
        Fail();
        std::vector<std::string> names;
        // The map is ordered, so names come out sorted, whatever the order of the writes.
        for (const auto& [name, text] : files) names.push_back(name);
        return names;
    }
    bool Read(const std::string& name, std::string* text, std::string* error) override {
        Fail();
        auto it = files.find(name);
        if (it == files.end()) {
            *error = "no such profile";
            return false;
        }
        *text = it->second;
        return true;
    }
    // Creates or replaces. The error string stays untouched, since the only way to fail here is by
    // throwing.
    bool Write(const std::string& name, const std::string& text, std::string*) override {
        Fail();
        files[name] = text;
        return true;
    }
    bool Remove(const std::string& name, std::string* error) override {
        Fail();
        if (files.erase(name) == 0) {
            *error = "no such profile";
            return false;
        }
        return true;
    }
    std::map<std::string, std::string> files;
    // Stays in force until the test resets it to null; rethrowing does not clear it.
    std::exception_ptr throws;  // what every call throws, when set

private:
    void Fail() const {
        if (throws) std::rethrow_exception(throws);
    }
};

// One optional text plays the file: nullopt means it does not exist, while an empty string is a
// file that exists and reads successfully.
class CFakeDefaultProfile final : public service::IDefaultProfile {
public:
    std::string Where() const override { return "/config/default.json"; }
    bool Read(std::string* out, std::string* error) override {
        if (!text) *error = Where() + " does not exist";
        if (text) *out = *text;
        return text.has_value();
    }
    bool Write(const std::string& in, std::string* error) override {
        // A refused write leaves the earlier text in place, so a following Read still returns it.
        if (refuseWrites) {
            *error = Where() + ": no space left on device";
            return false;
        }
        text = in;
        return true;
    }
    std::optional<std::string> text;
    bool refuseWrites = false;
};

// Keeps what would go out, in call order per list; the order between a send, a broadcast and a
// close is not recorded.
class CFakeSink final : public service::ISink {
public:
    struct Sent {
        uint64_t connection;
        std::vector<uint8_t> packet;
    };
    void Send(uint64_t connection, std::vector<uint8_t> packet) override {
        sent.push_back({connection, std::move(packet)});
    }
    struct Broadcasted {
        std::vector<uint8_t> packet;
        // Only recorded here; no filtering by version takes place.
        uint32_t minVersion;  // reaches the connections on this protocol or later
    };
    void Broadcast(std::vector<uint8_t> packet, uint32_t minVersion) override {
        broadcasts.push_back({std::move(packet), minVersion});
    }
    void Close(uint64_t connection, std::string why) override { closed.push_back({connection, std::move(why)}); }
    std::vector<Sent> sent;
    std::vector<Broadcasted> broadcasts;
    std::vector<std::pair<uint64_t, std::string>> closed;
};

// The lines the lighting side logs, in order.
struct CFakeLog {
    // The returned callable holds a pointer to this object, so the log must outlive it and stay at
    // the same address.
    service::LogLine Line() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
    std::vector<std::string> lines;
};

}  // namespace kx::test
