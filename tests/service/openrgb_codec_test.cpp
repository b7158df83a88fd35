// The OpenRGB protocol as bytes: what each version's controller data holds,
// how client packets parse (and which are refused), how a stream is framed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/openrgb/Protocol.h"
#include "host/openrgb/Client.h"

namespace kx::openrgb {
namespace {

// Each word becomes four bytes through CWriter, so Bytes({0}) is a 4-byte body and Bytes({0,
// 0xFF}) an 8-byte one. The truncation cases below depend on those lengths.
std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    CWriter w(&out);
    for (uint32_t v : words) w.U32(v);
    return out;
}

// The size sums in EachVersionAddsWhatItIntroduced come from these counts: three modes, two zones
// of one LED each, one colour per LED. Keep the LEDs, the colours and the zones' LED counts in
// step when changing them.
ControllerDesc TwoZoneController() {
    ControllerDesc c;
    c.type = kDeviceTypeGpu;
    c.name = "Board";
    c.vendor = "NVIDIA";
    c.description = "d";
    c.version = "v";
    c.serial = "s";
    c.location = "l";
    for (int i = 0; i < 3; ++i) c.modes.push_back({"M" + std::to_string(i), i, 0, 0, 0, 0, 100, 1, 1, 0, 100, 0, 2, {0x112233}});
    c.zones = {{"Z0", 0, 1, 1, 1}, {"Z1", 0, 1, 1, 1}};
    c.leds = {{"L0", 0}, {"L1", 1}};
    c.colours = {0x0000FF, 0x00FF00};
    return c;
}

// Copies the bytes instead of casting the pointer, since an offset into a packet need not be
// aligned for a uint32_t. The value comes out in host byte order, which equals the wire's on a
// little-endian machine. The caller keeps offset + 4 within the packet.
uint32_t Word(const std::vector<uint8_t>& p, size_t offset) {
    uint32_t v = 0;
    std::memcpy(&v, p.data() + offset, 4);
    return v;
}

TEST(ControllerData, EachVersionAddsWhatItIntroduced) {
    const ControllerDesc c = TwoZoneController();
    std::vector<size_t> sizes;
    // The sums after the loop index sizes by protocol version, so the loop has to start at 0 and
    // push once per version, up to at least 4.
    for (uint32_t v = 0; v <= kServerProtocolVersion; ++v) {
        const std::vector<uint8_t> p = ControllerDataPacket(7, c, v);
        Header h;
        ASSERT_TRUE(DecodeHeader(p.data(), &h));
        EXPECT_EQ(h.device, 7u);
        EXPECT_EQ(h.id, kRequestControllerData);
        EXPECT_EQ(h.size, p.size() - kHeaderSize) << "version " << v;
        EXPECT_EQ(Word(p, kHeaderSize), h.size) << "data_size counts the whole body, version " << v;
        sizes.push_back(h.size);
    }
    // Two length bytes, six characters and the terminating zero: 9 bytes more than protocol 0.
    EXPECT_EQ(sizes[1] - sizes[0], 2 + c.vendor.size() + 1) << "1: the vendor string";
    EXPECT_EQ(sizes[2], sizes[1]) << "2: profiles, no change to the data";
    // Three 32-bit fields for each of the three modes, 36 bytes in all.
    EXPECT_EQ(sizes[3] - sizes[2], c.modes.size() * 12) << "3: brightness min, max and value per mode";
    // A 16-bit count for each of the two zones, 4 bytes in all.
    EXPECT_EQ(sizes[4] - sizes[3], c.zones.size() * 2) << "4: a segment count per zone";
    EXPECT_EQ(ControllerDataPacket(0, c, 9).size(), ControllerDataPacket(0, c, 4).size()) << "newer asks get ours";
}

TEST(ControllerData, ColoursGoOutAsRgbWithAPadByte) {
    ControllerDesc c = TwoZoneController();
    c.colours = {0xFF123456};  // bits 24-31 never reach the wire
    // With one LED there is one colour, and the colours end the protocol 0 data. The packet's last
    // four bytes are therefore that colour, low byte first: 56 34 12 00.
    c.leds.resize(1);
    const std::vector<uint8_t> p = ControllerDataPacket(0, c, 0);
    EXPECT_EQ(Word(p, p.size() - 4), 0x00123456u);
    EXPECT_EQ(p[p.size() - 4], 0x56) << "red first";
}

struct ParseCase {
    const char* name;
    uint32_t id;
    std::vector<uint8_t> body;
    uint32_t version;
    ParseStatus status;
    RequestKind kind;
};

// Builds an update mode body in the layout of the given protocol. From version 3 on it holds three
// more 32-bit fields, so a version 2 block is 12 bytes shorter than a version 3 block with the
// same colours. The fields carry no tags: their order here is what the parser relies on.
std::vector<uint8_t> ModeBody(uint32_t version, uint32_t colourMode, uint16_t colours, int32_t mode = 1) {
    std::vector<uint8_t> out;
    CWriter w(&out);
    // The leading data_size stays 0. The bodies built here still parse as Ok, so the parser takes
    // the length from the packet header.
    w.U32(0);
    w.I32(mode);
    w.String("Static");
    w.I32(1);
    for (int i = 0; i < 3; ++i) w.U32(0);       // flags, speed min/max
    if (version >= 3) w.U32(0), w.U32(100);     // brightness min/max
    w.U32(1), w.U32(1), w.U32(0);               // colours min/max, speed
    if (version >= 3) w.U32(50);                // brightness
    w.U32(0), w.U32(colourMode);                // direction, colour mode
    w.U16(colours);
    for (uint16_t i = 0; i < colours; ++i) w.U32(0x0000FF);
    return out;
}

// Takes its own copy to cut. A length beyond the vector's size would pad with zeros instead of
// cutting, so n has to be smaller.
std::vector<uint8_t> Prefix(std::vector<uint8_t> v, size_t n) {
    v.resize(n);
    return v;
}

TEST(ParseRequest, PacketsByShape) {
    std::vector<uint8_t> ledsShort = Bytes({0});
    ledsShort.push_back(44);  // 300 colours announced (0x012C) in a body of 6 bytes plus 2
    ledsShort.push_back(1);
    ledsShort.push_back(0);
    ledsShort.push_back(0);
    // Bodies that end early are Truncated, while complete ones with an unusable value are
    // BadValue. The version 2 block read as version 3 runs out because the parser expects 12 bytes
    // more. The 12-byte prefix leaves 4 bytes for the name after data_size and mode, too few for
    // "Static". An over-long client name is shortened, but an over-long profile name is refused.
    const std::vector<ParseCase> cases = {
        {"controller data, protocol 0: no body", kRequestControllerData, {}, 0, ParseStatus::Ok, RequestKind::ControllerData},
        {"controller data, 2 bytes", kRequestControllerData, {1, 0}, 1, ParseStatus::Truncated, RequestKind::ControllerData},
        {"protocol version without one", kRequestProtocolVersion, {}, 0, ParseStatus::Truncated, RequestKind::ProtocolVersion},
        {"update LEDs announcing more than it sends", kUpdateLeds, ledsShort, 4, ParseStatus::Truncated, RequestKind::UpdateLeds},
        {"update single LED, 4 bytes", kUpdateSingleLed, Bytes({0}), 4, ParseStatus::Truncated, RequestKind::UpdateSingleLed},
        {"resize zone, 4 bytes", kResizeZone, Bytes({0}), 4, ParseStatus::Truncated, RequestKind::ResizeZone},
        {"update mode v3", kUpdateMode, ModeBody(3, kColourModeSpecific, 1), 3, ParseStatus::Ok, RequestKind::UpdateMode},
        {"update mode v2 block read as v2", kSaveMode, ModeBody(2, kColourModeSpecific, 1), 2, ParseStatus::Ok, RequestKind::SaveMode},
        {"update mode v2 block read as v3", kUpdateMode, ModeBody(2, kColourModeSpecific, 1), 3, ParseStatus::Truncated, RequestKind::UpdateMode},
        {"update mode cut in its colours", kUpdateMode, Prefix(ModeBody(4, 2, 2), ModeBody(4, 2, 2).size() - 2), 4, ParseStatus::Truncated, RequestKind::UpdateMode},
        {"update mode, colour mode 9", kUpdateMode, ModeBody(4, 9, 1), 4, ParseStatus::BadValue, RequestKind::UpdateMode},
        {"update mode, name past the end", kUpdateMode, Prefix(ModeBody(4, 2, 1), 12), 4, ParseStatus::Truncated, RequestKind::UpdateMode},
        {"save profile without a name", kRequestSaveProfile, {0}, 2, ParseStatus::BadValue, RequestKind::SaveProfile},
        {"load profile, 300-byte name", kRequestLoadProfile, std::vector<uint8_t>(300, 'a'), 2, ParseStatus::BadValue, RequestKind::LoadProfile},
        {"client name, 300 bytes: cut, not refused", kSetClientName, std::vector<uint8_t>(300, 'a'), 0, ParseStatus::Ok, RequestKind::ClientName},
        {"an ID no one knows", 77, {1, 2, 3}, 4, ParseStatus::Ok, RequestKind::Unknown},
    };
    for (const ParseCase& c : cases) {
        Request r;
        // The header's size is taken from the body itself, so a Truncated result comes from what
        // the body announces inside, not from a header that disagrees with it.
        const Header h{3, c.id, static_cast<uint32_t>(c.body.size())};
        const ParseResult result = ParseRequest(h, c.body.data(), c.version, &r);
        EXPECT_EQ(result.status, c.status) << c.name << ": " << result.detail;
        // Kind and device are expected for refused packets too, so ParseRequest has to fill them
        // in before it gives up on a body.
        EXPECT_EQ(r.kind, c.kind) << c.name;
        EXPECT_EQ(r.device, 3u) << c.name;
    }
}

TEST(ParseRequest, FieldsLandWhereTheProtocolPutsThem) {
    std::vector<uint8_t> body;
    CWriter w(&body);
    w.U32(0);
    w.U32(1);  // zone
    w.U16(2);
    w.U32(0xAA112233);
    w.U32(0x00445566);
    Request r;
    // The body is 18 bytes: data_size, zone, a 16-bit count and two colours of four bytes each.
    ASSERT_EQ(ParseRequest({0, kUpdateZoneLeds, static_cast<uint32_t>(body.size())}, body.data(), 4, &r).status, ParseStatus::Ok);
    EXPECT_EQ(r.zone, 1);
    EXPECT_EQ(r.colourCount, 2u);
    EXPECT_EQ(r.colours[0], 0x112233u) << "the pad byte is dropped";
    EXPECT_EQ(r.colours[1], 0x445566u);

    // The same Request is parsed into again. A mode's colours land in modeFields, apart from the
    // LED colours checked above.
    const std::vector<uint8_t> mode = ModeBody(3, kColourModeSpecific, 1, 2);
    ASSERT_EQ(ParseRequest({0, kUpdateMode, static_cast<uint32_t>(mode.size())}, mode.data(), 3, &r).status, ParseStatus::Ok);
    EXPECT_EQ(r.mode, 2);
    EXPECT_TRUE(r.modeFields.hasBrightness);
    EXPECT_EQ(r.modeFields.brightness, 50u);
    EXPECT_EQ(r.modeFields.colourCount, 1u);
    EXPECT_EQ(r.modeFields.colours[0], 0x0000FFu);
}

TEST(Client, NegotiatesTheLowerVersionAndLaysDataOutAsAsked) {
    struct Case {
        uint32_t client;
        uint32_t agreed;
    };
    // The agreed version is the smaller of the client's and 4. The last case needs an unsigned
    // comparison: read as signed, 0xFFFFFFFF would be -1 and win as the lower one.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{4, 4}, Case{5, 4}, Case{0xFFFFFFFF, 4}}) {
        // The agreed version is state of the client object, so each case starts with a new one.
        CClient s;
        const std::vector<uint8_t> body = Bytes({c.client});
        const CClient::Outcome o = s.Handle({0, kRequestProtocolVersion, 4}, body.data());
        ASSERT_EQ(o.verdict, CClient::Verdict::Reply);
        EXPECT_EQ(Word(o.reply, kHeaderSize), kServerProtocolVersion) << "the server's highest, whatever the client's";
        EXPECT_EQ(s.Version(), c.agreed);
        const std::vector<uint8_t> ask = Bytes({c.client});
        EXPECT_EQ(s.Handle({1, kRequestControllerData, 4}, ask.data()).request.version, c.agreed);
        // The version belongs to each controller data request. Without a body it is 0, even where
        // this client has just agreed on 4.
        EXPECT_EQ(s.Handle({1, kRequestControllerData, 0}, nullptr).request.version, 0u) << "no body: protocol 0";
    }
}

TEST(Client, AnswersThePluginListItselfWithNoPlugins) {
    CClient s;
    const CClient::Outcome o = s.Handle({0, kRequestPluginList, 0}, nullptr);
    ASSERT_EQ(o.verdict, CClient::Verdict::Reply);
    // Six bytes of body: the 32-bit data_size and a 16-bit plugin count of zero.
    ASSERT_EQ(o.reply.size(), kHeaderSize + 6);
    EXPECT_EQ(Word(o.reply, 8), static_cast<uint32_t>(kRequestPluginList)) << "the reply's packet id";
    EXPECT_EQ(Word(o.reply, 12), 6u) << "the body's size";
    EXPECT_EQ(Word(o.reply, kHeaderSize), 6u) << "data_size counts itself and the count";
    EXPECT_EQ(o.reply[kHeaderSize + 4], 0u);
    EXPECT_EQ(o.reply[kHeaderSize + 5], 0u);
}

TEST(PacketStream, FramesAcrossReadsAndStopsAtBadFraming) {
    std::vector<uint8_t> stream;
    AppendHeader(&stream, {1, kUpdateSingleLed, 8});
    const std::vector<uint8_t> body = Bytes({0, 0xFF});
    stream.insert(stream.end(), body.begin(), body.end());
    AppendHeader(&stream, {0, kRequestControllerCount, 0});

    CPacketStream s;
    Header h;
    const uint8_t* b = nullptr;
    int packets = 0;
    // The stream is 40 bytes: a header with 8 bytes of body, then a header without one. The second
    // packet is complete at its last header byte, so Pop must not wait for more.
    for (uint8_t byte : stream) {  // one byte per read
        s.Append(&byte, 1);
        while (s.Pop(&h, &b) == CPacketStream::Next::Packet) ++packets;
    }
    EXPECT_EQ(packets, 2);
    EXPECT_FALSE(s.HasPartial());

    CPacketStream wrong;
    // The magic starts with 'O', so a single wrong byte settles it without waiting for a whole
    // header.
    const uint8_t x = 'X';
    wrong.Append(&x, 1);
    EXPECT_EQ(wrong.Pop(&h, &b), CPacketStream::Next::BadMagic) << "known from the first byte";

    CPacketStream large;
    std::vector<uint8_t> big;
    // Just the header is appended, so the announced size alone has to cause the refusal.
    AppendHeader(&big, {0, kUpdateLeds, kMaxPacketSize + 1});
    large.Append(big.data(), big.size());
    EXPECT_EQ(large.Pop(&h, &b), CPacketStream::Next::TooLarge) << "refused before any body is kept";

    CPacketStream half;
    // Twenty bytes hold the 16-byte header and half of the 8-byte body.
    half.Append(stream.data(), 20);
    EXPECT_EQ(half.Pop(&h, &b), CPacketStream::Next::NeedMore);
    EXPECT_TRUE(half.HasPartial());
}

}  // namespace
}  // namespace kx::openrgb
