#include "host/openrgb/Client.h"

#include <cstring>

#include "host/PrintableText.h"

namespace kx::openrgb {

void CPacketStream::Append(const uint8_t* data, size_t size) {
    // Consumed bytes are dropped before the buffer grows, so it holds at most one packet and a read.
    if (m_offset > 0 && (m_offset == m_buffer.size() || m_offset >= 65536)) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_offset));
        m_offset = 0;
    }
    m_buffer.insert(m_buffer.end(), data, data + size);
}

CPacketStream::Next CPacketStream::Pop(Header* header, const uint8_t** body) {
    const size_t have = m_buffer.size() - m_offset;
    if (have == 0) return Next::NeedMore;
    if (have < 4) {
        // A wrong magic is known from its first byte; no need to wait for a header.
        static constexpr char kMagic[4] = {'O', 'R', 'G', 'B'};
        if (std::memcmp(m_buffer.data() + m_offset, kMagic, have) != 0) return Next::BadMagic;
        return Next::NeedMore;
    }
    if (have < kHeaderSize) {
        Header h;
        uint8_t probe[kHeaderSize] = {};
        std::memcpy(probe, m_buffer.data() + m_offset, have);
        return DecodeHeader(probe, &h) ? Next::NeedMore : Next::BadMagic;
    }
    if (!DecodeHeader(m_buffer.data() + m_offset, header)) return Next::BadMagic;
    if (header->size > m_maxPacket) return Next::TooLarge;
    if (have < kHeaderSize + header->size) return Next::NeedMore;
    *body = m_buffer.data() + m_offset + kHeaderSize;
    m_offset += kHeaderSize + header->size;
    return Next::Packet;
}

CClient::Outcome CClient::Handle(const Header& header, const uint8_t* body) {
    Outcome out;
    const ParseResult parsed = ParseRequest(header, body, m_version, &out.request);
    if (parsed.status != ParseStatus::Ok) {
        out.verdict = Verdict::Refuse;
        out.reason = std::string(parsed.what) + ": " + parsed.detail;
        return out;
    }
    Request& r = out.request;
    switch (r.kind) {
    case RequestKind::ProtocolVersion:
        // The reply is the server's highest version; both sides then speak the lower one.
        m_version = NegotiatedVersion(r.version);
        out.verdict = Verdict::Reply;
        out.reply = ProtocolVersionPacket(kServerProtocolVersion);
        return out;
    case RequestKind::PluginList:
        // Needs no board: answered here, at once.
        out.verdict = Verdict::Reply;
        out.reply = PluginListPacket();
        return out;
    case RequestKind::ClientName:
        m_name = PrintableText(r.text, kShownNameLength);
        out.verdict = Verdict::Ignore;
        return out;
    case RequestKind::Unknown:
        out.verdict = Verdict::Ignore;
        return out;
    case RequestKind::ControllerData:
        // The layout asked for, never newer than ours; a request without a body is protocol 0.
        r.version = NegotiatedVersion(header.size == 0 ? 0 : r.version);
        out.verdict = Verdict::Forward;
        return out;
    default:
        r.version = m_version;
        out.verdict = Verdict::Forward;
        return out;
    }
}

}  // namespace kx::openrgb
