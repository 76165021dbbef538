// The blocking TCP socket that the Ethernet link stands on, against the simulated printer.
#include "fakes/Loopback.h"
#include "platform/Clock.h"
#include "platform/PosixNet.h"
#include "sim/TcpPrinterServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;
// Upper bound in milliseconds for waits on the simulated server. The large-send test allows four
// times this.
constexpr int kBoundMs = 5000;

// Each test gets a simulated printer server started on loopback with port 0, and tests connect to
// whatever server.Port() reports. A PosixNetSystem makes the sockets.
class NetworkSocketTest : public ::testing::Test {
protected:
    // An ASSERT in SetUp ends the test before its body if the server cannot start.
    void SetUp() override { ASSERT_TRUE(server.Start("127.0.0.1", 0)); }

    sim::TcpPrinterServer server;
    PosixNetSystem net;
};

TEST_F(NetworkSocketTest, ConnectsByAddressAndByHostName)
{
    // A numeric address and a name that has to be resolved must both reach the same server.
    // SCOPED_TRACE marks which host a failure came from.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        auto socket = net.NewSocket();
        ASSERT_TRUE(socket->Create());
        ASSERT_TRUE(socket->Connect(host, server.Port()));
        const uint8_t id[] = {0x1D, 0x49, 0x03};
        // Send returns the count of bytes written. The simulated printer answers this three-byte
        // request with one byte, so Receive into a four-byte buffer returns 1.
        EXPECT_EQ(socket->Send(id, 3), 3);
        uint8_t reply[4] = {};
        EXPECT_EQ(socket->Receive(reply, sizeof reply), 1);
        EXPECT_EQ(reply[0], 0x63);
        socket->Close();
        // Waiting until the server has seen the close keeps the second host's connection from
        // overlapping the first.
        ASSERT_TRUE(server.WaitForConnectionClosed(kBoundMs));
    }
}

TEST_F(NetworkSocketTest, FailedConnectsKeepTheirReason)
{
    using Step = ConnectFailure::Step;
    struct Case {
        const char* host;
        uint16_t port;
        int error;
        ConnectFailure failure;
    };
    // Each case pairs the errno Connect leaves with the step and code kept in LastConnectFailure.
    // An unused loopback port fails at the connect step and keeps ECONNREFUSED as its code.
    // Malformed dotted addresses, a suffix after the address and the empty string fail at the
    // address step with code 0 and errno EINVAL.
    const Case cases[] = {
        {"127.0.0.1", UnusedLoopbackPort(), ECONNREFUSED, {Step::Connect, ECONNREFUSED}},
        // Mistyped addresses: refused without any lookup.
        {"999.1.1.1", 9100, EINVAL, {Step::Address, 0}},
        {"127.0.0.1.5", 9100, EINVAL, {Step::Address, 0}},
        {"1.2.3", 9100, EINVAL, {Step::Address, 0}},
        {"127.000.000.001", 9100, EINVAL, {Step::Address, 0}},
        {"127.0.0.1:19800:1", 9100, EINVAL, {Step::Address, 0}},
        {"", 9100, EINVAL, {Step::Address, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        PosixTcpSocket socket;
        ASSERT_TRUE(socket.Create());
        // errno is cleared first so the check below sees only what Connect set.
        errno = 0;
        EXPECT_FALSE(socket.Connect(c.host, c.port));
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(socket.LastConnectFailure(), c.failure);
        socket.Close();
        // After Close the handle reads -1, so a failed connect leaves no descriptor open.
        EXPECT_EQ(socket.Handle(), -1);
    }
    // None of the cases may reach the fixture's server.
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(NetworkSocketTest, ANameServerThatDoesNotAnswerIsGivenUpWithinTheConnectBound)
{
    // A resolver that answers only when the test lets it, long after the bound.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        int calls = 0;
    };
    auto gate = std::make_shared<Gate>();
    // The resolver blocks on the gate until the test opens it, then reports EAI_AGAIN with no
    // results. The lambda holds the gate by shared_ptr, so the gate stays alive for a lookup still
    // blocked after Connect has given up.
    Resolver silent = [gate](const char*, const char*, const addrinfo*, addrinfo** found) {
        std::unique_lock lock(gate->mutex);
        ++gate->calls;
        gate->opened.wait(lock, [&] { return gate->open; });
        *found = nullptr;
        return EAI_AGAIN;
    };
    constexpr int kShortBoundMs = 150;
    // The socket takes a null first argument (the idle-hook test passes a clock there), this
    // resolver, and a 150 ms connect bound.
    PosixTcpSocket socket(nullptr, silent, kShortBoundMs);
    ASSERT_TRUE(socket.Create());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(socket.Connect("printer.shop", 9100));
    const auto waited = std::chrono::steady_clock::now() - start;
    // Connect reports LookupTimedOut with code 0 and errno ETIMEDOUT, not the resolver's
    // EAI_AGAIN, because it stopped waiting before the resolver returned.
    EXPECT_EQ(socket.LastConnectFailure(), (ConnectFailure{ConnectFailure::Step::LookupTimedOut, 0}));
    EXPECT_EQ(errno, ETIMEDOUT);
    // The wait must last at least the short bound and end well before kBoundMs, since the resolver
    // never returns by itself.
    EXPECT_GE(waited, std::chrono::milliseconds(kShortBoundMs));
    EXPECT_LT(waited, std::chrono::milliseconds(kBoundMs));
    {
        std::lock_guard lock(gate->mutex);
        // Exactly one lookup was started.
        EXPECT_EQ(gate->calls, 1);
        gate->open = true; // the late answer finds nobody waiting, and is dropped
    }
    // The flag is set under the mutex so the waiting predicate sees it; this wakes the resolver
    // still blocked in wait.
    gate->opened.notify_all();

    // A name that resolves at once goes on to connect.
    PosixTcpSocket named(nullptr, {}, kShortBoundMs);
    ASSERT_TRUE(named.Create());
    EXPECT_TRUE(named.Connect("localhost", server.Port()));
    EXPECT_EQ(named.LastConnectFailure(), ConnectFailure{});
}

// A socket whose Create was never called fails every operation at once. Connect returns false, the
// others return -1, and each sets errno to EBADF; ReceiveWithin fails this way even with a 10 ms
// wait.
TEST_F(NetworkSocketTest, CallsWithoutASocketFailWithBadDescriptor)
{
    PosixTcpSocket socket;
    uint8_t byte = 0;
    errno = 0;
    EXPECT_FALSE(socket.Connect("127.0.0.1", server.Port()));
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(socket.Send(&byte, 1), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(socket.Receive(&byte, 1), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(socket.ReceiveWithin(&byte, 1, 10), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(NetworkSocketTest, SendsLargePiecesWhole)
{
    PosixTcpSocket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port()));
    // Far more than the socket buffers hold at once: send has to loop over partial sends.
    Bytes data(4 * 1024 * 1024);
    // The bytes cycle through 23 letters, so a chunk lost, repeated or reordered makes the
    // comparison below fail.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>('a' + i % 23);
    // Send must return the full length, not the count from a first partial write.
    EXPECT_EQ(socket.Send(data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
    // The server may still be draining after Send returns, so the wait allows four times the usual
    // bound.
    ASSERT_TRUE(server.WaitForReceived(data.size(), kBoundMs * 4));
    EXPECT_EQ(server.Received(), data);
}

TEST_F(NetworkSocketTest, ReceiveTellsCloseFromTimeOut)
{
    // The simulated printer drops the connection once it holds two bytes.
    server.WithPrinter([](sim::PrinterSim& p) { p.faults.dropAfterReceivedBytes = 2; });
    PosixTcpSocket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port()));
    uint8_t buffer[8];
    // With a 0 ms bound and nothing sent, ReceiveWithin returns 0.
    EXPECT_EQ(socket.ReceiveWithin(buffer, sizeof buffer, 0), 0); // nothing yet, no wait
    const uint8_t init[] = {0x1B, 0x40};
    EXPECT_EQ(socket.Send(init, 2), 2);
    ASSERT_TRUE(server.WaitForConnectionClosed(kBoundMs));
    // After the peer has closed, Receive returns 0 and so does ReceiveWithin.
    EXPECT_EQ(socket.Receive(buffer, sizeof buffer), 0);
    EXPECT_EQ(socket.ReceiveWithin(buffer, sizeof buffer, kBoundMs), 0);
}

TEST_F(NetworkSocketTest, SendingToAClosedPeerFailsWithoutASignal)
{
    // The printer drops after one byte, so later sends meet a closed peer.
    server.WithPrinter([](sim::PrinterSim& p) { p.faults.dropAfterReceivedBytes = 1; });
    PosixTcpSocket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port()));
    const uint8_t byte = 0x41;
    ASSERT_EQ(socket.Send(&byte, 1), 1);
    ASSERT_TRUE(server.WaitForConnectionClosed(kBoundMs));
    // The first send after the close may still be taken; the peer's reset ends the next ones.
    // Without MSG_NOSIGNAL this would kill the test program with SIGPIPE.
    int result = 0;
    // At most 100 single-byte sends, stopping at the first negative result, so the test stays
    // bounded if the failure comes late.
    for (int i = 0; i < 100 && result >= 0; ++i)
        result = socket.Send(&byte, 1);
    EXPECT_EQ(result, -1);
    // Either EPIPE or ECONNRESET is accepted, depending on whether the reset has arrived yet. The
    // streamed errno is printed if the check fails.
    EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
}

} // namespace

TEST_F(NetworkSocketTest, WaitsCallTheIdleHookWhileTheyLast)
{
    RealClock clock;
    int idles = 0;
    // The socket built with this clock is expected to call its idle hook while it waits. The hook
    // counts the calls.
    clock.SetIdle([&] { ++idles; });
    PosixTcpSocket socket(&clock);
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect("127.0.0.1", server.Port()));
    uint8_t buffer[8];
    // The server sends nothing, so the bounded receive runs its full 200 ms and returns 0.
    EXPECT_EQ(socket.ReceiveWithin(buffer, sizeof buffer, 200), 0); // a silent printer
    // 200 ms of waiting in slices of at most 20 ms.
    EXPECT_GE(idles, 5);
}

// A printer that stops taking data: the bounded send gives up and tells what went out.
TEST(NetworkSocketSend, APeerThatStopsReadingEndsABoundedSendWithWhatWent)
{
    // A bare listener outside the simulated server, so the accepted peer can simply never read.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is left 0, so bind picks a free port, and getsockname reads it back for Connect.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    PosixTcpSocket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Connect("127.0.0.1", ntohs(address.sin_port)));
    const int peer = ::accept(listener, nullptr, nullptr); // accepted, never read
    ASSERT_GE(peer, 0);

    const std::vector<uint8_t> data(64 << 20, 0x41); // far more than the connection holds
    const auto start = std::chrono::steady_clock::now();
    // SendWithin with a 300 ms bound returns the count of bytes taken before the connection's
    // buffers filled.
    const int sent = socket.SendWithin(data.data(), static_cast<int>(data.size()), 300);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, static_cast<int>(data.size()));
    EXPECT_LT(elapsed, std::chrono::seconds(5)); // bounded, not held until the peer reads
    ::close(peer);
    ::close(listener);
}
