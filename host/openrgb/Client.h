// One client connection's side of the protocol, without the socket: bytes in,
// whole packets out, and what each packet asks of the server. The framing is
// checked before anything is kept (the magic, the size limit), so a stream of
// garbage costs one header's worth of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/openrgb/Protocol.h"

namespace kx::openrgb {

// Splits a byte stream into packets.
class CPacketStream {
public:
    explicit CPacketStream(uint32_t maxPacket = kMaxPacketSize) : m_maxPacket(maxPacket) {}

    void Append(const uint8_t* data, size_t size);

    enum class Next : uint8_t {
        Packet,    // *header and *body (valid until the next call) hold one packet
        NeedMore,  // no whole packet buffered
        BadMagic,  // not an OpenRGB stream: the connection cannot go on
        TooLarge,  // a size over the limit: the connection cannot go on
    };
    Next Pop(Header* header, const uint8_t** body);

    // Bytes of a packet that has not arrived whole (the stall timer runs while there are).
    bool HasPartial() const { return m_buffer.size() > m_offset; }
    size_t Buffered() const { return m_buffer.size() - m_offset; }

private:
    std::vector<uint8_t> m_buffer;
    size_t m_offset = 0;
    uint32_t m_maxPacket;
};

// One client as its connection has it: the protocol version it negotiated and
// the name it gave, and what each of its packets comes to.
class CClient {
public:
    enum class Verdict : uint8_t {
        Reply,    // send `reply` back
        Forward,  // hand `request` to the lighting side
        Ignore,   // nothing to do (client name, IDs the server does not know)
        Refuse,   // a malformed packet: say `reason` and carry on
    };
    struct Outcome {
        Verdict verdict = Verdict::Ignore;
        std::vector<uint8_t> reply;
        Request request;
        std::string reason;
    };

    Outcome Handle(const Header& header, const uint8_t* body);

    uint32_t Version() const { return m_version; }
    // As the client named itself, made printable; empty until it does.
    const std::string& Name() const { return m_name; }

private:
    uint32_t m_version = 0;  // 0 until the client asks for a version, as the protocol has it
    std::string m_name;
};

}  // namespace kx::openrgb
