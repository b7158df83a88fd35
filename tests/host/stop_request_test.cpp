// The stop request as a service waits on it: a thread blocked in Wait wakes
// for a signal with its number, or for Cancel from another thread with 0; the
// demo's Sleep is cut short the same ways. A wake-up that never comes shows
// as the test's time-out.
#include "host/StopRequest.h"
#include "tests/support/StopWaiter.h"

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kx {
namespace {

using test::CWaiter;

TEST(StopRequest, AWaitOnAnotherThreadEndsWithTheSignalsNumber) {
    const struct {
        int signal;
        int request;
    } cases[] = {{SIGINT, kStopInterrupt}, {SIGTERM, kStopTerminate}, {SIGHUP, kStopHangUp}};
    // One object after another: each starts with no request of the last one's.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        CStopRequest stop;
        EXPECT_EQ(stop.Requested(), 0);
        CWaiter waiter(stop);
        ASSERT_EQ(::raise(c.signal), 0);
        EXPECT_EQ(waiter.Join(), c.request);
        EXPECT_EQ(stop.Requested(), c.request);
    }
}

TEST(StopRequest, CancelFromAThirdThreadEndsAWaitWithNoRequest) {
    CStopRequest stop;
    CWaiter waiter(stop);
    std::thread([&stop] { stop.Cancel(); }).join();
    EXPECT_EQ(waiter.Join(), 0);
    EXPECT_EQ(stop.Requested(), 0);
    // Cancelled for good: a later wait does not block.
    EXPECT_EQ(stop.Wait(), 0);
}

// Whatever came before a wait answers it at once; a request beats a cancel.
TEST(StopRequest, AWaitAfterTheFactAnswersWithTheFirstRequest) {
    enum class Step : uint8_t { Interrupt, Terminate, HangUp, Cancel };
    const struct {
        const char* name;
        std::vector<Step> steps;
        int answer;
    } cases[] = {
        {"a signal", {Step::Terminate}, kStopTerminate},
        {"two signals", {Step::Interrupt, Step::Terminate}, kStopInterrupt},
        {"a cancel", {Step::Cancel}, 0},
        {"a signal, then a cancel", {Step::HangUp, Step::Cancel}, kStopHangUp},
        {"a cancel, then a signal", {Step::Cancel, Step::Terminate}, kStopTerminate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CStopRequest stop;
        for (const Step step : c.steps) {
            if (step == Step::Cancel) stop.Cancel();
            else ASSERT_EQ(::raise(step == Step::Interrupt ? SIGINT : step == Step::Terminate ? SIGTERM : SIGHUP), 0);
        }
        EXPECT_EQ(stop.Wait(), c.answer);
        EXPECT_EQ(stop.Requested(), c.answer);
    }
}

TEST(StopRequest, ANewObjectWaitsAgainAfterACancelledOne) {
    {
        CStopRequest first;
        first.Cancel();
        ASSERT_EQ(first.Wait(), 0);
    }
    CStopRequest second;
    CWaiter waiter(second);
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_EQ(waiter.Join(), kStopInterrupt);
}

// The demo's wait between frames: a day-long sleep ends for a signal that
// lands on another thread, or for Cancel.
TEST(StopRequest, ASleepEndsForASignalOrACancelFromAnotherThread) {
    const struct {
        const char* name;
        bool cancel;
        int request;
    } cases[] = {{"a signal", false, kStopTerminate}, {"a cancel", true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CStopRequest stop;
        std::thread other([&] {
            if (c.cancel) stop.Cancel();
            else ::raise(SIGTERM);
        });
        stop.Sleep(24u * 3600u * 1000u);
        other.join();
        EXPECT_EQ(stop.Requested(), c.request);
    }
}

std::atomic<int> g_seen{0};
extern "C" void NoteSeen(int signal) { g_seen = signal; }

TEST(StopRequest, TheHandlersBeforeItComeBackAfterIt) {
    struct sigaction mine {}, before {};
    mine.sa_handler = NoteSeen;
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(::sigaction(SIGTERM, &mine, &before), 0);
    {
        CStopRequest stop;
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_EQ(stop.Requested(), kStopTerminate);
        EXPECT_EQ(g_seen, 0);
    }
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(g_seen, SIGTERM);
    ::sigaction(SIGTERM, &before, nullptr);
}

}  // namespace
}  // namespace kx
