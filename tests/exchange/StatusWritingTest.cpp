#include "exchange/StatusReading.h"
#include "exchange/StatusWriting.h"
#include "fakes/RecordingReport.h"
#include "fakes/TestPlatform.h"
#include "link/CPrinterPort.h"
#include "LoopbackPrinter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int WriteStoreWait() { return StatusWriting::kStoreWaitMs; }

using Bytes = std::vector<uint8_t>;

PrinterStatus AllPins(int32_t value)
{
    PrinterStatus status;
    for (auto& row : status.switches)
        for (int k = 1; k <= 8; ++k)
            row.pin[static_cast<size_t>(k)] = value;
    return status;
}

// What Set Status sends for a record and a power-save setting.
Bytes Expected(const PrinterStatus& status, uint8_t on, uint8_t seconds)
{
    Bytes bytes = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
    for (int row = 0; row < kSwitchCount; ++row) {
        const std::string command = SetSwitchCommand(kSwitchNumbers[static_cast<size_t>(row)],
                                                     status.switches[static_cast<size_t>(row)]);
        bytes.insert(bytes.end(), command.begin(), command.end());
    }
    bytes.insert(bytes.end(), {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54});
    bytes.insert(bytes.end(), {0x08, 0x5E, 0x50, 0x30, on, seconds, 0x1B, 0x3D, 0x01});
    return bytes;
}

class SerialStatusWriting : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(port.Configure(SerialSettings("COM1")), 1);
        ASSERT_EQ(port.Open(), 1);
    }
    void TearDown() override { port.Close(); }

    TestPlatform tp;
    sim::PrinterSim& printer = tp.serial.Attach("COM1");
    CPrinterPort port{tp.platform};
    RecordingReport report;
    StatusWriting writing{port, tp.clock, Serial, report};
};

} // namespace

TEST(SetSwitchCommand, CarriesTheSwitchNumberAndItsCharactersBit8First)
{
    MemorySwitchRow row;
    row.pin[8] = On;
    row.pin[1] = Off;
    row.pin[4] = -1;
    const std::string command = SetSwitchCommand(11, row);
    EXPECT_EQ(Bytes(command.begin(), command.end()),
              (Bytes{0x1D, 0x28, 0x45, 0x0A, 0x00, 0x03, 11, '1', '2', '2', '2', '2', '2', '2', '0'}));
}

TEST_F(SerialStatusWriting, WritesEverySwitchThePowerSaveAndWaitsForThePrinterToStoreThem)
{
    const struct {
        const char* name;
        PrinterStatus status;
        uint8_t expectedSwitch; // what every switch of the printer (0x5A before) holds afterwards
    } cases[] = {
        {"after Initialize Status", AllPins(Off), 0x00},
        {"all bits on", AllPins(On), 0xFF},
        {"a fresh window: nothing to change", PrinterStatus(), 0x5A},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& [number, value] : printer.state.memorySwitches)
            value = 0x5A;
        printer.received.clear();
        tp.clock.ClearSleeps();
        report = RecordingReport();

        const SetStatusResult result = writing.WriteStatus(c.status, 1, 30);
        EXPECT_TRUE(result.Ok());
        EXPECT_EQ(printer.received, Expected(c.status, 1, 30));
        for (const auto& [number, value] : printer.state.memorySwitches)
            EXPECT_EQ(value, c.expectedSwitch) << "switch " << number;
        EXPECT_TRUE(printer.state.powerSaveOn);
        EXPECT_EQ(printer.state.powerSaveSeconds, 30);
        EXPECT_FALSE(printer.state.userSettingMode);
        // The acknowledgement, after "OUT", and twice the printer's time to store.
        EXPECT_EQ(tp.clock.Sleeps(), (std::vector<int>{100, 100, 1000, 1000}));
        EXPECT_EQ(report.positions, std::vector<int>{0});
        EXPECT_EQ(report.steps, 1 + 7 + 4);
    }
}

TEST_F(SerialStatusWriting, GetStatusThenSetStatusSendsBackWhatWasRead)
{
    printer.state.memorySwitches = {{1, 0x81}, {2, 0x42}, {3, 0x24}, {4, 0x18},
                                    {5, 0xF0}, {6, 0x0F}, {11, 0xA5}, {12, 0x5A}};
    const auto before = printer.state.memorySwitches;
    StatusReading reading(port, tp.clock, Serial, report);
    PrinterStatus status;
    reading.ReadStatus(status);
    status.switches[2].pin[3] = NoChange; // a bit whose reply character was neither '0' nor '1'
    printer.received.clear();
    EXPECT_TRUE(writing.WriteStatus(status, 0, 20).Ok());
    EXPECT_EQ(printer.received, Expected(status, 0, 20));
    EXPECT_EQ(printer.state.memorySwitches, before);
    const std::string third = SetSwitchCommand(3, status.switches[2]);
    EXPECT_EQ(third.substr(7), "00100200"); // 0x24 with its bit 3 left alone
}

TEST_F(SerialStatusWriting, StopsAtTheFirstWriteThatDoesNotGoOutAndSaysWhich)
{
    // The printer stops taking data while the acknowledgement is awaited.
    tp.clock.onSleep = [&](int) { printer.faults.ctsOff = true; };
    const SetStatusResult result = writing.WriteStatus(AllPins(Off), 1, 30);
    tp.clock.onSleep = nullptr;
    EXPECT_FALSE(result.Ok());
    EXPECT_EQ(result.failed, SetStatusStep::Switch);
    EXPECT_EQ(result.failedSwitch, 1);
    // Nothing after the failed write: no "OUT", no power save, no store waits.
    EXPECT_EQ(printer.received, (Bytes{0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E}));
    const std::vector<int> sleeps = tp.clock.Sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), WriteStoreWait()), 0);

    printer.faults.ctsOff = true;
    EXPECT_EQ(writing.WriteStatus(AllPins(Off), 1, 30).failed, SetStatusStep::BeginSetting);
}

TEST_F(SerialStatusWriting, SheetsAreOneCommandEach)
{
    printer.received.clear();
    EXPECT_TRUE(writing.PrintStatusSheet());
    EXPECT_TRUE(writing.PrintCodePageSheet());
    EXPECT_EQ(printer.received, (Bytes{0x08, 0x39, 0x01, 0x00, 0x08, 0x39, 0x02, 0x00}));
    EXPECT_EQ(printer.state.printLog, (std::vector<std::string>{"status sheet", "code page sheet"}));
    printer.faults.ctsOff = true;
    EXPECT_FALSE(writing.PrintCodePageSheet());
}

TEST_F(LoopbackPrinter, SetStatusOverEthernetReadsTheAcknowledgementAsAPacket)
{
    Connect();
    RecordingReport report;
    StatusWriting writing(port, tp.clock, Ethernet, report);
    const PrinterStatus status = AllPins(On);
    EXPECT_TRUE(writing.WriteStatus(status, 0, 6).Ok());
    EXPECT_EQ(tp.clock.Sleeps(), (std::vector<int>{200, 100, 1000, 1000}));
    ASSERT_EQ(tp.net.receives.size(), 1u);
    EXPECT_EQ(tp.net.receives[0].result, 3); // the three acknowledgement bytes in one read
    const Bytes expected = Expected(status, 0, 6);
    ASSERT_TRUE(server.WaitForReceived(expected.size(), 5000));
    EXPECT_EQ(server.Received(), expected);
}
