// A stand-in for the Python OpenRGB client that Home Assistant drives lights
// with (it cannot be installed here): its requests at protocol 4, in the order
// it sends them, as raw packets to the built `kxillum serve` on the default
// simulated rig. That client waits for the answer of each request that has
// one, so every such answer must come; then a colour set on the Breathing mode
// as that client sets one on a mode of its own colours must read back, in
// another process, as the boards' breathing cycle.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/openrgb/Protocol.h"
#include "tests/support/ServeProcess.h"
#include "tests/support/ToolRunner.h"

namespace kx::test {
namespace {

using openrgb::CReader;
using openrgb::CWriter;
using openrgb::ModeDesc;

// Only a guard against a hang: no time is asserted.
constexpr std::chrono::seconds kPatience{10};

constexpr uint32_t kWireRed = 0x0000FF;  // RGBColor on the wire: 0x00BBGGRR
constexpr uint32_t kSpeed = 50, kBrightness = 80;

std::vector<uint8_t> Version(uint32_t version) {
    std::vector<uint8_t> body;
    CWriter(&body).U32(version);
    return body;
}

// Sends a request that the client waits on, and takes the next packet, which must be its answer (same ID).
std::optional<Packet> Ask(CRawClient& c, uint32_t device, uint32_t id, const std::vector<uint8_t>& body = {}) {
    if (!c.SendPacket(device, id, body)) {
        ADD_FAILURE() << openrgb::PacketName(id) << " could not be sent";
        return std::nullopt;
    }
    std::optional<Packet> answer = c.Receive(kPatience);
    if (!answer) {
        ADD_FAILURE() << "no answer to " << openrgb::PacketName(id) << ": the client would wait and give up";
        return std::nullopt;
    }
    if (answer->id != id) {
        ADD_FAILURE() << openrgb::PacketName(id) << " answered with " << openrgb::PacketName(answer->id);
        return std::nullopt;
    }
    return answer;
}

// What the client keeps of a controller data answer of protocol 4: the active mode and the modes.
struct Controller {
    int32_t activeMode = -1;
    std::vector<ModeDesc> modes;
};

std::optional<Controller> ReadController(const Packet& data) {
    CReader r(data.body.data(), data.body.size());
    r.U32();  // data_size
    r.I32();  // type
    for (int i = 0; i < 6; ++i) r.String();  // name, vendor, description, version, serial, location
    const uint16_t count = r.U16();
    Controller c;
    c.activeMode = r.I32();
    for (uint16_t i = 0; i < count && r.Ok(); ++i) {
        ModeDesc m;
        m.name = r.String();
        m.value = r.I32();
        m.flags = r.U32();
        m.speedMin = r.U32();
        m.speedMax = r.U32();
        m.brightnessMin = r.U32();
        m.brightnessMax = r.U32();
        m.colorsMin = r.U32();
        m.colorsMax = r.U32();
        m.speed = r.U32();
        m.brightness = r.U32();
        m.direction = r.U32();
        m.colorMode = r.U32();
        const uint16_t colours = r.U16();
        for (uint16_t k = 0; k < colours && r.Ok(); ++k) m.colours.push_back(r.U32());
        c.modes.push_back(m);
    }
    if (!r.Ok()) return std::nullopt;
    return c;
}

// Update mode's body as the protocol documentation lays it out for protocol 4:
// data_size, the mode's index, then the mode's block.
std::vector<uint8_t> UpdateModeBody(int32_t index, const ModeDesc& m) {
    std::vector<uint8_t> body;
    CWriter w(&body);
    w.U32(0);
    w.I32(index);
    w.String(m.name);
    w.I32(m.value);
    w.U32(m.flags);
    w.U32(m.speedMin);
    w.U32(m.speedMax);
    w.U32(m.brightnessMin);
    w.U32(m.brightnessMax);
    w.U32(m.colorsMin);
    w.U32(m.colorsMax);
    w.U32(m.speed);
    w.U32(m.brightness);
    w.U32(m.direction);
    w.U32(m.colorMode);
    w.U16(static_cast<uint16_t>(m.colours.size()));
    for (uint32_t colour : m.colours) w.U32(colour);
    w.Patch32(0, static_cast<uint32_t>(body.size()));
    return body;
}

TEST(PythonClient, ConnectsAtProtocolFourAndItsBreathingColourLandsAsTheBoardsCycle) {
    CToolSandbox sandbox;
    CServeProcess serve(sandbox);
    CRawClient c(serve.Port());

    const auto version = Ask(c, 0, openrgb::kRequestProtocolVersion, Version(4));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->body, Version(4));
    const std::string name = "Home Assistant";
    std::vector<uint8_t> named(name.begin(), name.end());
    named.push_back(0);
    ASSERT_TRUE(c.SendPacket(0, openrgb::kSetClientName, named));
    const auto count = Ask(c, 0, openrgb::kRequestControllerCount);
    ASSERT_TRUE(count);
    ASSERT_EQ(count->body, Version(2)) << "two NVIDIA boards on the default rig";
    std::vector<Controller> controllers;
    for (uint32_t device = 0; device < 2; ++device) {
        const auto data = Ask(c, device, openrgb::kRequestControllerData, Version(4));
        ASSERT_TRUE(data);
        EXPECT_EQ(data->device, device);
        const std::optional<Controller> read = ReadController(*data);
        ASSERT_TRUE(read) << "controller " << device << " is not laid out for protocol 4";
        controllers.push_back(*read);
    }
    ASSERT_TRUE(Ask(c, 0, openrgb::kRequestPluginList));

    // set_color on a mode with colours of its own: the mode as read, in its
    // colour mode, with colors_max copies of the colour.
    const std::vector<ModeDesc>& modes = controllers[0].modes;
    int32_t index = -1;
    for (size_t i = 0; i < modes.size(); ++i)
        if (modes[i].name == "Breathing") index = static_cast<int32_t>(i);
    ASSERT_GE(index, 0) << "no Breathing mode";
    ModeDesc breathing = modes[static_cast<size_t>(index)];
    ASSERT_NE(breathing.flags & openrgb::kModeFlagHasModeColour, 0u);
    ASSERT_EQ(breathing.colorsMax, 2u);
    breathing.colorMode = openrgb::kColourModeSpecific;
    breathing.speed = kSpeed;
    breathing.brightness = kBrightness;
    breathing.colours.assign(breathing.colorsMax, kWireRed);
    ASSERT_TRUE(c.SendPacket(0, openrgb::kUpdateMode, UpdateModeBody(index, breathing)));
    const auto after = Ask(c, 0, openrgb::kRequestControllerData, Version(4));
    ASSERT_TRUE(after);
    const std::optional<Controller> read = ReadController(*after);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->activeMode, index);

    // Each zone of the board, read by `kxillum get` in another process: the
    // piecewise-linear cycle between the colour at the mode's brightness and dark.
    const uint32_t period = 6000 - 50 * kSpeed;
    for (const char* zone : {"0", "1"}) {
        SCOPED_TRACE(std::string("zone ") + zone);
        const ToolRun get = sandbox.Run({"--json", "get", "1", zone});
        ASSERT_EQ(get.exit, 0) << get.err;
        const nlohmann::json control = nlohmann::json::parse(get.out)["control"];
        EXPECT_EQ(control["mode"], "piecewise");
        EXPECT_EQ(control["color0"], "#FF0000");
        EXPECT_EQ(control["color1"], "#FF0000");
        EXPECT_EQ(control["brightness0"], kBrightness);
        EXPECT_EQ(control["brightness1"], 0) << "two equal colours breathe to dark";
        EXPECT_EQ(control["riseMs"], period * 2 / 5);
        EXPECT_EQ(control["fallMs"], period * 2 / 5);
        EXPECT_EQ(control["timeAMs"], period / 10);
        EXPECT_EQ(control["timeBMs"], period / 10);
    }
    EXPECT_EQ(serve.Stop(), 0) << serve.Log();
}

}  // namespace
}  // namespace kx::test
