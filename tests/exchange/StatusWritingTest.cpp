#include "exchange/StatusWriting.h"
#include "LoopbackPrinter.h"
#include "SerialPrinter.h"
#include "exchange/StatusReading.h"
#include "fakes/RecordingReport.h"
#include "fakes/TestPlatform.h"
#include "link/CPrinterPort.h"

#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <thread>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int WriteStoreWait()
{
    return StatusWriting::kStoreWaitMs;
}

using Bytes = std::vector<uint8_t>;

PrinterStatus AllPins(int32_t value)
{
    PrinterStatus status;
    for (auto& row : status.switches)
        for (int k = 1; k <= 8; ++k)
            row.pin[static_cast<size_t>(k)] = value;
    return status;
}

// The eight data characters of switches 1, 2, 3, 4, 5, 6, 11 and 12, bit 8 first.
using SwitchCharacters = std::array<const char*, 8>;

SwitchCharacters Same(const char* characters)
{
    return {characters, characters, characters, characters, characters, characters, characters, characters};
}

// What Set Status sends, spelled out byte by byte: "IN", the eight set commands, "OUT", the
// power save and ESC = 1.
Bytes Expected(const SwitchCharacters& characters, uint8_t on, uint8_t seconds)
{
    Bytes bytes = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
    const uint8_t numbers[] = {1, 2, 3, 4, 5, 6, 11, 12};
    for (size_t row = 0; row < 8; ++row) {
        bytes.insert(bytes.end(), {0x1D, 0x28, 0x45, 0x0A, 0x00, 0x03, numbers[row]});
        bytes.insert(bytes.end(), characters[row], characters[row] + 8);
    }
    bytes.insert(bytes.end(), {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54});
    bytes.insert(bytes.end(), {0x08, 0x5E, 0x50, 0x30, on, seconds, 0x1B, 0x3D, 0x01});
    return bytes;
}

class SerialStatusWriting : public SerialPrinter {
protected:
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
        const char* characters; // of every switch
        uint8_t expectedSwitch; // what every switch of the printer (0x5A before) holds afterwards
    } cases[] = {
        {"after Initialize Status", AllPins(Off), "00000000", 0x00},
        {"all bits on", AllPins(On), "11111111", 0xFF},
        {"a fresh window: nothing to change", PrinterStatus(), "22222222", 0x5A},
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
        EXPECT_EQ(printer.received, Expected(Same(c.characters), 1, 30));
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
    printer.state.memorySwitches = {{1, 0x81}, {2, 0x42}, {3, 0x24},  {4, 0x18},
                                    {5, 0xF0}, {6, 0x0F}, {11, 0xA5}, {12, 0x5A}};
    const auto before = printer.state.memorySwitches;
    StatusReading reading(port, tp.clock, Serial, report);
    PrinterStatus status;
    reading.ReadStatus(status);
    status.switches[2].pin[3] = NoChange; // a bit whose reply character was neither '0' nor '1'
    printer.received.clear();
    EXPECT_TRUE(writing.WriteStatus(status, 0, 20).Ok());
    // Switch 3 is 0x24 with its bit 3 left alone.
    EXPECT_EQ(printer.received,
              Expected({"10000001", "01000010", "00100200", "00011000", "11110000", "00001111", "10100101", "01011010"},
                       0, 20));
    EXPECT_EQ(printer.state.memorySwitches, before);
}

TEST_F(SerialStatusWriting, AFailedWriteStopsTheSettingsButStillEndsTheSettingMode)
{
    const Bytes in{0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
    const Bytes switch1{0x1D, 0x28, 0x45, 0x0A, 0x00, 0x03, 1, '0', '0', '0', '0', '0', '0', '0', '0'};
    const Bytes switch2{0x1D, 0x28, 0x45, 0x0A, 0x00, 0x03, 2, '0', '0', '0', '0', '0', '0', '0', '0'};
    const Bytes out{0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54};
    const Bytes select{0x1B, 0x3D, 0x01};
    const auto joined = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };

    // The printer refuses the third set command only: the rest of the settings stay unsent, but
    // "OUT" and ESC = 1 still go out, so the printer is not left in its user setting mode.
    int writes = 0;
    tp.serial.beforeWrite = [&](uint32_t) { printer.faults.ctsOff = ++writes == 4; };
    SetStatusResult result = writing.WriteStatus(AllPins(Off), 1, 30);
    tp.serial.beforeWrite = nullptr;
    EXPECT_EQ(result.failed, SetStatusStep::Switch);
    EXPECT_EQ(result.failedSwitch, 3);
    EXPECT_TRUE(result.modeEnded);
    EXPECT_EQ(printer.received, joined({in, switch1, switch2, out, select}));
    EXPECT_FALSE(printer.state.userSettingMode);
    // The acknowledgement and the pause after "OUT"; no store waits for settings never sent.
    const std::vector<int> sleeps = tp.clock.Sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), WriteStoreWait()), 0);
    EXPECT_TRUE(QString::fromStdString(WriteFailureText(result)).contains("memory switch 3"));
    EXPECT_TRUE(QString::fromStdString(WriteFailureText(result)).contains("part of the new settings"));

    // The link goes while the acknowledgement is awaited: every later write fails within the
    // link's own bound, and the text says the link is lost.
    printer.received.clear();
    printer.faults.ctsOff = false;
    tp.clock.onSleep = [&](int) { printer.faults.ctsOff = true; };
    const int64_t start = tp.clock.NowMs();
    result = writing.WriteStatus(AllPins(Off), 1, 30);
    tp.clock.onSleep = nullptr;
    EXPECT_EQ(result.failed, SetStatusStep::Switch);
    EXPECT_EQ(result.failedSwitch, 1);
    EXPECT_FALSE(result.modeEnded);
    EXPECT_EQ(printer.received, in);
    EXPECT_LT(tp.clock.NowMs() - start, 3 * 10000) << "three bounded writes at most";
    EXPECT_TRUE(QString::fromStdString(WriteFailureText(result)).contains("link to it is lost"));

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

// The printer closes the connection during Set Status: which of the writes a closed connection
// still takes reach the printer is not known, so no write is named as the one that failed, and
// nothing more is tried on a connection that is gone.
TEST_F(LoopbackPrinter, AConnectionLostDuringSetStatusIsToldAsSuch)
{
    Connect();
    // The printer takes "IN", acknowledges it and is gone while the acknowledgement is awaited.
    server.WithPrinter([](sim::PrinterSim& p) {
        p.faults.dropAfterReceivedBytes = static_cast<int>(p.received.size()) + 8;
        return 0;
    });
    tp.clock.onSleep = [&](int) {
        for (int i = 0; i < 200 && server.HasConnection(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    RecordingReport report;
    StatusWriting writing(port, tp.clock, Ethernet, report);
    const SetStatusResult result = writing.WriteStatus(AllPins(Off), 0, 20);
    tp.clock.onSleep = nullptr;
    EXPECT_FALSE(result.Ok());
    EXPECT_TRUE(result.linkLost);
    EXPECT_FALSE(result.modeEnded);
    const std::string text = WriteFailureText(result);
    EXPECT_NE(text.find("connection to the printer was lost"), std::string::npos) << text;
    EXPECT_EQ(text.find("power save"), std::string::npos) << text;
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
    const Bytes expected = Expected(Same("11111111"), 0, 6);
    ASSERT_TRUE(server.WaitForReceived(expected.size(), 5000));
    EXPECT_EQ(server.Received(), expected);
}
