// The service inside another program, on the simulated rig: Start says where
// it serves (and writes the runtime file), commands answer through their
// callbacks, the state counts clients, a port taken is a reason, not an exit,
// and Stop removes the runtime file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "host/RuntimeFile.h"
#include "service/Service.h"
#include "service/net/Net.h"

namespace kx::service {
namespace {

// Each test gets a folder of its own under /tmp, and the options point the service's files into
// it, so one run does not meet the state of another. The two callbacks may be called from a thread
// of the service, so each takes m_mutex first.
class EmbeddedService : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's name over the six X's, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/kxillum-embedded-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        // The service runs in this process, so these variables are the test program's own
        // environment; TearDown unsets both for the tests that follow.
        setenv("KXILLUM_STATE", (m_root + "/state.db").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_root + "/cfg").c_str(), 1);
        // Port 0 lets the system pick a free port, so a test learns the real one from what Start
        // returns.
        m_options.listen = "127.0.0.1:0";
        m_options.http = "127.0.0.1:0";
        m_options.quiet = true;
        m_options.profiles = m_root + "/profiles";
        m_options.runtimeFile = m_root + "/run/kxillum/service.json";
        m_options.logTo = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines += line + "\n";
        };
        m_options.changed = [this] {
            // The state that a waiter looks at lives in the service, not under this mutex. Taking
            // it before the notify still matters: a waiter that has just found its condition false
            // holds the mutex until it sleeps, so the notify cannot fall in between and be lost.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_changed.notify_all();
        };
    }
    void TearDown() override {
        unsetenv("KXILLUM_STATE");
        unsetenv("XDG_CONFIG_HOME");
        std::system(("rm -rf '" + m_root + "'").c_str());
    }
    // A command's outcome, waited for (a generous guard against a hang only).
    CommandOutcome Wait(const std::function<void(CommandDone)>& command) {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<CommandOutcome> got;
        // The callback may come from another thread or at once, inside this very call. The lock
        // below is taken after the call returns, so both work.
        command([&](const CommandOutcome& o) {
            std::lock_guard<std::mutex> lock(mutex);
            got = o;
            cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return got.has_value(); });
        // After 30 s without an answer this gives a failed outcome, so the test stops at its check
        // of ok instead of hanging.
        return got.value_or(CommandOutcome{false, "no answer"});
    }

    std::string m_root;
    Options m_options;
    std::mutex m_mutex;
    std::string m_lines;
    std::condition_variable m_changed;
};

TEST_F(EmbeddedService, ServesSaysWhereAndAnswersCommands) {
    CService service;
    const StartResult started = service.Start(m_options);
    ASSERT_TRUE(started.Ok()) << started.error;
    // rfind with position 0 can match at the start alone, so this is a prefix test; the port
    // behind it differs from run to run.
    EXPECT_EQ(started.sdk.rfind("127.0.0.1:", 0), 0u) << started.sdk;
    EXPECT_EQ(started.page.rfind("http://127.0.0.1:", 0), 0u) << started.page;
    EXPECT_GT(started.controllers, 0u);

    RuntimeInfo info;
    std::string error;
    ASSERT_TRUE(ReadRuntimeFile(m_options.runtimeFile, &info, &error)) << error;
    EXPECT_EQ(info.pid, static_cast<uint64_t>(::getpid()));
    EXPECT_EQ(info.sdk, started.sdk);
    EXPECT_EQ(info.page, started.page);

    ServiceState state = service.State();
    EXPECT_TRUE(state.serving);
    EXPECT_EQ(state.clients, 0u);
    EXPECT_EQ(state.boards, started.controllers);

    // A client counts while connected, and the change is told.
    {
        asio::io_context io;
        asio::ip::tcp::socket client(io);
        const size_t colon = started.sdk.rfind(':');
        client.connect({asio::ip::make_address("127.0.0.1"),
                        static_cast<uint16_t>(std::stoi(started.sdk.substr(colon + 1)))});
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is checked before the first sleep too, so a change told before the wait
        // began is not missed.
        m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return service.State().clients == 1; });
        EXPECT_EQ(service.State().clients, 1u);
    }

    const CommandOutcome off = Wait([&](CommandDone done) { service.LightsOff(std::move(done)); });
    EXPECT_TRUE(off.ok) << off.text;
    const CommandOutcome on = Wait([&](CommandDone done) { service.LightsOn(std::move(done)); });
    EXPECT_TRUE(on.ok) << on.text;
    const CommandOutcome saved = Wait([&](CommandDone done) { service.SaveDefault(std::move(done)); });
    EXPECT_TRUE(saved.ok) << saved.text;
    EXPECT_FALSE(service.DefaultProfileText().empty());
    const CommandOutcome missing = Wait([&](CommandDone done) { service.LoadProfile("absent", std::move(done)); });
    EXPECT_FALSE(missing.ok);

    service.Stop();
    EXPECT_FALSE(ReadRuntimeFile(m_options.runtimeFile, &info, &error)) << "removed at the stop";
    EXPECT_FALSE(service.State().serving);
}

TEST_F(EmbeddedService, APortTakenIsAReasonAndCommandsAreRefused) {
    CService first;
    const StartResult started = first.Start(m_options);
    ASSERT_TRUE(started.Ok()) << started.error;
    Options taken = m_options;
    // The first service still holds this port, as it lives to the end of the test.
    taken.listen = started.sdk;
    // A path of its own, so that the check at the end cannot find the first service's file.
    taken.runtimeFile = m_root + "/other/service.json";
    CService second;
    const StartResult refused = second.Start(taken);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.error.find("cannot listen"), std::string::npos) << refused.error;
    const ServiceState state = second.State();
    EXPECT_FALSE(state.serving);
    EXPECT_EQ(state.why, refused.error);
    const CommandOutcome off = Wait([&](CommandDone done) { second.LightsOff(std::move(done)); });
    EXPECT_FALSE(off.ok);
    EXPECT_NE(off.text.find("cannot listen"), std::string::npos) << off.text;
    RuntimeInfo info;
    std::string error;
    EXPECT_FALSE(ReadRuntimeFile(taken.runtimeFile, &info, &error)) << "no file for a service that does not serve";
    EXPECT_NE(m_lines.find("cannot listen"), std::string::npos) << m_lines;
}

TEST_F(EmbeddedService, AResumePutsBackWhatWasLitBeforeTheSuspend) {
    m_options.applyDefault = true;
    CService service;
    ASSERT_TRUE(service.Start(m_options).Ok());
    // Reading the lighting this way also makes it the default profile. That side effect matters
    // below: once the lights are off, the next call leaves the dark lighting as the default, so
    // what the first Resumed brings back cannot have come from there.
    const auto lighting = [&] {
        // The default profile's text is the lighting as saved, pending writes included.
        const CommandOutcome saved = Wait([&](CommandDone done) { service.SaveDefault(std::move(done)); });
        EXPECT_TRUE(saved.ok) << saved.text;
        return service.DefaultProfileText();
    };
    // A profile that lights every zone (the rig starts dark), loaded as a user would.
    nlohmann::ordered_json profile = nlohmann::ordered_json::parse(lighting());
    for (auto& adapter : profile["adapters"])
        for (auto& zone : adapter["zones"]) zone["control"]["brightness0"] = 77;
    std::system(("mkdir -p '" + m_options.profiles + "'").c_str());
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before LoadProfile asks for it.
    std::ofstream(m_options.profiles + "/lit.json") << profile.dump(2);
    ASSERT_TRUE(Wait([&](CommandDone done) { service.LoadProfile("lit", std::move(done)); }).ok);
    const std::string lit = lighting();
    service.Suspending();
    // The boards wake at another lighting.
    ASSERT_TRUE(Wait([&](CommandDone done) { service.LightsOff(std::move(done)); }).ok);
    ASSERT_NE(lighting(), lit);
    service.Resumed();
    EXPECT_EQ(lighting(), lit) << "what was lit before the suspend";

    // A resume with nothing kept from a suspend: the default profile (the lit one, saved last).
    ASSERT_TRUE(Wait([&](CommandDone done) { service.LightsOff(std::move(done)); }).ok);
    service.Resumed();
    EXPECT_EQ(lighting(), lit);
}

}  // namespace
}  // namespace kx::service
