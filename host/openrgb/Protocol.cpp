/*
 * Turns the bodies of OpenRGB packets into Request values and builds the server's own packets as
 * byte vectors. ParseRequest looks up the header's ID in a table generated from the packet list
 * and hands a bounds-checked CReader to that row's parser, which fills the Request or returns a
 * refusal. In the other direction, a builder writes a body through CWriter, and Packet puts the
 * header in front of it. No state is kept between calls: the protocol version comes in as an
 * argument, because it decides which fields a mode block or controller data contains.
 */
#include "host/openrgb/Protocol.h"

#include <cstring>
#include <iterator>

namespace kx::openrgb {

namespace {

constexpr uint8_t kMagic[4] = {'O', 'R', 'G', 'B'};

uint32_t Load32(const uint8_t* p) noexcept {
    // Each byte is widened before its shift, since a plain uint8_t would promote to signed int and
    // << 24 could reach the sign bit. Bytes 1A 04 00 00 give 0x041A, which is 1050.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The RGBColor on the wire is 0x00BBGGRR: the library's colour word with a pad byte.
constexpr uint32_t ColourFromWire(uint32_t v) noexcept { return v & 0xFFFFFFu; }

ParseResult Fail(ParseStatus status, const char* what, std::string detail) {
    return {status, what, std::move(detail)};
}

// A colour list: u16 count, then that many colours, all inside the body.
// The LED colours of UpdateLeds and UpdateZoneLeds: a count, then that many colours.
ParseResult ReadColours(CReader& r, const Header& header, const char* what, Request* request) {
    const uint16_t count = r.U16();
    // Checking the whole list once means no read in the loop can fail. A count of 300 needs 1200
    // bytes left. The Ok test also catches short reads the caller made before this call.
    if (!r.Ok() || r.Remaining() < static_cast<size_t>(count) * 4)
        return Fail(ParseStatus::Truncated, what,
                    "the colours announced run past the packet's " + std::to_string(header.size) + " bytes");
    // This is the count as sent and may exceed the array, so whoever walks colours must also stop
    // at kMaxZones.
    request->colourCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t c = ColourFromWire(r.U32());
        // Colours beyond the array are still read but dropped; a longer list is not an error.
        if (i < kMaxZones) request->colours[i] = c;
    }
    return {};
}

// Fields are read strictly in wire order, so `version` must be the one the client laid the block
// out for. From version 3 on there are three more words (12 bytes), and a wrong version would
// shift every field after them. On a refusal the request may be partly filled.
ParseResult ParseModeBlock(CReader& r, uint32_t version, const char* what, Request* request) {
    r.U32();  // data_size: the header's size bounds the block
    request->mode = r.I32();
    const uint16_t nameLength = r.U16();
    if (!r.Ok() || r.Remaining() < nameLength)
        return Fail(ParseStatus::Truncated, what, "the mode's name runs past the packet");
    r.Skip(nameLength);
    ModeFields& m = request->modeFields;
    r.I32();  // value: ours is the index, which the packet carries already
    r.U32();  // flags, speed_min, speed_max: the server's own, not the client's to change
    r.U32();
    r.U32();
    // These reads only move the position; leaving them out would make the brightness bounds pass
    // for the colour bounds.
    if (version >= 3) {
        r.U32();  // brightness_min, brightness_max
        r.U32();
    }
    r.U32();  // colors_min, colors_max
    r.U32();
    m.speed = r.U32();
    if (version >= 3) {
        m.brightness = r.U32();
        m.hasBrightness = true;
    }
    m.direction = r.U32();
    m.colorMode = r.U32();
    const uint16_t count = r.U16();
    // One test covers all the reads since the name, because a failed reader stays failed and
    // returns zeros.
    if (!r.Ok() || r.Remaining() < static_cast<size_t>(count) * 4)
        return Fail(ParseStatus::Truncated, what, "the mode block ends early");
    m.colourCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t c = ColourFromWire(r.U32());
        if (i < m.colours.size()) m.colours[i] = c;
    }
    // Tested last, so a short block is reported as Truncated before its colour mode is judged.
    // Modes 0 to 3 pass, 4 is refused.
    if (m.colorMode > kColourModeRandom)
        return Fail(ParseStatus::BadValue, what, "colour mode " + std::to_string(m.colorMode) + " does not exist");
    return {};
}

}  // namespace

// Needs kHeaderSize readable bytes. On false, *header is left untouched; on true, the size is as
// received and not yet compared with any limit.
bool DecodeHeader(const uint8_t* bytes, Header* header) noexcept {
    if (std::memcmp(bytes, kMagic, 4) != 0) return false;
    header->device = Load32(bytes + 4);
    header->id = Load32(bytes + 8);
    header->size = Load32(bytes + 12);
    return true;
}

void AppendHeader(std::vector<uint8_t>* out, const Header& header) {
    out->insert(out->end(), kMagic, kMagic + 4);
    CWriter w(out);
    w.U32(header.device);
    w.U32(header.id);
    w.U32(header.size);
}

void CWriter::U16(uint16_t v) {
    m_out->push_back(static_cast<uint8_t>(v));
    m_out->push_back(static_cast<uint8_t>(v >> 8));
}

void CWriter::U32(uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) m_out->push_back(static_cast<uint8_t>(v >> shift));
}

void CWriter::String(std::string_view text) {
    // The length field also counts the terminator, so 65534 bytes of text plus one is 65535, the
    // most a u16 holds.
    if (text.size() > 65534) text = text.substr(0, 65534);
    // "abc" goes out as 04 00 61 62 63 00, and an empty text as 01 00 00.
    U16(static_cast<uint16_t>(text.size() + 1));
    m_out->insert(m_out->end(), text.begin(), text.end());
    m_out->push_back(0);
}

// Overwrites four bytes already written and never grows the vector, so offset + 4 must lie within
// it. Used for lengths known only once the body is complete.
void CWriter::Patch32(size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*m_out)[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Checks that n bytes are left but does not consume them; the caller advances m_pos after reading.
bool CReader::Take(size_t n) noexcept {
    if (!m_ok || Remaining() < n) {
        m_ok = false;
        // Moving to the end makes Remaining() zero, so later length checks fail too.
        m_pos = m_size;
        return false;
    }
    return true;
}

uint16_t CReader::U16() noexcept {
    if (!Take(2)) return 0;
    const uint16_t v = static_cast<uint16_t>(m_data[m_pos] | m_data[m_pos + 1] << 8);
    m_pos += 2;
    return v;
}

uint32_t CReader::U32() noexcept {
    if (!Take(4)) return 0;
    const uint32_t v = Load32(m_data + m_pos);
    m_pos += 4;
    return v;
}

std::string CReader::String() {
    const uint16_t length = U16();
    // After a failed U16 the length is 0, yet Take still refuses because m_ok is already false.
    if (!Take(length)) return {};
    const char* begin = reinterpret_cast<const char*>(m_data + m_pos);
    m_pos += length;
    // strnlen stops at the prefixed length when the sender left out the terminator.
    return std::string(begin, strnlen(begin, length));
}

void CReader::Skip(size_t n) noexcept {
    if (Take(n)) m_pos += n;
}

namespace {

// One parser per shape of body. Each fills *request from the body of `header`
// and names the packet as `what` in a refusal.
using Parser = ParseResult (*)(CReader& r, const Header& header, const uint8_t* body, uint32_t version,
                               const char* what, Request* request);

// Accepts a body of any size without looking at it.
ParseResult ParseNothing(CReader&, const Header&, const uint8_t*, uint32_t, const char*, Request*) { return {}; }

ParseResult ParseControllerData(CReader& r, const Header& header, const uint8_t*, uint32_t, const char* what,
                                Request* request) {
    // Protocol 0 sends no body; later ones the version to lay the data out for.
    if (header.size == 0) return {};
    // Without a body the version keeps its default of 0; a body of 1 to 3 bytes is refused below.
    request->version = r.U32();
    if (!r.Ok()) return Fail(ParseStatus::Truncated, what, std::to_string(header.size) + " bytes, a version takes 4");
    return {};
}

ParseResult ParseProtocolVersion(CReader& r, const Header& header, const uint8_t*, uint32_t, const char* what,
                                 Request* request) {
    request->version = r.U32();
    if (!r.Ok()) return Fail(ParseStatus::Truncated, what, std::to_string(header.size) + " bytes, a version takes 4");
    return {};
}

// A name sent as bytes up to a terminator (or the packet's end). A required
// one (a profile's) is refused when empty or too long; a client's is cut.
ParseResult ReadName(const Header& header, const uint8_t* body, const char* what, bool required, Request* request) {
    const char* text = reinterpret_cast<const char*>(body);
    // The terminator may be missing, so the search is bounded by the body size. An empty body is
    // not touched at all.
    const size_t length = header.size == 0 ? 0 : strnlen(text, header.size);
    if (length > kMaxNameLength) {
        if (!required) {
            request->text.assign(text, kMaxNameLength);
            return {};
        }
        return Fail(ParseStatus::BadValue, what,
                    "a name of " + std::to_string(length) + " bytes (at most " + std::to_string(kMaxNameLength) + ")");
    }
    request->text.assign(text, length);
    // A body that starts with a terminator counts as empty too.
    if (required && length == 0) return Fail(ParseStatus::BadValue, what, "no name given");
    return {};
}

ParseResult ParseClientName(CReader&, const Header& header, const uint8_t* body, uint32_t, const char* what,
                            Request* request) {
    return ReadName(header, body, what, false, request);
}

ParseResult ParseProfileName(CReader&, const Header& header, const uint8_t* body, uint32_t, const char* what,
                             Request* request) {
    return ReadName(header, body, what, true, request);
}

// Only the length is checked. Both values are signed and may be negative or beyond the device's
// zones when this returns Ok.
ParseResult ParseResizeZone(CReader& r, const Header& header, const uint8_t*, uint32_t, const char* what,
                            Request* request) {
    request->zone = r.I32();
    request->newSize = r.I32();
    if (!r.Ok()) return Fail(ParseStatus::Truncated, what, std::to_string(header.size) + " bytes of 8");
    return {};
}

ParseResult ParseUpdateLeds(CReader& r, const Header& header, const uint8_t*, uint32_t, const char* what,
                            Request* request) {
    r.U32();  // data_size
    return ReadColours(r, header, what, request);
}

ParseResult ParseUpdateZoneLeds(CReader& r, const Header& header, const uint8_t*, uint32_t, const char* what,
                                Request* request) {
    r.U32();  // data_size
    // A failed read here is not tested at once; ReadColours refuses it through its own Ok check.
    request->zone = r.I32();
    return ReadColours(r, header, what, request);
}

ParseResult ParseUpdateSingleLed(CReader& r, const Header& header, const uint8_t*, uint32_t, const char* what,
                                 Request* request) {
    request->led = r.I32();
    // The colour goes in slot 0 whatever the LED index is; `led` says where it belongs.
    request->colours[0] = ColourFromWire(r.U32());
    request->colourCount = 1;
    if (!r.Ok()) return Fail(ParseStatus::Truncated, what, std::to_string(header.size) + " bytes of 8");
    return {};
}

ParseResult ParseMode(CReader& r, const Header&, const uint8_t*, uint32_t version, const char* what, Request* request) {
    return ParseModeBlock(r, version, what, request);
}

struct RequestRow {
    uint32_t id;
    RequestKind kind;
    const char* name;
    Parser parse;
};

#define KX_OPENRGB_REQUEST_ROW(kind, constant, id, name, parser, answer) RequestRow{id, RequestKind::kind, name, parser},
// Notices expand to nothing, so ID 100 has no row and parses as Unknown when a client sends it.
#define KX_OPENRGB_NOTICE_ROW(constant, id, name)
constexpr RequestRow kRequests[] = {KX_OPENRGB_PACKETS(KX_OPENRGB_REQUEST_ROW, KX_OPENRGB_NOTICE_ROW)};
#undef KX_OPENRGB_REQUEST_ROW
#undef KX_OPENRGB_NOTICE_ROW

// A kind indexes its row, which RequestName counts on.
constexpr bool KindsIndexRows() {
    for (size_t i = 0; i < std::size(kRequests); ++i)
        if (static_cast<size_t>(kRequests[i].kind) != i) return false;
    // Unknown follows the last request kind, so its value equals the number of rows. This catches
    // a kind without a row.
    return std::size(kRequests) == static_cast<size_t>(RequestKind::Unknown);
}
static_assert(KindsIndexRows());

constexpr bool IdsAscend() {
    // Using >= rejects a repeated ID as well as one out of order. Notices are covered too, since
    // kPackets holds both sorts.
    for (size_t i = 1; i < std::size(kPackets); ++i)
        if (kPackets[i - 1].id >= kPackets[i].id) return false;
    return true;
}
static_assert(IdsAscend(), "the packet list is in ID order, each ID once");

}  // namespace

// `body` must hold header.size readable bytes, as the reader's limit is taken from the header. The
// request is reset first, so one object can be reused between packets.
ParseResult ParseRequest(const Header& header, const uint8_t* body, uint32_t version, Request* request) {
    *request = Request{};
    request->device = header.device;
    request->packetId = header.id;
    for (const RequestRow& row : kRequests) {
        if (row.id != header.id) continue;
        // Set before parsing, so that RequestName can still name a packet that is refused.
        request->kind = row.kind;
        CReader r(body, header.size);
        return row.parse(r, header, body, version, row.name, request);
    }
    // Returns Ok with the body unread; the caller tells the case by the kind, not by the status.
    request->kind = RequestKind::Unknown;
    return {};
}

std::string PacketName(uint32_t id) {
    if (const PacketInfo* packet = FindPacket(id)) return packet->name;
    return "packet " + std::to_string(id);
}

std::string RequestName(const Request& request) {
    const size_t kind = static_cast<size_t>(request.kind);
    // Unknown lies just past the table, so it falls through to the packet ID: 77 gives "packet
    // 77".
    return kind < std::size(kRequests) ? kRequests[kind].name : PacketName(request.packetId);
}

namespace {

std::vector<uint8_t> Packet(uint32_t device, uint32_t id, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out;
    out.reserve(kHeaderSize + body.size());
    // The header's size counts the body only, without the 16 header bytes.
    AppendHeader(&out, {device, id, static_cast<uint32_t>(body.size())});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The field order matches what ParseModeBlock reads after the mode index, including the version 3
// brightness fields; change the two together.
void WriteMode(CWriter& w, const ModeDesc& m, uint32_t version) {
    w.String(m.name);
    w.I32(m.value);
    w.U32(m.flags);
    w.U32(m.speedMin);
    w.U32(m.speedMax);
    if (version >= 3) {
        w.U32(m.brightnessMin);
        w.U32(m.brightnessMax);
    }
    w.U32(m.colorsMin);
    w.U32(m.colorsMax);
    w.U32(m.speed);
    if (version >= 3) w.U32(m.brightness);
    w.U32(m.direction);
    w.U32(m.colorMode);
    w.U16(static_cast<uint16_t>(m.colours.size()));
    for (uint32_t c : m.colours) w.U32(c & 0xFFFFFFu);
}

}  // namespace

std::vector<uint8_t> ControllerDataPacket(uint32_t device, const ControllerDesc& c, uint32_t version) {
    // A request for version 7 is laid out as version 4. The version tests below rely on this
    // clamp.
    if (version > kServerProtocolVersion) version = kServerProtocolVersion;
    std::vector<uint8_t> body;
    body.reserve(1024);
    CWriter w(&body);
    w.U32(0);  // data_size, patched below: the whole body, itself included
    w.I32(c.type);
    w.String(c.name);
    if (version >= 1) w.String(c.vendor);
    w.String(c.description);
    w.String(c.version);
    w.String(c.serial);
    w.String(c.location);
    w.U16(static_cast<uint16_t>(c.modes.size()));
    // The active mode sits between the mode count and the modes themselves.
    w.I32(c.activeMode);
    for (const ModeDesc& m : c.modes) WriteMode(w, m, version);
    w.U16(static_cast<uint16_t>(c.zones.size()));
    for (const ZoneDesc& z : c.zones) {
        w.String(z.name);
        w.I32(z.type);
        w.U32(z.ledsMin);
        w.U32(z.ledsMax);
        w.U32(z.ledsCount);
        w.U16(0);                   // no matrix map
        if (version >= 4) w.U16(0);  // no segments
    }
    w.U16(static_cast<uint16_t>(c.leds.size()));
    for (const LedDesc& l : c.leds) {
        w.String(l.name);
        w.U32(l.value);
    }
    w.U16(static_cast<uint16_t>(c.colours.size()));
    for (uint32_t colour : c.colours) w.U32(colour & 0xFFFFFFu);
    // Must come after the last write, because the size is final only then.
    w.Patch32(0, static_cast<uint32_t>(body.size()));
    return Packet(device, kRequestControllerData, body);
}

std::vector<uint8_t> ControllerCountPacket(uint32_t count) {
    std::vector<uint8_t> body;
    CWriter(&body).U32(count);
    return Packet(0, kRequestControllerCount, body);
}

std::vector<uint8_t> ProtocolVersionPacket(uint32_t version) {
    std::vector<uint8_t> body;
    CWriter(&body).U32(version);
    return Packet(0, kRequestProtocolVersion, body);
}

std::vector<uint8_t> DeviceListUpdatedPacket() { return Packet(0, kDeviceListUpdated, {}); }

std::vector<uint8_t> ProfileListPacket(const std::vector<std::string>& names) {
    std::vector<uint8_t> body;
    CWriter w(&body);
    w.U32(0);
    // The count and the loop below share the same cap, so the number announced matches the names
    // written.
    w.U16(static_cast<uint16_t>(names.size() < 65535 ? names.size() : 65535));
    for (size_t i = 0; i < names.size() && i < 65535; ++i) w.String(names[i]);
    w.Patch32(0, static_cast<uint32_t>(body.size()));
    return Packet(0, kRequestProfileList, body);
}

std::vector<uint8_t> PluginListPacket() {
    std::vector<uint8_t> body;
    CWriter w(&body);
    w.U32(0);
    w.U16(0);  // no plugins
    // The body is 6 bytes, the length word and a zero count, so the patched value is 6.
    w.Patch32(0, static_cast<uint32_t>(body.size()));
    return Packet(0, kRequestPluginList, body);
}

}  // namespace kx::openrgb
