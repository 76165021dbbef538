/*
 * Drives the status dialog through the fixture's simulated printer, recording prompter, fake clock
 * and fake serial transport, using clicks, key presses and a start-up timer fired by hand. It then
 * checks the buttons, both pages, the messages and the bytes the printer received. Most tests open
 * the dialog, pass the start-up check and click Get Status, because the pages fill only once a
 * status has been read. The helpers in the anonymous namespaces turn prompter records and page
 * controls into values that compare with ==. The progress bar and the memory switch page are also
 * tested on their own, outside the dialog.
 */
#include "StatusDlgFixture.h"

#include "status/CProgressBar.h"

#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>

#include <ostream>
#include <string>

using namespace statustest;

namespace {

// Each vector holds one enabled flag per button, in the order the fixture's Buttons() lists them,
// eight in all. They name the states the tests expect: before the check, after it, while Get
// Status runs, and once a status has been read.
const std::vector<bool> kAllOff(8, false);
const std::vector<bool> kCheckPassed{true, false, false, false, false, false, false, true};
const std::vector<bool> kGetStatusRunning{false, false, false, false, false, false, false, true};
const std::vector<bool> kAllOn(8, true);

// Keeps only the text, title and icon of a recorded message, so that whole message lists compare
// with ==. The owner is left out here and is checked separately where it matters.
struct Shown {
    QString text;
    QString title;
    MsgIcon icon;
    bool operator==(const Shown&) const = default;
};

// Lets gtest print a Shown in failure output instead of raw bytes. The icon is printed as its
// integer value.
void PrintTo(const Shown& m, std::ostream* os)
{
    *os << '"' << m.text.toStdString() << "\" titled \"" << m.title.toStdString() << "\" icon "
        << static_cast<int>(m.icon);
}

// Copies the prompter's messages in the order they were shown, so one comparison checks both which
// messages appeared and their order.
std::vector<Shown> ShownMessages(const RecordingPrompter& prompter)
{
    std::vector<Shown> out;
    for (const auto& m : prompter.messages)
        out.push_back({m.text, m.title, m.icon});
    return out;
}

// The title and the icon are compared separately: kOtherCompany has an "Information" title with a
// Warning icon, and a swap of either one fails the comparison.
const Shown kCantConnect{"Can't connect printer. Please restart printer.", "Information", MsgIcon::Information};
const Shown kNotOurName{"This printer don't match our printer name.", "Warning", MsgIcon::Warning};
const Shown kOtherCompany{"Don't use this program for other company product.", "Information", MsgIcon::Warning};
const Shown kSuccess{"Success to get status of printer.", "Information", MsgIcon::Information};

// Dereferences Find's result directly, so the id must name a QLabel under root.
QString Text(QWidget* root, int id)
{
    return controls::Find<QLabel>(root, id)->text();
}

// The list positions the memory switch page shows for pins 1 to 8.
std::array<int32_t, 8> ShownPins(CMemorySwitchPage* page)
{
    // An empty list reports currentIndex -1, so a page that has not been filled shows -1 in every
    // slot.
    std::array<int32_t, 8> pins{};
    for (size_t i = 0; i < pins.size(); ++i)
        pins[i] = controls::Find<QComboBox>(page, CMemorySwitchPage::kPinListIds[i])->currentIndex();
    return pins;
}

// pin[0] is a spare slot, so pins 1 to 8 of the row land in positions 0 to 7; for example, pins[0]
// is row.pin[1].
std::array<int32_t, 8> Pins(const MemorySwitchRow& row)
{
    std::array<int32_t, 8> pins{};
    for (size_t i = 0; i < pins.size(); ++i)
        pins[i] = row.pin[i + 1];
    return pins;
}

// Clicks the centre of the tab's rectangle on the bar, so the change arrives as a user's click
// would rather than through setCurrentIndex.
void SelectTab(QTabWidget* tabs, int index)
{
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

} // namespace

TEST_F(StatusDlgTest, HasEveryControlWithItsCaption)
{
    // The dialog is built directly rather than through Open, so it has no port and is not shown
    // yet; this is the state the template gives it.
    dlg = std::make_unique<CStatusDlg>(platform);
    EXPECT_EQ(dlg->windowTitle(), "Printer Status");
    const std::vector<std::pair<int, QString>> buttons = {{CStatusDlg::kPrintStatusId, "Print Status"},
                                                          {CStatusDlg::kPrintCodepageId, "Print Codepage"},
                                                          {CStatusDlg::kGetStatusId, "Get Status"},
                                                          {CStatusDlg::kSetStatusId, "Set Status"},
                                                          {CStatusDlg::kSaveStatusId, "Save Status"},
                                                          {CStatusDlg::kLoadStatusId, "Load Status"},
                                                          {CStatusDlg::kInitializeStatusId, "Initialize Status"},
                                                          {CStatusDlg::kExitId, "Exit"}};
    for (const auto& [id, caption] : buttons) {
        auto* button = controls::Find<QPushButton>(dlg.get(), id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), caption);
        // As the template has them: only Get Status and Exit.
        EXPECT_EQ(button->isEnabled(), id == CStatusDlg::kGetStatusId || id == CStatusDlg::kExitId) << id;
    }
    QStringList groups;
    // FindDirectChildrenOnly counts only the groups and labels that sit directly on the dialog,
    // not those inside the pages.
    for (auto* group : dlg->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly))
        groups << group->title();
    EXPECT_EQ(groups, QStringList({"Setup Status", "User Status Setting"}));
    QStringList labels;
    for (auto* label : dlg->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        labels << label->text();
    EXPECT_EQ(labels, QStringList{"Progess :"});
    auto* bar = controls::Find<QProgressBar>(dlg.get(), CStatusDlg::kProgressId);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);

    // Nothing happens before the window is shown: no wait box, no timer, nothing sent.
    EXPECT_FALSE(WaitBoxShown());
    // No timer is running before show, so the start-up check cannot start early.
    EXPECT_EQ(RunningTimers(dlg.get()), 0);

    // The port has to be set before show, because showing is what begins the start-up sequence.
    dlg->SetPort(&port, Serial);
    dlg->show();
    QTabWidget* tabs = Tabs();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Memory switch");
    EXPECT_EQ(tabs->tabText(1), "Printer Setting");
    EXPECT_EQ(tabs->currentIndex(), 0);
    ASSERT_NE(SwitchPage(), nullptr);
    ASSERT_NE(SettingPage(), nullptr);
    // Showing alone writes nothing; the printer is first asked only when the start-up timer fires.
    EXPECT_TRUE(printer.received.empty());
}

TEST_F(StatusDlgTest, WaitBoxStaysOnTopUntilTheStartupCheckHasPassed)
{
    Open();
    CWaitDlg* box = dlg->findChild<CWaitDlg*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(box->windowFlags() & Qt::FramelessWindowHint); // no caption
    QStringList texts;
    for (auto* label : box->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_EQ(texts, QStringList{"Please wait...... During Initializing"});
    // The user cannot send it away.
    QTest::keyClick(box, Qt::Key_Escape);
    // A direct close() is refused as well, not just Escape.
    box->close();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(Buttons(), kAllOff);
    EXPECT_TRUE(printer.received.empty()) << "the printer was asked before the second passed";

    // The start-up timer is fired by hand, so the test never waits in real time.
    ASSERT_TRUE(FireStartupCheck(dlg.get()));
    EXPECT_FALSE(WaitBoxShown());
    // The wait box is deleted, not just hidden.
    EXPECT_EQ(dlg->findChild<CWaitDlg*>(), nullptr);
    EXPECT_EQ(RunningTimers(dlg.get()), 0) << "the start-up timer fires once";
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(Buttons(), kCheckPassed);
}

TEST_F(StatusDlgTest, BeforeTheFirstGetStatusThePagesShowOnlyTheIdentification)
{
    // The simulated printer's identity is set before OpenChecked, so the start-up check reads
    // these values and the settings page shows them.
    printer.state.firmware = "2.07 b";
    printer.state.language = "KOREAN";
    printer.state.model = "KVT-612turboX";
    OpenChecked();
    CPrinterSettingPage* settings = SettingPage();
    EXPECT_EQ(Text(settings, CPrinterSettingPage::kFirmwareVersionId), "2.07 b");
    EXPECT_EQ(Text(settings, CPrinterSettingPage::kPrinterModelId), "KVT-612turboX");
    EXPECT_EQ(Text(settings, CPrinterSettingPage::kLanguageId), "KOREAN");
    for (int id : {CPrinterSettingPage::kPowerSaveDisableId, CPrinterSettingPage::kPowerSaveEnableId,
                   CPrinterSettingPage::kPowerSaveTimeId})
        EXPECT_FALSE(controls::Find(settings, id)->isEnabled()) << id;

    // The memory switch page shows its template: reserved labels, empty disabled lists, switch 1.
    CMemorySwitchPage* switches = SwitchPage();
    // k runs from 1 to 8. The list ids come from kPinListIds[k - 1], and the label ids are
    // consecutive from kFirstPinLabelId.
    for (int k = 1; k <= 8; ++k) {
        auto* list = controls::Find<QComboBox>(switches, CMemorySwitchPage::kPinListIds[static_cast<size_t>(k - 1)]);
        EXPECT_EQ(list->count(), 0);
        EXPECT_FALSE(list->isEnabled());
        EXPECT_EQ(Text(switches, CMemorySwitchPage::kFirstPinLabelId + k - 1),
                  QStringLiteral("[PIN %1] Reserved").arg(k));
    }
    EXPECT_EQ(Text(switches, CMemorySwitchPage::kSwitchNumberId), "1");
    EXPECT_FALSE(controls::Usable(switches, CMemorySwitchPage::kBackId));
    EXPECT_FALSE(controls::Usable(switches, CMemorySwitchPage::kNextId));
    // Selecting the tabs changes nothing while there is no status.
    SelectTab(Tabs(), 1);
    EXPECT_FALSE(controls::Find(settings, CPrinterSettingPage::kPowerSaveTimeId)->isEnabled());
    SelectTab(Tabs(), 0);
    EXPECT_EQ(controls::Find<QComboBox>(switches, CMemorySwitchPage::kPinListIds[0])->count(), 0);
}

namespace {

// name is used as the test name and in printing; arrange puts faults or state on the simulated
// printer; messages lists the expected messages in order.
struct StartupCase {
    const char* name;
    std::function<void(sim::PrinterSim&)> arrange;
    std::vector<Shown> messages;
};

void PrintTo(const StartupCase& c, std::ostream* os)
{
    *os << c.name;
}

// Joins the dialog fixture with a StartupCase parameter, so each printer fault runs the same body.
class StartupFailure : public StatusDlgTest, public ::testing::WithParamInterface<StartupCase> {};

} // namespace

TEST_P(StartupFailure, ShowsItsMessagesAfterTheWaitBoxAndEndsWithCancel)
{
    // arrange runs before Open, so the fault is already in place when the check first talks to the
    // printer.
    GetParam().arrange(printer);
    Open();
    ASSERT_TRUE(WaitBoxShown());
    // The watch counts, in messagesBefore, the prompts that opened while the wait box was still
    // up. The expectation below needs 0, so the box must close before any message appears.
    WaitBoxWatch watch(dlg->findChild<CWaitDlg*>(), prompter);
    ASSERT_TRUE(FireStartupCheck(dlg.get()));
    EXPECT_EQ(ShownMessages(prompter), GetParam().messages);
    // Every message is owned by the dialog, so it opens over the dialog and not over the main
    // window.
    for (const auto& m : prompter.messages)
        EXPECT_EQ(m.owner, dlg.get());
    EXPECT_EQ(watch.messagesBefore, 0) << "a message opened under the wait box";
    EXPECT_FALSE(WaitBoxShown());
    EXPECT_TRUE(Ended(IDCANCEL));
    EXPECT_EQ(RunningTimers(dlg.get()), 0);
    // openDevices is still 1 after the dialog ends, so the port it was handed stays open.
    EXPECT_EQ(tp.serial.openDevices, 1) << "the window closed the main window's port";
}

// The name generator turns each case's name into its test name, for example SwitchedOff.
INSTANTIATE_TEST_SUITE_P(
    Printers, StartupFailure,
    ::testing::Values(
        // Nothing can be written: the check goes straight to its polls.
        StartupCase{"SwitchedOff", [](sim::PrinterSim& p) { p.faults.ctsOff = true; }, {kCantConnect}},
        // Takes the bytes but answers nothing: one message, that the printer is not ready.
        StartupCase{"Silent", [](sim::PrinterSim& p) { p.faults.silent = true; }, {kCantConnect}},
        StartupCase{"ForeignModel", [](sim::PrinterSim& p) { p.state.model = "TX-80"; }, {kNotOurName, kOtherCompany}},
        StartupCase{"VersionNotC", [](sim::PrinterSim& p) { p.faults.errorOnId = true; }, {kCantConnect}}),
    [](const ::testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.name); });

TEST_F(StatusDlgTest, ButtonsFollowGetStatus)
{
    Open();
    EXPECT_EQ(Buttons(), kAllOff);
    ASSERT_TRUE(FireStartupCheck(dlg.get()));
    EXPECT_EQ(Buttons(), kCheckPassed);

    std::vector<std::vector<bool>> during;
    // Each fake sleep happens in the middle of the Get Status sequence, so onSleep takes a
    // snapshot of the buttons while it runs.
    tp.clock.onSleep = [&](int) { during.push_back(Buttons()); };
    Click(CStatusDlg::kGetStatusId);
    tp.clock.onSleep = nullptr;
    ASSERT_FALSE(during.empty());
    EXPECT_EQ(during.front(), kGetStatusRunning);
    // Every snapshot equals kGetStatusRunning, so the buttons hold that state for the whole read
    // and never flicker.
    EXPECT_EQ(std::count(during.begin(), during.end(), kGetStatusRunning), static_cast<long>(during.size()));
    EXPECT_EQ(Buttons(), kAllOn);
    EXPECT_EQ(ShownMessages(prompter), std::vector<Shown>{kSuccess});

    // A printer gone since: the window gives up and ends with cancel; Exit is left as it was.
    prompter.Clear();
    // With CTS off nothing can be written, so this second Get Status fails from its very first
    // write.
    printer.faults.ctsOff = true;
    Click(CStatusDlg::kGetStatusId);
    EXPECT_EQ(ShownMessages(prompter), std::vector<Shown>{kCantConnect});
    // After the failure the buttons stay in the running state; they are not put back to kAllOn.
    EXPECT_EQ(Buttons(), kGetStatusRunning);
    EXPECT_TRUE(Ended(IDCANCEL));
    // The actions switched off took the pages with them.
    EXPECT_FALSE(controls::Find(SwitchPage(), CMemorySwitchPage::kNextId)->isEnabled());
    EXPECT_FALSE(controls::Find(SwitchPage(), CMemorySwitchPage::kPinListIds[0])->isEnabled());
    EXPECT_EQ(Text(SettingPage(), CPrinterSettingPage::kPrinterModelId), "");
}

TEST_F(StatusDlgTest, GetStatusFillsTheRecordAndThePageFromThePrinter)
{
    OpenChecked();
    // Both logs are cleared, so only the bytes and sleeps of this one Get Status are compared.
    printer.received.clear();
    tp.clock.ClearSleeps();
    Click(CStatusDlg::kGetStatusId);
    EXPECT_EQ(ShownMessages(prompter), std::vector<Shown>{kSuccess});
    EXPECT_EQ(dlg->Status(), StatusOf(kSwitches));

    // The printer known from the start-up check is asked only its version, then the switches,
    // the power save, and selected again.
    std::vector<uint8_t> sent{0x1B, 0x40, 0x1B, 0x3D, 0x01, 0x1D, 0x61, 0x00, 0x1D, 0x49, 0x03};
    for (int number : kSwitchNumbers)
        sent.insert(sent.end(), {0x1D, 0x28, 0x45, 0x02, 0x00, 0x04, static_cast<uint8_t>(number)});
    sent.insert(sent.end(), {0x08, 0x5E, 0x50, 0x31, 0x1B, 0x3D, 0x01});
    EXPECT_EQ(printer.received, sent);
    // Two short drains and the version byte's wait; a wait before each switch reply; two
    // before the power-save reply; the short drain at the end.
    EXPECT_EQ(tp.clock.Sleeps(), std::vector<int>(5 + 5 + 1 + 8 + 2 + 5, 100));

    // The memory switch page shows switch 1, and Next steps through 2 to 6 and 11.
    CMemorySwitchPage* page = SwitchPage();
    // Position p on the page shows the p-th switch read; for example, position 7 shows switch 11.
    const char* const numbers[] = {"1", "2", "3", "4", "5", "6", "11"};
    for (int position = 1; position <= 7; ++position) {
        SCOPED_TRACE(position);
        EXPECT_EQ(Text(page, CMemorySwitchPage::kSwitchNumberId), numbers[position - 1]);
        // The pins shown must match row position - 1 of the record, so the page and the record
        // agree for each switch.
        EXPECT_EQ(ShownPins(page), Pins(dlg->Status().switches[static_cast<size_t>(position - 1)]));
        EXPECT_EQ(controls::Usable(page, CMemorySwitchPage::kBackId), position > 1);
        EXPECT_EQ(controls::Usable(page, CMemorySwitchPage::kNextId), position < 7);
        // Next is clicked only while there is more to show, so the loop ends on position 7; Back
        // from there gives switch 6.
        if (position < 7)
            controls::Click(page, CMemorySwitchPage::kNextId);
    }
    controls::Click(page, CMemorySwitchPage::kBackId);
    EXPECT_EQ(Text(page, CMemorySwitchPage::kSwitchNumberId), "6");

    // A choice in a list goes into the record at once: "Disable" for pin 3 of switch 6.
    auto* pin3 = controls::Find<QComboBox>(page, CMemorySwitchPage::kPinListIds[2]);
    ASSERT_TRUE(controls::Usable(page, CMemorySwitchPage::kPinListIds[2]));
    ASSERT_EQ(pin3->itemText(2), "Disable");
    // setCurrentIndex emits no activated signal, so the test emits activated itself, as a user's
    // choice would.
    pin3->setCurrentIndex(2);
    emit pin3->activated(2);
    PrinterStatus expected = StatusOf(kSwitches);
    // switches[5] is the sixth row, switch 6. pin[3] is pin 3 because pin[0] is spare, and list
    // item 2 ("Disable") is stored as Off.
    expected.switches[5].pin[3] = Off;
    EXPECT_EQ(dlg->Status(), expected);
}

TEST_F(StatusDlgTest, APrinterGoneDuringGetStatusChangesNothingShown)
{
    OpenChecked();
    Click(CStatusDlg::kGetStatusId);
    CMemorySwitchPage* page = SwitchPage();
    const PrinterStatus before = dlg->Status();
    const std::array<int32_t, 8> shownBefore = ShownPins(page);
    const std::vector<bool> buttonsBefore = Buttons();
    prompter.Clear();

    // The printer stops answering once the readiness check has passed: at the first switch
    // query, seven bytes long.
    printer.state.memorySwitches = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {11, 0}, {12, 0}};
    // The first seven-byte write is the first switch query. From that write on, silent stays true,
    // because the or keeps it set.
    tp.serial.beforeWrite = [&](uint32_t length) { printer.faults.silent = printer.faults.silent || length == 7; };
    Click(CStatusDlg::kGetStatusId);
    tp.serial.beforeWrite = nullptr;

    EXPECT_EQ(prompter.Texts(), QStringList{"Can't connect printer. Please restart printer."});
    // The record, the pins shown and the buttons all equal their earlier values, so a read that
    // fails halfway commits nothing.
    EXPECT_EQ(dlg->Status(), before);
    EXPECT_EQ(ShownPins(page), shownBefore);
    EXPECT_EQ(Buttons(), buttonsBefore);
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(StatusDlgTest, ProgressStandsStillWhileTheSwitchesAreRead)
{
    OpenChecked();
    auto* bar = controls::Find<QProgressBar>(dlg.get(), CStatusDlg::kProgressId);
    EXPECT_EQ(bar->value(), 0);
    std::vector<int> moves; // every position the bar took
    // The lambda records every value the bar takes, in order, including any value it passes
    // through only briefly.
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) { moves.push_back(value); });
    int waitsAtZero = 0;
    // Counts the fake sleeps that happen while the bar stands at 0.
    tp.clock.onSleep = [&](int) { waitsAtZero += bar->value() == 0 ? 1 : 0; };
    Click(CStatusDlg::kGetStatusId);
    tp.clock.onSleep = nullptr;
    // The readiness check's fixed positions, then back to 0 for the switches and the power
    // save, which step by the bar's step, 0 until Set Status gives it one; 100 when done, and
    // 0 again once the user has read the message.
    EXPECT_EQ(moves, (std::vector<int>{50, 70, 90, 0, 100, 0}));
    // There are at least 8 switch waits plus 2 power-save waits, all with the bar at 0.
    EXPECT_GE(waitsAtZero, 8 + 2) << "the switches were not read at 0";
    EXPECT_EQ(ShownMessages(prompter), std::vector<Shown>{kSuccess});
}

TEST_F(StatusDlgTest, PowerSaveReplyReachesThePrinterSettingPage)
{
    OpenChecked();
    CPrinterSettingPage* page = SettingPage();
    // Each case sets the simulated power save, reads it with Get Status, and lists the radio and
    // time the page should then show. With no reply the page shows Disable and 0.
    const struct {
        const char* name;
        bool on;
        uint8_t seconds;
        bool noReply;
        const char* radio; // the radio that shows, or none
        const char* time;
    } cases[] = {
        {"on", true, 30, false, "Enable", "30"},
        {"no reply", true, 30, true, "Disable", "0"},
        {"off", false, 30, false, "Disable", "30"},
        {"on, longest time", true, 255, false, "Enable", "255"},
    };
    // All cases run on the same open dialog, so each Get Status has to overwrite what the previous
    // case left on the page.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        printer.state.powerSaveOn = c.on;
        printer.state.powerSaveSeconds = c.seconds;
        printer.faults.noPowerSaveReply = c.noReply;
        prompter.Clear();
        Click(CStatusDlg::kGetStatusId);
        EXPECT_EQ(ShownMessages(prompter), std::vector<Shown>{kSuccess});
        auto* disable = controls::Find<QRadioButton>(page, CPrinterSettingPage::kPowerSaveDisableId);
        auto* enable = controls::Find<QRadioButton>(page, CPrinterSettingPage::kPowerSaveEnableId);
        EXPECT_EQ(enable->isChecked(), std::string(c.radio) == "Enable");
        EXPECT_EQ(disable->isChecked(), std::string(c.radio) == "Disable");
        EXPECT_TRUE(disable->isEnabled());
        EXPECT_TRUE(enable->isEnabled());
        EXPECT_EQ(controls::Find<QLineEdit>(page, CPrinterSettingPage::kPowerSaveTimeId)->text(), c.time);
        // The entrance time goes with the radios, so a time Set Status refuses (the 0 of a
        // printer without the reply) can always be corrected.
        EXPECT_TRUE(controls::Find(page, CPrinterSettingPage::kPowerSaveTimeId)->isEnabled());
    }
}

TEST_F(StatusDlgTest, TabChangesKeepWhatTheUserChose)
{
    // Power save is on, so after Get Status the time field is usable and can be typed into.
    printer.state.powerSaveOn = true;
    OpenChecked();
    Click(CStatusDlg::kGetStatusId);
    CMemorySwitchPage* switches = SwitchPage();
    // Two Next clicks move to position 3, which shows switch 3.
    controls::Click(switches, CMemorySwitchPage::kNextId);
    controls::Click(switches, CMemorySwitchPage::kNextId);

    SelectTab(Tabs(), 1);
    CPrinterSettingPage* settings = SettingPage();
    ASSERT_TRUE(controls::Usable(settings, CPrinterSettingPage::kPowerSaveTimeId));
    auto* time = controls::Find<QLineEdit>(settings, CPrinterSettingPage::kPowerSaveTimeId);
    // selectAll followed by typing replaces the time read from the printer with 45.
    time->selectAll();
    QTest::keyClicks(time, "45");
    // Disable and then Enable are clicked, so the check below sees the radio state after a round
    // trip.
    controls::Click(settings, CPrinterSettingPage::kPowerSaveDisableId);
    EXPECT_TRUE(controls::Usable(settings, CPrinterSettingPage::kPowerSaveTimeId))
        << "the time is written with power save off too";
    controls::Click(settings, CPrinterSettingPage::kPowerSaveEnableId);

    // Selecting a tab redraws its page: the switch last shown, the typed time kept.
    SelectTab(Tabs(), 0);
    // Position 3 survives the tab switch, and the pins shown are row 2 of the record.
    EXPECT_EQ(Text(switches, CMemorySwitchPage::kSwitchNumberId), "3");
    EXPECT_EQ(ShownPins(switches), Pins(dlg->Status().switches[2]));
    SelectTab(Tabs(), 1);
    EXPECT_EQ(time->text(), "45");
    EXPECT_TRUE(controls::Find<QRadioButton>(settings, CPrinterSettingPage::kPowerSaveEnableId)->isChecked());
}

TEST_F(StatusDlgTest, ExitEscapeAndTheCloseBoxEndWithCancel)
{
    const struct {
        const char* name;
        std::function<void(StatusDlgTest&)> act;
        bool afterGetStatus;
    } cases[] = {
        {"Exit", [](StatusDlgTest& t) { t.Click(CStatusDlg::kExitId); }, false},
        {"Escape", [](StatusDlgTest& t) { QTest::keyClick(t.dlg.get(), Qt::Key_Escape); }, false},
        {"close box", [](StatusDlgTest& t) { t.dlg->close(); }, false},
        // Escape in a page's list is the window's too, not the page's.
        {"Escape in a page",
         [](StatusDlgTest& t) {
             // Escape goes to the first pin list on the switch page. That list can take focus only
             // after Get Status, which is why this case sets afterGetStatus.
             QTest::keyClick(controls::Find(t.SwitchPage(), CMemorySwitchPage::kPinListIds[0]), Qt::Key_Escape);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a fresh dialog through OpenChecked, so the earlier cases leave no state
        // behind.
        OpenChecked();
        if (c.afterGetStatus)
            Click(CStatusDlg::kGetStatusId);
        c.act(*this);
        EXPECT_TRUE(Ended(IDCANCEL));
        // The page is still a visible child after the dialog ends, so ending the dialog does not
        // hide its pages.
        EXPECT_TRUE(SwitchPage()->isVisibleTo(dlg.get()));
    }

    // Closed before its check has run: the wait box goes with it and the check never runs.
    printer.received.clear();
    Open();
    ASSERT_TRUE(WaitBoxShown());
    dlg->close();
    EXPECT_TRUE(Ended(IDCANCEL));
    EXPECT_FALSE(WaitBoxShown());
    EXPECT_EQ(RunningTimers(dlg.get()), 0);
    // processEvents lets any pending timer event run; nothing received then shows that closing the
    // dialog cancelled the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(printer.received.empty());
}

TEST_F(StatusDlgTest, MemorySwitchPageOnItsOwn)
{
    PrinterStatus status = StatusOf(kSwitches);
    // The page is built without a dialog, so only the page's own methods act on the record given
    // to it.
    CMemorySwitchPage page;
    // The page writes into this local status, as SetAllSwitchesOff shows below.
    page.SetSwitchTable(&status);

    // No status yet: nothing changes on the page.
    page.ShowSwitch(3, true);
    EXPECT_EQ(page.m_position, 1);
    EXPECT_EQ(controls::Find<QComboBox>(&page, CMemorySwitchPage::kPinListIds[0])->count(), 0);

    // m_statusValid is set directly, which lets the page accept positions without a Get Status.
    page.m_statusValid = 1;
    page.ShowSwitch(3, true);
    EXPECT_EQ(Text(&page, CMemorySwitchPage::kSwitchNumberId), "3");
    // Disabled, any position shows switch 1's values with everything off; the number stays.
    page.ShowSwitch(5, false);
    EXPECT_EQ(page.m_position, 5);
    EXPECT_EQ(ShownPins(&page), Pins(status.switches[0]));
    EXPECT_EQ(Text(&page, CMemorySwitchPage::kSwitchNumberId), "3");
    for (int id : {CMemorySwitchPage::kPinListIds[0], CMemorySwitchPage::kPinListIds[1],
                   CMemorySwitchPage::kPinListIds[7], CMemorySwitchPage::kBackId, CMemorySwitchPage::kNextId})
        EXPECT_FALSE(controls::Find(&page, id)->isEnabled()) << id;

    page.ShowSwitch(4, true);
    // SetAllSwitchesOff puts Off into pins 1 to 8 of every row, leaves pin[0] alone and goes back
    // to position 1. List item 2 is what shows Off.
    page.SetAllSwitchesOff();
    for (size_t row = 0; row < status.switches.size(); ++row)
        EXPECT_EQ(Pins(status.switches[row]), (std::array<int32_t, 8>{Off, Off, Off, Off, Off, Off, Off, Off})) << row;
    EXPECT_EQ(status.switches[0].pin[0], 0) << "the spare slot is not a pin";
    EXPECT_EQ(page.m_position, 1);
    EXPECT_EQ(ShownPins(&page), (std::array<int32_t, 8>{2, 2, 2, 2, 2, 2, 2, 2}));
}

TEST(StatusProgressBar, StepsAndStartsOverPastTheEnd)
{
    // Each case sets a start value and a step, then calls StepIt once. For example, 90 + 10
    // reaches the end at 100 and stays there; 95 + 10 would be 105, past the end, so the bar
    // starts over at 0. A step of 0 leaves the value unchanged.
    const struct {
        int from;
        int step;
        int to;
    } cases[] = {
        {0, 0, 0}, {50, 1, 51}, {90, 10, 100}, {95, 10, 0}, {100, 1, 0}, {100, 0, 100},
    };
    // One bar is reused for all the cases; SetPos sets the start value each time.
    CProgressBar bar;
    for (const auto& c : cases) {
        bar.SetPos(c.from);
        bar.SetStep(c.step);
        bar.StepIt();
        EXPECT_EQ(bar.value(), c.to) << c.from << " + " << c.step;
    }
    // Positions beyond the range are held at its ends, not ignored.
    bar.SetPos(150);
    EXPECT_EQ(bar.value(), 100);
    bar.SetPos(-5);
    EXPECT_EQ(bar.value(), 0);
}

namespace {

// Enter after a message box sends nothing: the focus goes back to the button the user pressed,
// and no button that talks to the printer answers Enter.
TEST_F(StatusDlgTest, EnterAfterTheMessageBoxSendsNothing)
{
    OpenChecked();
    // The window must be active for focus and key events to reach it.
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    for (int id : {CStatusDlg::kGetStatusId, CStatusDlg::kSetStatusId}) {
        SCOPED_TRACE(id);
        prompter.Clear();
        auto* button = controls::Find<QPushButton>(dlg.get(), id);
        // A real mouse click, not the fixture's Click, moves the focus to the button as a user's
        // press does.
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_EQ(QApplication::focusWidget(), button);

        const size_t logged = printer.log.size();
        // Return goes to the focused button and Enter goes to the dialog, covering both routes by
        // which a key could trigger a send.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(dlg.get(), Qt::Key_Enter);
        EXPECT_EQ(printer.log.size(), logged);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(prompter.messages.size(), 1u);
    }
    // None of the buttons that talk to the printer is the default button, so Enter has nothing to
    // press.
    for (int id :
         {CStatusDlg::kGetStatusId, CStatusDlg::kSetStatusId, CStatusDlg::kPrintCodepageId, CStatusDlg::kPrintStatusId})
        EXPECT_FALSE(controls::Find<QPushButton>(dlg.get(), id)->isDefault()) << id;
}

} // namespace

namespace {

QString AccessibleName(QWidget* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QStringLiteral("<none>");
}

// A screen reader hears what is shown now: the values the printer gave, each labelled by its
// caption, and the switch number as it changes.
TEST_F(StatusDlgTest, ScreenReadersHearTheValuesShownAfterGetStatus)
{
    printer.state.firmware = "V9.42";
    printer.state.model = "KVT-610RX";
    printer.state.language = "KOREAN";
    OpenChecked();
    Click(CStatusDlg::kGetStatusId);
    ASSERT_EQ(ShownMessages(prompter), std::vector<Shown>{kSuccess});

    const struct {
        int id;
        const char* value;
        const char* caption;
    } values[] = {{CPrinterSettingPage::kFirmwareVersionId, "V9.42", "Firmware Version :"},
                  {CPrinterSettingPage::kPrinterModelId, "KVT-610RX", "Printer Model :"},
                  {CPrinterSettingPage::kLanguageId, "KOREAN", "Language :"}};
    for (const auto& v : values) {
        SCOPED_TRACE(v.caption);
        QWidget* shown = controls::Find(SettingPage(), v.id);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(AccessibleName(shown), v.value);
        QStringList labelledBy;
        // relations(QAccessible::Label) gives the widgets that label this value; exactly one
        // caption is expected.
        for (const auto& relation : QAccessible::queryAccessibleInterface(shown)->relations(QAccessible::Label))
            labelledBy << relation.first->text(QAccessible::Name);
        EXPECT_EQ(labelledBy, QStringList{v.caption});
    }

    // The switch number follows Next; the pin captions follow the switch shown.
    QWidget* number = controls::Find(SwitchPage(), CMemorySwitchPage::kSwitchNumberId);
    const QString first = AccessibleName(number);
    controls::Click(SwitchPage(), CMemorySwitchPage::kNextId);
    // The number's accessible name changes after Next and stays equal to the text shown.
    EXPECT_NE(AccessibleName(number), first);
    EXPECT_EQ(AccessibleName(number), qobject_cast<QLabel*>(number)->text());
    // Labels with empty text are skipped, since there is nothing for them to be heard as.
    for (QLabel* label : SwitchPage()->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            EXPECT_EQ(AccessibleName(label), label->text());
    // Buttons are heard by their captions.
    EXPECT_EQ(AccessibleName(controls::Find(dlg.get(), CStatusDlg::kGetStatusId)), "Get Status");
}

} // namespace
