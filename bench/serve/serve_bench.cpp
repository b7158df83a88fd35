// kxillum serve under load, on loopback, against the default simulated rig
// (each run with a state file of its own). Prints the tables of
// bench/RESULTS.md's service section:
//  1. pacing off (--no-pacing): arrival of an update-single-LED packet to the
//     GPU set call, p50/p99, one update at a time (each followed by a
//     controller-data request, which waits for the write);
//  2. pacing off: updates per second one client pushes (a stream, then one
//     controller-data request that returns once all have landed), against a
//     bare loopback echo of the same packets in the same run;
//  3. pacing on: a client streaming 1,000 updates a second to one board for
//     10 s: writes per second reaching the board, the age of the values that
//     land, how long the last update takes to land, the service's memory;
//  4. idle: voluntary context switches of every thread over 10 s;
//  5. the page: an SDK write to the event that carries it on /api/events,
//     200 changes 60-100 ms apart (slower than the pacing, so each lands on
//     its own), timed from the packet sent to the event read;
//  6. `kxillum_serve_bench effect`: a rainbow wave on both boards of the rig
//     for 60 s: the service's CPU seconds, frames per second per board, the
//     intervals between frames, the landed hue against the effect's clock
//     (--stats), and the wake-ups once the effect is stopped;
//     `kxillum_serve_bench effect-client PORT SECONDS` only starts the waves on
//     a running service, waits and stops them (bench/serve/effect-callgrind).
// Nothing here is a test: the figures go to bench/RESULTS.md.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/HttpClient.h"
#include "tests/support/ServeProcess.h"
#include "tests/support/ToolRunner.h"

namespace {

using namespace kx::test;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint32_t kUpdateLeds = 1050, kUpdateSingleLed = 1052, kSetCustomMode = 1100, kControllerData = 1,
                   kProtocolVersion = 40;

std::vector<uint8_t> PacketBytes(uint32_t device, uint32_t id, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> p = {'O', 'R', 'G', 'B'};
    const std::vector<uint8_t> h = Le32({device, id, static_cast<uint32_t>(body.size())});
    p.insert(p.end(), h.begin(), h.end());
    p.insert(p.end(), body.begin(), body.end());
    return p;
}

std::vector<uint8_t> SingleLed(uint32_t led, uint32_t colour) { return PacketBytes(0, kUpdateSingleLed, Le32({led, colour})); }

std::vector<uint8_t> Leds(uint32_t a, uint32_t b) {
    std::vector<uint8_t> body = Le32({0});
    body.push_back(2);
    body.push_back(0);
    const std::vector<uint8_t> c = Le32({a, b});
    body.insert(body.end(), c.begin(), c.end());
    return PacketBytes(0, kUpdateLeds, body);
}

void Negotiate(CRawClient& c) {
    c.SendPacket(0, kProtocolVersion, Le32({4}));
    c.Receive();
    // The rig starts dark, which reads as Off: in Direct every LED update is written.
    c.SendPacket(0, kSetCustomMode);
}

// Sends a controller-data request and waits for it: every write sent before has landed.
void Sync(CRawClient& c) {
    c.SendPacket(0, kControllerData, Le32({4}));
    c.Receive(300s);
}

// "stats: 2000 writes in ...; arrival to set call p50 X us, p99 Y us, max Z us"
std::string StatsLine(const std::string& log) {
    const size_t at = log.find("stats: ");
    if (at == std::string::npos) return "(no stats line)";
    return log.substr(at + 7, log.find('\n', at) - at - 7);
}

long StatusField(pid_t pid, const char* task, const char* field) {
    std::ifstream in(task ? "/proc/" + std::to_string(pid) + "/task/" + task + "/status"
                          : "/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
    return -1;
}

// Voluntary context switches of every thread of the process.
long Wakeups(pid_t pid) {
    long total = 0;
    for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        total += StatusField(pid, t.path().filename().c_str(), "voluntary_ctxt_switches:");
    return total;
}

pid_t ServerPid(uint16_t port) {
    // The one kxillum child of this process listening on `port`: found through its first line's port in /proc.
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream cmd(e.path() / "cmdline");
        std::string text((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
        if (text.find("serve") == std::string::npos) continue;
        if (StatusField(std::stoi(name), nullptr, "PPid:") != ::getpid()) continue;
        (void)port;
        return std::stoi(name);
    }
    return -1;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A bare echo server on loopback: what the same bytes cost without the service.
double EchoRate(const std::vector<uint8_t>& stream, size_t packets) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(listener, 1);
    socklen_t len = sizeof at;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len);
    std::thread echo([listener] {
        const int fd = ::accept(listener, nullptr, nullptr);
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            for (ssize_t sent = 0; sent < n;) sent += ::write(fd, buffer + sent, static_cast<size_t>(n - sent));
        ::close(fd);
    });
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    const auto start = Clock::now();
    std::thread reader([&] {
        size_t got = 0;
        char buffer[65536];
        while (got < stream.size()) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
    });
    for (size_t sent = 0; sent < stream.size();) sent += static_cast<size_t>(::write(fd, stream.data() + sent, stream.size() - sent));
    reader.join();
    const double seconds = Seconds(Clock::now() - start);
    ::shutdown(fd, SHUT_WR);
    echo.join();
    ::close(fd);
    ::close(listener);
    return static_cast<double>(packets) / seconds;
}

void LatencyAndRate() {
    CToolSandbox sandbox;
    {
        CServeProcess serve(sandbox, {"--no-pacing", "--stats", "--quiet"});
        CRawClient c(serve.Port());
        Negotiate(c);
        for (uint32_t i = 0; i < 2000; ++i) {
            c.SendBytes(SingleLed(i & 1, i));
            Sync(c);
        }
        serve.Stop();
        std::printf("| pacing off, one update at a time (2000) | %s |\n", StatsLine(serve.Log()).c_str());
    }
    constexpr size_t kUpdates = 20000;
    std::vector<uint8_t> stream;
    for (uint32_t i = 0; i < kUpdates; ++i) {
        const std::vector<uint8_t> p = SingleLed(i & 1, i);
        stream.insert(stream.end(), p.begin(), p.end());
    }
    double served = 0;
    {
        CServeProcess serve(sandbox, {"--no-pacing", "--stats", "--quiet"});
        CRawClient c(serve.Port());
        Negotiate(c);
        const auto start = Clock::now();
        c.SendBytes(stream);
        Sync(c);
        served = static_cast<double>(kUpdates) / Seconds(Clock::now() - start);
        serve.Stop();
        std::printf("| pacing off, a stream of %zu updates | %s |\n", kUpdates, StatsLine(serve.Log()).c_str());
    }
    const double echo = EchoRate(stream, kUpdates);
    std::printf("\n| updates/s, service (pacing off) | updates/s, bare loopback echo | echo / service |\n|---|---|---|\n");
    std::printf("| %.0f | %.0f | %.1f |\n\n", served, echo, echo / served);
}

void Paced() {
    CToolSandbox sandbox;
    CServeProcess serve(sandbox, {"--stats", "--quiet"});
    const pid_t pid = ServerPid(serve.Port());
    CRawClient c(serve.Port());
    Negotiate(c);
    const auto start = Clock::now();
    long rssAt1 = 0;
    uint32_t sent = 0;
    for (auto next = start; next < start + 10s; next += 1ms) {
        std::this_thread::sleep_until(next);
        c.SendBytes(Leds(sent, sent << 8));
        ++sent;
        if (rssAt1 == 0 && Clock::now() - start >= 1s) rssAt1 = StatusField(pid, nullptr, "VmRSS:");
    }
    const auto lastSent = Clock::now();
    Sync(c);
    const double landedMs = Seconds(Clock::now() - lastSent) * 1000;
    const double streamSeconds = Seconds(lastSent - start);
    const long rssAt10 = StatusField(pid, nullptr, "VmRSS:");
    serve.Stop();
    const std::string stats = StatsLine(serve.Log());
    const long writes = std::atol(stats.c_str());
    std::printf("| updates sent | in | writes landed | writes/s | age of the landed values | last update landed after | VmRSS at 1 s, 10 s |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    std::printf("| %u | %.2f s | %ld | %.1f | %s | %.1f ms | %ld kB, %ld kB |\n\n", sent, streamSeconds, writes,
                static_cast<double>(writes) / streamSeconds, stats.substr(stats.find("p50")).c_str(), landedMs, rssAt1,
                rssAt10);
}

void Idle() {
    CToolSandbox sandbox;
    CServeProcess serve(sandbox, {"--quiet"});
    const pid_t pid = ServerPid(serve.Port());
    CRawClient c(serve.Port());  // a client connected and silent, as Home Assistant between polls
    Negotiate(c);
    std::this_thread::sleep_for(500ms);
    const long before = Wakeups(pid);
    std::this_thread::sleep_for(10s);
    const long after = Wakeups(pid);
    std::printf("| idle 10 s, one client connected | voluntary context switches, all threads: %ld |\n", after - before);
    serve.Stop();

    // The page's stream open and nothing changing: the store's notices say nothing, and nothing polls.
    CServeProcess page(sandbox, {"--quiet", "--http", "127.0.0.1:0"});
    const pid_t pagePid = ServerPid(page.Port());
    CHttpClient stream(page.PagePort());
    OpenEventStream(stream, page.PagePort());
    std::this_thread::sleep_for(500ms);
    const long streamBefore = Wakeups(pagePid);
    std::this_thread::sleep_for(10s);
    std::printf("| idle 10 s, one event stream open | voluntary context switches, all threads: %ld |\n",
                Wakeups(pagePid) - streamBefore);
    page.Stop();
}

void PageEvents() {
    CToolSandbox sandbox;
    CServeProcess serve(sandbox, {"--quiet", "--http", "127.0.0.1:0"});
    CHttpClient stream(serve.PagePort());
    OpenEventStream(stream, serve.PagePort());
    CRawClient c(serve.Port());
    Negotiate(c);
    Sync(c);
    std::vector<double> ms;
    for (uint32_t i = 0; i < 200; ++i) {
        const uint32_t colour = 0x010203 + i;  // a colour word: the event shows it as #RRGGBB
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
        const auto sent = Clock::now();
        c.SendBytes(SingleLed(0, colour));
        for (std::optional<std::string> e; (e = stream.NextEvent()) && e->find(hex) == std::string::npos;) {
        }
        ms.push_back(Seconds(Clock::now() - sent) * 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(60 + (i * 37) % 41));
    }
    std::sort(ms.begin(), ms.end());
    std::printf("| SDK write to its event on /api/events (200 changes) | p50 %.2f ms | p99 %.2f ms | max %.2f ms |\n",
                ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
    serve.Stop();
}

// Update mode on `device`: Rainbow Wave (mode 5), speed 80 (a turn in 4.5 s), brightness 100, direction right.
std::vector<uint8_t> RainbowWave(uint32_t device) {
    std::vector<uint8_t> body = Le32({0, 5});
    const char name[] = "Rainbow Wave";
    body.push_back(sizeof name);
    body.push_back(0);
    body.insert(body.end(), name, name + sizeof name);
    const std::vector<uint8_t> fields = Le32({5, 0, 0, 100, 0, 100, 0, 0, 80, 100, 1, 0});
    body.insert(body.end(), fields.begin(), fields.end());
    body.push_back(0);
    body.push_back(0);
    return PacketBytes(device, 1101, body);
}

void StartWaves(CRawClient& c) {
    c.SendPacket(0, kProtocolVersion, Le32({4}));
    c.Receive();
    c.SendBytes(RainbowWave(0));
    c.SendBytes(RainbowWave(1));
}

void StopWaves(CRawClient& c) {
    c.SendPacket(0, kSetCustomMode);
    c.SendPacket(1, kSetCustomMode);
    c.SendPacket(0, kControllerData, Le32({4}));
    c.Receive(30s);
    c.SendPacket(1, kControllerData, Le32({4}));
    c.Receive(30s);
}

// User and system CPU time of the process, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) {
            stime = std::stoull(f);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void Effect() {
    CToolSandbox sandbox;
    CServeProcess serve(sandbox, {"--stats", "--quiet"});
    const pid_t pid = ServerPid(serve.Port());
    CRawClient c(serve.Port());
    StartWaves(c);
    std::this_thread::sleep_for(1s);
    const double cpuBefore = CpuSeconds(pid);
    const long wakeBefore = Wakeups(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(60s);
    const double seconds = Seconds(Clock::now() - start);
    const double cpu = CpuSeconds(pid) - cpuBefore;
    const long wakes = Wakeups(pid) - wakeBefore;
    StopWaves(c);
    std::this_thread::sleep_for(500ms);
    const long idleBefore = Wakeups(pid);
    std::this_thread::sleep_for(10s);
    const long idle = Wakeups(pid) - idleBefore;
    serve.Stop();
    std::printf("| a rainbow wave on both boards, %.1f s | CPU %.3f s (%.3f %% of one core) | voluntary context switches %ld |\n",
                seconds, cpu, 100 * cpu / seconds, wakes);
    std::printf("| the waves stopped (Direct), idle 10 s | voluntary context switches, all threads: %ld | |\n\n", idle);
    const std::string log = serve.Log();
    for (size_t at = log.find("stats: "); at != std::string::npos; at = log.find("stats: ", at + 1))
        std::printf("    %s\n", log.substr(at, log.find('\n', at) - at).c_str());
}

void EffectClient(uint16_t port, int seconds) {
    CRawClient c(port);
    StartWaves(c);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    StopWaves(c);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "effect") {
        std::printf("| effect | | |\n|---|---|---|\n");
        Effect();
        return 0;
    }
    if (argc >= 4 && std::string(argv[1]) == "effect-client") {
        EffectClient(static_cast<uint16_t>(std::atoi(argv[2])), std::atoi(argv[3]));
        return 0;
    }
    std::printf("| run | writes, rate, arrival to set call |\n|---|---|\n");
    LatencyAndRate();
    Paced();
    std::printf("| idle | |\n|---|---|\n");
    Idle();
    std::printf("\n| the page | p50 | p99 | max |\n|---|---|---|---|\n");
    PageEvents();
    return 0;
}
