// The OpenRGB SDK protocol, versions 0 to 4, as bytes: the packet header,
// the client packets this server understands (parsed and checked against the
// packet's own size), and the server's packets (controller data laid out per
// version, counts, the profile list). Little-endian throughout. Pure: no
// sockets, no library calls, nothing read but the bytes handed in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "KxIllumLib.h"

namespace kx::openrgb {

// The newest layout this server writes; a client that asks for more gets this.
constexpr uint32_t kServerProtocolVersion = 4;
constexpr size_t kHeaderSize = 16;
constexpr uint32_t kMaxPacketSize = 1u << 20;  // body bytes; anything larger ends the connection
constexpr uint32_t kMaxZones = ILLUM_MAX_ZONES;  // a board's zones, one LED each: an LED index is a zone index
constexpr size_t kMaxNameLength = 255;         // client and profile names, in bytes
constexpr uint32_t kMaxModeColours = 8;        // a mode's colours this server keeps (a colour cycle's most)
constexpr size_t kShownNameLength = 64;        // bytes of such a name that a log line shows

// The packets this server knows, once: a client's request as REQUEST(kind,
// constant, ID, name, parser, answer), a packet only the server sends as
// NOTICE(constant, ID, name). The IDs, the names in log lines, RequestKind, the
// parse dispatch and what each request is answered with all come from this list
// (in ID order); docs/service.md's packet table is checked against it, and a
// test holds the server to its answers. `parser` names a function of
// Protocol.cpp; `answer` is an Answer (below).
#define KX_OPENRGB_PACKETS(REQUEST, NOTICE)                                                                        \
    REQUEST(ControllerCount, kRequestControllerCount, 0, "controller count", ParseNothing,                          \
            Answer::With(kRequestControllerCount))                                                                 \
    REQUEST(ControllerData, kRequestControllerData, 1, "controller data", ParseControllerData,                      \
            Answer::With(kRequestControllerData))                                                                  \
    REQUEST(ProtocolVersion, kRequestProtocolVersion, 40, "protocol version", ParseProtocolVersion,                 \
            Answer::With(kRequestProtocolVersion))                                                                 \
    REQUEST(ClientName, kSetClientName, 50, "client name", ParseClientName, Answer::None())                         \
    NOTICE(kDeviceListUpdated, 100, "device list updated")                                                         \
    REQUEST(Rescan, kRequestRescanDevices, 140, "rescan", ParseNothing, Answer::Announce(kDeviceListUpdated, 1))    \
    REQUEST(ProfileList, kRequestProfileList, 150, "profile list", ParseNothing, Answer::With(kRequestProfileList)) \
    REQUEST(SaveProfile, kRequestSaveProfile, 151, "save profile", ParseProfileName, Answer::None())                \
    REQUEST(LoadProfile, kRequestLoadProfile, 152, "load profile", ParseProfileName, Answer::None())                \
    REQUEST(DeleteProfile, kRequestDeleteProfile, 153, "delete profile", ParseProfileName, Answer::None())          \
    REQUEST(PluginList, kRequestPluginList, 200, "plugin list", ParseNothing, Answer::With(kRequestPluginList))     \
    REQUEST(ResizeZone, kResizeZone, 1000, "resize zone", ParseResizeZone, Answer::None())                          \
    REQUEST(UpdateLeds, kUpdateLeds, 1050, "update LEDs", ParseUpdateLeds, Answer::None())                          \
    REQUEST(UpdateZoneLeds, kUpdateZoneLeds, 1051, "update zone LEDs", ParseUpdateZoneLeds, Answer::None())         \
    REQUEST(UpdateSingleLed, kUpdateSingleLed, 1052, "update single LED", ParseUpdateSingleLed, Answer::None())     \
    REQUEST(SetCustomMode, kSetCustomMode, 1100, "set custom mode", ParseNothing, Answer::None())                   \
    REQUEST(UpdateMode, kUpdateMode, 1101, "update mode", ParseMode, Answer::None())                                \
    REQUEST(SaveMode, kSaveMode, 1102, "save mode", ParseMode, Answer::None())

#define KX_OPENRGB_REQUEST_ID(kind, constant, id, name, parser, answer) constant = id,
#define KX_OPENRGB_NOTICE_ID(constant, id, name) constant = id,
enum PacketId : uint32_t { KX_OPENRGB_PACKETS(KX_OPENRGB_REQUEST_ID, KX_OPENRGB_NOTICE_ID) };
#undef KX_OPENRGB_REQUEST_ID
#undef KX_OPENRGB_NOTICE_ID

// What the server sends for a request: a packet back to the client that asked,
// or none; and, apart from that, a notice to every client on protocol
// `noticeSince` or later (a rescan's device list updated, which only clients of
// protocol 1 and later know).
struct Answer {
    bool replies = false;
    uint32_t reply = 0;  // the answer's packet ID, when `replies`
    bool notifies = false;
    uint32_t notice = 0;
    uint32_t noticeSince = 0;

    static constexpr Answer With(uint32_t id) { return {true, id, false, 0, 0}; }
    static constexpr Answer None() { return {}; }
    static constexpr Answer Announce(uint32_t id, uint32_t since) { return {false, 0, true, id, since}; }
};

struct PacketInfo {
    uint32_t id;
    const char* name;  // in log lines: "update LEDs"
    bool fromClient;   // false: only the server sends it
    Answer answer;     // a notice from a client is ignored: none
};

#define KX_OPENRGB_REQUEST_INFO(kind, constant, id, name, parser, answer) PacketInfo{id, name, true, answer},
#define KX_OPENRGB_NOTICE_INFO(constant, id, name) PacketInfo{id, name, false, Answer::None()},
inline constexpr PacketInfo kPackets[] = {KX_OPENRGB_PACKETS(KX_OPENRGB_REQUEST_INFO, KX_OPENRGB_NOTICE_INFO)};
#undef KX_OPENRGB_REQUEST_INFO
#undef KX_OPENRGB_NOTICE_INFO

// The list's entry for a packet ID; null for an ID the server does not know.
constexpr const PacketInfo* FindPacket(uint32_t id) {
    for (const PacketInfo& packet : kPackets)
        if (packet.id == id) return &packet;
    return nullptr;
}

struct Header {
    uint32_t device = 0;  // controller index
    uint32_t id = 0;      // PacketId
    uint32_t size = 0;    // body bytes that follow
};

// False when the four bytes are not "ORGB".
bool DecodeHeader(const uint8_t* bytes, Header* header) noexcept;
void AppendHeader(std::vector<uint8_t>* out, const Header& header);

// Appends little-endian values and length-prefixed strings.
class CWriter {
public:
    explicit CWriter(std::vector<uint8_t>* out) : m_out(out) {}
    void U16(uint16_t v);
    void U32(uint32_t v);
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    // u16 length counting the terminator, the bytes, the terminator; cut at 65534 bytes.
    void String(std::string_view text);
    size_t Size() const { return m_out->size(); }
    void Patch32(size_t offset, uint32_t v);

private:
    std::vector<uint8_t>* m_out;
};

// Reads within one packet body; any read past its end fails the reader for good.
class CReader {
public:
    CReader(const uint8_t* data, size_t size) noexcept : m_data(data), m_size(size) {}
    bool Ok() const noexcept { return m_ok; }
    size_t Remaining() const noexcept { return m_size - m_pos; }
    uint16_t U16() noexcept;
    uint32_t U32() noexcept;
    int32_t I32() noexcept { return static_cast<int32_t>(U32()); }
    // A length-prefixed string; its bytes up to the first terminator.
    std::string String();
    void Skip(size_t n) noexcept;

private:
    bool Take(size_t n) noexcept;
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_ok = true;
};

// A mode block as a client sends it with update mode / save mode. Only what
// this server acts on is kept; the rest is read to check the block's shape.
struct ModeFields {
    uint32_t speed = 0;
    uint32_t brightness = 0;   // protocol 3 and later
    bool hasBrightness = false;
    uint32_t direction = 0;
    uint32_t colorMode = 0;
    uint32_t colourCount = 0;  // as sent
    std::array<uint32_t, kMaxModeColours> colours = {};  // the first ones, colour words (red | green << 8 | blue << 16)
};

// What a client's packet asks; one kind per REQUEST row, in its order.
#define KX_OPENRGB_REQUEST_KIND(kind, constant, id, name, parser, answer) kind,
#define KX_OPENRGB_NOTICE_KIND(constant, id, name)
enum class RequestKind : uint8_t {
    KX_OPENRGB_PACKETS(KX_OPENRGB_REQUEST_KIND, KX_OPENRGB_NOTICE_KIND)
    Unknown,  // ignored, as the protocol asks of IDs a server does not know
};
#undef KX_OPENRGB_REQUEST_KIND
#undef KX_OPENRGB_NOTICE_KIND

struct Request {
    RequestKind kind = RequestKind::Unknown;
    uint32_t device = 0;       // from the header
    uint32_t packetId = 0;
    uint32_t version = 0;      // ControllerData: layout asked for; ProtocolVersion: the client's newest
    std::string text;          // ClientName, profile names
    int32_t zone = 0;          // ResizeZone, UpdateZoneLeds
    int32_t led = 0;           // UpdateSingleLed
    int32_t mode = 0;          // UpdateMode, SaveMode: the mode index
    int32_t newSize = 0;       // ResizeZone
    uint32_t colourCount = 0;  // colours sent (UpdateLeds, UpdateZoneLeds); only the first kMaxZones are kept
    std::array<uint32_t, kMaxZones> colours = {};
    ModeFields modeFields;
};

enum class ParseStatus : uint8_t {
    Ok,
    Truncated,  // the body ends before the fields it announces
    BadValue,   // a field out of its range (a name too long, a colour mode the protocol has not)
};

struct ParseResult {
    ParseStatus status = ParseStatus::Ok;
    const char* what = "";  // for the refusal line: "update LEDs: 300 colours announced, 8 bytes sent"
    std::string detail;
};

// Parses one packet's body for a client on protocol `version` (the mode
// block's shape depends on it). Unknown IDs parse as Unknown.
ParseResult ParseRequest(const Header& header, const uint8_t* body, uint32_t version, Request* request);

// Names of the packets, for log lines: "update LEDs", "packet 77".
std::string PacketName(uint32_t id);
// The name of the packet a request came in (by its kind, so also for requests built in process).
std::string RequestName(const Request& request);

// ---- What the server sends ------------------------------------------------

struct ModeDesc {
    std::string name;
    int32_t value = 0;
    uint32_t flags = 0;
    uint32_t speedMin = 0, speedMax = 0;
    uint32_t brightnessMin = 0, brightnessMax = 0;
    uint32_t colorsMin = 0, colorsMax = 0;
    uint32_t speed = 0;
    uint32_t brightness = 0;
    uint32_t direction = 0;
    uint32_t colorMode = 0;
    std::vector<uint32_t> colours;
};

struct ZoneDesc {
    std::string name;
    int32_t type = 0;
    uint32_t ledsMin = 0, ledsMax = 0, ledsCount = 0;
};

struct LedDesc {
    std::string name;
    uint32_t value = 0;
};

struct ControllerDesc {
    int32_t type = 0;
    std::string name, vendor, description, version, serial, location;
    int32_t activeMode = 0;
    std::vector<ModeDesc> modes;
    std::vector<ZoneDesc> zones;
    std::vector<LedDesc> leds;
    std::vector<uint32_t> colours;  // one per LED
};

// Mode flags and colour modes, the protocol's values.
constexpr uint32_t kModeFlagHasSpeed = 1u << 0;
constexpr uint32_t kModeFlagHasDirectionLr = 1u << 1;
constexpr uint32_t kModeFlagHasBrightness = 1u << 4;
constexpr uint32_t kModeFlagHasPerLedColour = 1u << 5;
constexpr uint32_t kModeFlagHasModeColour = 1u << 6;
constexpr uint32_t kModeFlagHasRandomColour = 1u << 7;
constexpr uint32_t kModeFlagManualSave = 1u << 8;  // save mode keeps the lighting over a power cycle
constexpr uint32_t kDirectionLeft = 0, kDirectionRight = 1;
constexpr uint32_t kColourModeNone = 0;
constexpr uint32_t kColourModePerLed = 1;
constexpr uint32_t kColourModeSpecific = 2;
constexpr uint32_t kColourModeRandom = 3;
constexpr int32_t kDeviceTypeGpu = 2;
constexpr int32_t kZoneTypeSingle = 0;

// Whole packets, header included.
std::vector<uint8_t> ControllerDataPacket(uint32_t device, const ControllerDesc& controller, uint32_t version);
std::vector<uint8_t> ControllerCountPacket(uint32_t count);
std::vector<uint8_t> ProtocolVersionPacket(uint32_t version);
std::vector<uint8_t> DeviceListUpdatedPacket();
std::vector<uint8_t> ProfileListPacket(const std::vector<std::string>& names);
// The plugin list of protocol 4: none, as this server has no plugins. Clients
// of protocol 4 ask for it on connecting and wait for the answer.
std::vector<uint8_t> PluginListPacket();

// The version a connection settles on: the lower of the client's and ours.
constexpr uint32_t NegotiatedVersion(uint32_t client) noexcept {
    return client < kServerProtocolVersion ? client : kServerProtocolVersion;
}

}  // namespace kx::openrgb
