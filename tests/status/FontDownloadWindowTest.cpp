/*
 * Checks the status window's double-byte font download end to end against a simulated printer,
 * serial port and clock: choosing a font whose image must be sent, then Set Status, writes the
 * memory switches, tells the user, and sends the image's first 64 bytes at once. The rest goes out
 * through a chain of 10 ms step timers that the test fires by hand, one chunk per tick, so every
 * write, pause and message can be counted. The tests cover a full download ending the window with
 * OK, a write that takes nothing, a missing image, choices that need no download, a stop while
 * closing, and the font folder read when no image source is given.
 */
#include "StatusDlgFixture.h"
#include "WritingHelpers.h"

#include "settings/FontImages.h"

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>
#include <string>

using namespace statustest;

namespace {

// Eight button states compared with Buttons(): all enabled when idle, all disabled while a
// download runs.
const std::vector<bool> kAllOn(8, true);
const std::vector<bool> kAllOff(8, false);
// The exact text shown once the switches are written and the download begins.
const QString kFirmwareChanged = QStringLiteral(
    "Success to Change the Firmware,\n And Now Start Font Download!\r\nWhen download is finished, TALO is closed.");

// The double-byte list positions and the images they download.
constexpr int kKorean = 2; // image 144
constexpr int kBig5 = 4;   // image 141

// Builds on the status-window fixture; images stands in for the font files the window would
// otherwise load.
class FontDownloadWindowTest : public StatusDlgTest {
public:
    // Get Status, then the double-byte font chosen; the images at hand are those in images.
    void ReadAndChoose(int position)
    {
        OpenChecked();
        Click(CStatusDlg::kGetStatusId);
        // Replaces the window's loader: an id found in images is returned as found, any other
        // yields a reason naming the missing file.
        dlg->SetFontImageSource([this](int id) {
            fontimages::FindResult find;
            const auto it = images.find(id);
            if (it == images.end()) {
                find.reason = "font" + std::to_string(id) + ".bin is missing in /fonts";
                return find;
            }
            find.found = true;
            find.bytes = it->second;
            return find;
        });
        Choose(SettingPage(), CPrinterSettingPage::kDoubleByteFontId, position);
        // Everything recorded while opening and reading is dropped, so each test sees only what
        // Set Status causes.
        prompter.Clear();
        printer.received.clear();
        tp.serial.calls.clear();
        tp.clock.ClearSleeps();
    }
    // Lets the window's 10 ms step timer fall due one after another, as long as one runs.
    int RunTicks(int most = 1000)
    {
        int ticks = 0;
        // Stops once the number of running timers is other than one (the chain has ended or was
        // stopped), when the step timer cannot fire, or after most ticks.
        while (ticks < most && RunningTimers(dlg.get()) == 1 &&
               FireTimer(dlg.get(), CStatusDlg::kSetStatusStepTimer, 10))
            ++ticks;
        return ticks;
    }
    std::vector<std::string> Writes() const
    {
        std::vector<std::string> writes;
        // rfind with position 0 only matches at the start, so this keeps calls that begin with
        // "WriteFile".
        for (const std::string& call : tp.serial.calls)
            if (call.rfind("WriteFile", 0) == 0)
                writes.push_back(call);
        return writes;
    }
    int Progress() { return controls::Find<QProgressBar>(dlg.get(), CStatusDlg::kProgressId)->value(); }

    // Keyed by image id; an id absent here is reported as a missing file.
    std::map<int, std::vector<uint8_t>> images;
};

TEST_F(FontDownloadWindowTest, SendsTheWholeImageAndEndsTheWindowWithOk)
{
    images[144] = fontimages::MakeTestImage(*fontimages::ForResourceId(144));
    // 615695 = 64 sent at once + 150 chunks of 4096 (614400) + a last chunk of 1231.
    ASSERT_EQ(images[144].size(), 615695u);
    ReadAndChoose(kKorean);
    Click(CStatusDlg::kSetStatusId);

    // The switches went out, the user was told, and the first 64 bytes followed.
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, kFirmwareChanged);
    EXPECT_EQ(prompter.messages[0].title, QApplication::applicationName());
    EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Information);
    EXPECT_TRUE(dlg->FontDownloadRunning());
    EXPECT_EQ(Buttons(), kAllOff);
    EXPECT_EQ(Progress(), 11);
    // Writes made up to and including the first 64 bytes; the download's own chunks follow from
    // here.
    const size_t switchesEnd = Writes().size();
    ASSERT_EQ(Writes().back(), "WriteFile 64");

    const int ticks = RunTicks();
    // One tick for each of the 151 writes, and one more in which the chain ends.
    EXPECT_EQ(ticks, 151 + 1) << "150 chunks, the rest, and the end";
    std::vector<std::string> writes = Writes();
    ASSERT_GE(writes.size(), switchesEnd + 151);
    const std::vector<std::string> download(writes.begin() + static_cast<std::ptrdiff_t>(switchesEnd),
                                            writes.begin() + static_cast<std::ptrdiff_t>(switchesEnd + 151));
    EXPECT_EQ(std::count(download.begin(), download.end(), "WriteFile 4096"), 150);
    EXPECT_EQ(download.back(), "WriteFile 1231");

    ASSERT_EQ(printer.state.fonts.size(), 1u);
    EXPECT_EQ(printer.state.fonts[0].blockCount, 2405);
    // The printer keeps the image's bytes after the first 15 as the font blocks.
    EXPECT_EQ(printer.state.fonts[0].blocks, std::vector<uint8_t>(images[144].begin() + 15, images[144].end()));

    // The serial line drained ten times 50 ms after the last chunk, before anything else.
    const std::vector<int>& sleeps = tp.clock.Sleeps();
    // base() of a reverse iterator points just after the last pause of 10 ms, where the ten 50 ms
    // pauses must begin.
    const auto lastPause = std::find(sleeps.rbegin(), sleeps.rend(), 10).base();
    EXPECT_EQ(std::vector<int>(lastPause, lastPause + 10), std::vector<int>(10, 50));
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 10), 150) << "a pause after each full chunk";

    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_EQ(prompter.messages[1].text, "Success to Download Font!, And Reboot Printer");
    EXPECT_EQ(prompter.messages[1].title, "Information");
    EXPECT_EQ(prompter.messages[1].icon, MsgIcon::Information);
    EXPECT_EQ(Buttons(), kAllOn);
    EXPECT_TRUE(Ended(IDOK));
    EXPECT_FALSE(dlg->FontDownloadRunning());
    EXPECT_EQ(RunningTimers(dlg.get()), 0);
}

TEST_F(FontDownloadWindowTest, AWriteOfNothingEndsTheDownloadWithTheAdviceToRestart)
{
    // 10255 bytes: after the first 64, two full chunks and a final 1999.
    images[141] = FontImage(40, 0x40);
    const struct {
        const char* name;
        // With 4196, the first chunk goes out whole, the second takes 100 bytes and is continued,
        // and the third is a write that takes nothing.
        int64_t room; // bytes the printer takes after the first 64
        bool finalChunk;
    } cases[] = {
        // A full chunk, one that goes out in part and is continued, then one of nothing.
        {"a full chunk", 4096 + 100, false},
        {"the final chunk", 2 * 4096, true},
    };
    // Parser and fonts are reset so each case starts with an empty font list on the printer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        printer.ResetParser();
        printer.state.fonts.clear();
        ReadAndChoose(kBig5);
        Click(CStatusDlg::kSetStatusId);
        ASSERT_TRUE(dlg->FontDownloadRunning());
        const size_t firstWrite = Writes().size();
        ASSERT_EQ(Writes().back(), "WriteFile 64");
        tp.serial.Faults("COM1").room = c.room;
        RunTicks();
        // Back to -1 so later writes in the next case are not limited.
        tp.serial.Faults("COM1").room = -1;
        // Three chunks were tried, the last of them took nothing, and no write followed it.
        EXPECT_EQ(Writes().size(), firstWrite + 3);
        ASSERT_EQ(printer.state.fonts.size(), 1u);
        // The first 64 bytes minus the 15 not kept as blocks, plus whatever room let through.
        EXPECT_EQ(printer.state.fonts[0].blocks.size(), static_cast<size_t>(64 - 15 + c.room));

        QStringList expected{kFirmwareChanged};
        if (c.finalChunk)
            expected << "Font Download Error at less than 4096";
        ASSERT_EQ(prompter.messages.size(), static_cast<size_t>(expected.size()) + 1);
        const QStringList lines = prompter.messages.back().text.split('\n');
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], "Fail to download Font!");
        EXPECT_TRUE(lines[1].contains("off and on"));
        EXPECT_EQ(prompter.messages.back().title, "Warning");
        EXPECT_EQ(prompter.messages.back().icon, MsgIcon::Warning);
        QStringList texts = prompter.Texts();
        texts.removeLast();
        EXPECT_EQ(texts, expected);
        if (c.finalChunk) {
            EXPECT_EQ(prompter.messages[1].title, QApplication::applicationName());
            EXPECT_EQ(prompter.messages[1].icon, MsgIcon::Information);
        }

        EXPECT_EQ(Buttons(), kAllOn);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_FALSE(dlg->FontDownloadRunning());
        EXPECT_EQ(RunningTimers(dlg.get()), 0);
        // A failed download leaves the window open and clears the progress bar to 0.
        EXPECT_EQ(Progress(), 0);
    }
}

TEST_F(FontDownloadWindowTest, AMissingImageIsNamedAndNothingIsSent)
{
    ReadAndChoose(kKorean);
    Click(CStatusDlg::kSetStatusId);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "font144.bin is missing in /fonts");
    EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Warning);
    EXPECT_TRUE(printer.received.empty());
    EXPECT_EQ(Buttons(), kAllOn);
    EXPECT_FALSE(dlg->FontDownloadRunning());
    // A missing image stops before the switches are written, so the printer keeps kSwitches as
    // they were.
    EXPECT_EQ(printer.state.memorySwitches, kSwitches);
}

TEST_F(FontDownloadWindowTest, NoChangeAndTheSingleByteFontDownloadNothing)
{
    images[144] = FontImage(1, 0xA0);
    // Positions 0 and 1 are no change and the single-byte font, and neither sends the font image
    // header checked below.
    for (int position : {0, 1}) {
        SCOPED_TRACE(position);
        ReadAndChoose(position);
        Click(CStatusDlg::kSetStatusId);
        EXPECT_EQ(prompter.Texts(), QStringList{"Success to set status of printer"});
        EXPECT_FALSE(dlg->FontDownloadRunning());
        EXPECT_EQ(RunningTimers(dlg.get()), 0);
        EXPECT_EQ(Find(printer.received, {0x1C, 0x6C, 0x64, 0x73}), std::string::npos);
        EXPECT_TRUE(dlg->isVisible());
    }
}

TEST_F(FontDownloadWindowTest, ClosingAsksFirstAndAStoppedDownloadSendsNoMore)
{
    images[141] = FontImage(4007, 0x40);
    ReadAndChoose(kBig5);
    Click(CStatusDlg::kSetStatusId);
    // Three ticks are three full chunks, so the download is still running with more to send.
    ASSERT_EQ(RunTicks(3), 3);

    // Kept going: nothing moves while the question is open, the chain goes on after it.
    int timersDuringQuestion = -1;
    prompter.onQuestion = [&] { timersDuringQuestion = RunningTimers(dlg.get()); };
    prompter.questionAnswers = {false};
    dlg->close();
    EXPECT_EQ(prompter.questions.size(), 1u);
    // The question is asked with no timer running, so no chunk can be sent while it is open.
    EXPECT_EQ(timersDuringQuestion, 0);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->FontDownloadRunning());
    const size_t before = printer.received.size();
    ASSERT_EQ(RunTicks(1), 1);
    // Answering no resumes the chain: the next tick sends one more full chunk.
    EXPECT_EQ(printer.received.size(), before + 4096);

    // Stopped with Escape: the user is told to restart the printer, and nothing more is sent.
    prompter.questionAnswers = {true};
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_EQ(prompter.questions.size(), 2u);
    EXPECT_TRUE(Ended(IDCANCEL));
    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_TRUE(prompter.messages[1].text.contains("off and on"));
    EXPECT_EQ(prompter.messages[1].icon, MsgIcon::Warning);
    const size_t stoppedAt = printer.received.size();
    EXPECT_EQ(RunningTimers(dlg.get()), 0);
    // Pending events are processed to show no queued step sends anything after the stop.
    QCoreApplication::processEvents();
    EXPECT_EQ(printer.received.size(), stoppedAt);
    EXPECT_FALSE(dlg->FontDownloadRunning());
    // The first 64 bytes and the four chunks before the stop, nothing after.
    ASSERT_EQ(printer.state.fonts.size(), 1u);
    // The first 64 bytes minus 15, plus the four full chunks sent before the stop.
    EXPECT_EQ(printer.state.fonts[0].blocks.size(), 64u - 15 + 4 * 4096);
}

// Without a source of its own the window looks in the font folders, here one named by
// TALO_FONT_DIR: a missing file is named before anything is sent, a present one goes out.
TEST_F(FontDownloadWindowTest, TheFontFolderIsWhereTheWindowLooks)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Put back as it was however the test ends.
    struct FontDirSetting {
        QByteArray previous = qgetenv("TALO_FONT_DIR");
        bool had = qEnvironmentVariableIsSet("TALO_FONT_DIR");
        // Puts the variable back, or removes it if it was unset, whichever way the test leaves.
        ~FontDirSetting() { had ? qputenv("TALO_FONT_DIR", previous) : qunsetenv("TALO_FONT_DIR"); }
    } restore;
    qputenv("TALO_FONT_DIR", QFile::encodeName(folder.path()));

    OpenChecked();
    Click(CStatusDlg::kGetStatusId);
    Choose(SettingPage(), CPrinterSettingPage::kDoubleByteFontId, kKorean);
    prompter.Clear();
    printer.received.clear();
    Click(CStatusDlg::kSetStatusId);
    ASSERT_EQ(prompter.messages.size(), 1u);
    // Without an image source the window looks in the folder named by TALO_FONT_DIR, and the
    // missing file's name appears in the message.
    EXPECT_TRUE(prompter.messages[0].text.contains("144.bin")) << prompter.messages[0].text.toStdString();
    EXPECT_TRUE(printer.received.empty());
    EXPECT_FALSE(dlg->FontDownloadRunning());

    const std::vector<uint8_t> image = fontimages::MakeTestImage(*fontimages::ForResourceId(144));
    // Written as 144.bin in that folder; the second Set Status then finds it and sends it.
    QFile file(QDir(folder.path()).filePath("144.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
    file.close();
    prompter.Clear();
    Click(CStatusDlg::kSetStatusId);
    EXPECT_EQ(prompter.Texts(), QStringList{kFirmwareChanged});
    EXPECT_TRUE(dlg->FontDownloadRunning());
    RunTicks();
    ASSERT_EQ(printer.state.fonts.size(), 1u);
    EXPECT_EQ(printer.state.fonts[0].blocks, std::vector<uint8_t>(image.begin() + 15, image.end()));
    EXPECT_TRUE(Ended(IDOK));
}

} // namespace
