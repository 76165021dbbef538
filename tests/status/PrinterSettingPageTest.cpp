/*
 * Tests the printer setting tab of the status dialog against a simulated printer. Each case sets
 * the printer's memory switch bytes, reads them with Get Status, then checks what the five lists
 * show and which pins of the dialog's status record a choice writes. The helpers drive the widgets
 * as a user would, opening a list's popup and clicking an entry. ShownLists reduces the page to
 * each list's index and enabled state in kLists order, so one vector comparison checks all five
 * lists at once. Case loops call dlg.reset() at the end of each case, so the next GetStatus does
 * not reuse the previous case's window.
 */
#include "StatusDlgFixture.h"

#include "settings/PrinterSettings.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

using namespace statustest;

namespace {

// Short aliases for the page's control ids, used both to find the lists and as the expected Tab
// order.
constexpr int kCodePage = CPrinterSettingPage::kCodePageId;
constexpr int kDoubleByte = CPrinterSettingPage::kDoubleByteFontId;
constexpr int kSpeed = CPrinterSettingPage::kPrintSpeedId;
constexpr int kEmulation = CPrinterSettingPage::kEmulationId;
constexpr int kSingleByte = CPrinterSettingPage::kSingleByteFontId;
// The order here fixes the order of every Shown vector and of the positions column in the cases
// below: code page, double byte, speed, emulation, single byte.
const std::vector<int> kLists{kCodePage, kDoubleByte, kSpeed, kEmulation, kSingleByte};

// Indexes into PrinterStatus::switches. The simulated printer reports switches 1 to 6, 11 and 12,
// so switch 12 is the eighth row, index 7.
constexpr size_t kMsw1 = 0, kMsw2 = 1, kMsw3 = 2, kMsw4 = 3, kMsw12 = 7;

QComboBox* List(QWidget* page, int id)
{
    return controls::Find<QComboBox>(page, id);
}

// Opens the list and clicks the entry, as a user does.
void Choose(QWidget* page, int id, int position)
{
    ASSERT_TRUE(controls::Usable(page, id));
    QComboBox* list = List(page, id);
    // The popup must be open before its view has laid-out rows, so visualRect gives a point that
    // lands on the entry.
    list->showPopup();
    QAbstractItemView* view = list->view();
    const QModelIndex entry = list->model()->index(position, 0);
    view->scrollTo(entry);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(entry).center());
    // Clicking an entry closes the popup. If it stayed open, the click missed and later checks
    // would read a stale index.
    ASSERT_FALSE(view->isVisible()) << "the list stayed open";
    ASSERT_EQ(list->currentIndex(), position);
}

QStringList Entries(QComboBox* list)
{
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->itemText(i);
    return entries;
}

// Position and enabled state of every list, in the order of kLists.
struct Shown {
    std::vector<int> positions;
    std::vector<bool> enabled;
};

Shown ShownLists(QWidget* page)
{
    Shown shown;
    for (int id : kLists) {
        // An index of -1 means the list has no selection, which the tests expect when pins map to
        // no entry.
        shown.positions.push_back(List(page, id)->currentIndex());
        shown.enabled.push_back(List(page, id)->isEnabled());
    }
    return shown;
}

// Pin numbers index pin[] directly, from 1 to 8. The result keeps the order of pins, so it can be
// compared with a case's expected column.
std::vector<int32_t> Pins(const PrinterStatus& status, size_t row, std::vector<int> pins)
{
    std::vector<int32_t> values;
    for (int pin : pins)
        values.push_back(status.switches[row].pin[static_cast<size_t>(pin)]);
    return values;
}

class PrinterSettingPageTest : public StatusDlgTest {
public:
    // Reads the status from the simulated printer and turns to the page.
    CPrinterSettingPage* GetStatus()
    {
        OpenChecked();
        Click(CStatusDlg::kGetStatusId);
        QTabBar* bar = Tabs()->tabBar();
        // Clicks the tab bar rather than setting the index, so the page's tab-change handling runs
        // as it does for a user.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        return SettingPage();
    }
};

TEST_F(PrinterSettingPageTest, ListsUntilTheFirstStatus)
{
    OpenChecked();
    CPrinterSettingPage* page = SettingPage();
    // The entries are compared as text, spelling included, so a change to any caption string must
    // be made here too.
    const std::vector<std::pair<int, QStringList>> expected{
        {kSpeed, {"No Change", "Print speed 3 [Default]", "Print speed 2", "Print speed 1"}},
        {kEmulation,
         {"No Change", "Emulation 1 [Default]", "Emulation 2", "Emulation 3", "Emulation 4", "Emulation 5"}},
        {kSingleByte, {"No Chnage", "Font A (12x24)", "Font B (9x17)", "Font C (9x24)"}},
        {kDoubleByte,
         {"No Change", "[Single Byte Font]", "KS5601(Korean)", "GB2312(Simplified Chinese)",
          "BIG5(Traditional Chinese)", "BIG5_Serif[Chinese ]", "SHIFT-JIS(Japanese)"}},
    };
    for (const auto& [id, entries] : expected)
        EXPECT_EQ(Entries(List(page, id)), entries) << id;
    const QStringList pages = Entries(List(page, kCodePage));
    // 38 entries, position 0 being No Change; this count is also the bound used in
    // DoubleByteFontChoices to tell an in-list position from one past the list.
    ASSERT_EQ(pages.size(), 38);
    EXPECT_EQ(pages[0], "No Change");
    EXPECT_EQ(pages[1], "PC437 (USA: Standard Europe)");
    EXPECT_EQ(pages[33], "PC852 (MSAN)");
    EXPECT_EQ(pages[37], "WPC1250 (Czech)");

    // Every list shows its first entry and cannot be used; the tab changes nothing before a status.
    for (int tab : {1, 0, 1}) {
        QTabBar* bar = Tabs()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        const Shown shown = ShownLists(page);
        // Before any status, switching tabs neither selects entries nor enables lists.
        EXPECT_EQ(shown.positions, std::vector<int>(5, 0));
        EXPECT_EQ(shown.enabled, std::vector<bool>(5, false));
    }
    // The page's font index starts at 0 while the record's font is -1, so no font has been read
    // yet.
    EXPECT_EQ(page->m_doubleByteFontIndex, 0);
    EXPECT_EQ(dlg->Status().doubleByteFont, -1);
}

TEST_F(PrinterSettingPageTest, EveryListIsLabelledAndReachableWithTab)
{
    CPrinterSettingPage* page = GetStatus();
    const std::vector<std::pair<int, QString>> captions{{kCodePage, "Default Code Page"},
                                                        {kDoubleByte, "Double byte Font selection"},
                                                        {kSpeed, "Print Speed"},
                                                        {kEmulation, "Emulation"},
                                                        {kSingleByte, "Single Byte Font Selection"}};
    for (const auto& [id, caption] : captions) {
        QComboBox* list = List(page, id);
        QLabel* label = nullptr;
        // The caption is found through the buddy link, the same link Qt uses to give the list its
        // accessible label.
        for (QLabel* candidate : page->findChildren<QLabel*>())
            if (candidate->buddy() == list)
                label = candidate;
        ASSERT_NE(label, nullptr) << id;
        EXPECT_EQ(label->text(), caption);
        // A name of its own would hide the current entry from a screen reader.
        EXPECT_TRUE(list->accessibleName().isEmpty()) << id;
        EXPECT_FALSE(list->isEditable()) << id;
    }

    // Walk the page's focus chain as Tab does and collect the lists it stops at.
    std::vector<int> reached;
    // Starts at the page and follows nextInFocusChain until it wraps back to it, visiting each
    // widget in Tab order once.
    QWidget* w = page;
    do {
        w = w->nextInFocusChain();
        // Only widgets Tab would actually stop at count: enabled, shown within the page, accepting
        // Tab focus, and combo boxes.
        if (w->isEnabled() && w->isVisibleTo(page) && (w->focusPolicy() & Qt::TabFocus) && qobject_cast<QComboBox*>(w))
            reached.push_back(w->property("controlId").toInt());
    } while (w != page);
    EXPECT_EQ(reached, kLists);
}

TEST_F(PrinterSettingPageTest, ListsFollowThePrintersSwitches)
{
    const struct {
        const char* name;
        // Switch number to byte; every switch not named stays 0.
        std::map<int, uint8_t> switches; // over all switches 0
        std::vector<int> positions;      // code page, double byte, speed, emulation, single byte
        bool codePageUsable;
    } cases[] = {
        {"every pin off: the defaults", {}, {1, 0, 1, 1, 1}, true},
        {"speed 2, font B, emulation 2", {{1, 0x01}, {4, 0x04}, {3, 0x01}}, {1, 0, 2, 2, 2}, true},
        {"speed 1, font C, emulation 3", {{1, 0x02}, {4, 0x08}, {3, 0x02}}, {1, 0, 3, 3, 3}, true},
        {"speed pins 1 and 2 on: no selection", {{1, 0x03}}, {1, 0, -1, 1, 1}, true},
        {"emulation 4 and 5", {{3, 0x03}}, {1, 0, 1, 4, 1}, true},
        {"emulation 5", {{3, 0x04}}, {1, 0, 1, 5, 1}, true},
        {"font pins 3 and 4 on: No Chnage", {{4, 0x0C}}, {1, 0, 1, 1, 0}, true},
        // MSW2: pin 3 is bit 5 of the code page number.
        {"PC852 (MSAN)", {{2, 0x04}}, {33, 0, 1, 1, 1}, true},
        {"Katakana", {{2, 0x08}}, {2, 0, 1, 1, 1}, true},
        {"code page number past the list", {{2, 0xFC}}, {-1, 0, 1, 1, 1}, true},
        {"Korean font", {{12, 0x01}, {2, 0x08}}, {0, 0, 1, 1, 1}, false},
        {"Chinese font", {{12, 0x02}, {2, 0x08}}, {0, 0, 1, 1, 1}, false},
        {"Chinese serif font", {{12, 0x03}, {2, 0x08}}, {0, 0, 1, 1, 1}, false},
        {"font code 4 is none of them", {{12, 0x04}, {2, 0x08}}, {2, 0, 1, 1, 1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset at the start of every case, since each case only overrides a few switches.
        printer.state.memorySwitches = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {11, 0}, {12, 0}};
        for (const auto& [number, value] : c.switches)
            printer.state.memorySwitches[number] = value;
        CPrinterSettingPage* page = GetStatus();

        const Shown shown = ShownLists(page);
        // Example: the PC852 case sets MSW2 to 0x04 (pin 3 only), and the code page list must show
        // position 33.
        EXPECT_EQ(shown.positions, c.positions);
        // The code page list is disabled only when MSW12 holds a font code the page treats as
        // double byte, codes 1 to 3 in these cases; code 4 leaves it usable.
        EXPECT_EQ(shown.enabled, (std::vector<bool>{c.codePageUsable, true, true, true, true}));
        // Showing the pins wrote none of them back.
        EXPECT_EQ(dlg->Status().switches, StatusOf(printer.state.memorySwitches).switches);
        dlg.reset();
    }
}

TEST_F(PrinterSettingPageTest, ChoicesWriteTheirPins)
{
    const struct {
        const char* name;
        int list;
        int position;
        size_t row;
        std::vector<int> pins;
        std::vector<int32_t> expected;
    } cases[] = {
        {"Print speed 3", kSpeed, 1, kMsw1, {1, 2, 3}, {Off, Off, On}},
        {"Print speed 2", kSpeed, 2, kMsw1, {1, 2, 3}, {On, Off, On}},
        {"Print speed 1", kSpeed, 3, kMsw1, {1, 2, 3}, {Off, On, On}},
        {"speed No Change", kSpeed, 0, kMsw1, {1, 2, 3}, {NoChange, NoChange, On}},
        {"Emulation 4", kEmulation, 4, kMsw3, {1, 2, 3, 4}, {On, On, Off, On}},
        {"Emulation 5", kEmulation, 5, kMsw3, {1, 2, 3, 4}, {Off, Off, On, On}},
        {"Font B", kSingleByte, 2, kMsw4, {2, 3, 4, 5}, {On, On, Off, On}},
        {"Font C", kSingleByte, 3, kMsw4, {2, 3, 4, 5}, {On, Off, On, On}},
        {"PC852 (MSAN)", kCodePage, 33, kMsw2, {2, 3, 4, 5, 6, 7, 8}, {Off, On, Off, Off, Off, Off, Off}},
        {"WPC1258 (Vietnam)", kCodePage, 31, kMsw2, {2, 3, 4, 5, 6, 7, 8}, {Off, Off, Off, On, On, On, On}},
        {"code page No Change",
         kCodePage,
         0,
         kMsw2,
         {2, 3, 4, 5, 6, 7, 8},
         {Off, NoChange, NoChange, NoChange, NoChange, NoChange, NoChange}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every pin on but MSW2 pin 2 (so the code page is read) and MSW12 (no double-byte font).
        printer.state.memorySwitches = {{1, 0xFF}, {2, 0xFD}, {3, 0xFF},  {4, 0xFF},
                                        {5, 0xFF}, {6, 0xFF}, {11, 0xFF}, {12, 0x00}};
        CPrinterSettingPage* page = GetStatus();
        // The expectation starts from the record as read, so every pin outside the case's list
        // must stay as it was.
        PrinterStatus expected = dlg->Status();
        for (size_t i = 0; i < c.pins.size(); ++i)
            expected.switches[c.row].pin[static_cast<size_t>(c.pins[i])] = c.expected[i];
        const Shown before = ShownLists(page);

        // Example: choosing Print speed 2 sets MSW1 pins 1 and 2 to On and Off and leaves pin 3
        // On, as the printer reported it.
        Choose(page, c.list, c.position);

        EXPECT_EQ(Pins(dlg->Status(), c.row, c.pins), c.expected);
        EXPECT_EQ(dlg->Status(), expected) << "a pin of another setting changed";
        Shown after = ShownLists(page);
        // Position of the chosen list within kLists, used to compare all the other lists
        // unchanged.
        const auto chosen = static_cast<size_t>(std::find(kLists.begin(), kLists.end(), c.list) - kLists.begin());
        EXPECT_EQ(after.positions[chosen], c.position);
        // Copies the old position of the chosen list, so the next comparison covers only the lists
        // that should not move.
        after.positions[chosen] = before.positions[chosen];
        EXPECT_EQ(after.positions, before.positions) << "another list moved";
        EXPECT_EQ(after.enabled, before.enabled);
        dlg.reset();
    }
}

TEST_F(PrinterSettingPageTest, DoubleByteFontChoices)
{
    // Every case starts from this byte, so cases ending with msw12 equal to it show the printer's
    // own value restored.
    const uint8_t printerFont = 0x40; // MSW12 as the printer reports it: no font code
    const struct {
        const char* name;
        std::vector<int> choices; // made one after the other
        int msw12;                // the font code the record ends with
        int32_t destination;      // MSW2 pin 1
        int32_t codePagePins;     // MSW2 pins 3 to 8, all the same
        int codePagePosition;
        bool codePageUsable;
    } cases[] = {
        {"GB2312", {3}, 2, On, On, 0, false},
        {"BIG5 gives the same code", {4}, 2, On, On, 0, false},
        {"KS5601", {2}, 1, On, On, 0, false},
        {"BIG5 serif", {5}, 3, On, On, 0, false},
        {"single byte font", {1}, 0, NoChange, On, 64, true},
        // No code writes code page 0, and the list shows PC437 rather than what it showed.
        {"SHIFT-JIS", {6}, printerFont, Off, Off, 1, true},
        {"No Change", {0}, printerFont, Off, Off, 1, true},
        {"GB2312, then SHIFT-JIS undoes it", {3, 6}, printerFont, Off, Off, 1, true},
        {"KS5601, then the single byte font", {2, 1}, 0, NoChange, On, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // MSW2 all on: code page number 63, past the list.
        printer.state.memorySwitches = {{1, 0}, {2, 0xFF}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {11, 0}, {12, printerFont}};
        // MSW2 0xFF turns on every code page pin, giving a number past the list, so any code page
        // position below 38 comes from the font choice.
        CPrinterSettingPage* page = GetStatus();
        for (int choice : c.choices)
            Choose(page, kDoubleByte, choice);

        const PrinterStatus& status = dlg->Status();
        // Both the record and the page keep the index of the last choice made, not a font code.
        EXPECT_EQ(status.doubleByteFont, c.choices.back());
        EXPECT_EQ(page->m_doubleByteFontIndex, c.choices.back());
        // Example: GB2312 at position 3 and BIG5 at position 4 both end with font code 2 in MSW12.
        EXPECT_EQ(status.switches[kMsw12], RowOf(static_cast<uint8_t>(c.msw12)));
        EXPECT_EQ(status.switches[kMsw2].pin[1], c.destination);
        // MSW2 pin 2 is never touched by a font choice; it stays On as read.
        EXPECT_EQ(status.switches[kMsw2].pin[2], On);
        EXPECT_EQ(Pins(status, kMsw2, {3, 4, 5, 6, 7, 8}), std::vector<int32_t>(6, c.codePagePins));
        QComboBox* codePage = List(page, kCodePage);
        // Positions of 38 or more are past the list, so the list is expected to show no selection.
        EXPECT_EQ(codePage->currentIndex(), c.codePagePosition < 38 ? c.codePagePosition : -1);
        // A font code locks the code page list; the single byte font, SHIFT-JIS and No Change
        // leave it usable.
        EXPECT_EQ(codePage->isEnabled(), c.codePageUsable);
        dlg.reset();
    }
}

TEST_F(PrinterSettingPageTest, TabChangeKeepsTheFontChoiceAndThePrintersOwnPins)
{
    printer.state.memorySwitches = {{1, 0}, {2, 0x08}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {11, 0}, {12, 0x40}};
    CPrinterSettingPage* page = GetStatus();
    Choose(page, kDoubleByte, 3); // GB2312
    const PrinterStatus chosen = dlg->Status();

    QTabBar* bar = Tabs()->tabBar();
    for (int tab : {0, 1})
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
    // Leaving and re-entering the tab refreshes the lists from the record without writing back
    // into it.
    EXPECT_EQ(dlg->Status(), chosen) << "the refresh wrote pins";
    const Shown shown = ShownLists(page);
    // The code page list shows position 0 and stays disabled while GB2312 is chosen, even after
    // the refresh.
    EXPECT_EQ(shown.positions, (std::vector<int>{0, 3, 1, 1, 1}));
    EXPECT_EQ(shown.enabled, (std::vector<bool>{false, true, true, true, true}));

    // No Change still means what the printer had: its 0x40 comes back, not the chosen font's.
    Choose(page, kDoubleByte, 0);
    // No Change restores the printer's 0x40 read at Get Status, not the font code written by the
    // GB2312 choice.
    EXPECT_EQ(dlg->Status().switches[kMsw12], RowOf(0x40));
    EXPECT_EQ(dlg->Status().doubleByteFont, 0);
    Choose(page, kDoubleByte, 6);
    EXPECT_EQ(dlg->Status().switches[kMsw12], RowOf(0x40));
    EXPECT_EQ(dlg->Status().doubleByteFont, 6);
    EXPECT_TRUE(List(page, kCodePage)->isEnabled());
}

TEST_F(PrinterSettingPageTest, AFailedGetStatusEmptiesTheTextsAndThreeLists)
{
    printer.state.memorySwitches = {{1, 0x01}, {2, 0x08}, {3, 0x02}, {4, 0x04}, {5, 0}, {6, 0}, {11, 0}, {12, 0}};
    CPrinterSettingPage* page = GetStatus();
    Choose(page, kDoubleByte, 1);
    // Speed, emulation and single byte come from MSW1, MSW3 and MSW4, code page position 2 from
    // MSW2 0x08, and the font list from the choice.
    EXPECT_EQ(ShownLists(page).positions, (std::vector<int>{2, 1, 2, 3, 2}));

    // The simulated printer gives no answer, so Get Status fails and the dialog ends with
    // IDCANCEL.
    printer.faults.silent = true;
    prompter.Clear();
    Click(CStatusDlg::kGetStatusId);
    EXPECT_TRUE(Ended(IDCANCEL));
    for (int id : {CPrinterSettingPage::kFirmwareVersionId, CPrinterSettingPage::kLanguageId,
                   CPrinterSettingPage::kPrinterModelId})
        EXPECT_EQ(controls::Find<QLabel>(page, id)->text(), "") << id;
    // Code page, print speed and emulation lose their selection; the fonts keep theirs.
    EXPECT_EQ(ShownLists(page).positions, (std::vector<int>{-1, 1, -1, -1, 2}));
}

TEST_F(PrinterSettingPageTest, EntranceTimeTakesWholeNumbersOnly)
{
    // Power save is on at 30 seconds, so the time box holds a whole number before typing starts.
    printer.state.powerSaveOn = true;
    printer.state.powerSaveSeconds = 30;
    CPrinterSettingPage* page = GetStatus();
    EXPECT_EQ(page->GetPowerSaveEnabled(), 1);
    auto* time = controls::Find<QLineEdit>(page, CPrinterSettingPage::kPowerSaveTimeId);
    const struct {
        const char* typed;
        int32_t seconds;
    } cases[] = {{"45", 45}, {"abc", 45}, {"12.5", 45}, {"", 45}, {" 200 ", 200}, {"7s", 200}};
    // Each case clears the box and types the text key by key. The read time stays at the last
    // whole number entered, so "abc", "12.5", the empty box and "7s" all keep the previous value.
    for (const auto& c : cases) {
        time->selectAll();
        time->del();
        QTest::keyClicks(time, c.typed);
        // Example: " 200 " is read as 200, so the spaces around the digits are accepted.
        EXPECT_EQ(page->GetPowerSaveTime(), c.seconds) << '"' << c.typed << '"';
    }

    controls::Click(page, CPrinterSettingPage::kPowerSaveDisableId);
    EXPECT_EQ(page->GetPowerSaveEnabled(), 0);
    // Only the low eight bits of the flag count.
    page->SetPowerSaveEnabled(0x101);
    // 0x101 has low byte 1, which checks Enable.
    EXPECT_TRUE(controls::Find<QRadioButton>(page, CPrinterSettingPage::kPowerSaveEnableId)->isChecked());
    page->SetPowerSaveEnabled(0x100);
    // 0x100 has low byte 0, which checks Disable.
    EXPECT_TRUE(controls::Find<QRadioButton>(page, CPrinterSettingPage::kPowerSaveDisableId)->isChecked());
}

} // namespace
