// The status window and talo-cli write a printer the same way: the same bytes in the same order,
// with the same waits between them, for the same choices.
#include "CliFixture.h"
#include "status/StatusDlgFixture.h"
#include "status/WritingHelpers.h"

#include "fakes/Transcript.h"
#include "settings/FontImages.h"

#include <QTabBar>
#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <vector>

using namespace statustest;

namespace {

// The window's one-shot timer falls due: the time it waits passes on the virtual clock, as a
// command line's wait does, and the window gets its event.
bool WaitForWindowTimer(QObject* window, VirtualClock& clock)
{
    const std::vector<QTimer*> timers = TimersRunning(window);
    if (timers.size() != 1)
        return false;
    clock.Sleep(timers.front()->interval());
    FireNow(timers.front());
    return true;
}

struct Choices {
    const char* name;
    int codePage; // list positions of the printer setting page; 0 leaves a list alone
    int printSpeed;
    int doubleByteFont;
    std::vector<std::string> arguments; // the same choices for talo-cli
};

class SetStatusParityTest : public StatusDlgTest {
protected:
    void SetUp() override
    {
        StatusDlgTest::SetUp();
        const fontimages::ImageInfo& info = *fontimages::ForResourceId(144);
        const std::vector<uint8_t> image = fontimages::MakeTestImage(info);
        std::ofstream file((fonts.path() + "/" + QString::fromStdString(fontimages::FileName(info))).toStdString(),
                           std::ios::binary);
        file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        file.close();
        setenv("TALO_FONT_DIR", fonts.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override
    {
        unsetenv("TALO_FONT_DIR");
        StatusDlgTest::TearDown();
    }

    // Get Status and Set Status from the window, each as its own transcript.
    std::pair<std::vector<std::string>, std::vector<std::string>> ThroughTheWindow(const Choices& c)
    {
        Transcript transcript(tp.clock, printer);
        OpenChecked();
        transcript.Restart();
        Click(CStatusDlg::kGetStatusId);
        const std::vector<std::string> getStatus = transcript.Events();
        CPrinterSettingPage* page = SettingPage();
        if (c.doubleByteFont)
            Choose(page, CPrinterSettingPage::kDoubleByteFontId, c.doubleByteFont);
        if (c.codePage)
            Choose(page, CPrinterSettingPage::kCodePageId, c.codePage);
        if (c.printSpeed)
            Choose(page, CPrinterSettingPage::kPrintSpeedId, c.printSpeed);
        // Switch 5 pin 3, "[PIN 3] Two-Color Support": Enable.
        CMemorySwitchPage* switches = SwitchPage();
        QTabBar* bar = Tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
        for (int i = 0; i < 4; ++i)
            controls::Click(switches, CMemorySwitchPage::kNextId);
        Choose(switches, CMemorySwitchPage::kPinListIds[2], On);

        transcript.Restart();
        Click(CStatusDlg::kSetStatusId);
        int ticks = 0;
        while (dlg->FontDownloadRunning() && ticks++ < 10000)
            if (!WaitForWindowTimer(dlg.get(), tp.clock))
                break;
        EXPECT_FALSE(dlg->FontDownloadRunning());
        return {getStatus, transcript.Events()};
    }

    // The whole command: identify, Get Status, Set Status.
    std::vector<std::string> ThroughTheCommandLine(const Choices& c, QStringList& messages)
    {
        TestPlatform cliPlatform;
        sim::PrinterSim& cliPrinter = cliPlatform.serial.Attach("COM1");
        cliPrinter.state.memorySwitches = kSwitches;
        Transcript transcript(cliPlatform.clock, cliPrinter);
        QStringList arguments{"status", "set", "--port", "COM1", "--baud", "9600", "--pin", "5:3=enable", "--json"};
        for (const std::string& argument : c.arguments)
            arguments.append(QString::fromStdString(argument));
        std::ostringstream out;
        std::ostringstream err;
        const int status = cli::Run(arguments, cli::Streams{out, err, false}, [&](Notifier& prompter) {
            return std::make_unique<TestBackEnds>(cliPlatform, prompter);
        });
        EXPECT_EQ(status, cli::kExitOk) << err.str() << out.str();
        messages.append(QString::fromStdString(out.str()));
        return transcript.Events();
    }

    QTemporaryDir fonts;
};

// Where the switch reads of Get Status begin: its readiness check before them is shorter in a
// window that identified the printer at its start.
std::vector<std::string> FromFirstSwitchQuery(const std::vector<std::string>& events)
{
    const std::vector<std::string> query{"1d", "28", "45", "02", "00", "04", "01"};
    const auto at = std::search(events.begin(), events.end(), query.begin(), query.end());
    return {at, events.end()};
}

// Whether a transcript ends with another; where not, the first place they part and a few
// events around it (a font image is a million of them).
::testing::AssertionResult EndsWith(const std::vector<std::string>& all, const std::vector<std::string>& tail)
{
    if (all.size() < tail.size())
        return ::testing::AssertionFailure() << all.size() << " events, fewer than the " << tail.size() << " expected";
    const size_t offset = all.size() - tail.size();
    for (size_t i = 0; i < tail.size(); ++i)
        if (all[offset + i] != tail[i]) {
            const auto around = [i](const std::vector<std::string>& events, size_t from) {
                std::string text;
                for (size_t k = from + (i > 8 ? i - 8 : 0); k < std::min(events.size(), from + i + 8); ++k)
                    text += (k == from + i ? "[" + events[k] + "] " : events[k] + " ");
                return text;
            };
            return ::testing::AssertionFailure() << "event " << i << " differs:\n  expected " << around(tail, 0)
                                                 << "\n  found    " << around(all, offset);
        }
    return ::testing::AssertionSuccess();
}

TEST_F(SetStatusParityTest, TheWindowAndTheCommandLineSendTheSameBytesWithTheSameWaits)
{
    const Choices cases[] = {
        {"code page, print speed and a pin", 10, 2, 0, {"--code-page", "PC858", "--print-speed", "2"}},
        {"a double-byte font with its image", 0, 0, 2, {"--double-byte-font", "KS5601"}},
    };
    for (const Choices& c : cases) {
        SCOPED_TRACE(c.name);
        printer.state = sim::PrinterState();
        printer.state.memorySwitches = kSwitches;
        printer.received.clear();
        const auto [getStatus, setStatus] = ThroughTheWindow(c);
        const sim::PrinterState windowWrote = printer.state;
        dlg.reset();

        QStringList output;
        const std::vector<std::string> cli = ThroughTheCommandLine(c, output);

        ASSERT_GT(setStatus.size(), 10u);
        // Set Status is the last thing talo-cli does, word for word as the window does it.
        EXPECT_TRUE(EndsWith(cli, setStatus));
        // Get Status's reads come right before it, the same in both.
        const std::vector<std::string> reads = FromFirstSwitchQuery(getStatus);
        ASSERT_FALSE(reads.empty());
        const std::vector<std::string> cliBeforeSet(
            cli.begin(), cli.end() - static_cast<std::ptrdiff_t>(std::min(cli.size(), setStatus.size())));
        EXPECT_TRUE(EndsWith(cliBeforeSet, reads));

        // And the printers hold the same.
        EXPECT_EQ(windowWrote.memorySwitches.at(5) & 0x04, 0x04) << "the pin chosen on the page went out";
        if (c.doubleByteFont) {
            ASSERT_EQ(windowWrote.fonts.size(), 1u);
            EXPECT_EQ(windowWrote.fonts[0].blocks.size(), 2405u * 256u);
        }
    }
}

} // namespace
