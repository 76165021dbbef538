/*
 * Tests Set Status, Initialize Status and the two print buttons of the status window over the
 * simulated serial printer from StatusDlgFixture.h. Most tests first call ReadStatus, which opens
 * the window, runs Get Status and clears what has been received, messages and recorded sleeps, so
 * each check sees only the action under test. The printer's received bytes are searched for fixed
 * command heads, and their offsets show what was written and in what order. Failures are made
 * through the simulated printer's faults, the serial port's room limit and the test clock's sleep
 * hook.
 */
#include "StatusDlgFixture.h"
#include "WritingHelpers.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

#include <algorithm>
#include <string>

using namespace statustest;

namespace {

// Enabled states in ButtonStates order: Get Status, Set Status, Save, Load, Initialize, Print
// Codepage, Print Status, Exit; kOnlyExit leaves only the last one on.
const std::vector<bool> kAllOn(8, true);
const std::vector<bool> kOnlyExit{false, false, false, false, false, false, false, true};

// Begin is 8 bytes, end is 9, and the switch head is 6; the offset arithmetic in the tests below
// depends on these lengths.
const std::vector<uint8_t> kBeginSetting{0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
const std::vector<uint8_t> kEndSetting{0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54};
const std::vector<uint8_t> kSetSwitchHead{0x1D, 0x28, 0x45, 0x0A, 0x00, 0x03};

// The set-memory-switch commands received, as "switch:d1..d8".
std::vector<std::string> SwitchCommands(const std::vector<uint8_t>& bytes)
{
    // A set-switch command is 15 bytes: the 6-byte head, the switch number at +6 and eight data
    // characters at +7..+14.
    std::vector<std::string> out;
    // A match too close to the end to hold all 15 bytes stops the scan; the next search starts one
    // past the match. Example: a head at offset 10 gives the number from byte 16 and the
    // characters from bytes 17 to 24.
    for (size_t at = Find(bytes, kSetSwitchHead); at != std::string::npos && at + 15 <= bytes.size();
         at = Find(bytes, kSetSwitchHead, at + 1))
        out.push_back(std::to_string(bytes[at + 6]) + ":" +
                      std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at + 7),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(at + 15)));
    return out;
}

// The data characters of a switch value as written: pin 8 first.
std::string Characters(uint8_t value)
{
    std::string out;
    // Walks k from 8 down to 1, so 0x81 (switch 1 in kSwitches) gives "10000001".
    for (int k = 8; k >= 1; --k)
        out.push_back((value >> (k - 1)) & 1 ? '1' : '0');
    return out;
}

// Information message boxes are expected to carry the application's name as their title.
QString AppName()
{
    return QApplication::applicationName();
}

class SetStatusTest : public StatusDlgTest {
public:
    // The window after a successful Get Status, with what the printer received so far and the
    // messages forgotten.
    void ReadStatus()
    {
        // Get Status must turn every button on; otherwise the assertion ends ReadStatus early.
        OpenChecked();
        Click(CStatusDlg::kGetStatusId);
        ASSERT_EQ(Buttons(), kAllOn);
        prompter.Clear();
        printer.received.clear();
        tp.clock.ClearSleeps();
    }
    QLineEdit* TimeBox() { return controls::Find<QLineEdit>(SettingPage(), CPrinterSettingPage::kPowerSaveTimeId); }
    void ChooseDoubleByte(int position) { Choose(SettingPage(), CPrinterSettingPage::kDoubleByteFontId, position); }
};

TEST_F(SetStatusTest, AfterInitializeWritesEverySwitchOffAndEndsWithItsMessage)
{
    ReadStatus();
    Click(CStatusDlg::kInitializeStatusId);
    EXPECT_TRUE(printer.received.empty()) << "Initialize Status talks to no printer";
    for (const MemorySwitchRow& row : dlg->Status().switches)
        for (int k = 1; k <= 8; ++k)
            EXPECT_EQ(row.pin[static_cast<size_t>(k)], Off);
    EXPECT_EQ(dlg->Status().doubleByteFont, 1);

    std::vector<std::vector<bool>> during;
    std::vector<int> progressWhileStoring;
    auto* bar = controls::Find<QProgressBar>(dlg.get(), CStatusDlg::kProgressId);
    // Records the buttons at every sleep; only 1000 ms sleeps, the switch-storing waits, also
    // sample the progress bar.
    tp.clock.onSleep = [&](int ms) {
        during.push_back(Buttons());
        if (ms == 1000)
            progressWhileStoring.push_back(bar->value());
    };
    Click(CStatusDlg::kSetStatusId);
    tp.clock.onSleep = nullptr;
    // Steps of 10: "IN", seven of the eight switches, one more; then past 100 the bar starts over.
    EXPECT_EQ(progressWhileStoring, (std::vector<int>{90, 0}));

    // After Initialize, every switch is written as eight zero characters, in the order 1 to 6,
    // then 11 and 12.
    const std::vector<std::string> expected{"1:00000000", "2:00000000", "3:00000000",  "4:00000000",
                                            "5:00000000", "6:00000000", "11:00000000", "12:00000000"};
    EXPECT_EQ(SwitchCommands(printer.received), expected);
    for (const auto& [number, value] : printer.state.memorySwitches)
        EXPECT_EQ(value, 0) << "switch " << number;

    // "IN", the switches back to back, "OUT", the power save as read (on the printer: off, 20 s)
    // and ESC = 1, in that order.
    const size_t begin = Find(printer.received, kBeginSetting);
    ASSERT_NE(begin, std::string::npos);
    const size_t end = Find(printer.received, kEndSetting, begin);
    // The end command must follow directly: 8 bytes of begin plus eight 15-byte switch commands,
    // 128 bytes in all.
    ASSERT_EQ(end, begin + 8 + 8 * 15);
    // Starts 9 bytes past the end command's start, just beyond it, and takes the 9 bytes that
    // follow.
    const std::vector<uint8_t> tail(printer.received.begin() + static_cast<std::ptrdiff_t>(end + 9),
                                    printer.received.begin() + static_cast<std::ptrdiff_t>(end + 9 + 9));
    EXPECT_EQ(tail, (std::vector<uint8_t>{0x08, 0x5E, 0x50, 0x30, 0x00, 20, 0x1B, 0x3D, 0x01}));
    // The printer's time to store the switches.
    EXPECT_EQ(std::count(tp.clock.Sleeps().begin(), tp.clock.Sleeps().end(), 1000), 2);

    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "Success to set status of printer");
    EXPECT_EQ(prompter.messages[0].title, AppName());
    EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Information);
    ASSERT_FALSE(during.empty());
    // The first sleep is inside the readiness check, before the buttons go off.
    EXPECT_EQ(during.front(), kAllOn) << "the readiness check runs with the buttons as they were";
    EXPECT_EQ(during.back(), std::vector<bool>(8, false)) << "every button is off while writing";
    EXPECT_EQ(Buttons(), kAllOn);
    EXPECT_TRUE(controls::Usable(SettingPage(), CPrinterSettingPage::kPrintSpeedId));
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(SetStatusTest, AStatusWrittenBackUnchangedSendsTheBitsRead)
{
    ReadStatus();
    // The printer forgets its settings; writing back what was read restores them.
    for (auto& [number, value] : printer.state.memorySwitches)
        value = 0;
    Click(CStatusDlg::kSetStatusId);
    std::vector<std::string> expected;
    // Built in kSwitchNumbers order, with the characters for each switch derived independently
    // through Characters.
    for (int number : kSwitchNumbers)
        expected.push_back(std::to_string(number) + ":" + Characters(kSwitches.at(number)));
    EXPECT_EQ(SwitchCommands(printer.received), expected);
    EXPECT_EQ(printer.state.memorySwitches, kSwitches);
    EXPECT_EQ(prompter.Texts(), QStringList{"Success to set status of printer"});
}

TEST_F(SetStatusTest, EntranceTimeOutsideSixTo255SendsNothing)
{
    ReadStatus();
    // Power save on, so the time box can be typed in.
    QTest::mouseClick(controls::Find(SettingPage(), CPrinterSettingPage::kPowerSaveEnableId), Qt::LeftButton);
    const struct {
        int seconds;
        bool accepted;
    } cases[] = {{6, true}, {255, true}, {5, false}, {256, false}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        prompter.Clear();
        printer.received.clear();
        TimeBox()->setText(QString::number(c.seconds));
        Click(CStatusDlg::kSetStatusId);
        ASSERT_EQ(prompter.messages.size(), 1u);
        if (c.accepted) {
            EXPECT_EQ(prompter.messages[0].text, "Success to set status of printer");
            EXPECT_TRUE(printer.state.powerSaveOn);
            EXPECT_EQ(printer.state.powerSaveSeconds, c.seconds);
            EXPECT_EQ(TimeBox()->text(), QString::number(c.seconds));
        } else {
            EXPECT_EQ(prompter.messages[0].text, "Enterance time should be from 6 to 255.");
            EXPECT_EQ(prompter.messages[0].title, "Warning");
            EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Warning);
            // A refused time is put back to 20 in the box.
            EXPECT_EQ(TimeBox()->text(), "20");
            EXPECT_EQ(Find(printer.received, kBeginSetting), std::string::npos) << "nothing is written";
            // Neither the begin command nor the power-save bytes may appear, so nothing was half
            // written.
            EXPECT_EQ(Find(printer.received, {0x08, 0x5E, 0x50, 0x30}), std::string::npos);
        }
        EXPECT_EQ(Buttons(), kAllOn);
    }
}

TEST_F(SetStatusTest, ATimeThatIsNotAWholeNumberIsRefusedBeforeAnythingIsSent)
{
    // A printer without the power-save reply: power save off, time 0. The box can still be
    // corrected, and a time that is no number is refused with the platform's own words.
    printer.faults.noPowerSaveReply = true;
    ReadStatus();
    ASSERT_TRUE(controls::Usable(SettingPage(), CPrinterSettingPage::kPowerSaveTimeId));
    // A trailing letter, an empty box and a fraction all fail the integer parse.
    for (const char* typed : {"4x", "", "2.5"}) {
        SCOPED_TRACE(typed);
        prompter.Clear();
        printer.received.clear();
        TimeBox()->setText(QString::fromLatin1(typed));
        Click(CStatusDlg::kSetStatusId);
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_EQ(prompter.messages[0].text, "Please enter an integer.");
        EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Warning);
        EXPECT_TRUE(printer.received.empty()) << "not even the readiness check";
        EXPECT_EQ(Buttons(), kAllOn);
    }

    // The printer's own 0 is out of range; after the message the box holds 20, which goes out.
    prompter.Clear();
    TimeBox()->setText(QStringLiteral("0"));
    Click(CStatusDlg::kSetStatusId);
    EXPECT_EQ(prompter.Texts(), QStringList{"Enterance time should be from 6 to 255."});
    prompter.Clear();
    Click(CStatusDlg::kSetStatusId);
    EXPECT_EQ(prompter.Texts(), QStringList{"Success to set status of printer"});
    // Power save stays off because the printer reported it off; only the time of 20 is sent.
    EXPECT_FALSE(printer.state.powerSaveOn);
    EXPECT_EQ(printer.state.powerSaveSeconds, 20);
}

TEST_F(SetStatusTest, APrinterGoneLeavesOnlyExit)
{
    ReadStatus();
    // With the line signal gone, the readiness check fails before any switch is written.
    printer.faults.ctsOff = true;
    Click(CStatusDlg::kSetStatusId);
    EXPECT_EQ(prompter.Texts(), QStringList{"Can't connect printer. Please restart printer."});
    EXPECT_EQ(Buttons(), kOnlyExit);
    EXPECT_TRUE(dlg->isVisible());
    // The printer still holds what it had before the attempt.
    EXPECT_EQ(printer.state.memorySwitches, kSwitches);
}

TEST_F(SetStatusTest, AWriteThatFailsNamesWhatWasNotWrittenAndStartsNoDownload)
{
    ReadStatus();
    // A font is chosen and its image is at hand: only the failed write keeps the download away.
    const std::vector<uint8_t> image = FontImage(1, 0xA0);
    dlg->SetFontImageSource([&](int) { return fontimages::FindResult{true, image, {}}; });
    ChooseDoubleByte(2);
    // Row 7 is switch 12, the row the double-byte choice changes; a failed write must leave it as
    // chosen.
    const MemorySwitchRow switch12Chosen = dlg->Status().switches[7];

    // A first run learns how many bytes go before "IN" (the readiness check).
    Click(CStatusDlg::kSetStatusId);
    // With a download, the run ends in one; stop it through the close box's question.
    const size_t beforeBegin = Find(printer.received, kBeginSetting);
    ASSERT_NE(beforeBegin, std::string::npos);
    // A successful write goes on to the font download, which shows that only a failed write stops
    // it in the cases below.
    ASSERT_TRUE(dlg->FontDownloadRunning());
    prompter.questionAnswers = {true};
    dlg->close();
    ASSERT_FALSE(dlg->isVisible());

    const struct {
        const char* name;
        int64_t roomAfterBegin; // bytes taken after the readiness check
        QString what;
        QString written; // what the printer may hold
    } cases[] = {
        {"IN", 3, "the start of the user setting mode", "none of the settings were written"},
        {"switch 3", 8 + 2 * 15 + 4, "memory switch 3", "part of the new settings"},
        {"switch 12", 8 + 7 * 15 + 14, "memory switch 12", "part of the new settings"},
        {"OUT", 8 + 8 * 15 + 2, "the end of the user setting mode", "part of the new settings"},
        {"power save", 8 + 8 * 15 + 9 + 5, "the power save setting", "part of the new settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case stopped a write midway, so the switches, the parser and the fonts are
        // reset before the next run.
        printer.state.memorySwitches = kSwitches;
        printer.ResetParser();
        printer.state.fonts.clear();
        ReadStatus();
        dlg->SetFontImageSource([&](int) { return fontimages::FindResult{true, image, {}}; });
        ChooseDoubleByte(2);
        // The room counts from the start of the run, so the readiness-check prefix learned from
        // the first run is added.
        tp.serial.Faults("COM1").room = static_cast<int64_t>(beforeBegin) + c.roomAfterBegin;
        Click(CStatusDlg::kSetStatusId);
        tp.serial.Faults("COM1").room = -1;

        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_TRUE(prompter.messages[0].text.contains(c.what)) << prompter.messages[0].text.toStdString();
        EXPECT_TRUE(prompter.messages[0].text.contains(c.written)) << prompter.messages[0].text.toStdString();
        EXPECT_TRUE(prompter.messages[0].text.contains("link to it is lost")) << "the printer takes nothing more";
        EXPECT_EQ(prompter.messages[0].title, "Warning");
        EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Warning);
        EXPECT_EQ(Buttons(), kAllOn);
        EXPECT_FALSE(dlg->FontDownloadRunning());
        EXPECT_EQ(RunningTimers(dlg.get()), 0);
        EXPECT_TRUE(printer.state.fonts.empty());
        // No font download bytes reach the printer.
        EXPECT_EQ(Find(printer.received, {0x1C, 0x6C, 0x64, 0x73}), std::string::npos) << "no font image";
        EXPECT_TRUE(controls::Usable(SettingPage(), CPrinterSettingPage::kDoubleByteFontId));
        EXPECT_EQ(dlg->Status().switches[7], switch12Chosen);
        EXPECT_TRUE(dlg->isVisible());
    }
}

// A printer that hangs once it has acknowledged the user setting mode takes the settings into
// nothing: the window says so instead of its success message, and stays usable.
TEST_F(SetStatusTest, APrinterThatStopsAnsweringMidwayIsToldAsFailed)
{
    ReadStatus();
    Click(CStatusDlg::kSetStatusId);
    EXPECT_EQ(prompter.Texts(), QStringList{"Success to set status of printer"});
    const size_t beforeBegin = Find(printer.received, kBeginSetting);
    ASSERT_NE(beforeBegin, std::string::npos);

    ReadStatus();
    // The printer takes the readiness check and the whole begin command, then stops answering.
    printer.faults.freezeAfterReceivedBytes = static_cast<int>(beforeBegin + kBeginSetting.size());
    Click(CStatusDlg::kSetStatusId);
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_TRUE(prompter.messages[0].text.contains(
        "the printer stopped answering; it may hold part of the new settings; switch it off and on"))
        << prompter.messages[0].text.toStdString();
    EXPECT_EQ(prompter.messages[0].title, "Warning");
    EXPECT_EQ(prompter.messages[0].icon, MsgIcon::Warning);
    EXPECT_EQ(Buttons(), kAllOn);
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(SetStatusTest, ClosingWhileWritingDoesNothing)
{
    ReadStatus();
    int tries = 0;
    // Escape and close are tried only at the first storing wait. The second 1000 ms sleep raises
    // tries to 2 and returns; shorter sleeps return without counting, so tries == 2 proves that
    // the write went on after the attempt to close.
    tp.clock.onSleep = [&](int ms) {
        if (ms != 1000 || tries++ > 0)
            return;
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        dlg->close();
    };
    Click(CStatusDlg::kSetStatusId);
    tp.clock.onSleep = nullptr;
    EXPECT_EQ(tries, 2);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(prompter.Texts(), QStringList{"Success to set status of printer"});
    EXPECT_EQ(printer.state.memorySwitches, kSwitches);
}

TEST_F(SetStatusTest, InitializeKeepsTheDoubleByteChoiceAndEnablesTheStatusActions)
{
    OpenChecked();
    Click(CStatusDlg::kGetStatusId);
    // Keeps a double-byte choice made after the read, to show that Initialize does not reset it.
    ChooseDoubleByte(3);
    // Load and Initialize stay as they were; the five status actions come on.
    for (int id : {CStatusDlg::kSetStatusId, CStatusDlg::kSaveStatusId, CStatusDlg::kPrintStatusId,
                   CStatusDlg::kPrintCodepageId})
        controls::Find(dlg.get(), id)->setEnabled(false);
    printer.received.clear();
    Click(CStatusDlg::kInitializeStatusId);
    EXPECT_TRUE(printer.received.empty());
    EXPECT_EQ(Buttons(), kAllOn);
    EXPECT_EQ(controls::Find<QComboBox>(SettingPage(), CPrinterSettingPage::kDoubleByteFontId)->currentIndex(), 3);
    // Both the combo box and the page's stored index must keep position 3.
    EXPECT_EQ(SettingPage()->m_doubleByteFontIndex, 3);
}

TEST_F(SetStatusTest, AfterInitializeThePagesShowWhatSetStatusWrites)
{
    // Print speed 2, emulation 2, font B, PC858 (code page 9: pins 4 and 7): none of them the
    // reset's.
    printer.state.memorySwitches = {{1, 0x01}, {2, 0x48}, {3, 0x01}, {4, 0x04}, {5, 0}, {6, 0}, {11, 0}, {12, 0}};
    ReadStatus();
    const auto shown = [this] {
        std::vector<QString> texts;
        for (int id : {CPrinterSettingPage::kCodePageId, CPrinterSettingPage::kPrintSpeedId,
                       CPrinterSettingPage::kEmulationId, CPrinterSettingPage::kSingleByteFontId})
            texts.push_back(controls::Find<QComboBox>(SettingPage(), id)->currentText());
        return texts;
    };
    ASSERT_EQ(shown(), (std::vector<QString>{"PC858 (Euro)", "Print speed 2", "Emulation 2", "Font B (9x17)"}));

    Click(CStatusDlg::kInitializeStatusId);
    const std::vector<QString> reset{"PC437 (USA: Standard Europe)", "Print speed 3 [Default]", "Emulation 1 [Default]",
                                     "Font A (12x24)"};
    EXPECT_EQ(shown(), reset);

    Click(CStatusDlg::kSetStatusId);
    // Writing the reset values leaves the pages unchanged, and every switch on the printer becomes
    // 0.
    EXPECT_EQ(shown(), reset);
    for (const auto& [number, value] : printer.state.memorySwitches)
        EXPECT_EQ(value, 0) << "switch " << number;
}

TEST_F(SetStatusTest, PrintStatusChecksThePrinterFirstAndPrintCodepageDoesNot)
{
    ReadStatus();
    Click(CStatusDlg::kPrintStatusId);
    EXPECT_EQ(printer.state.statusSheets, 1);
    const std::vector<uint8_t> sheet{0x08, 0x39, 0x01, 0x00};
    // Compares from the back, so the sheet command must be the last 4 bytes received.
    EXPECT_TRUE(std::equal(sheet.rbegin(), sheet.rend(), printer.received.rbegin())) << "the sheet comes last";
    EXPECT_GT(printer.received.size(), sheet.size()) << "after the readiness check";

    printer.received.clear();
    Click(CStatusDlg::kPrintCodepageId);
    // Print Codepage sends exactly these 4 bytes, with no readiness check before them.
    EXPECT_EQ(printer.received, (std::vector<uint8_t>{0x08, 0x39, 0x02, 0x00}));
    EXPECT_EQ(printer.state.codePageSheets, 1);

    // A printer that no longer answers: Print Status shows the readiness message and prints
    // nothing; Print Codepage still simply writes its bytes.
    printer.faults.silent = true;
    printer.received.clear();
    Click(CStatusDlg::kPrintStatusId);
    // The count stays at 1 from the first print.
    EXPECT_EQ(printer.state.statusSheets, 1);
    EXPECT_EQ(prompter.Texts(), QStringList{"Can't connect printer. Please restart printer."});
    prompter.Clear();
    printer.received.clear();
    Click(CStatusDlg::kPrintCodepageId);
    EXPECT_EQ(printer.received, (std::vector<uint8_t>{0x08, 0x39, 0x02, 0x00}));
    EXPECT_TRUE(prompter.messages.empty());
}

} // namespace
