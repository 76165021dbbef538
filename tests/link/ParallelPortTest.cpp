/*
 * Tests the parallel-port link against a fake platform. Its parallel system logs each call in
 * order, holds a status byte and faults per port, and counts open devices, and a fake clock
 * measures every wait. Each test configures a CParallelPort, or a CPrinterPort given an LPT name,
 * then opens it. It then checks the call log, the error or transfer text, the time spent and the
 * bytes the simulated printer received. Status and faults are arranged before Open or Write, since
 * those calls read them.
 */
#include "fakes/TestPlatform.h"
#include "link/CParallelPort.h"
#include "link/CPrinterPort.h"
#include "protocol/CommandBytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

class ParallelPortTest : public ::testing::Test {
protected:
    // Attach puts a simulated printer on LPT1 and returns it, and tests read its received bytes
    // through this pointer.
    void SetUp() override { printer = &tp.parallel.Attach("LPT1"); }

    // What Check Communication passes.
    static PortSettings Lpt(const std::string& name)
    {
        PortSettings s;
        s.portName = name;
        s.timeouts = CommTimeouts{10, 10, 10, 0, 0};
        return s;
    }

    TestPlatform tp;
    sim::PrinterSim* printer = nullptr;
};

TEST_F(ParallelPortTest, ConfigureTakesOnlyLptNames)
{
    const struct {
        const char* name;
        int expected;
    } cases[] = {{"LPT1", 1}, {"LPT3", 1}, {"LPT", 1}, {"", 0}, {"lpt1", 0}, {"COM1", 0}, {"xLPT1", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CParallelPort port(tp.platform);
        EXPECT_EQ(port.Configure(Lpt(c.name)), c.expected);
    }
    // Configure only checks the name; the device is touched only by Open.
    EXPECT_TRUE(tp.parallel.calls.empty()); // nothing is opened
}

TEST_F(ParallelPortTest, OpenAppliesTheCallersReadTimeoutsAndFiveMinutesForWrites)
{
    PortSettings settings = Lpt("LPT1");
    // Distinct values show what Open passes on: the first four fields arrive unchanged and the
    // fifth becomes 300000 ms.
    settings.timeouts = CommTimeouts{1, 2, 3, 4, 5};
    CParallelPort port(tp.platform);
    ASSERT_EQ(port.Configure(settings), 1);
    ASSERT_EQ(port.Open(), 1);
    EXPECT_EQ(port.OpenError(), "");
    EXPECT_EQ(tp.parallel.lastTimeouts, (CommTimeouts{1, 2, 3, 4, 300000}));
    // Open runs device open, status query, timeouts, purge and flush in this order.
    EXPECT_EQ(tp.parallel.calls, (std::vector<std::string>{"CreateFile LPT1", "QueryStatus", "SetCommTimeouts",
                                                           "PurgeComm 15", "FlushFileBuffers"}));
    // Open again on an open link: nothing more happens.
    EXPECT_EQ(port.Open(), 1);
    EXPECT_EQ(tp.parallel.calls.size(), 5u);
    port.Close();
    EXPECT_EQ(tp.parallel.calls.back(), "Close");
    // Close cancels pending I/O before closing the handle, and openDevices returns to zero.
    EXPECT_EQ(tp.parallel.calls[tp.parallel.calls.size() - 2], "CancelIo");
    EXPECT_EQ(tp.parallel.openDevices, 0);
}

// Every status other than selected alone refuses the open and closes the port again; the same
// link then opens once the printer is ready.
TEST_F(ParallelPortTest, OpenRefusesAPrinterThatIsNotExactlySelected)
{
    // Where several flags are set, paper empty is reported ahead of off-line and busy, and
    // off-line ahead of busy. Statuses matching no message, including selected with INIT, report
    // the raw byte in hex.
    const struct {
        uint8_t status;
        const char* words;
    } cases[] = {
        {PARALLEL_SELECTED | PARALLEL_BUSY, "The printer is busy"},
        {PARALLEL_SELECTED | PARALLEL_PAPER_EMPTY, "The printer is out of paper"},
        {PARALLEL_SELECTED | PARALLEL_PAPER_EMPTY | PARALLEL_OFF_LINE | PARALLEL_BUSY, "The printer is out of paper"},
        {PARALLEL_OFF_LINE, "The printer is off-line"},
        {PARALLEL_OFF_LINE | PARALLEL_BUSY, "The printer is off-line"},
        {PARALLEL_POWER_OFF, "The printer is switched off"},
        {PARALLEL_NOT_CONNECTED, "The printer is not connected"},
        {0x00, "The printer does not report itself ready (port status 0x00)"},
        {PARALLEL_SELECTED | PARALLEL_INIT, "The printer does not report itself ready (port status 0x81)"},
    };
    // One port object serves every case, so each refused Open must leave it able to open again.
    CParallelPort port(tp.platform);
    ASSERT_EQ(port.Configure(Lpt("LPT1")), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        // The log is cleared per case so only this Open's calls are compared.
        tp.parallel.calls.clear();
        tp.parallel.Status("LPT1") = c.status;
        EXPECT_EQ(port.Open(), 0);
        EXPECT_EQ(port.OpenError(), c.words);
        // A refused Open stops after the status query and closes the device without setting
        // timeouts.
        EXPECT_EQ(tp.parallel.calls, (std::vector<std::string>{"CreateFile LPT1", "QueryStatus", "Close"}));
        EXPECT_EQ(tp.parallel.openDevices, 0);
        const uint8_t init[] = {0x1B, 0x40};
        // Writing on a refused link returns 0 and sends nothing, as the empty received buffer
        // after the loop confirms.
        EXPECT_EQ(port.Write(init, 2), 0);
    }
    EXPECT_TRUE(printer->received.empty());

    tp.parallel.Status("LPT1") = PARALLEL_SELECTED;
    EXPECT_EQ(port.Open(), 1);
    EXPECT_EQ(port.OpenError(), "");
    EXPECT_EQ(tp.parallel.openDevices, 1);
    port.Close();
}

TEST_F(ParallelPortTest, OpenFailuresSayWhy)
{
    const struct {
        const char* why;
        const char* name;
        // Each case builds a fresh TestPlatform so one case's faults cannot reach the next, and
        // arrange sets its fault before Open. The texts name /dev/lp1 for LPT2 and /dev/lp0 for
        // LPT1. An ENOSPC refusal at open gives the same out-of-paper text as the status check.
        std::function<void(FakeParallelSystem&)> arrange;
        const char* words;
    } cases[] = {
        {"no such port", "LPT2", [](FakeParallelSystem&) {},
         "No such device: /dev/lp1 (set TALO_LPT2 to the port's device node)"},
        {"no number", "LPT", [](FakeParallelSystem&) {}, "No such device: there is no parallel port named LPT"},
        {"held elsewhere", "LPT1", [](FakeParallelSystem& p) { p.Faults("LPT1").busy = true; },
         "Device or resource busy: another program holds /dev/lp0"},
        {"not allowed", "LPT1", [](FakeParallelSystem& p) { p.Faults("LPT1").openError = EACCES; },
         "Permission denied on /dev/lp0: add your user to the lp group"},
        {"driver refuses: paper", "LPT1", [](FakeParallelSystem& p) { p.Faults("LPT1").openError = ENOSPC; },
         "The printer is out of paper"},
        {"status unreadable", "LPT1", [](FakeParallelSystem& p) { p.Faults("LPT1").failStatus = true; },
         "The printer's status cannot be read: Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        TestPlatform fresh;
        fresh.parallel.Attach("LPT1");
        c.arrange(fresh.parallel);
        CParallelPort port(fresh.platform);
        ASSERT_EQ(port.Configure(Lpt(c.name)), 1);
        EXPECT_EQ(port.Open(), 0);
        EXPECT_EQ(port.OpenError(), c.words);
        EXPECT_EQ(fresh.parallel.openDevices, 0);
    }
}

TEST_F(ParallelPortTest, CloseAfterAFailedOpenIsHarmless)
{
    tp.parallel.Status("LPT1") = PARALLEL_SELECTED | PARALLEL_BUSY;
    CPrinterPort port(tp.platform);
    ASSERT_EQ(port.Configure(Lpt("LPT1")), 1);
    ASSERT_EQ(port.Open(), 0);
    tp.parallel.calls.clear();
    port.Close();
    EXPECT_TRUE(tp.parallel.calls.empty()); // no handle: nothing to cancel or close
    EXPECT_FALSE(port.HasLink());
    // A second Close is also tolerated.
    port.Close();
    // The port is free for the next attempt.
    tp.parallel.Status("LPT1") = PARALLEL_SELECTED;
    // Configuring and opening again succeeds, so the failed open held nothing.
    ASSERT_EQ(port.Configure(Lpt("LPT1")), 1);
    EXPECT_EQ(port.Open(), 1);
    port.Close();
    EXPECT_EQ(tp.parallel.openDevices, 0);
}

TEST_F(ParallelPortTest, ReadsAreBoundedByTheCallersTimeouts)
{
    CPrinterPort port(tp.platform);
    ASSERT_EQ(port.Configure(Lpt("LPT1")), 1);
    ASSERT_EQ(port.Open(), 1);

    // Nothing to read: 10 ms plus 10 ms for the one byte, whatever the caller's time-out.
    uint8_t byte = 0xAA;
    int64_t start = tp.clock.NowMs();
    EXPECT_EQ(port.Read(&byte, 1, 1000), 0);
    EXPECT_EQ(tp.clock.NowMs() - start, 20);
    // A read that times out leaves the buffer untouched.
    EXPECT_EQ(byte, 0xAA);

    // A reply on its way arrives within the read.
    printer->faults.replyDelayMs = 15;
    ASSERT_EQ(port.Write(protocol::kGsPrinterId, sizeof protocol::kGsPrinterId), 3);
    start = tp.clock.NowMs();
    EXPECT_EQ(port.Read(&byte, 1, 1000), 1);
    EXPECT_EQ(byte, protocol::kIdReplyC);
    EXPECT_EQ(tp.clock.NowMs() - start, 15);

    // Ten bytes asked of a silent printer: 10 + 10 * 10 ms.
    uint8_t buffer[10] = {};
    start = tp.clock.NowMs();
    EXPECT_EQ(port.Read(buffer, 10, 1000), 0);
    EXPECT_EQ(tp.clock.NowMs() - start, 110);
    port.Close();
}

TEST_F(ParallelPortTest, WritesStopShortWithTheReason)
{
    CParallelPort port(tp.platform);
    ASSERT_EQ(port.Configure(Lpt("LPT1")), 1);
    ASSERT_EQ(port.Open(), 1);
    const uint8_t data[] = {0x1B, 0x40, 0x1B, 0x3D, 0x01};
    ASSERT_EQ(port.Write(data, 5), 5);
    // The bytes reach the printer unchanged, and TransferError stays empty after a full write.
    EXPECT_EQ(printer->received, std::vector<uint8_t>(data, data + 5));
    EXPECT_EQ(port.TransferError(), "");

    const struct {
        int error;
        const char* words;
    } failures[] = {
        {ENOSPC, "The printer is out of paper"}, {ENXIO, "The printer is off-line"}, {EIO, "The printer is off-line"}};
    for (const auto& f : failures) {
        SCOPED_TRACE(f.words);
        tp.parallel.Faults("LPT1").writeError = f.error;
        EXPECT_EQ(port.Write(data, 5), 0);
        EXPECT_EQ(port.TransferError(), f.words);
    }
    // The error is cleared so the last part tests only the busy status.
    tp.parallel.Faults("LPT1").writeError = 0;

    // A printer that stops taking data is given five minutes, then the write gives up.
    tp.parallel.Status("LPT1") = PARALLEL_SELECTED | PARALLEL_BUSY;
    const int64_t start = tp.clock.NowMs();
    EXPECT_EQ(port.Write(data, 5), 0);
    // The fake clock advances by exactly the 300000 ms write timeout set on open, and the message
    // gives it in seconds.
    EXPECT_EQ(tp.clock.NowMs() - start, 300000);
    EXPECT_EQ(port.TransferError(), "The printer took no data for 300 seconds");
    port.Close();
}

} // namespace
