/*
 * Tests the network printer link against a simulated printer served on real loopback TCP. The
 * fixture starts the server on a port the system chooses, and Connect configures and opens a
 * CPrinterPort on it. TestPlatform's virtual clock records the link's pauses instead of sleeping,
 * and its prompter records every message box. Each test then checks what the server logged or
 * received, the recorded pauses, the boxes and OpenError. Real waits are bounded by kBoundMs, so a
 * hung link fails a test instead of stalling it.
 */
#include "fakes/Loopback.h"
#include "fakes/TestPlatform.h"
#include "link/CNetworkPort.h"
#include "link/CPrinterPort.h"
#include "protocol/CommandBytes.h"
#include "sim/TcpPrinterServer.h"

#include <gtest/gtest.h>

#include <QString>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Real waits in these tests are bounded by this; they normally end in microseconds.
constexpr int kBoundMs = 5000;

// The link shows this exact box for every failed connection, and the tests compare it character
// for character, so the text must stay as the link produces it.
const QString kConnectFailedText =
    "Error : Failed to connected \r\nPlease, check IP port configuration in printer control pannel \"PORT\"";

// The count includes "." and ".." and the descriptor opendir holds while reading, so it is only
// meaningful as a difference between two calls.
int OpenDescriptors()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++count;
        ::closedir(dir);
    }
    return count;
}

// The host goes in portName and the TCP port in tcpPort; every other setting keeps its default.
PortSettings EthernetSettings(const std::string& address, int32_t tcpPort)
{
    PortSettings settings;
    settings.portName = address;
    settings.tcpPort = tcpPort;
    return settings;
}

// Only letters a to z are produced, so nothing can parse as a printer command. For example, i = 0
// gives 'a', i = 1 gives 'h' and i = 4 gives 'c'; the i / 251 term moves the letters on by one
// every 251 bytes.
Bytes Pattern(size_t count)
{
    Bytes data(count);
    for (size_t i = 0; i < count; ++i)
        data[i] = static_cast<uint8_t>('a' + (i * 7 + i / 251) % 26); // plain print data, no commands
    return data;
}

class NetworkPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        // Port 0 lets the system pick a free loopback port, and the next line checks that one was
        // picked.
        ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
        ASSERT_NE(server.Port(), 0);
    }

    // Both steps must succeed: Configure returns 1 for accepted settings, and Open returns nonzero
    // once connected.
    bool Connect() { return port.Configure(EthernetSettings("127.0.0.1", server.Port())) == 1 && port.Open() != 0; }

    // Reads a name reply (0x5F, text, 0x00) as pieces come, bounded.
    Bytes ReadNameReply()
    {
        Bytes reply;
        uint8_t buffer[32];
        // The loop stops at the terminating zero, or at a read of zero or less (bound passed or
        // connection closed). A short reply is returned as it came, so the caller's comparison
        // shows what is missing.
        while (reply.empty() || reply.back() != 0x00) {
            const int n = port.ReadWithin(buffer, sizeof buffer, kBoundMs);
            if (n <= 0)
                break;
            reply.insert(reply.end(), buffer, buffer + n);
        }
        return reply;
    }

    // The ASSERT ends only this helper, not the calling test.
    void Send(const uint8_t* bytes, int length) { ASSERT_EQ(port.Write(bytes, length), length); }

    TestPlatform test;
    sim::TcpPrinterServer server;
    // Members are built in declaration order and destroyed in reverse, so port is built from an
    // existing test.platform and is closed before the server and the platform go.
    CPrinterPort port{test.platform};
};

TEST_F(NetworkPortTest, ASupportedPrinterAnswersTheIdentification)
{
    server.WithPrinter([](sim::PrinterSim& p) { p.state.model = "KVT-612turboX"; });
    ASSERT_TRUE(Connect());
    EXPECT_EQ(port.Kind(), Ethernet);
    EXPECT_TRUE(test.prompter.messages.empty());

    Send(protocol::kEscInit, 2);
    Send(protocol::kEscSelectPrinter, 3);
    Send(protocol::kGsNoAutoStatus, 3);
    Send(protocol::kGsPrinterId, 3);
    uint8_t id[16] = {};
    // GS I 3 is answered with a single byte, so a bound of 16 must still give exactly 1.
    ASSERT_EQ(port.ReadWithin(id, sizeof id, kBoundMs), 1);
    EXPECT_EQ(id[0], protocol::kIdReplyC);

    Send(protocol::kGsMakerName, 3);
    const Bytes maker = ReadNameReply();
    EXPECT_EQ(std::string(maker.begin(), maker.end()), std::string("_QUELDOR") + '\0');
    Send(protocol::kGsModelName, 3);
    const Bytes model = ReadNameReply();
    EXPECT_EQ(std::string(model.begin(), model.end()), std::string("_KVT-612turboX") + '\0');

    // The server logs each command as it parsed it, in arrival order.
    EXPECT_EQ(server.Log(), (std::vector<std::string>{"ESC @", "ESC = 1", "GS a 0", "GS I 3", "GS I 66", "GS I 67"}));
    // Short writes make no pauses.
    EXPECT_TRUE(test.clock.Sleeps().empty());
    port.Close();
    EXPECT_FALSE(port.HasLink());
    EXPECT_TRUE(server.WaitForConnectionClosed(kBoundMs));
}

TEST_F(NetworkPortTest, ARefusedConnectionShowsTheLinkBoxAndLeavesNoSocket)
{
    const int before = OpenDescriptors();
    // Nothing listens on this port, so the connection is refused.
    ASSERT_EQ(port.Configure(EthernetSettings("127.0.0.1", UnusedLoopbackPort())), 1);
    EXPECT_EQ(port.Open(), 0);

    ASSERT_EQ(test.prompter.messages.size(), 1u);
    const auto& box = test.prompter.messages[0];
    EXPECT_EQ(box.text, kConnectFailedText);
    EXPECT_EQ(box.title, "Error");
    EXPECT_EQ(box.icon, MsgIcon::Error);
    EXPECT_EQ(box.owner, nullptr);
    // An unchanged descriptor count shows the failed open closed its socket.
    EXPECT_EQ(OpenDescriptors(), before);
    // The failed link sends nothing anywhere.
    const uint8_t byte = 0x41;
    EXPECT_EQ(port.Write(&byte, 1), 0);
}

// How a write is cut into pieces: what the server gets and which waits the link makes.
struct PacingCase {
    size_t length;
    // The pauses, in milliseconds, that the virtual clock should record for one write of that
    // length.
    std::vector<int> sleeps;
};

TEST_F(NetworkPortTest, WritesGoOutInPiecesWithAPauseAfterEachFullPiece)
{
    // Writes go out in 4096-byte pieces, with 500 ms after each full piece that has more behind
    // it. So 4096 gives no pause, 4097 gives 4096 then 1 with one pause, 8192 gives one pause
    // (none after the last piece), and 10000 gives 4096, 4096, 1808 with two pauses.
    const std::vector<PacingCase> cases = {
        {1, {}}, {4096, {}}, {4097, {500}}, {8192, {500}}, {10000, {500, 500}},
    };
    // All cases share one connection, so the server is waited on for the running total and only
    // the tail of what it received is compared.
    ASSERT_TRUE(Connect());
    size_t total = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes data = Pattern(c.length);
        test.clock.ClearSleeps();
        EXPECT_EQ(port.Write(data.data(), static_cast<int32_t>(data.size())), static_cast<int>(c.length));
        EXPECT_EQ(test.clock.Sleeps(), c.sleeps);
        total += c.length;
        ASSERT_TRUE(server.WaitForReceived(total, kBoundMs));
        const Bytes received = server.Received();
        EXPECT_EQ(Bytes(received.end() - static_cast<std::ptrdiff_t>(c.length), received.end()), data);
    }
    EXPECT_EQ(server.Received().size(), total);
}

TEST_F(NetworkPortTest, TheSleepsFallBetweenThePieces)
{
    // 10000 bytes: 4096, pause, 4096, pause, 1808. At each pause the server must have had
    // exactly the pieces before it.
    ASSERT_TRUE(Connect());
    std::vector<size_t> receivedAtSleep;
    // The callback runs on the writing thread at each pause. It waits until the server holds the
    // pieces before that pause, so the recorded size does not race delivery. At the first pause it
    // waits for 4096 bytes, at the second for 8192.
    test.clock.onSleep = [&](int) {
        server.WaitForReceived(receivedAtSleep.size() * 4096 + 4096, kBoundMs);
        receivedAtSleep.push_back(server.Received().size());
    };
    const Bytes data = Pattern(10000);
    EXPECT_EQ(port.Write(data.data(), 10000), 10000);
    // The callback captures locals, so it is cleared before they go.
    test.clock.onSleep = nullptr;
    EXPECT_EQ(receivedAtSleep, (std::vector<size_t>{4096, 8192}));
    EXPECT_EQ(test.clock.Sleeps(), (std::vector<int>{500, 500}));
    ASSERT_TRUE(server.WaitForReceived(10000, kBoundMs));
    EXPECT_EQ(server.Received(), data);
}

TEST_F(NetworkPortTest, AWriteStopsAtThePieceThatFails)
{
    // The printer goes away after the first piece; the write gives what went out before.
    server.WithPrinter([](sim::PrinterSim& p) { p.faults.dropAfterReceivedBytes = 4096; });
    ASSERT_TRUE(Connect());
    // Every pause waits until the server has dropped the connection, so the pieces after the first
    // go to a closed socket.
    test.clock.onSleep = [&](int) { server.WaitForConnectionClosed(kBoundMs); };
    const Bytes data = Pattern(3 * 4096 + 10);
    const int written = port.Write(data.data(), static_cast<int32_t>(data.size()));
    test.clock.onSleep = nullptr;
    // The first send after the close may still be taken by the system; the one after cannot.
    EXPECT_GE(written, 4096);
    EXPECT_LT(written, static_cast<int>(data.size()));
    // The link counts only whole pieces, so written is a multiple of 4096.
    EXPECT_EQ(written % 4096, 0);
}

TEST_F(NetworkPortTest, ReadGivesZeroWhenThePrinterCloses)
{
    ASSERT_TRUE(Connect());
    // This waits until the server has accepted the connection, so DropConnection acts on it.
    ASSERT_TRUE(server.WaitForConnected(kBoundMs));
    server.DropConnection();
    uint8_t buffer[16];
    EXPECT_EQ(port.Read(buffer, sizeof buffer, 1000), 0);
}

TEST_F(NetworkPortTest, ReadReturnsWhatCameBeforeAClose)
{
    // The drop comes right after the 3 bytes of GS I 3. Its one-byte reply 0x63 still arrives
    // before the close, and the next Read gives 0.
    server.WithPrinter([](sim::PrinterSim& p) { p.faults.dropAfterReceivedBytes = 3; });
    ASSERT_TRUE(Connect());
    Send(protocol::kGsPrinterId, 3);
    uint8_t buffer[16] = {};
    EXPECT_EQ(port.Read(buffer, sizeof buffer, 1000), 1);
    EXPECT_EQ(buffer[0], 0x63);
    EXPECT_EQ(port.Read(buffer, sizeof buffer, 1000), 0);
}

TEST_F(NetworkPortTest, ReadWithinEndsAfterItsBoundWhenNothingComes)
{
    server.WithPrinter([](sim::PrinterSim& p) { p.faults.silent = true; });
    ASSERT_TRUE(Connect());
    Send(protocol::kGsPrinterId, 3);
    uint8_t buffer[16] = {};
    const auto start = std::chrono::steady_clock::now();
    // The printer stays silent, so the whole 100 ms bound passes in real time and nothing is
    // written into the buffer.
    EXPECT_EQ(port.ReadWithin(buffer, sizeof buffer, 100), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_EQ(buffer[0], 0);
    // The connection is still usable afterwards.
    server.WithPrinter([](sim::PrinterSim& p) { p.faults.silent = false; });
    Send(protocol::kGsPrinterId, 3);
    EXPECT_EQ(port.ReadWithin(buffer, sizeof buffer, kBoundMs), 1);
    EXPECT_EQ(buffer[0], 0x63);
}

TEST_F(NetworkPortTest, ASlowReplyIsMissedByAShortWaitAndCaughtByALongerOne)
{
    server.WithPrinter([](sim::PrinterSim& p) { p.faults.replyDelayMs = 400; });
    ASSERT_TRUE(Connect());
    Send(protocol::kGsPrinterId, 3);
    uint8_t buffer[16] = {};
    // The 400 ms reply delay is longer than the 20 ms bound. The missed reply is not lost: the
    // next, longer read gets it.
    EXPECT_EQ(port.ReadWithin(buffer, sizeof buffer, 20), 0);
    EXPECT_EQ(port.ReadWithin(buffer, sizeof buffer, kBoundMs), 1);
    EXPECT_EQ(buffer[0], 0x63);
}

TEST_F(NetworkPortTest, ConfigureTouchesNoNetwork)
{
    // An address that is no IPv4 text still configures; the failure shows at Open.
    EXPECT_EQ(port.Configure(EthernetSettings("127.0.0.256", 9100)), 1);
    EXPECT_EQ(port.Kind(), Ethernet);
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_TRUE(test.prompter.messages.empty());
    EXPECT_EQ(port.Open(), 0);
    ASSERT_EQ(test.prompter.messages.size(), 1u);
    EXPECT_EQ(test.prompter.messages[0].text, kConnectFailedText);

    // A valid address and port: still nothing until Open.
    EXPECT_EQ(port.Configure(EthernetSettings("127.0.0.1", server.Port())), 1);
    // The predicate never holds, so this just waits 50 ms of real time, long enough for any stray
    // connection to reach the server.
    EXPECT_FALSE(server.WaitFor([](const sim::PrinterSim&) { return false; }, 50));
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(NetworkPortTest, PortZeroGivesNoLink)
{
    // Port 0 is refused by Configure itself. With no link, Open fails without showing a box.
    EXPECT_EQ(port.Configure(EthernetSettings("127.0.0.1", 0)), 0);
    EXPECT_FALSE(port.HasLink());
    EXPECT_EQ(port.Open(), 0);
    EXPECT_TRUE(test.prompter.messages.empty());
}

TEST_F(NetworkPortTest, APortAboveTheTcpRangeFailsAtOpen)
{
    // This port is the live server's port plus 65536. If it were cut to 16 bits it would reach
    // that server, which is why the test checks that no connection was made. For example, a server
    // on 40000 gives 105536.
    EXPECT_EQ(port.Configure(EthernetSettings("127.0.0.1", 65536 + server.Port())), 1);
    EXPECT_EQ(port.Open(), 0);
    ASSERT_EQ(test.prompter.messages.size(), 1u);
    EXPECT_EQ(test.prompter.messages[0].text, kConnectFailedText);
    EXPECT_EQ(port.OpenError(), "port " + std::to_string(65536 + server.Port()) + " is not a TCP port (1 to 65535)");
    EXPECT_EQ(server.Connections(), 0);
}

// The link's box keeps its text whatever went wrong; the cause, with the address, comes apart
// for the window and the command line to show beneath their own message.
TEST_F(NetworkPortTest, AFailedOpenKeepsItsCauseWithTheAddress)
{
    using Step = ConnectFailure::Step;
    const struct {
        // Each case injects a connect or look-up failure into the fake net system. In the cause,
        // an IPv6 host is bracketed and text that is no address is quoted.
        std::optional<ConnectFailure> failure; // none: the real socket decides
        std::string address;
        std::string cause;
    } cases[] = {
        {ConnectFailure{Step::Connect, EHOSTUNREACH}, "127.0.0.1", "127.0.0.1:9100: no route to host"},
        {ConnectFailure{Step::Connect, ETIMEDOUT}, "127.0.0.1", "127.0.0.1:9100: timed out after 20 s"},
        {ConnectFailure{Step::Connect, ENETUNREACH}, "127.0.0.1", "127.0.0.1:9100: the network is unreachable"},
        {ConnectFailure{Step::Lookup, EAI_NONAME}, "printer.shop", "printer.shop:9100: the name does not resolve"},
        {ConnectFailure{Step::Lookup, EAI_AGAIN}, "printer.shop",
         "printer.shop:9100: the name server could not be reached"},
        {ConnectFailure{Step::LookupTimedOut, 0}, "printer.shop",
         "printer.shop:9100: the name look-up timed out after 20 s"},
        {ConnectFailure{Step::Connect, ECONNREFUSED}, "::1",
         "[::1]:9100: connection refused (nothing listens on that port)"},
        {std::nullopt, "999.1.1.1", "\"999.1.1.1\": not an address"},
        {std::nullopt, "127.000.000.001", "\"127.000.000.001\": not an address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        // A fresh platform for each case starts the prompter's messages at zero.
        TestPlatform tp;
        tp.net.failConnect = c.failure;
        CPrinterPort link(tp.platform);
        ASSERT_EQ(link.Configure(EthernetSettings(c.address, 9100)), 1);
        EXPECT_EQ(link.Open(), 0);
        EXPECT_EQ(link.OpenError(), c.cause);
        ASSERT_EQ(tp.prompter.messages.size(), 1u);
        EXPECT_EQ(tp.prompter.messages[0].text, kConnectFailedText);
    }
    // No case reaches the fixture's server.
    EXPECT_EQ(server.Connections(), 0);
}

// A platform whose sockets cannot be created.
class NoSocketSystem : public NetSystem {
public:
    // A null socket is what the link gets when a socket cannot be created.
    std::unique_ptr<TcpSocket> NewSocket() override { return nullptr; }
};

TEST(NetworkPortCreateTest, ASocketThatCannotBeCreatedShowsItsBox)
{
    TestPlatform test;
    NoSocketSystem net;
    // The test's own fakes are used, with NoSocketSystem in place of the net system.
    Platform platform{test.clock, test.prompter, test.serial, test.parallel, net, test.spooler, test.usb};
    // CNetworkPort is used directly, and its box for a socket that cannot be created differs from
    // the connection-failure box.
    CNetworkPort link(platform);
    ASSERT_EQ(link.Configure(EthernetSettings("127.0.0.1", 9100)), 1);
    EXPECT_EQ(link.Open(), 0);
    ASSERT_EQ(test.prompter.messages.size(), 1u);
    EXPECT_EQ(test.prompter.messages[0].text, "Error : Failed to Create socket!");
    EXPECT_EQ(test.prompter.messages[0].title, "Error");
    EXPECT_EQ(test.prompter.messages[0].icon, MsgIcon::Error);
    uint8_t buffer[4];
    // Without a socket, both Read and Write give 0.
    EXPECT_EQ(link.Read(buffer, 4), 0);
    EXPECT_EQ(link.Write(buffer, 4), 0);
}

} // namespace
