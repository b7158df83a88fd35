// The service's lighting side wired as `kxillum serve` wires it, on the fake
// library and a fake clock: the boards, the profiles over them and the SDK's
// requests, with what they sent and logged.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "host/openrgb/Mapping.h"
#include "host/openrgb/Protocol.h"
#include "service/lighting/Boards.h"
#include "service/lighting/Profiles.h"
#include "service/sdk/Requests.h"
#include "tests/support/FakeLighting.h"

namespace kx::test {

class CLighting {
public:
    explicit CLighting(bool pacing = true) {
        service::PacingOptions options;
        options.pacing = pacing;
        boards = std::make_unique<service::CBoards>(library, log.Line(), options);
        profileLoads = std::make_unique<service::CProfileLoads>(*boards, profiles, defaults, log.Line());
        requests = std::make_unique<service::CSdkRequests>(*boards, *profileLoads, sink, log.Line());
        boards->Start();
    }

    static service::Time At(std::chrono::milliseconds ms) { return service::Time{} + std::chrono::hours(1) + ms; }
    // An SDK client's request (connection 7), arriving and handled at `ms`.
    void Send(const openrgb::Request& r, std::chrono::milliseconds ms) {
        library.now = At(ms);
        requests->Handle({7, "client"}, r, At(ms), At(ms));
    }
    // Lands everything, at each slot's time.
    void RunUntilIdle() {
        while (auto due = boards->NextDue()) {
            library.now = std::max(*due, library.now);
            boards->Tick(library.now);
        }
    }
    // Lands what is due up to `ms`, at each slot's time, as the library
    // thread's timer does (a board under an effect always has a next slot).
    void RunUntil(std::chrono::milliseconds ms) {
        for (auto due = boards->NextDue(); due && *due <= At(ms); due = boards->NextDue()) {
            library.now = std::max(*due, library.now);
            boards->Tick(library.now);
        }
    }
    static openrgb::Request Leds(uint32_t device, uint32_t a, uint32_t b) {
        openrgb::Request r;
        r.kind = openrgb::RequestKind::UpdateLeds;
        r.device = device;
        r.version = 4;
        r.colourCount = 2;
        r.colours[0] = a;
        r.colours[1] = b;
        return r;
    }
    static openrgb::Request Data(uint32_t device) {
        openrgb::Request r;
        r.kind = openrgb::RequestKind::ControllerData;
        r.device = device;
        r.version = 4;
        return r;
    }
    // The LED colours of the last controller data sent (empty when nothing was sent).
    std::vector<uint32_t> LastColours(size_t leds = 2) const {
        if (sink.sent.empty()) return {};
        const std::vector<uint8_t>& p = sink.sent.back().packet;
        std::vector<uint32_t> out(leds);
        for (size_t i = 0; i < leds; ++i) std::memcpy(&out[i], p.data() + p.size() - 4 * (leds - i), 4);
        return out;
    }

    CFakeLibrary library;
    CFakeProfiles profiles;
    CFakeDefaultProfile defaults;
    CFakeSink sink;
    CFakeLog log;
    std::unique_ptr<service::CBoards> boards;
    std::unique_ptr<service::CProfileLoads> profileLoads;
    std::unique_ptr<service::CSdkRequests> requests;
};

}  // namespace kx::test
