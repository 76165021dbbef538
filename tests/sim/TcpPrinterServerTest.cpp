/*
 * Drives a real TCP printer server on a loopback port from client sockets and checks what comes
 * back on the wire: replies, their timing under the delay fault, connection drops and the lines
 * the server logs. Each fixture test starts a fresh server on a port the system picks, connects
 * through PosixTcpSocket or a bare socket, and synchronises with the server's own waits
 * (WaitForReceived, WaitForConnectionClosed) before acting again, so that bytes arrive in separate
 * reads and connections follow one another in a known order. The printer's state outlives each
 * connection, while its command parser and byte limits start over with each one. The last tests
 * check how SimOptions parses and refuses command lines.
 */
#include "sim/TcpPrinterServer.h"
#include "platform/PosixNet.h"
#include "sim/SimOptions.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Upper bound for every wait in this file, so a broken server fails a test instead of hanging it.
constexpr int kBoundMs = 5000;

const Bytes kId = {0x1D, 0x49, 0x03};
const Bytes kMaker = {0x1D, 0x49, 0x42};
const Bytes kPowerSaveQuery = {0x08, 0x5E, 0x50, 0x31};

class TcpPrinterServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        // Port 0 lets the system pick a free port; Port() then reports the one actually bound.
        ASSERT_TRUE(server->Start("127.0.0.1", 0, &error)) << error;
    }

    // EXPECT rather than ASSERT, so the socket is returned even when creating or connecting fails
    // and the later checks report the failure.
    std::unique_ptr<PosixTcpSocket> Connect()
    {
        auto socket = std::make_unique<PosixTcpSocket>();
        EXPECT_TRUE(socket->Create());
        EXPECT_TRUE(socket->Connect("127.0.0.1", server->Port()));
        return socket;
    }

    static void Send(TcpSocket& socket, const Bytes& bytes)
    {
        // An ASSERT in a void helper returns only from the helper; gtest still marks the test
        // failed.
        ASSERT_EQ(socket.Send(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    }

    // Everything that arrives until count bytes are in, or the bound passes.
    static Bytes ReceiveCount(TcpSocket& socket, size_t count)
    {
        // Stops early when ReceiveWithin returns 0 or less (peer closed or nothing within the
        // bound), so the result can be shorter than count and the caller's comparison shows it.
        Bytes out;
        uint8_t buffer[64];
        while (out.size() < count) {
            const int n = socket.ReceiveWithin(buffer, sizeof buffer, kBoundMs);
            if (n <= 0)
                break;
            out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }

    // Held by pointer so a test can destroy the server part-way through and time how long stopping
    // takes.
    std::unique_ptr<sim::TcpPrinterServer> server = std::make_unique<sim::TcpPrinterServer>();
};

TEST_F(TcpPrinterServerTest, ServesConnectionsOneAfterAnotherWithOnePrinter)
{
    auto first = Connect();
    // The server has received all six bytes before the first client closes; otherwise closing
    // could race the command and the setting would never be made.
    Send(*first, {0x08, 0x5E, 0x50, 0x30, 0x01, 0x2D}); // power save on, 45 s
    ASSERT_TRUE(server->WaitForReceived(6, kBoundMs));
    first->Close();
    ASSERT_TRUE(server->WaitForConnectionClosed(kBoundMs));

    auto second = Connect();
    Send(*second, kPowerSaveQuery);
    // The second connection reads back the values set by the first, 0x01 and 0x2D, so the printer
    // state is shared by successive connections.
    EXPECT_EQ(ReceiveCount(*second, 4), (Bytes{0x50, 0x01, 0x2D, 0x00}));
    EXPECT_EQ(server->Connections(), 2);
    EXPECT_TRUE(server->State().powerSaveOn);
}

TEST_F(TcpPrinterServerTest, EachConnectionStartsWithAFreshCommandParser)
{
    // What one peer left half sent must not swallow the next peer's identification.
    const std::vector<std::pair<const char*, Bytes>> halves = {
        {"GS ( E announcing 65535 parameter bytes", {0x1D, 0x28, 0x45, 0xFF, 0xFF, 0x03}},
        {"power-save set without its values", {0x08, 0x5E, 0x50, 0x30}},
        {"font image header announcing 2 blocks, then 10 bytes",
         {0x1C, 0x6C, 0x64, 0x73, 0x58, 0x06, 2, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    // WaitForReceived counts bytes over the server's whole life, not per connection, so the target
    // grows with each send.
    size_t sent = 0;
    for (const auto& [name, half] : halves) {
        SCOPED_TRACE(name);
        auto first = Connect();
        Send(*first, half);
        sent += half.size();
        ASSERT_TRUE(server->WaitForReceived(sent, kBoundMs));
        first->Close();
        ASSERT_TRUE(server->WaitForConnectionClosed(kBoundMs));

        auto next = Connect();
        Send(*next, kId);
        sent += kId.size();
        // One byte back for the identification request shows the half command from the closed
        // connection did not take these bytes as its own parameters.
        EXPECT_EQ(ReceiveCount(*next, 1), Bytes{0x63});
        next->Close();
        ASSERT_TRUE(server->WaitForConnectionClosed(kBoundMs));
    }
    // The third half announces a font image but closes before it is complete; nothing partial may
    // be added to the printer's fonts.
    EXPECT_TRUE(server->State().fonts.empty()); // the cut font image was not kept
}

TEST_F(TcpPrinterServerTest, ACommandSplitAcrossSendsIsDecoded)
{
    auto client = Connect();
    // Each byte is known to be received before the next one is sent, so the server sees three
    // separate reads.
    Send(*client, {0x1D});
    ASSERT_TRUE(server->WaitForReceived(1, kBoundMs));
    Send(*client, {0x49});
    ASSERT_TRUE(server->WaitForReceived(2, kBoundMs));
    Send(*client, {0x42});
    const Bytes reply = ReceiveCount(*client, 9);
    // The reply is eight letters and a trailing NUL, nine bytes in all, so the NUL is appended to
    // the expected string.
    EXPECT_EQ(std::string(reply.begin(), reply.end()), std::string("_QUELDOR") + '\0');
    // A single log line for all three bytes shows the pieces were joined into one command.
    EXPECT_EQ(server->Log(), std::vector<std::string>{"GS I 66"});
}

TEST_F(TcpPrinterServerTest, DropsEachConnectionAfterItsByteLimit)
{
    // Five bytes is the three of the identification request plus the two sent after it.
    server->WithPrinter([](sim::PrinterSim& p) { p.faults.dropAfterReceivedBytes = 5; });
    auto client = Connect();
    Send(*client, kId);
    EXPECT_EQ(ReceiveCount(*client, 1), Bytes{0x63});
    Send(*client, {0x1B, 0x40});
    uint8_t buffer[8];
    // A return of 0 is end of stream: the server closed the connection rather than answering the
    // fifth byte.
    EXPECT_EQ(client->ReceiveWithin(buffer, sizeof buffer, kBoundMs), 0);
    EXPECT_TRUE(server->WaitForConnectionClosed(kBoundMs));
    // The byte that reached the limit is still recorded before the drop.
    EXPECT_EQ(server->Received(), (Bytes{0x1D, 0x49, 0x03, 0x1B, 0x40}));

    // The limit counts per connection: the next one is served afresh.
    auto again = Connect();
    Send(*again, kId);
    EXPECT_EQ(ReceiveCount(*again, 1), Bytes{0x63});
}

TEST_F(TcpPrinterServerTest, HoldsRepliesBackByTheDelayFault)
{
    server->WithPrinter([](sim::PrinterSim& p) { p.faults.replyDelayMs = 300; });
    auto client = Connect();
    const auto start = steady_clock::now();
    Send(*client, kId);
    EXPECT_EQ(ReceiveCount(*client, 1), Bytes{0x63});
    // Measured on the real clock from just before sending, so the reply cannot have come before
    // the whole delay.
    EXPECT_GE(steady_clock::now() - start, milliseconds(300));
}

TEST_F(TcpPrinterServerTest, HoldsEachReplyBackFromItsOwnCommand)
{
    // A command that comes while a reply is held back is taken at once, and its reply is
    // held back no longer than the first one was.
    constexpr int kDelayMs = 400;
    server->WithPrinter([](sim::PrinterSim& p) { p.faults.replyDelayMs = kDelayMs; });
    auto client = Connect();
    const auto firstSent = steady_clock::now();
    Send(*client, kId);
    // Waiting until the first request is received makes the second arrive while the first reply is
    // still held.
    ASSERT_TRUE(server->WaitForReceived(3, kBoundMs));
    const auto secondSent = steady_clock::now();
    Send(*client, kMaker);
    ASSERT_TRUE(server->WaitForReceived(6, kBoundMs));
    uint8_t byte = 0;
    // A zero timeout only looks at what is already there: nothing may have come back yet.
    EXPECT_EQ(client->ReceiveWithin(&byte, 1, 0), 0) << "a reply came before its delay";

    ASSERT_EQ(client->ReceiveWithin(&byte, 1, kBoundMs), 1);
    EXPECT_EQ(byte, 0x63);
    EXPECT_GE(steady_clock::now() - firstSent, milliseconds(kDelayMs));
    const Bytes name = ReceiveCount(*client, 9);
    const auto secondDone = steady_clock::now();
    EXPECT_EQ(std::string(name.begin(), name.end()), std::string("_QUELDOR") + '\0');
    EXPECT_GE(secondDone - secondSent, milliseconds(kDelayMs));
    // Held from its own arrival, not from the end of the first reply's delay.
    EXPECT_LT(secondDone - secondSent, milliseconds(kDelayMs * 3 / 2));
}

TEST_F(TcpPrinterServerTest, StopsPromptlyWhileAClientHoldsTheConnection)
{
    // A reply held back for a minute and a connected client must not hold the stop.
    server->WithPrinter([](sim::PrinterSim& p) { p.faults.replyDelayMs = 60000; });
    auto client = Connect();
    Send(*client, kId);
    ASSERT_TRUE(server->WaitForReceived(3, kBoundMs));
    const auto start = steady_clock::now();
    // Destroying the server stops it; the stop must not wait out the 60 s reply delay or the open
    // client connection.
    server.reset();
    EXPECT_LT(steady_clock::now() - start, milliseconds(kBoundMs));
    uint8_t buffer[8];
    // The client sees end of stream, and the held reply was never sent.
    EXPECT_EQ(client->ReceiveWithin(buffer, sizeof buffer, kBoundMs), 0); // closed, no reply
}

TEST_F(TcpPrinterServerTest, DropConnectionClosesTheOneBeingServed)
{
    auto client = Connect();
    ASSERT_TRUE(server->WaitForConnected(kBoundMs));
    server->DropConnection();
    uint8_t buffer[8];
    // Receive without a bound blocks until the server closes the connection, so the 0 returned
    // proves the drop reached the client.
    EXPECT_EQ(client->Receive(buffer, sizeof buffer), 0);
    EXPECT_TRUE(server->WaitForConnectionClosed(kBoundMs));
}

TEST_F(TcpPrinterServerTest, TheLogSinkSeesEveryLineInOrder)
{
    // A server of its own, because the sink must be set before Start so that no line is missed.
    sim::TcpPrinterServer logged;
    std::mutex mutex;
    std::vector<std::string> lines;
    // Lines are pushed under the mutex, and the test reads them under the same lock at the end.
    logged.SetLogSink([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    });
    ASSERT_TRUE(logged.Start("127.0.0.1", 0));
    {
        PosixTcpSocket client;
        ASSERT_TRUE(client.Create());
        ASSERT_TRUE(client.Connect("127.0.0.1", logged.Port()));
        // Five bytes of two commands, then two plain bytes; the wait for seven bytes ensures all
        // were handled before the client closes at the end of the block.
        Send(client, {0x1B, 0x40, 0x1D, 0x49, 0x03});
        EXPECT_EQ(ReceiveCount(client, 1), Bytes{0x63});
        Send(client, {'h', 'i'});
        ASSERT_TRUE(logged.WaitForReceived(7, kBoundMs));
    }
    ASSERT_TRUE(logged.WaitForConnectionClosed(kBoundMs));
    std::lock_guard<std::mutex> lock(mutex);
    // Plain bytes are logged as hex after "data", and closing the client adds the last line.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"connection opened", "ESC @", "GS I 3", "data 68 69", "connection closed"}));
}

TEST_F(TcpPrinterServerTest, StartFailsOnAPortInUseAndOnANonNumericHost)
{
    sim::TcpPrinterServer other;
    std::string error;
    // Binding the port the fixture's server already holds fails, and the error names the bind
    // step.
    EXPECT_FALSE(other.Start("127.0.0.1", server->Port(), &error));
    EXPECT_NE(error.find("bind"), std::string::npos) << error;
    EXPECT_FALSE(other.Start("printer.example", 0, &error));
    EXPECT_FALSE(error.empty());
    // The same object can still start after two failed attempts, and "localhost" is accepted where
    // an unresolved name was not.
    EXPECT_TRUE(other.Start("localhost", 0, &error)) << error;
}

// A plain socket, as a point-of-sale client opens one: the status it reads must come by itself.
class RawClient {
public:
    explicit RawClient(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Open() const { return m_fd >= 0; }
    bool Send(const Bytes& bytes)
    {
        // MSG_NOSIGNAL makes sending to a closed peer return an error rather than raise SIGPIPE.
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Reads until count bytes are in or the bound passes.
    Bytes Read(size_t count)
    {
        // Polls in 50 ms slices until the deadline and never asks recv for more than the bytes
        // still wanted, so a status sent later is left for the next Read.
        Bytes out;
        const auto end = steady_clock::now() + milliseconds(kBoundMs);
        while (out.size() < count && steady_clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            uint8_t buffer[64];
            const ssize_t n = ::recv(m_fd, buffer, std::min(sizeof buffer, count - out.size()), 0);
            if (n <= 0)
                break;
            out.insert(out.end(), buffer, buffer + n);
        }
        return out;
    }

private:
    int m_fd = -1;
};

// Real time on purpose: the status must reach a client promptly, and only real time shows it.
TEST_F(TcpPrinterServerTest, AutomaticStatusArrivesPromptlyWhenEnabledAndOnEachSensorChange)
{
    // 100 ms is the bound for "promptly" in every check below.
    const auto within = [](steady_clock::time_point since) { return steady_clock::now() - since < milliseconds(100); };
    std::string error;
    {
        RawClient client(server->Port());
        ASSERT_TRUE(client.Open());
        auto sent = steady_clock::now();
        // The status must come unasked after this command, since the client sends nothing more
        // before reading.
        ASSERT_TRUE(client.Send({0x00, 0x00, 0x1B, 0x40, 0x1D, 0x61, 0xFF}));
        EXPECT_EQ(client.Read(4), (Bytes{0x10, 0x00, 0x00, 0x00}));
        EXPECT_TRUE(within(sent)) << "the status came late after GS a";

        const struct {
            const char* change;
            Bytes status;
        } changes[] = {
            {"cover open", {0x38, 0x00, 0x00, 0x00}}, {"paper out", {0x38, 0x00, 0x0F, 0x00}},
            {"ready", {0x10, 0x00, 0x00, 0x00}},      {"cutter-error on", {0x18, 0x08, 0x00, 0x00}},
            {"ready", {0x10, 0x00, 0x00, 0x00}},
        };
        // Each sensor change pushes a four-byte status to the connection that enabled it, without
        // any request from the client.
        for (const auto& c : changes) {
            SCOPED_TRACE(c.change);
            sent = steady_clock::now();
            ASSERT_TRUE(server->ChangeSensors(c.change, error)) << error;
            EXPECT_EQ(client.Read(4), c.status);
            EXPECT_TRUE(within(sent)) << "the status came late after the change";
        }
    }
    // The block has closed the first client, so the server is known to be done with it before the
    // next one connects.
    ASSERT_TRUE(server->WaitForConnectionClosed(kBoundMs));

    // The next connection has not asked for it: a change sends it nothing, so the first byte it
    // reads is the reply to its own request.
    RawClient next(server->Port());
    ASSERT_TRUE(next.Open());
    ASSERT_TRUE(next.Send({0x1D, 0x49, 0x03}));
    EXPECT_EQ(next.Read(1), Bytes{0x63});
    ASSERT_TRUE(server->ChangeSensors("paper out", error)) << error;
    ASSERT_TRUE(next.Send({0x10, 0x04, 0x04}));
    // Had the earlier change pushed a status to this connection, Read(1) would return that instead
    // of the reply to the request just sent.
    EXPECT_EQ(next.Read(1), Bytes{0x7E});
}

TEST(SimOptionsTest, LoopbackHosts)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"127.0.0.1", true}, {"127.255.0.9", true}, {"localhost", true}, {"::1", true},      {"0.0.0.0", false},
        {"10.0.0.5", false}, {"128.0.0.1", false},  {"::", false},       {"printer", false}, {"", false},
    };
    for (const auto& [host, loopback] : cases)
        EXPECT_EQ(sim::IsLoopbackHost(host), loopback) << host;
}

TEST(SimOptionsTest, ParsesTheCommandLine)
{
    sim::SimOptions options;
    std::string error;
    ASSERT_TRUE(sim::ParseSimOptions({"--model",
                                      "KVT-610turboX",
                                      "--listen",
                                      "127.0.0.1:0",
                                      "--maker",
                                      "queldor",
                                      "--firmware",
                                      "3.1",
                                      "--slow",
                                      "250",
                                      "--stray-byte",
                                      "--drop-after",
                                      "10",
                                      "--id-error",
                                      "--short-reply",
                                      "--garbled-reply",
                                      "--silent-after",
                                      "7",
                                      "--no-power-save-reply",
                                      "--freeze-after",
                                      "30",
                                      "--byte-gap",
                                      "200"},
                                     options, error))
        << error;
    EXPECT_EQ(options.printer.state.model, "KVT-610turboX");
    EXPECT_EQ(options.printer.state.maker, "queldor");
    EXPECT_EQ(options.printer.state.firmware, "3.1");
    EXPECT_EQ(options.host, "127.0.0.1");
    // Port 0 passes through unchanged.
    EXPECT_EQ(options.port, 0);
    const sim::Faults& f = options.printer.faults;
    EXPECT_EQ(f.replyDelayMs, 250);
    EXPECT_TRUE(f.strayByteBeforeReply && f.errorOnId && f.shortReply && f.garbledReply && f.noPowerSaveReply);
    EXPECT_EQ(f.dropAfterReceivedBytes, 10);
    EXPECT_EQ(f.silentAfterReplyBytes, 7);
    EXPECT_EQ(f.freezeAfterReceivedBytes, 30);
    EXPECT_EQ(f.replyByteGapMs, 200);

    EXPECT_FALSE(options.pty);

    sim::SimOptions v6;
    // An IPv6 host is written in brackets before the port, and the brackets are removed.
    ASSERT_TRUE(sim::ParseSimOptions({"--listen", "[::1]:9100"}, v6, error)) << error;
    EXPECT_EQ(v6.host, "::1");
    EXPECT_EQ(v6.port, 9100);

    sim::SimOptions pty;
    ASSERT_TRUE(sim::ParseSimOptions(
        {"--pty", "--slow", "50", "--model", "KVT-612turboX", "--paper", "./out", "--show"}, pty, error))
        << error;
    EXPECT_TRUE(pty.pty);
    EXPECT_EQ(pty.paperDir, "./out");
    EXPECT_TRUE(pty.show);
    // Fields not given keep their defaults: no show, no paper folder, one printer.
    EXPECT_FALSE(options.show);
    EXPECT_EQ(options.paperDir, "");
    EXPECT_EQ(pty.printer.faults.replyDelayMs, 50);
    EXPECT_EQ(pty.printer.state.model, "KVT-612turboX");

    sim::SimOptions fleet;
    // Four printers from 65532 take ports 65532 to 65535, the last valid port; the refused case
    // below with three from 65534 would need 65536.
    ASSERT_TRUE(sim::ParseSimOptions({"--count", "4", "--listen", "127.0.0.1:65532"}, fleet, error)) << error;
    EXPECT_EQ(fleet.count, 4);
    EXPECT_EQ(options.count, 1);

    sim::SimOptions unwell;
    ASSERT_TRUE(sim::ParseSimOptions({"--paper", "near-end", "--cover", "open", "--cutter-error", "--unrecoverable",
                                      "--recoverable", "--no-status-reply"},
                                     unwell, error))
        << error;
    // Each sensor flag given appears in DescribeHealth's text, in the order it lists them.
    EXPECT_EQ(sim::DescribeHealth(unwell.printer.state.health),
              "paper near-end, cover open, cutter-error on, unrecoverable on, recoverable on");
    EXPECT_TRUE(unwell.printer.faults.noRealTimeStatus);
    EXPECT_EQ(unwell.paperDir, "");
    // The sensor's words are not a folder; a folder named like one is given with its path.
    sim::SimOptions out;
    ASSERT_TRUE(sim::ParseSimOptions({"--paper", "out"}, out, error)) << error;
    // "out" is a sensor level, so it sets the paper sensor instead of naming a folder.
    EXPECT_EQ(out.printer.state.health.paper, sim::PaperLevel::Out);
    EXPECT_EQ(out.paperDir, "");
    // ... which is the old spelling: it works, and says what to write instead.
    ASSERT_EQ(out.notes.size(), 1u);
    EXPECT_NE(out.notes[0].find("--paper-sensor out"), std::string::npos) << out.notes[0];
    EXPECT_TRUE(unwell.notes.size() == 1 && options.notes.empty());
}

TEST(SimOptionsTest, ParsesTheOptionsForScripts)
{
    sim::SimOptions options;
    std::string error;
    ASSERT_TRUE(
        sim::ParseSimOptions({"--pty", "--pty-link", "/tmp/h-status-printer", "--events", "events.jsonl", "--idle-cut",
                              "2.5", "--paper-sensor", "near-end", "--drawer", "open", "--paper", "pictures"},
                             options, error))
        << error;
    EXPECT_EQ(options.ptyLink, "/tmp/h-status-printer");
    EXPECT_EQ(options.eventsFile, "events.jsonl");
    // The idle cut is given in seconds and kept in milliseconds: 2.5 becomes 2500.
    EXPECT_EQ(options.idleCutMs, 2500);
    EXPECT_EQ(options.paperDir, "pictures");
    EXPECT_EQ(sim::DescribeHealth(options.printer.state.health), "paper near-end, drawer open");
    EXPECT_TRUE(options.notes.empty());

    sim::SimOptions defaults;
    ASSERT_TRUE(sim::ParseSimOptions({"--idle-cut", "0"}, defaults, error)) << error;
    EXPECT_EQ(defaults.idleCutMs, 0);
    // Zero is accepted and kept, while an options object left untouched starts at 1000.
    EXPECT_EQ(sim::SimOptions().idleCutMs, 1000);

    const std::vector<std::vector<std::string>> refused = {
        {"--idle-cut", "-1"},
        {"--idle-cut", "soon"},
        {"--idle-cut", "nan"},
        {"--idle-cut", "100000"},
        {"--idle-cut"},
        {"--events", ""},
        {"--paper-sensor", "low"},
        {"--drawer", "ajar"},
        // The link names a pseudo-terminal; the events follow one printer.
        {"--pty-link", "/tmp/h-status-printer"},
        {"--events", "e.jsonl", "--count", "2"},
    };
    for (const auto& args : refused) {
        sim::SimOptions bad;
        // Only the first two arguments are printed to name the failing case.
        EXPECT_FALSE(sim::ParseSimOptions(args, bad, error)) << args[0] << (args.size() > 1 ? " " + args[1] : "");
    }
}

TEST(SimOptionsTest, RefusesBadArgumentsAndOpenAddresses)
{
    const std::vector<std::vector<std::string>> refused = {
        {"--listen", "0.0.0.0:9100"},
        {"--listen", "192.168.1.20:9100"},
        {"--listen", "127.0.0.1"},
        {"--listen", "127.0.0.1:70000"},
        {"--slow", "-5"},
        {"--slow"},
        {"--drop-after", "ten"},
        {"--bogus"},
        {"--cover", "ajar"},
        // One printer, one line: a pseudo-terminal or a network address, and no network fault
        // on a pseudo-terminal.
        {"--pty", "--listen", "127.0.0.1:9100"},
        {"--listen", "127.0.0.1:0", "--pty"},
        {"--pty", "--drop-after", "3"},
        // Several printers need as many free ports above the first, and a network.
        {"--count", "0"},
        {"--count", "3", "--listen", "127.0.0.1:65534"},
        {"--pty", "--count", "2"},
        // The paper follows one printer, into a folder that is named.
        {"--count", "2", "--show"},
        {"--paper", "pictures", "--count", "2"},
        {"--paper"},
        {"--paper", ""},
    };
    for (const auto& args : refused) {
        sim::SimOptions options;
        std::string error;
        EXPECT_FALSE(sim::ParseSimOptions(args, options, error)) << args[0] << (args.size() > 1 ? " " + args[1] : "");
        // Every refusal also explains itself in error.
        EXPECT_FALSE(error.empty());
    }
    sim::SimOptions any;
    std::string error;
    // A non-loopback address is accepted only when --allow-any is also given.
    EXPECT_TRUE(sim::ParseSimOptions({"--listen", "0.0.0.0:9100", "--allow-any"}, any, error)) << error;
}

} // namespace
