#include "fakes/TestPlatform.h"
#include "link/CPrinterPort.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Counts sockets asked for and never gives one: whatever is configured, no connection can start.
class CountingNet : public NetSystem {
public:
    std::unique_ptr<TcpSocket> NewSocket() override
    {
        ++sockets;
        return nullptr;
    }
    int sockets = 0;
};

class PrinterPortTest : public ::testing::Test {
protected:
    static PortSettings Named(const std::string& name, int32_t tcpPort = 0)
    {
        PortSettings s;
        s.portName = name;
        s.baudRate = 19200;
        s.dataBits = 8;
        s.timeouts = CommTimeouts{10, 10, 10, 0, 0};
        s.tcpPort = tcpPort;
        return s;
    }

    TestPlatform tp;
    CountingNet net;
    Platform platform{tp.clock, tp.prompter, tp.serial, tp.parallel, net, tp.spooler, tp.usb};
    CPrinterPort port{platform};
};

struct ConfigureCase {
    std::string name;
    int32_t tcpPort;
    int expected;
    bool link;
    InterfaceKind kind; // when a link is made
};

TEST_F(PrinterPortTest, ConfigureChoosesTheLinkByName)
{
    const std::string usbPath = "\\\\?\\usb#vid_7e2a&pid_001f#5&1a2b3c&0&1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    const ConfigureCase cases[] = {
        {"COM1", 0, 1, true, Serial},
        {"COM9", 0, 1, true, Serial},
        {"\\\\.\\COM12", 0, 1, true, Serial},
        {"COM1", 9100, 1, true, Serial}, // the name wins over the TCP port
        {"COM", 0, 1, true, Serial},     // the link takes any non-empty name
        {"com1", 0, 0, false, Serial},   // case matters
        {"\\\\.\\com12", 0, 0, false, Serial},
        {"xCOM1", 0, 0, false, Serial},
        // "LPT" alone makes a parallel link whose open later finds no such device.
        {"LPT1", 0, 1, true, Parallel},
        {"LPT", 0, 1, true, Parallel},
        {"LPT1", 9100, 1, true, Parallel},
        {"lpt1", 0, 0, false, Serial},
        // USB by the model prefix, whatever the TCP port; nothing after it is no path.
        {"610RX:" + usbPath, 0, 1, true, Usb},
        {"610turboX:" + usbPath, 0, 1, true, Usb},
        {"612turboX:" + usbPath, 9100, 1, true, Usb},
        {"KVT-610turboX:" + usbPath, 0, 1, true, Usb},
        {"610RX:", 0, 0, true, Usb},
        {"612turboX:", 9100, 0, true, Usb},
        // Ethernet only by a TCP port.
        {"127.0.0.1", 0, 0, false, Serial},
        {"127.0.0.1", 9100, 1, true, Ethernet},
        {"192.168.10.20", 9100, 1, true, Ethernet},
        {"", 9100, 1, true, Ethernet},
        {"", 0, 0, false, Serial},
    };
    for (const ConfigureCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << c.name << "\" tcp " << c.tcpPort);
        CPrinterPort fresh(platform);
        EXPECT_EQ(fresh.Configure(Named(c.name, c.tcpPort)), c.expected);
        EXPECT_EQ(fresh.HasLink(), c.link);
        if (c.link) {
            EXPECT_EQ(fresh.Kind(), c.kind);
        }
    }
    // Configuring opens nothing and sends nothing.
    EXPECT_TRUE(tp.serial.calls.empty());
    EXPECT_TRUE(tp.parallel.calls.empty());
    EXPECT_TRUE(tp.usb.calls.empty());
    EXPECT_EQ(net.sockets, 0);
    EXPECT_TRUE(tp.prompter.messages.empty());
}

// The USB link is handed the path without the model prefix: the prefix's length is cut, even
// where the model name stands after other text.
TEST_F(PrinterPortTest, UsbLinkGetsThePathAfterThePrefix)
{
    const struct {
        std::string name;
        std::string path;
    } cases[] = {
        {"610RX:usb:1-2:vid_7e2a&pid_001f", "usb:1-2:vid_7e2a&pid_001f"},
        {"610turboX:usb:1-2:vid_7e2a&pid_001d", "usb:1-2:vid_7e2a&pid_001d"},
        {"612turboX:usb:1-2:vid_7e2a&pid_001e", "usb:1-2:vid_7e2a&pid_001e"},
        {"KVT-610turboX:usb:1-2", "boX:usb:1-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tp.usb.calls.clear();
        CPrinterPort fresh(platform);
        ASSERT_EQ(fresh.Configure(Named(c.name)), 1);
        EXPECT_EQ(fresh.Open(), 0); // nothing is plugged in
        EXPECT_EQ(tp.usb.calls, std::vector<std::string>{"CreateFile " + c.path + " exclusive"});
        fresh.Close();
    }
}

TEST_F(PrinterPortTest, UnmatchedConfigureDropsTheEarlierLink)
{
    tp.serial.Attach("COM1");
    ASSERT_EQ(port.Configure(Named("COM1")), 1);
    EXPECT_EQ(port.Configure(Named("com1")), 0);
    EXPECT_FALSE(port.HasLink());
    EXPECT_EQ(port.Open(), 0);
    EXPECT_TRUE(tp.serial.calls.empty());
}

TEST_F(PrinterPortTest, WithoutALinkEverythingGivesZeroAndDoesNothing)
{
    uint8_t buffer[4] = {1, 2, 3, 4};
    const uint8_t data[2] = {0x1B, 0x40};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "never configured" : "after a failed Configure");
        EXPECT_EQ(port.Open(), 0);
        EXPECT_EQ(port.Write(data, 2), 0);
        EXPECT_EQ(port.Read(buffer, 4, 1000), 0);
        EXPECT_EQ(port.ReadWithin(buffer, 4, 1000), 0);
        port.Close();
        EXPECT_FALSE(port.HasLink());
        EXPECT_EQ(port.Configure(Named("lpt1")), 0);
    }
    EXPECT_EQ(buffer[0], 1);
    EXPECT_TRUE(tp.serial.calls.empty());
    EXPECT_EQ(net.sockets, 0);
    EXPECT_TRUE(tp.clock.Sleeps().empty());
    EXPECT_EQ(tp.clock.NowMs(), 0);
}

TEST_F(PrinterPortTest, ComAloneConfiguresButCannotOpen)
{
    ASSERT_EQ(port.Configure(Named("COM")), 1);
    EXPECT_EQ(port.Open(), 0);
    EXPECT_EQ(tp.serial.calls.front(), "CreateFile COM");
    EXPECT_EQ(tp.serial.openDevices, 0);
}

TEST_F(PrinterPortTest, ConfigureAfterAFailedOpenLeavesNothingOfTheFirst)
{
    tp.serial.Attach("COM1").faults.dsrOff = true;
    sim::PrinterSim& second = tp.serial.Attach("COM2");

    ASSERT_EQ(port.Configure(Named("COM1")), 1);
    EXPECT_EQ(port.Open(), 0);
    EXPECT_EQ(tp.serial.openDevices, 0);

    ASSERT_EQ(port.Configure(Named("COM2")), 1);
    ASSERT_EQ(port.Open(), 1);
    EXPECT_EQ(tp.serial.openDevices, 1);
    const uint8_t init[2] = {0x1B, 0x40};
    EXPECT_EQ(port.Write(init, 2), 2);
    EXPECT_EQ(second.received, std::vector<uint8_t>(init, init + 2));
    EXPECT_TRUE(tp.serial.PrinterOn("COM1")->received.empty());

    port.Close();
    EXPECT_EQ(tp.serial.openDevices, 0);
    EXPECT_FALSE(port.HasLink());
    EXPECT_EQ(port.Write(init, 2), 0);
}

TEST_F(PrinterPortTest, ReadIgnoresItsTimeout)
{
    sim::PrinterSim& printer = tp.serial.Attach("COM1");
    ASSERT_EQ(port.Configure(Named("COM1")), 1);
    ASSERT_EQ(port.Open(), 1);
    const uint8_t query[3] = {0x1D, 0x49, 0x42}; // GS I 66: maker name

    for (int32_t timeoutMs : {1000, 0, 1, -1, 5000, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(timeoutMs);
        uint8_t buffer[16] = {};
        // A reply that comes: the whole of it, with no wait.
        ASSERT_EQ(port.Write(query, 3), 3);
        int64_t start = tp.clock.NowMs();
        EXPECT_EQ(port.Read(buffer, 9, timeoutMs), 9);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 9), std::string("_QUELDOR\0", 9));
        EXPECT_EQ(tp.clock.NowMs(), start);
        // A silent line: 0 after the link's own 110 ms.
        start = tp.clock.NowMs();
        EXPECT_EQ(port.Read(buffer, 1, timeoutMs), 0);
        EXPECT_EQ(tp.clock.NowMs() - start, 110);
        // The serial link has its own waits, so the bounded read is the same read.
        start = tp.clock.NowMs();
        EXPECT_EQ(port.ReadWithin(buffer, 1, timeoutMs), 0);
        EXPECT_EQ(tp.clock.NowMs() - start, 110);
    }
    EXPECT_EQ(printer.received.size(), 21u);
    port.Close();
}

TEST_F(PrinterPortTest, EthernetConfigureMakesNoConnection)
{
    ASSERT_EQ(port.Configure(Named("127.0.0.1", 9100)), 1);
    EXPECT_EQ(port.Kind(), Ethernet);
    EXPECT_EQ(net.sockets, 0);
    port.Close();
    EXPECT_EQ(net.sockets, 0);
    EXPECT_FALSE(port.HasLink());
}

} // namespace
