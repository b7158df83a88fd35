// The OpenRGB service's packet parser and per-client protocol state, with the
// lighting core behind them on a fake library and a fake clock. The first
// byte sets how the rest arrives (reads of 1-64 bytes, or all at once); the
// rest is the client's byte stream. Checked:
//  - the framing keeps no more than one packet and one read;
//  - every packet sent back is whole (magic, and a size that is its body's);
//    controller data carries its own size first;
//  - the library sees zone indices of the board only, and writes to one
//    board stay 30 ms apart, whatever the stream asks;
//  - once the clock runs on, everything pending lands.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/openrgb/Client.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/FakeLighting.h"

namespace {

using namespace std::chrono_literals;
namespace orgb = kx::openrgb;

void CheckPacket(const std::vector<uint8_t>& p) {
    KX_FUZZ_CHECK(p.size() >= orgb::kHeaderSize);
    orgb::Header h;
    KX_FUZZ_CHECK(orgb::DecodeHeader(p.data(), &h));
    KX_FUZZ_CHECK(h.size == p.size() - orgb::kHeaderSize);
    if (h.id == orgb::kRequestControllerData || h.id == orgb::kRequestProfileList) {
        uint32_t dataSize = 0;
        KX_FUZZ_CHECK(h.size >= 4);
        std::memcpy(&dataSize, p.data() + orgb::kHeaderSize, 4);
        KX_FUZZ_CHECK(dataSize == h.size);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t chunk = data[0] % 65 == 0 ? size : data[0] % 65;
    ++data;
    --size;

    kx::test::CFakeLibrary library;
    kx::test::CFakeProfiles profiles;
    kx::test::CFakeDefaultProfile defaults;
    kx::test::CFakeSink sink;
    kx::test::CFakeLog log;
    kx::service::CBoards boards(library, log.Line(), {});
    kx::service::CProfileLoads profileLoads(boards, profiles, defaults, log.Line());
    kx::service::CSdkRequests requests(boards, profileLoads, sink, log.Line());
    boards.Start();
    orgb::CPacketStream stream;
    orgb::CClient client;
    kx::service::Time now = kx::service::Time{} + 1h;

    bool open = true;
    for (size_t offset = 0; open && offset < size; offset += chunk) {
        const size_t n = size - offset < chunk ? size - offset : chunk;
        stream.Append(data + offset, n);
        KX_FUZZ_CHECK(stream.Buffered() <= orgb::kHeaderSize + orgb::kMaxPacketSize + chunk);
        orgb::Header header;
        const uint8_t* body = nullptr;
        for (;;) {
            const orgb::CPacketStream::Next next = stream.Pop(&header, &body);
            if (next == orgb::CPacketStream::Next::NeedMore) break;
            if (next != orgb::CPacketStream::Next::Packet) {
                open = false;  // the server closes the connection here
                break;
            }
            orgb::CClient::Outcome outcome = client.Handle(header, body);
            KX_FUZZ_CHECK(client.Version() <= orgb::kServerProtocolVersion);
            if (outcome.verdict == orgb::CClient::Verdict::Reply) CheckPacket(outcome.reply);
            if (outcome.verdict == orgb::CClient::Verdict::Refuse) KX_FUZZ_CHECK(!outcome.reason.empty());
            if (outcome.verdict == orgb::CClient::Verdict::Forward) {
                library.now = now;
                requests.Handle({1, "fuzz"}, outcome.request, now, now);
            }
            // Packets arrive 0-44 ms apart, as the stream says.
            now += std::chrono::milliseconds((header.id + header.size) % 45);
            library.now = now;
            boards.Tick(now);
        }
    }
    // As the service stops: effects end first (they always have a frame to write), then what is pending lands.
    boards.EndEffects();
    while (auto due = boards.NextDue()) {
        now = *due > now ? *due : now;
        library.now = now;
        boards.Tick(now);
    }
    KX_FUZZ_CHECK(boards.Idle());

    for (const auto& s : sink.sent) CheckPacket(s.packet);
    for (const auto& b : sink.broadcasts) CheckPacket(b.packet);
    for (size_t i = 0; i < library.sets.size(); ++i) {
        const auto& set = library.sets[i];
        KX_FUZZ_CHECK(set.control.zoneIndex >= 0 && set.control.zoneIndex < 2);
        for (size_t j = i + 1; j < library.sets.size(); ++j) {
            if (library.sets[j].adapter != set.adapter) continue;
            KX_FUZZ_CHECK(library.sets[j].at - set.at >= 30ms);
            break;
        }
    }
    return 0;
}
