// What both servers' connections share, in process on loopback sockets: the
// output queue's byte limit and order, the close (once, one line, also after
// what is queued), the timer; and the listener's limit, ids and stop, and who
// it serves with an allow list, from other addresses of 127/8 (Linux routes
// all of it to lo).
#include "service/net/Connection.h"
#include "service/net/Listener.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kx::service {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// The log's lines, read back from a file of their own.
class CLogFile {
public:
    CLogFile() : m_file(std::tmpfile()), m_log(false, m_file) {}
    ~CLogFile() { std::fclose(m_file); }
    CLog& Log() { return m_log; }
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        std::rewind(m_file);
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, m_file) != nullptr) {
            std::string line = buffer;
            if (!line.empty() && line.back() == '\n') line.pop_back();
            lines.push_back(line);
        }
        std::fseek(m_file, 0, SEEK_END);
        return lines;
    }

private:
    std::FILE* m_file;
    CLog m_log;
};

class CTestConnection final : public CConnectionCore {
public:
    CTestConnection(Accepted accepted, CLog& log, size_t maxOutput)
        : CConnectionCore(std::move(accepted), log, maxOutput, "closed") {}
    using CConnectionCore::ArmTimer;
    using CConnectionCore::CancelTimer;
    int closed = 0;

private:
    void Closed() override { ++closed; }
};

// A connection of ours on one end of a loopback pair, the peer on the other.
class Connection : public ::testing::Test {
protected:
    void Open(size_t maxOutput) {
        tcp::acceptor acceptor(m_io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        m_peer.connect(acceptor.local_endpoint());
        tcp::socket ours = acceptor.accept();
        std::string label = ConnectionLabel("test client", ours, 7);
        m_connection = std::make_shared<CTestConnection>(Accepted{std::move(ours), 7, std::move(label)}, m_log.Log(),
                                                         maxOutput);
    }
    // What the peer was sent, `n` bytes of it.
    std::string Received(size_t n) {
        std::string in(n, '\0');
        asio::read(m_peer, asio::buffer(in));
        return in;
    }
    // The peer reads on to the connection's end; false if it ends otherwise or not at all.
    bool ReadToEnd(std::string* in) {
        std::array<char, 64> buffer;
        error_code end;
        std::function<void()> read = [&] {
            m_peer.async_read_some(asio::buffer(buffer), [&](const error_code& ec, size_t n) {
                in->append(buffer.data(), n);
                if (ec) end = ec;
                else read();
            });
        };
        read();
        m_io.restart();
        m_io.run_for(10s);  // a bound for a connection that never ends, not a measure
        return end == asio::error::eof || end == asio::error::connection_reset;
    }
    std::string Line(const std::string& why) {
        error_code ec;
        return "kxillum serve: test client " + EndpointText(m_peer.local_endpoint(ec)) + " (#7) closed: " + why;
    }

    asio::io_context m_io;
    tcp::socket m_peer{m_io};
    CLogFile m_log;
    std::shared_ptr<CTestConnection> m_connection;
};

TEST_F(Connection, SendsWhatIsQueuedInOrderAndFreesTheLimitAsItGoes) {
    Open(10);
    m_connection->Enqueue("abc");
    m_connection->Enqueue(CConnectionCore::Bytes{'d', 'e', 'f', 'g'});
    m_connection->Enqueue(std::string("hij"));
    EXPECT_EQ(m_connection->Queued(), 10u);
    m_io.run();
    EXPECT_EQ(m_connection->Queued(), 0u);
    EXPECT_EQ(Received(10), "abcdefghij");

    // Written bytes no longer count: the whole limit is free again.
    m_io.restart();
    m_connection->Enqueue(std::string(10, 'x'));
    m_io.run();
    EXPECT_EQ(Received(10), std::string(10, 'x'));
    EXPECT_FALSE(m_connection->IsClosed());
    EXPECT_TRUE(m_log.Lines().empty());
}

struct LimitCase {
    const char* name;
    std::vector<size_t> sizes;  // queued one after another, before anything is written
    const char* why;            // the close line's reason; nullptr: the connection stays
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class OutputLimit : public Connection, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(OutputLimit, DropsAPeerThatDoesNotRead) {
    const LimitCase& c = GetParam();
    Open(10);
    for (size_t size : c.sizes) m_connection->Enqueue(std::string(size, 'a'));
    m_io.run();
    if (c.why == nullptr) {
        EXPECT_FALSE(m_connection->IsClosed());
        EXPECT_TRUE(m_log.Lines().empty());
        EXPECT_EQ(Received(10), std::string(10, 'a'));
        return;
    }
    EXPECT_TRUE(m_connection->IsClosed());
    EXPECT_EQ(m_connection->closed, 1);
    EXPECT_EQ(m_log.Lines(), std::vector<std::string>{Line(c.why)});
}

INSTANTIATE_TEST_SUITE_P(Table, OutputLimit,
                         ::testing::Values(LimitCase{"up_to_the_limit", {6, 4}, nullptr},
                                           LimitCase{"a_byte_past_it", {6, 4, 1},
                                                     "10 bytes wait to be sent: the client does not read (limit 10)"},
                                           LimitCase{"one_buffer_over_it", {11},
                                                     "0 bytes wait to be sent: the client does not read (limit 10)"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Connection, ClosesOnceWithOneLine) {
    Open(100);
    m_connection->Enqueue("abc");  // a write in flight, cancelled by the close
    m_connection->Close("first");
    m_connection->Close("second");
    m_connection->Enqueue("def");
    m_connection->CloseAfterWrite("third");
    m_io.run();
    EXPECT_EQ(m_connection->closed, 1);
    EXPECT_EQ(m_connection->Queued(), 3u) << "what comes after the close is not queued";
    EXPECT_EQ(m_log.Lines(), std::vector<std::string>{Line("first")});
    std::string in;
    EXPECT_TRUE(ReadToEnd(&in));
    EXPECT_EQ(in, std::string("abc").substr(0, in.size())) << "at most the write in flight";
}

TEST_F(Connection, ClosesAfterWhatIsQueuedIsWritten) {
    Open(100);
    m_connection->Enqueue("abc");
    m_connection->Enqueue("de");
    m_connection->CloseAfterWrite("answered");
    EXPECT_FALSE(m_connection->IsClosed());
    m_io.run();
    std::string in;
    EXPECT_TRUE(ReadToEnd(&in));
    EXPECT_EQ(in, "abcde");
    EXPECT_EQ(m_connection->closed, 1);
    EXPECT_EQ(m_log.Lines(), std::vector<std::string>{Line("answered")});
}

TEST_F(Connection, ClosesAfterWriteAtOnceWithNothingQueued) {
    Open(100);
    m_connection->CloseAfterWrite("answered");
    EXPECT_TRUE(m_connection->IsClosed());
    EXPECT_EQ(m_log.Lines(), std::vector<std::string>{Line("answered")});
}

TEST_F(Connection, TheTimerClosesWithTheReasonOfItsLastArming) {
    Open(100);
    m_connection->ArmTimer(0ms, [] { return std::string("idle"); });
    m_connection->CancelTimer();
    m_io.run();
    EXPECT_FALSE(m_connection->IsClosed()) << "a cancelled timer closes nothing";

    m_io.restart();
    m_connection->ArmTimer(0ms, [] { return std::string("idle"); });
    m_connection->ArmTimer(0ms, [] { return std::string("stalled"); });
    m_io.run();
    EXPECT_EQ(m_connection->closed, 1);
    EXPECT_EQ(m_log.Lines(), std::vector<std::string>{Line("stalled")});
}

// A wait that fired but whose handler had not run yet when the timer was
// cancelled must not close: `before` fires first, the connection's handler
// waits behind it.
TEST_F(Connection, ATimerCancelledAfterItFiredClosesNothing) {
    Open(100);
    asio::steady_timer before(m_io);
    before.expires_at(asio::steady_timer::clock_type::now() - 1s);
    m_connection->ArmTimer(0ms, [] { return std::string("idle"); });
    before.async_wait([this](const error_code&) { m_connection->CancelTimer(); });
    m_io.run();
    EXPECT_FALSE(m_connection->IsClosed());
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST(Listener, TakesUpToItsLimitNumbersEachAndStops) {
    asio::io_context io;
    CLogFile log;
    std::vector<Accepted> taken;
    CListener listener(io, log.Log(), {"test client", 1, "are open (the limit)", {}, "--port"}, [&] { return taken.size(); },
                       [&](Accepted a) { taken.push_back(std::move(a)); });
    std::string error;
    ASSERT_TRUE(listener.Listen(tcp::endpoint(asio::ip::address_v4::loopback(), 0), &error)) << error;
    const tcp::endpoint at = listener.Local();

    // A second listener on the same port says the port is taken and how to choose another.
    CListener again(io, log.Log(), {"test client", 1, "are open (the limit)", {}, "--port"}, [] { return size_t{0}; },
                    [](Accepted) {});
    EXPECT_FALSE(again.Listen(at, &error));
    EXPECT_NE(error.find(EndpointText(at) + ": "), std::string::npos) << error;
    EXPECT_NE(error.find("; another program listens there: stop it, or choose another port with --port"),
              std::string::npos)
        << error;

    tcp::socket first(io), second(io);
    first.connect(at);
    second.connect(at);
    while (taken.size() + log.Lines().size() < 2) io.run_one();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].id, 1u);
    EXPECT_EQ(taken[0].label, "test client " + EndpointText(first.local_endpoint()) + " (#1)");
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"kxillum serve: test client " +
                                                    EndpointText(second.local_endpoint()) +
                                                    " (#2) refused: 1 are open (the limit)"});
    char byte;
    error_code ec;
    second.read_some(asio::buffer(&byte, 1), ec);  // closed at once, unread
    EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();

    listener.Stop();
    io.run_for(10s);
    EXPECT_TRUE(io.stopped()) << "the accept loop ended";
    tcp::socket late(io);
    late.connect(at, ec);
    EXPECT_TRUE(ec) << "nothing listens after Stop";
    EXPECT_EQ(taken.size(), 1u);
}

// A client connected from `from` to `to`.
tcp::socket ConnectFrom(asio::io_context& io, const char* from, const tcp::endpoint& to, error_code& ec) {
    tcp::socket socket(io);
    const asio::ip::address address = asio::ip::make_address(from);
    socket.open(address.is_v4() ? tcp::v4() : tcp::v6(), ec);
    if (!ec) socket.bind(tcp::endpoint(address, 0), ec);
    if (!ec) socket.connect(to, ec);
    return socket;
}

class ListenerAllow : public ::testing::TestWithParam<const char*> {};

// With --allow 127.0.0.2 and room for two: 127.0.0.2 and 127.0.0.1 are
// served; 127.0.0.3 is closed unread whether or not there is room, and takes
// none of it.
TEST_P(ListenerAllow, ServesTheNamedClientsAndThisMachineOnly) {
    const auto bound = asio::ip::make_address(GetParam());
    const bool dualStack = bound.is_v6();
    asio::io_context io;
    CLogFile log;
    CAllowList allow;
    std::string error;
    ASSERT_TRUE(CAllowList::Parse({"127.0.0.2"}, &allow, &error)) << error;
    std::vector<Accepted> taken;
    CListener listener(io, log.Log(), {"test client", 2, "are open (the limit)", allow, "--port"}, [&] { return taken.size(); },
                       [&](Accepted a) { taken.push_back(std::move(a)); });
    if (!listener.Listen(tcp::endpoint(bound, 0), &error)) {
        if (dualStack) GTEST_SKIP() << "no IPv6 here: " << error;
        FAIL() << error;
    }
    const tcp::endpoint at(asio::ip::address_v4::loopback(), listener.Local().port());

    std::vector<std::string> expected;  // the log's lines so far
    size_t events = 0;
    std::vector<tcp::socket> clients;
    // Connects from `from`; the label the listener gives it, as ::ffff:a.b.c.d on a dual-stack socket.
    const auto connect = [&](const char* from) {
        error_code ec;
        clients.push_back(ConnectFrom(io, from, at, ec));
        if (ec) return std::string();
        ++events;
        while (taken.size() + log.Lines().size() < events) io.run_one();
        tcp::endpoint seen = clients.back().local_endpoint();
        if (dualStack)
            seen = tcp::endpoint(asio::ip::make_address_v6(asio::ip::v4_mapped, seen.address().to_v4()), seen.port());
        return "test client " + EndpointText(seen) + " (#" + std::to_string(events) + ")";
    };
    const auto refusedUnread = [&] {
        char byte;
        error_code ec;
        clients.back().read_some(asio::buffer(&byte, 1), ec);
        return ec == asio::error::eof || ec == asio::error::connection_reset;
    };

    std::string label = connect("127.0.0.3");
    if (label.empty() && dualStack) GTEST_SKIP() << "IPv4 does not reach an IPv6 socket here (bindv6only)";
    ASSERT_FALSE(label.empty());
    expected.push_back("kxillum serve: " + label + " refused: not in --allow 127.0.0.2");
    EXPECT_TRUE(taken.empty());
    EXPECT_TRUE(refusedUnread());

    label = connect("127.0.0.2");
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken.back().label, label);
    label = connect("127.0.0.1");
    ASSERT_EQ(taken.size(), 2u) << "this machine is always served";
    EXPECT_EQ(taken.back().label, label);

    // Full now: the one not named is refused for that, the named one for the limit.
    label = connect("127.0.0.3");
    expected.push_back("kxillum serve: " + label + " refused: not in --allow 127.0.0.2");
    EXPECT_TRUE(refusedUnread());
    label = connect("127.0.0.2");
    expected.push_back("kxillum serve: " + label + " refused: 2 are open (the limit)");
    EXPECT_TRUE(refusedUnread());
    EXPECT_EQ(taken.size(), 2u);
    EXPECT_EQ(log.Lines(), expected);

    if (dualStack) {
        taken.clear();
        error_code ec;
        clients.push_back(ConnectFrom(io, "::1", tcp::endpoint(asio::ip::address_v6::loopback(), at.port()), ec));
        ASSERT_FALSE(ec) << ec.message();
        while (taken.empty() && log.Lines().size() == expected.size()) io.run_one();
        ASSERT_EQ(taken.size(), 1u) << "::1 is always served";
        EXPECT_EQ(taken.back().label, "test client " + EndpointText(clients.back().local_endpoint()) + " (#6)");
    }
}

INSTANTIATE_TEST_SUITE_P(Addresses, ListenerAllow, ::testing::Values("127.0.0.1", "0.0.0.0", "::"),
                         [](const auto& info) {
                             const std::string a = info.param;
                             return a == "::" ? std::string("dual_stack") : a == "0.0.0.0" ? std::string("any")
                                                                                         : std::string("loopback");
                         });

}  // namespace
}  // namespace kx::service
