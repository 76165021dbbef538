/*
 * Checks how FontDownload sends a font image over the simulated serial port: the split into a
 * 64-byte piece, 4096-byte chunks and a remainder, the pauses and progress it reports, and how it
 * behaves when the printer's buffer fills. Each test builds an image with Image and drives the
 * download through Start and then Next until Next stops returning More. The assertions read what
 * reached the simulated printer and the calls the fake platform recorded.
 */
#include "exchange/FontDownload.h"
#include "exchange/StatusReading.h"
#include "fakes/RecordingReport.h"
#include "fakes/TestPlatform.h"
#include "link/CPrinterPort.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A font image as the printer expects it: the header, then n blocks of 256 bytes.
std::vector<uint8_t> Image(int blocks, uint8_t kind = 0x40)
{
    // The header is 15 bytes and carries the block count low byte first, so the image is 15 + 256
    // × blocks bytes long.
    std::vector<uint8_t> image = {
        0x1C, 0x6C, 0x64, 0x73, 0x58, 0x06, static_cast<uint8_t>(blocks & 0xFF), static_cast<uint8_t>(blocks >> 8), 0,
        0,    0,    0,    0,    kind, 0xFF};
    for (int i = 0; i < blocks * 256; ++i)
        image.push_back(static_cast<uint8_t>(i * 7 + (i >> 8)));
    return image;
}

class SerialFontDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(port.Configure(SerialSettings("COM1")), 1);
        ASSERT_EQ(port.Open(), 1);
        // Clearing here means the counts and sleeps checked later come only from the download, not
        // from configuring and opening the port.
        tp.serial.calls.clear();
        tp.clock.ClearSleeps();
    }
    void TearDown() override { port.Close(); }

    // Runs the download to its end; gives the outcome and the number of ticks.
    std::pair<FontDownload::Tick, int> Run(FontDownload& download)
    {
        download.Start();
        // The tick count starts at 1, so it equals the number of Next calls; -1 means the download
        // never finished within the bound.
        for (int ticks = 1; ticks < 100000; ++ticks) {
            const FontDownload::Tick tick = download.Next();
            if (tick != FontDownload::Tick::More)
                return {tick, ticks};
        }
        return {FontDownload::Tick::More, -1};
    }
    std::vector<std::string> Writes() const
    {
        std::vector<std::string> writes;
        for (const std::string& call : tp.serial.calls)
            if (call.rfind("WriteFile", 0) == 0)
                writes.push_back(call);
        return writes;
    }

    TestPlatform tp;
    sim::PrinterSim& printer = tp.serial.Attach("COM1");
    CPrinterPort port{tp.platform};
    RecordingReport report;
};

} // namespace

// 615695 bytes split as 64 + 150 × 4096 = 614464, leaving 615695 − 614464 = 1231. That makes 152
// writes in 151 ticks.
TEST_F(SerialFontDownload, SendsTheImageIn64ThenChunksOf4096AndTheRest)
{
    // The smallest product image: 2405 blocks, 615695 bytes.
    const std::vector<uint8_t> image = Image(2405, 0xA0);
    ASSERT_EQ(image.size(), 615695u);
    FontDownload download(port, tp.clock, report, image);
    const auto [end, ticks] = Run(download);
    EXPECT_EQ(end, FontDownload::Tick::Done);
    EXPECT_EQ(ticks, 151);
    const std::vector<std::string> writes = Writes();
    ASSERT_EQ(writes.size(), 152u);
    EXPECT_EQ(writes.front(), "WriteFile 64");
    EXPECT_EQ(std::count(writes.begin(), writes.end(), "WriteFile 4096"), 150);
    EXPECT_EQ(writes.back(), "WriteFile 1231");
    // The printer stored the image whole.
    ASSERT_EQ(printer.state.fonts.size(), 1u);
    EXPECT_EQ(printer.state.fonts[0].blockCount, 2405);
    EXPECT_TRUE(printer.state.fonts[0].headerKnown);
    // The printer stores the blocks without the 15-byte header.
    EXPECT_EQ(printer.state.fonts[0].blocks, std::vector<uint8_t>(image.begin() + 15, image.end()));
    // A 10 ms pause after each full chunk; a step at the start and every fourth tick.
    EXPECT_EQ(tp.clock.Sleeps(), std::vector<int>(150, 10));
    EXPECT_EQ(report.positions, (std::vector<int>{10, 100}));
    // One step at the start plus 151 / 4 = 37 in integer division gives 38.
    EXPECT_EQ(report.steps, 1 + 151 / 4);
}

TEST_F(SerialFontDownload, APartWrittenChunkIsContinuedFromWhereItStopped)
{
    const std::vector<uint8_t> image = Image(40); // 10255 bytes: 64, 4096, 4096, 1999
    // The first limit stops 1000 bytes into the first 4096 chunk. The second stops 500 bytes into
    // the 1999-byte final chunk.
    for (const int64_t room : {64 + 1000, 64 + 4096 + 4096 + 500}) {
        SCOPED_TRACE(room);
        printer.state.fonts.clear();
        tp.serial.calls.clear();
        tp.serial.Faults("COM1").room = room; // the printer's buffer fills part-way through
        FontDownload download(port, tp.clock, report, image);
        download.Start();
        FontDownload::Tick tick = FontDownload::Tick::More;
        for (int i = 0; i < 20 && tick == FontDownload::Tick::More; ++i) {
            tick = download.Next();
            // Setting -1 after each tick lifts the limit, so the next Next must resume the partly
            // written chunk without resending or skipping bytes.
            tp.serial.Faults("COM1").room = -1; // and empties again by the next tick
        }
        EXPECT_EQ(tick, FontDownload::Tick::Done);
        EXPECT_EQ(download.Remaining(), 0u);
        ASSERT_EQ(printer.state.fonts.size(), 1u);
        EXPECT_EQ(printer.state.fonts[0].blocks, std::vector<uint8_t>(image.begin() + 15, image.end()));
    }
}

TEST_F(SerialFontDownload, AChunkThatCannotBeWrittenEndsTheDownload)
{
    const std::vector<uint8_t> image = Image(40);
    const struct {
        const char* name;
        int64_t room; // where the printer stops taking bytes for good
        FontDownload::Tick end;
    } cases[] = {
        {"a full chunk", 64 + 4096, FontDownload::Tick::Failed},
        {"the final chunk", 64 + 4096 + 4096, FontDownload::Tick::FinalFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tp.serial.Faults("COM1").room = c.room;
        FontDownload download(port, tp.clock, report, image);
        const auto [end, ticks] = Run(download);
        EXPECT_EQ(end, c.end);
        EXPECT_GT(download.Remaining(), 0u);
    }
}
