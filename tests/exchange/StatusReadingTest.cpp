#include "exchange/StatusReading.h"
#include "LoopbackPrinter.h"
#include "SerialPrinter.h"
#include "fakes/RecordingReport.h"
#include "fakes/TestPlatform.h"
#include "fakes/Transcript.h"
#include "link/CPrinterPort.h"
#include "settings/PrinterStatus.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The row a switch value gives when read correctly: bit k is pin k.
MemorySwitchRow RowOf(uint8_t value)
{
    MemorySwitchRow row;
    for (int k = 1; k <= 8; ++k)
        row.pin[static_cast<size_t>(k)] = (value >> (k - 1)) & 1 ? On : Off;
    return row;
}

const std::map<int, uint8_t> kSwitches{{1, 0x81}, {2, 0x42}, {3, 0x24},  {4, 0x18},
                                       {5, 0xF0}, {6, 0x0F}, {11, 0xA5}, {12, 0x5A}};

PrinterStatus StatusOf(const std::map<int, uint8_t>& switches)
{
    PrinterStatus status;
    for (int row = 0; row < kSwitchCount; ++row)
        status.switches[static_cast<size_t>(row)] = RowOf(switches.at(kSwitchNumbers[static_cast<size_t>(row)]));
    return status;
}

// A status window's exchange over a serial port with the simulated printer on it.
class SerialStatusReading : public SerialPrinter {
protected:
    void SetUp() override
    {
        printer.state.memorySwitches = kSwitches;
        SerialPrinter::SetUp();
    }

    RecordingReport report;
    StatusReading reading{port, tp.clock, Serial, report};
    PrinterTexts texts;
};

} // namespace

TEST(PrinterStatusRecord, SwitchCharactersRunFromBit8DownToBit1)
{
    MemorySwitchRow row;
    const uint8_t reply[] = "10 0\x11"
                            "01?";
    DecodeSwitchCharacters(reply, row);
    // Character 0 is pin 8; anything but '0' and '1' keeps the printer's bit.
    EXPECT_EQ(row.pin, (std::array<int32_t, 9>{0, NoChange, On, Off, NoChange, Off, NoChange, Off, On}));
    const auto text = [](const std::array<uint8_t, 8>& c) { return std::string(c.begin(), c.end()); };
    EXPECT_EQ(text(EncodeSwitchCharacters(row)), "10202012");

    const struct {
        std::array<int32_t, 9> pins;
        const char* sent;
    } cases[] = {
        {{}, "22222222"},                                          // a new window: nothing to change
        {{0, Off, Off, Off, Off, Off, Off, Off, Off}, "00000000"}, // after Initialize Status
        {{7, On, -1, 3, Off, NoChange, On, Off, On}, "10120221"},  // -1 and stray values keep the bit
    };
    for (const auto& c : cases) {
        MemorySwitchRow r;
        r.pin = c.pins;
        EXPECT_EQ(text(EncodeSwitchCharacters(r)), c.sent);
    }
}

TEST_F(SerialStatusReading, GetStatusReadsEverySwitchAndThePowerSave)
{
    printer.state.powerSaveOn = true;
    printer.state.powerSaveSeconds = 30;
    ASSERT_TRUE(reading.CheckPrinterReady(texts));
    EXPECT_EQ(texts.firmwareVersion, printer.state.firmware);
    EXPECT_EQ(texts.printerModel, printer.state.model);
    EXPECT_EQ(texts.language, printer.state.language);
    EXPECT_EQ(report.shown, std::vector<std::string>{"KVT-610RX"});
    EXPECT_EQ(report.positions, (std::vector<int>{10, 30, 50, 70, 90}));
    // One step per byte of the model reply: '_', nine letters, the zero.
    EXPECT_EQ(report.steps, 11);

    printer.received.clear();
    tp.clock.ClearSleeps();
    report = RecordingReport();
    PrinterStatus status;
    status.switches[0].pin[0] = 7; // the spare slot is never touched
    const std::optional<PowerSaveSetting> read = reading.ReadStatus(status);
    ASSERT_TRUE(read);
    const PowerSaveSetting powerSave = *read;

    PrinterStatus expected = StatusOf(kSwitches);
    expected.switches[0].pin[0] = 7;
    EXPECT_EQ(status, expected);
    EXPECT_EQ(powerSave.enabled, 1);
    EXPECT_EQ(powerSave.timeSeconds, 30);
    std::vector<uint8_t> sent;
    for (int number : kSwitchNumbers)
        sent.insert(sent.end(), {0x1D, 0x28, 0x45, 0x02, 0x00, 0x04, static_cast<uint8_t>(number)});
    sent.insert(sent.end(), {0x08, 0x5E, 0x50, 0x31, 0x1B, 0x3D, 0x01});
    EXPECT_EQ(printer.received, sent);
    // 100 ms before each switch reply, 100 + 100 before the power-save reply, the short drain.
    std::vector<int> sleeps(8, 100);
    sleeps.insert(sleeps.end(), {100, 100, 100, 100, 100, 100, 100});
    EXPECT_EQ(tp.clock.Sleeps(), sleeps);
    EXPECT_EQ(report.positions, (std::vector<int>{0, 100}));
    EXPECT_EQ(report.steps, 8 * 9 + 1);
}

TEST_F(SerialStatusReading, TheFirstReadinessCheckAsksEverythingInOrderWithItsWaits)
{
    Transcript transcript(tp.clock, printer);
    ASSERT_TRUE(reading.CheckPrinterReady(texts));
    std::vector<std::string> expected;
    Transcript::Bytes(expected, {0x1B, 0x40});       // ESC @
    Transcript::Sleeps(expected, 100, 5);            // the short drain
    Transcript::Bytes(expected, {0x1B, 0x3D, 0x01}); // ESC = 1
    Transcript::Sleeps(expected, 50, 5);             // a quiet line
    Transcript::Bytes(expected, {0x1D, 0x49, 0x41}); // GS I 'A', the firmware version
    Transcript::Sleeps(expected, 100);
    Transcript::Sleeps(expected, 50, 5);
    Transcript::Bytes(expected, {0x1D, 0x49, 0x45}); // GS I 'E', the language
    Transcript::Sleeps(expected, 100);
    Transcript::Sleeps(expected, 50, 5);
    Transcript::Bytes(expected, {0x1D, 0x49, 0x43}); // GS I 'C', the model name
    Transcript::Sleeps(expected, 100);
    Transcript::Sleeps(expected, 100, 5);
    Transcript::Bytes(expected, {0x1D, 0x61, 0x00}); // GS a 0
    Transcript::Sleeps(expected, 100, 5);
    Transcript::Bytes(expected, {0x1D, 0x49, 0x03}); // GS I 3, answered 'c'
    Transcript::Sleeps(expected, 100);
    EXPECT_EQ(transcript.Events(), expected);
    EXPECT_EQ(texts.firmwareVersion, "1.00");
    EXPECT_EQ(texts.language, "ENGLISH");
    EXPECT_EQ(texts.printerModel, "KVT-610RX");
}

TEST_F(SerialStatusReading, ASecondReadinessCheckAsksNoMoreThanTheVersion)
{
    ASSERT_TRUE(reading.CheckPrinterReady(texts));
    printer.received.clear();
    ASSERT_TRUE(reading.CheckPrinterReady(texts));
    EXPECT_EQ(printer.received,
              (std::vector<uint8_t>{0x1B, 0x40, 0x1B, 0x3D, 0x01, 0x1D, 0x61, 0x00, 0x1D, 0x49, 0x03}));
}

namespace {

struct ReadyCase {
    const char* name;
    std::function<void(sim::PrinterSim&)> arrange;
    bool ready;
    std::vector<StatusMessage> messages;
};

void PrintTo(const ReadyCase& c, std::ostream* os)
{
    *os << c.name;
}

class SerialReadiness : public SerialStatusReading, public ::testing::WithParamInterface<ReadyCase> {};

} // namespace

TEST_P(SerialReadiness, AnswersAndMessages)
{
    const ReadyCase& c = GetParam();
    c.arrange(printer);
    const int64_t start = tp.clock.NowMs();
    EXPECT_EQ(reading.CheckPrinterReady(texts), c.ready);
    EXPECT_EQ(report.messages, c.messages);
    EXPECT_LT(tp.clock.NowMs() - start, 15000);
}

INSTANTIATE_TEST_SUITE_P(
    Printers, SerialReadiness,
    ::testing::Values(ReadyCase{"Supported", [](sim::PrinterSim&) {}, true, {}},
                      // No answer at all is a printer that is not ready, not another maker's.
                      ReadyCase{"Silent",
                                [](sim::PrinterSim& p) { p.faults.silent = true; },
                                false,
                                {StatusMessage::CantConnectPrinter}},
                      ReadyCase{"ForeignModel",
                                [](sim::PrinterSim& p) { p.state.model = "TM-T88"; },
                                false,
                                {StatusMessage::NotOurPrinterName, StatusMessage::OtherCompanyProduct}},
                      // 'E' to the version query: ten more single-byte looks, then the message.
                      ReadyCase{"VersionNotC",
                                [](sim::PrinterSim& p) { p.faults.errorOnId = true; },
                                false,
                                {StatusMessage::CantConnectPrinter}},
                      ReadyCase{"ResetNotWritten",
                                [](sim::PrinterSim& p) { p.faults.ctsOff = true; },
                                false,
                                {StatusMessage::CantConnectPrinter}},
                      // Every reply 450 ms late: the texts and the version are awaited patiently enough.
                      ReadyCase{"UniformlySlow", [](sim::PrinterSim& p) { p.faults.replyDelayMs = 450; }, true, {}}),
    [](const ::testing::TestParamInfo<ReadyCase>& info) { return std::string(info.param.name); });

TEST_F(SerialStatusReading, VersionNotCIsPolledTenTimesThenRefused)
{
    texts.firmwareVersion = "1.00"; // identified before: only the version is asked
    printer.faults.errorOnId = true;
    tp.clock.ClearSleeps();
    EXPECT_FALSE(reading.CheckPrinterReady(texts));
    // Two short drains, the wait before the version byte, ten polls.
    EXPECT_EQ(tp.clock.Sleeps(), std::vector<int>(5 + 5 + 1 + 10, 100));
    EXPECT_EQ(report.positions, (std::vector<int>{50, 70, 90, 0}));
}

TEST_F(SerialStatusReading, DisturbedSwitchRepliesDecodeToWhatTheyHold)
{
    ASSERT_TRUE(reading.CheckPrinterReady(texts));
    struct Case {
        const char* name;
        std::function<void(sim::PrinterSim&)> arrange;
        std::function<PrinterStatus()> expected;
        PowerSaveSetting powerSave;
    };
    const Case cases[] = {
        // Switches 2 to 6 skip to the header; 1, 11 and 12 take the first byte as the header
        // whatever it is, so their characters shift: by one behind the stray byte, and switch
        // 12 by two, as the zero that ended switch 11's reply is still on the line before it.
        {"stray byte",
         [](sim::PrinterSim& p) { p.faults.strayByteBeforeReply = true; },
         [] {
             PrinterStatus s = StatusOf(kSwitches);
             for (auto [row, shift] : {std::pair{0, 1}, std::pair{6, 1}, std::pair{7, 2}}) {
                 const MemorySwitchRow right = s.switches[static_cast<size_t>(row)];
                 MemorySwitchRow shifted; // what came before the characters is no '0' or '1'
                 for (int k = 8 - shift; k >= 1; --k)
                     shifted.pin[static_cast<size_t>(k)] = right.pin[static_cast<size_t>(k + shift)];
                 s.switches[static_cast<size_t>(row)] = shifted;
             }
             return s;
         },
         {0, 0x11}},
        {"garbled",
         [](sim::PrinterSim& p) { p.faults.garbledReply = true; },
         [] { return PrinterStatus(); },
         {1, 0x3F}},
        {"no power-save reply",
         [](sim::PrinterSim& p) { p.faults.noPowerSaveReply = true; },
         [] { return StatusOf(kSwitches); },
         {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        printer.faults = sim::Faults();
        c.arrange(printer);
        PrinterStatus status;
        const PowerSaveSetting powerSave = reading.ReadStatus(status).value_or(PowerSaveSetting{-1, -1});
        EXPECT_EQ(status, c.expected());
        EXPECT_EQ(powerSave.enabled, c.powerSave.enabled);
        EXPECT_EQ(powerSave.timeSeconds, c.powerSave.timeSeconds);
        printer.faults = sim::Faults();
        reading.ReadStatus(status); // the line is clean again for the next case
    }
}

// A reply that does not come whole is no reply: the reading fails as a printer that stopped
// answering, takes no bit from the piece it got, and leaves the record as it was.
TEST_F(SerialStatusReading, AReplyThatDoesNotComeWholeFailsTheReading)
{
    ASSERT_TRUE(reading.CheckPrinterReady(texts));
    // Each switch reply is 11 bytes, the power-save reply 4.
    const struct {
        const char* name;
        std::function<void(sim::PrinterSim&)> arrange;
    } cases[] = {
        {"silent in the middle of switch 3", [](sim::PrinterSim& p) { p.faults.silentAfterReplyBytes = 2 * 11 + 5; }},
        {"frozen at the query of switch 3",
         [](sim::PrinterSim& p) { p.faults.freezeAfterReceivedBytes = static_cast<int>(p.received.size()) + 2 * 7; }},
        {"every switch reply cut half-way", [](sim::PrinterSim& p) { p.faults.shortReply = true; }},
        {"silent in the middle of the power-save reply",
         [](sim::PrinterSim& p) { p.faults.silentAfterReplyBytes = 8 * 11 + 2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        printer.faults = sim::Faults();
        printer.replyBytesSent = 0;
        c.arrange(printer);
        report = RecordingReport();
        PrinterStatus status = StatusOf(kSwitches);
        status.switches[5].pin[2] = NoChange;
        const PrinterStatus before = status;
        const int64_t start = tp.clock.NowMs();
        EXPECT_FALSE(reading.ReadStatus(status));
        EXPECT_EQ(status, before);
        EXPECT_EQ(report.messages, std::vector<StatusMessage>{StatusMessage::CantConnectPrinter});
        // The reading stops at the reply that did not come, within that reply's bounds.
        EXPECT_LT(tp.clock.NowMs() - start, 8 * 100 + 2 * ReplyReader::kWholeReplyMs);
        // The printer answers whole again; what it left on the line is drained by the next check.
        printer = sim::PrinterSim();
        printer.state.memorySwitches = kSwitches;
        texts = PrinterTexts();
        ASSERT_TRUE(reading.CheckPrinterReady(texts));
    }
}

TEST_F(SerialStatusReading, APrinterThatAnswersNoSwitchIsGoneAndTheRecordKeepsItsValues)
{
    ASSERT_TRUE(reading.CheckPrinterReady(texts));
    printer.faults.silent = true;
    PrinterStatus status = StatusOf(kSwitches);
    status.switches[3].pin[2] = NoChange;
    const PrinterStatus before = status;
    EXPECT_FALSE(reading.ReadStatus(status));
    EXPECT_EQ(status, before);
    EXPECT_EQ(report.messages, std::vector<StatusMessage>{StatusMessage::CantConnectPrinter});
    EXPECT_EQ(report.positions.back(), 0);
}

// Over a real loopback connection: packet replies, each read bounded.
TEST_F(LoopbackPrinter, GetStatusOverEthernetMatchesThePrinter)
{
    Connect([](sim::PrinterSim& p) { p.state.memorySwitches = kSwitches; });
    RecordingReport report;
    StatusReading reading(port, tp.clock, Ethernet, report);
    PrinterTexts texts;
    ASSERT_TRUE(reading.CheckPrinterReady(texts));
    EXPECT_EQ(texts.printerModel, "KVT-610RX");
    EXPECT_EQ(texts.firmwareVersion, "1.00");
    EXPECT_EQ(texts.language, "ENGLISH");

    tp.clock.ClearSleeps();
    tp.net.receives.clear();
    PrinterStatus status;
    reading.ReadStatus(status);
    EXPECT_EQ(status, StatusOf(kSwitches));
    // 200 ms before each switch reply, 100 + 200 before the power-save reply; no drains.
    std::vector<int> sleeps(8, 200);
    sleeps.insert(sleeps.end(), {100, 200});
    EXPECT_EQ(tp.clock.Sleeps(), sleeps);
    for (const auto& r : tp.net.receives)
        EXPECT_EQ(r.timeoutMs, ReplyReader::kReadTimeoutMs);
}

// The printer closes the connection in the middle of the switch queries: the reading fails at
// once rather than waiting out every remaining switch, and the record keeps what it had.
TEST_F(LoopbackPrinter, AConnectionClosedDuringGetStatusFailsIt)
{
    Connect([](sim::PrinterSim& p) { p.state.memorySwitches = kSwitches; });
    RecordingReport report;
    StatusReading reading(port, tp.clock, Ethernet, report);
    PrinterTexts texts;
    ASSERT_TRUE(reading.CheckPrinterReady(texts));
    // Two switch queries and half of the third go through.
    server.WithPrinter([&](sim::PrinterSim& p) {
        p.faults.dropAfterReceivedBytes = static_cast<int>(p.received.size()) + 2 * 7 + 3;
        return 0;
    });
    PrinterStatus status;
    const int64_t start = tp.clock.NowMs();
    EXPECT_FALSE(reading.ReadStatus(status));
    EXPECT_EQ(status, PrinterStatus());
    EXPECT_TRUE(port.LinkLost());
    EXPECT_EQ(report.messages, std::vector<StatusMessage>{StatusMessage::CantConnectPrinter});
    EXPECT_LT(tp.clock.NowMs() - start, 4 * 1500) << "no wait for the switches after the loss";
}

TEST_F(LoopbackPrinter, VersionPollsOnEthernetTakeAboutASecond)
{
    Connect([](sim::PrinterSim& p) { p.faults.noIdByte = true; });
    RecordingReport report;
    StatusReading reading(port, tp.clock, Ethernet, report);
    PrinterTexts texts;
    texts.firmwareVersion = "1.00";
    EXPECT_FALSE(reading.CheckPrinterReady(texts));
    EXPECT_EQ(report.messages, std::vector<StatusMessage>{StatusMessage::CantConnectPrinter});
    // The version byte awaited for the full bound, then ten quick looks.
    ASSERT_EQ(tp.net.receives.size(), 11u);
    EXPECT_EQ(tp.net.receives[0].timeoutMs, ReplyReader::kReadTimeoutMs);
    for (size_t i = 1; i < tp.net.receives.size(); ++i)
        EXPECT_LE(tp.net.receives[i].timeoutMs, 20);
}

// Over Ethernet a text reply is cut to what one read takes and never runs past the buffer; its
// rest is read and dropped, so the next reply is not taken for it.
TEST_F(LoopbackPrinter, LongTextRepliesAreCutToTheirReadAndKeepTheRepliesInStep)
{
    Connect([](sim::PrinterSim& p) { p.state.memorySwitches = kSwitches; });
    RecordingReport report;
    StatusReading reading(port, tp.clock, Ethernet, report);
    for (size_t length : {62u, 63u, 64u, 80u, 130u}) {
        SCOPED_TRACE(length);
        const std::string firmware(length, 'F');
        server.WithPrinter([&](sim::PrinterSim& p) {
            p.state.firmware = firmware;
            return 0;
        });
        PrinterTexts texts;
        reading.ReadPrinterInfo(texts);
        // A 64-byte read: the header and 63 characters.
        EXPECT_EQ(texts.firmwareVersion, firmware.substr(0, 63));
        EXPECT_EQ(texts.language, "ENGLISH");
        PrinterStatus status;
        EXPECT_TRUE(reading.ReadStatus(status));
        EXPECT_EQ(status, StatusOf(kSwitches));
    }
}

TEST_F(LoopbackPrinter, ALongModelNameIsCutToItsSixteenByteRead)
{
    const std::string model = "KVT-" + std::string(30, 'M');
    Connect([&](sim::PrinterSim& p) { p.state.model = model; });
    RecordingReport report;
    StatusReading reading(port, tp.clock, Ethernet, report);
    PrinterTexts texts;
    ASSERT_TRUE(reading.CheckPrinterModel(texts));
    // The header and 15 characters.
    EXPECT_EQ(texts.printerModel, model.substr(0, 15));
}

// USB reads the version reply the packet way and does not poll after it: a reply other than
// 'c' fails at once. The USB branch runs here over a loopback connection, which reads alike.
TEST_F(LoopbackPrinter, UsbRefusesAVersionOtherThanCAtOnce)
{
    Connect([](sim::PrinterSim& p) { p.faults.errorOnId = true; });
    RecordingReport report;
    StatusReading reading(port, tp.clock, Usb, report);
    PrinterTexts texts;
    texts.firmwareVersion = "1.00";
    EXPECT_FALSE(reading.CheckPrinterReady(texts));
    EXPECT_EQ(report.messages, std::vector<StatusMessage>{StatusMessage::CantConnectPrinter});
    EXPECT_EQ(tp.clock.Sleeps(), std::vector<int>{200}); // no drains, no polls
    ASSERT_EQ(tp.net.receives.size(), 1u);
    EXPECT_EQ(tp.net.receives[0].result, 1); // the 'E', in one packet read
}

namespace {

// A USB printer, whose replies a relay may hand on a byte at a time.
class UsbStatusReading : public ::testing::Test {
protected:
    void SetUp() override
    {
        printer.state.memorySwitches = kSwitches;
        printer.state.powerSaveOn = true;
        printer.state.powerSaveSeconds = 30;
        PortSettings settings;
        settings.portName = "610RX:" + path;
        ASSERT_EQ(port.Configure(settings), 1);
        ASSERT_EQ(port.Open(), 1);
        ASSERT_EQ(port.Kind(), Usb);
    }
    void TearDown() override { port.Close(); }

    TestPlatform tp;
    std::string path;
    sim::PrinterSim& printer = tp.usb.PlugPrinter(k610RX, &path);
    CPrinterPort port{tp.platform};
    RecordingReport report;
    StatusReading reading{port, tp.clock, Usb, report};
    PrinterTexts texts;
};

} // namespace

// Each reply is read whole however slowly its bytes come, so no reply's rest is taken for the
// next; one that stops coming is no reply.
TEST_F(UsbStatusReading, RepliesThatTrickleInAreReadWholeOrNotAtAll)
{
    for (int gapMs : {50, 200}) {
        SCOPED_TRACE(gapMs);
        printer.faults.replyByteGapMs = gapMs;
        texts = PrinterTexts();
        ASSERT_TRUE(reading.CheckPrinterReady(texts));
        EXPECT_EQ(texts.printerModel, "KVT-610RX");
        EXPECT_EQ(texts.firmwareVersion, "1.00");
        PrinterStatus status;
        const std::optional<PowerSaveSetting> read = reading.ReadStatus(status);
        ASSERT_TRUE(read);
        EXPECT_EQ(status, StatusOf(kSwitches));
        EXPECT_EQ(read->enabled, 1);
        EXPECT_EQ(read->timeSeconds, 30);
    }

    // Silent in the middle of switch 3.
    printer.replyBytesSent = 0;
    printer.faults.silentAfterReplyBytes = 2 * 11 + 5;
    report = RecordingReport();
    PrinterStatus status = StatusOf(kSwitches);
    const PrinterStatus before = status;
    EXPECT_FALSE(reading.ReadStatus(status));
    EXPECT_EQ(status, before);
    EXPECT_EQ(report.messages, std::vector<StatusMessage>{StatusMessage::CantConnectPrinter});
}
