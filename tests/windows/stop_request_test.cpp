// The stop request on Windows as a service waits on it: a thread blocked in
// Wait wakes for Cancel from another thread with 0, and for Ctrl-C or
// Ctrl-Break with SIGINT's number; a Sleep ends for Cancel. Wine without a
// display carries no console control events; there the Ctrl cases say so and
// are not checked. A wake-up that never comes shows as wine.sh's time-out.
#include "host/StopRequest.h"
#include "tests/support/StopWaiter.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "host/win32/Windows.h"
#include "tests/windows/WinCheck.h"

using kx::CStopRequest;

namespace {

using kx::test::CWaiter;

}  // namespace

KX_TEST(CancelFromAThirdThreadEndsAWaitWithNoRequest) {
    CStopRequest stop;
    CWaiter waiter(stop);
    std::thread([&stop] { stop.Cancel(); }).join();
    KX_CHECK_EQ(waiter.Join(), 0);
    KX_CHECK_EQ(stop.Requested(), 0);
    KX_CHECK_EQ(stop.Wait(), 0);  // cancelled for good
}

KX_TEST(ANewObjectWaitsAgainAfterACancelledOne) {
    {
        CStopRequest first;
        first.Cancel();
        KX_CHECK_EQ(first.Wait(), 0);
    }
    CStopRequest second;
    CWaiter waiter(second);
    std::thread([&second] { second.Cancel(); }).join();
    KX_CHECK_EQ(waiter.Join(), 0);
}

KX_TEST(ASleepEndsForACancelFromAnotherThread) {
    CStopRequest stop;
    std::thread other([&stop] { stop.Cancel(); });
    stop.Sleep(24u * 3600u * 1000u);
    other.join();
    KX_CHECK_EQ(stop.Requested(), 0);
}

KX_TEST(CtrlCAndCtrlBreakEndAWaitAsSigint) {
    const struct {
        const char* name;
        DWORD event;
    } cases[] = {{"Ctrl-C", CTRL_C_EVENT}, {"Ctrl-Break", CTRL_BREAK_EVENT}};
    for (const auto& c : cases) {
        // Always: this program may have been started with Ctrl-C ignored.
        CStopRequest stop(kx::CtrlC::Always);
        CWaiter waiter(stop);
        if (::GenerateConsoleCtrlEvent(c.event, 0) == 0) {
            std::printf("    %s: GenerateConsoleCtrlEvent: error %lu: not checked here\n", c.name, ::GetLastError());
            stop.Cancel();
            waiter.Join();
            continue;
        }
        std::printf("    %s delivered\n", c.name);
        KX_CHECK_EQ(waiter.Join(), kx::kStopInterrupt);
        KX_CHECK_EQ(stop.Requested(), kx::kStopInterrupt);
    }
}

int main(int argc, char** argv) { return kx::wincheck::RunAll(argc, argv); }
