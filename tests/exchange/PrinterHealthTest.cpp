/*
 * Tests the reading of a printer's four real-time status bytes into named conditions. DecodeHealth
 * is checked on fixed byte sets, and HealthReading::Read is run against a simulated printer over
 * serial and over a loopback network connection. The same table of sensor states, kSensorCases,
 * drives both links, and Words turns the decoded conditions into their display words for
 * comparison. Further cases cover a printer that never answers: it is asked once, is not reported,
 * and the reading ends within its bound.
 */
#include "exchange/PrinterHealth.h"
#include "LoopbackPrinter.h"
#include "fakes/TestPlatform.h"
#include "link/CPrinterPort.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Words(const PrinterHealth& health)
{
    std::vector<std::string> words;
    for (HealthCondition c : health.Conditions())
        words.push_back(InfoOf(c).words);
    return words;
}

struct SensorCase {
    // Each expected list is in the order Conditions returns the conditions.
    const char* sensors; // a control line of the simulator, or "" for a ready printer
    std::vector<std::string> expected;
};

const SensorCase kSensorCases[] = {
    {"", {}},
    {"paper near-end", {"paper near its end"}},
    {"paper out", {"off-line", "paper out"}},
    {"cover open", {"off-line", "cover open"}},
    {"feed-button held", {"feed button held"}},
    {"cutter-error on", {"off-line", "cutter error"}},
    {"unrecoverable on", {"off-line", "unrecoverable error"}},
    {"recoverable on", {"off-line", "recoverable error"}},
};

void SetSensors(sim::PrinterSim& printer, const char* sensors)
{
    std::string error;
    // Inside a void helper, ASSERT_TRUE returns from the helper only, and the calling test records
    // the failure.
    if (*sensors)
        ASSERT_TRUE(sim::ApplyHealthChange(printer.state.health, sensors, error)) << error;
}

class NetworkHealth : public LoopbackPrinter {};

} // namespace

TEST(PrinterHealthDecoding, BytesWithoutTheFixedBitsAreNoReply)
{
    // Four bytes of 0x12 decode as a reply with nothing to report.
    EXPECT_TRUE(DecodeHealth({0x12, 0x12, 0x12, 0x12}).reported);
    EXPECT_FALSE(DecodeHealth({0x12, 0x12, 0x12, 0x12}).NeedsAttention());
    // Each case changes one of the four bytes from 0x12: -1 for no reply, the '?' byte 0x3F, 0x92
    // with the top bit added, 0x13 with the lowest bit added, or 0x02 with 0x10 dropped. Any one
    // of these makes the whole reading unreported.
    for (const std::array<int, 4>& replies :
         {std::array<int, 4>{0x12, 0x12, 0x12, -1}, std::array<int, 4>{0x3F, 0x12, 0x12, 0x12}, // '?'
          std::array<int, 4>{0x12, 0x92, 0x12, 0x12}, std::array<int, 4>{0x12, 0x12, 0x13, 0x12},
          std::array<int, 4>{0x12, 0x12, 0x12, 0x02}}) {
        const PrinterHealth health = DecodeHealth(replies);
        EXPECT_FALSE(health.reported) << replies[0] << " " << replies[1] << " " << replies[2] << " " << replies[3];
        EXPECT_FALSE(health.NeedsAttention());
        EXPECT_TRUE(health.Conditions().empty());
    }
    // Printing stopped at the paper end says paper out even where the paper sensor byte does not.
    EXPECT_EQ(Words(DecodeHealth({0x1A, 0x32, 0x12, 0x12})), (std::vector<std::string>{"off-line", "paper out"}));
}

TEST(PrinterHealthReading, EverySensorStateIsReportedInWordsOverASerialLine)
{
    for (const SensorCase& c : kSensorCases) {
        SCOPED_TRACE(c.sensors);
        TestPlatform tp;
        sim::PrinterSim& printer = tp.serial.Attach("COM1");
        SetSensors(printer, c.sensors);
        CPrinterPort port{tp.platform};
        ASSERT_EQ(port.Configure(SerialSettings("COM1")), 1);
        ASSERT_EQ(port.Open(), 1);
        const PrinterHealth health = HealthReading(port, tp.clock, Serial).Read();
        EXPECT_TRUE(health.reported);
        EXPECT_EQ(Words(health), c.expected);
        // A printer needs attention exactly when at least one condition is listed.
        EXPECT_EQ(health.NeedsAttention(), !c.expected.empty());
        // The four requests and nothing else went to the printer.
        EXPECT_EQ(printer.received, (std::vector<uint8_t>{0x10, 0x04, 1, 0x10, 0x04, 2, 0x10, 0x04, 3, 0x10, 0x04, 4}));
        port.Close();
    }
}

TEST_F(NetworkHealth, EverySensorStateIsReportedOverTheNetwork)
{
    Connect();
    for (const SensorCase& c : kSensorCases) {
        SCOPED_TRACE(c.sensors);
        // The connection is reused across cases, so the health is reset first; otherwise the
        // previous case's sensors would carry over.
        server.WithPrinter([&](sim::PrinterSim& p) {
            p.state.health = {};
            SetSensors(p, c.sensors);
            return 0;
        });
        const PrinterHealth health = HealthReading(port, tp.clock, Ethernet).Read();
        EXPECT_TRUE(health.reported);
        EXPECT_EQ(Words(health), c.expected);
    }
}

TEST_F(NetworkHealth, APrinterThatDoesNotAnswerIsAskedOnceAndNotReportedUnwell)
{
    Connect([](sim::PrinterSim& p) {
        p.faults.noRealTimeStatus = true;
        p.state.health.paper = sim::PaperLevel::Out;
    });
    const PrinterHealth health = HealthReading(port, tp.clock, Ethernet).Read();
    EXPECT_FALSE(health.reported);
    EXPECT_FALSE(health.NeedsAttention());
    EXPECT_EQ(health.replies, (std::array<int, 4>{-1, -1, -1, -1}));
    // The server gets the bytes asynchronously, so the test waits up to 1000 ms for the first
    // three before comparing.
    EXPECT_TRUE(server.WaitForReceived(3, 1000));
    EXPECT_EQ(server.Received(), (std::vector<uint8_t>{0x10, 0x04, 1}));
}

TEST(PrinterHealthReading, ASilentSerialPrinterEndsTheReadingWithinItsBound)
{
    TestPlatform tp;
    sim::PrinterSim& printer = tp.serial.Attach("COM1");
    printer.faults.silent = true;
    CPrinterPort port{tp.platform};
    ASSERT_EQ(port.Configure(SerialSettings("COM1")), 1);
    ASSERT_EQ(port.Open(), 1);
    const int64_t start = tp.clock.NowMs();
    const PrinterHealth health = HealthReading(port, tp.clock, Serial).Read();
    const int64_t waited = tp.clock.NowMs() - start;
    EXPECT_FALSE(health.reported);
    EXPECT_GE(waited, HealthReading::kHealthReplyMs);
    // Only the first three-byte request is sent. The read waits one reply bound, with up to 200 ms
    // of slack, and no further requests follow.
    EXPECT_LE(waited, HealthReading::kHealthReplyMs + 200);
    EXPECT_EQ(printer.received.size(), 3u);
    port.Close();
}
