#include "exchange/Identification.h"
#include "LoopbackPrinter.h"
#include "exchange/ReplyReader.h"
#include "fakes/TestPlatform.h"
#include "link/CPrinterPort.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

struct IdCase {
    const char* name;
    std::function<void(sim::PrinterSim&)> arrange;
    IdentifyResult result;
    const char* maker; // as read
    const char* model;
};

void PrintTo(const IdCase& c, std::ostream* os)
{
    *os << c.name;
}

// A serial port with the simulated printer on it, opened as Check Communication opens it.
class SerialIdentification : public ::testing::TestWithParam<IdCase> {
protected:
    TestPlatform tp;
    sim::PrinterSim& printer = tp.serial.Attach("COM1");
    CPrinterPort port{tp.platform};
};

} // namespace

TEST_P(SerialIdentification, JudgesThePrinter)
{
    const IdCase& c = GetParam();
    c.arrange(printer);
    ASSERT_EQ(port.Configure(SerialSettings("COM1")), 1);
    ASSERT_EQ(port.Open(), 1);
    const int64_t start = tp.clock.NowMs();
    const Identification id = IdentifyPrinter(port, tp.clock, Serial);
    EXPECT_EQ(id.result, c.result);
    EXPECT_EQ(id.maker, c.maker);
    EXPECT_EQ(id.model, c.model);
    // Whatever the printer does, the exchange ends within a few seconds of its own waits.
    EXPECT_LT(tp.clock.NowMs() - start, 15000);
    port.Close();
}

INSTANTIATE_TEST_SUITE_P(
    Printers, SerialIdentification,
    ::testing::Values(
        IdCase{"Supported", [](sim::PrinterSim&) {}, IdentifyResult::Connected, "QUELDOR", "KVT-610RX"},
        // Every reply 450 ms late: the ID byte comes within its retries, and the names must be
        // awaited as patiently.
        IdCase{"UniformlySlow", [](sim::PrinterSim& p) { p.faults.replyDelayMs = 450; }, IdentifyResult::Connected,
               "QUELDOR", "KVT-610RX"},
        IdCase{"SlowerThanTheIdRetries", [](sim::PrinterSim& p) { p.faults.replyDelayMs = 2400; },
               IdentifyResult::NoPrinterId, "", ""},
        IdCase{"NoIdByte", [](sim::PrinterSim& p) { p.faults.noIdByte = true; }, IdentifyResult::NoPrinterId, "", ""},
        // Frozen once it has given its 'c': a maker name that never comes is no answer, not
        // another maker's printer.
        IdCase{"FrozenAfterTheId", [](sim::PrinterSim& p) { p.faults.silentAfterReplyBytes = 1; },
               IdentifyResult::NoPrinterId, "", ""},
        IdCase{"ForeignMaker", [](sim::PrinterSim& p) { p.state.maker = "queldor"; }, IdentifyResult::WrongMaker,
               "queldor", ""},
        IdCase{"UnknownModel", [](sim::PrinterSim& p) { p.state.model = "KVT-999"; }, IdentifyResult::WrongModel,
               "QUELDOR", "KVT-999"},
        // The maker name stops half-way and its closing zero never comes: the reply still ends,
        // and a piece of a name is no answer, not another maker's name.
        IdCase{"NameCutShort", [](sim::PrinterSim& p) { p.faults.shortReply = true; }, IdentifyResult::NoPrinterId, "",
               ""},
        IdCase{"SilentInTheMakerName", [](sim::PrinterSim& p) { p.faults.silentAfterReplyBytes = 5; },
               IdentifyResult::NoPrinterId, "", ""},
        IdCase{"CtsOff", [](sim::PrinterSim& p) { p.faults.ctsOff = true; }, IdentifyResult::PortError, "", ""}),
    [](const ::testing::TestParamInfo<IdCase>& info) { return std::string(info.param.name); });

TEST(ReplyReader, PacketNameTextSkipsTheHeaderAndEndsAtTheFirstZero)
{
    const struct {
        std::vector<uint8_t> buffer;
        const char* text;
    } cases[] = {
        {{'_', 'Q', 'U', 'E', 0, 'X'}, "QUE"},
        {{'E', 'A', 'B', 0}, "AB"}, // the header is skipped whatever it is
        {{'_', 0, 'A'}, ""},
        {{}, ""},
        {{'_', 'A', 'B'}, "AB"}, // no zero: the buffer's end ends the text
    };
    for (const auto& c : cases)
        EXPECT_EQ(PacketNameText(c.buffer.data(), static_cast<int>(c.buffer.size())), c.text);
}

// A printer that sends its names a byte at a time, 20 ms apart: each name is read to its end,
// not cut after the first read.
TEST_F(LoopbackPrinter, NamesThatTrickleInAreReadWhole)
{
    Connect([](sim::PrinterSim& p) { p.faults.replyByteGapMs = 20; });
    const Identification id = IdentifyPrinter(port, tp.clock, Ethernet);
    EXPECT_EQ(id.result, IdentifyResult::Connected);
    EXPECT_EQ(id.maker, "QUELDOR");
    EXPECT_EQ(id.model, "KVT-610RX");
}

// A USB printer whose replies come a byte at a time, 200 ms apart, is identified once its names
// have come whole; one that falls silent in the middle of its maker name is not answering, not
// a printer of another maker.
TEST(UsbIdentification, NamesThatTrickleInAreWholeOrNoAnswer)
{
    for (int silentAfter : {-1, 5}) {
        SCOPED_TRACE(silentAfter);
        TestPlatform tp;
        std::string path;
        sim::PrinterSim& printer = tp.usb.PlugPrinter(k610RX, &path);
        printer.faults.replyByteGapMs = 200;
        printer.faults.silentAfterReplyBytes = silentAfter;
        CPrinterPort port(tp.platform);
        PortSettings settings;
        settings.portName = "610RX:" + path;
        ASSERT_EQ(port.Configure(settings), 1);
        ASSERT_EQ(port.Open(), 1);
        const Identification id = IdentifyPrinter(port, tp.clock, Usb);
        port.Close();
        if (silentAfter < 0) {
            EXPECT_EQ(id.result, IdentifyResult::Connected);
            EXPECT_EQ(id.maker, "QUELDOR");
            EXPECT_EQ(id.model, "KVT-610RX");
        } else {
            EXPECT_EQ(id.result, IdentifyResult::NoPrinterId);
            EXPECT_EQ(id.maker, "");
        }
    }
}

// Over a real loopback connection, the reads that follow a reply on a packet link wait only
// for the line to stay quiet, not for the full bound.
TEST_F(LoopbackPrinter, ReadsAfterTheReplyWaitOnlyForAQuietGap)
{
    Connect();

    const Identification id = IdentifyPrinter(port, tp.clock, Ethernet);
    EXPECT_EQ(id.result, IdentifyResult::Connected);
    using R = RecordingNetSystem::Receive;
    // The 'c', then one quiet gap that ends the ID reply; each name in one read.
    ASSERT_EQ(tp.net.receives.size(), 4u);
    EXPECT_EQ(tp.net.receives[0], (R{ReplyReader::kReadTimeoutMs, 1}));
    EXPECT_EQ(tp.net.receives[1], (R{ReplyReader::kQuietGapMs, 0}));
    EXPECT_EQ(tp.net.receives[2].timeoutMs, ReplyReader::kReadTimeoutMs);
    EXPECT_EQ(tp.net.receives[3].timeoutMs, ReplyReader::kReadTimeoutMs);
    // The waits the exchange imposes: before each reply, and after the maker name.
    EXPECT_EQ(tp.clock.Sleeps(), (std::vector<int>{200, 200, 500, 200}));
}
