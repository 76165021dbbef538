#include "StatusDlgFixture.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace statustest;

namespace {

const QStringList kStandard{"No Change", "Enable", "Disable"};
const QStringList kDestination{"No Change", "Double byte Country", "Single byte Country"};
const QStringList kFontB{"No Change", "Font B(9x24)", "Font B(9x17)"};
const QStringList kBuzzer{"No Change", "1 time", "3 times"};
const QStringList kReversed{"No Change", "Disable", "Enable"};

const char* const kSpeed = "Print Speed (Set in Printer Setting Tab)";
const char* const kCodepage = "Codepage(Set in Printer Setting Tab)";
const char* const kEmulation = "Select Emulation (Set in Printer Setting Tab)";
const char* const kSingleFont = "Single byte Font election(Set in Printer Setting Tab)";

QString Reserved(int pin)
{
    return QStringLiteral("[PIN %1] Reserved").arg(pin);
}

// One pin row as the user sees it.
struct Row {
    QString label;
    QStringList entries;
    QString shown;
    bool editable;
};

QComboBox* List(QWidget* page, int pin)
{
    return controls::Find<QComboBox>(page, CMemorySwitchPage::kPinListIds[static_cast<size_t>(pin - 1)]);
}

QLabel* Label(QWidget* page, int pin)
{
    return controls::Find<QLabel>(page, CMemorySwitchPage::kFirstPinLabelId + pin - 1);
}

QStringList Entries(QComboBox* list)
{
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->itemText(i);
    return entries;
}

void ExpectRows(QWidget* page, const std::array<Row, 8>& rows)
{
    for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        const Row& row = rows[static_cast<size_t>(k - 1)];
        EXPECT_EQ(Label(page, k)->text(), row.label);
        EXPECT_EQ(Entries(List(page, k)), row.entries);
        EXPECT_EQ(List(page, k)->currentText(), row.shown);
        EXPECT_EQ(List(page, k)->isEnabled(), row.editable);
    }
}

// Picks an entry of a list with the arrow keys, as a user does; each key press is a choice.
void ChooseIn(QWidget* page, int id, const QString& entry)
{
    ASSERT_TRUE(controls::Usable(page, id));
    auto* list = controls::Find<QComboBox>(page, id);
    const int target = list->findText(entry);
    ASSERT_GE(target, 0) << entry.toStdString() << " is not in the list";
    while (list->currentIndex() < target)
        QTest::keyClick(list, Qt::Key_Down);
    while (list->currentIndex() > target)
        QTest::keyClick(list, Qt::Key_Up);
}

void Choose(CMemorySwitchPage* page, int pin, const QString& entry)
{
    ChooseIn(page, CMemorySwitchPage::kPinListIds[static_cast<size_t>(pin - 1)], entry);
}

class MemorySwitchPageTest : public StatusDlgTest {
public:
    // The window after a successful Get Status from the simulated printer.
    CMemorySwitchPage* Read()
    {
        OpenChecked();
        Click(CStatusDlg::kGetStatusId);
        EXPECT_EQ(dlg->Status(), StatusOf(kSwitches));
        return SwitchPage();
    }
    void GoTo(CMemorySwitchPage* page, int position)
    {
        while (page->m_position < position)
            controls::Click(page, CMemorySwitchPage::kNextId);
        while (page->m_position > position)
            controls::Click(page, CMemorySwitchPage::kBackId);
    }
    QString Number(CMemorySwitchPage* page)
    {
        return controls::Find<QLabel>(page, CMemorySwitchPage::kSwitchNumberId)->text();
    }
};

} // namespace

// Each switch as read from the printer (see kSwitches): the labels, the lists with their
// meaning of each bit, and which pins belong to the printer setting page.
TEST_F(MemorySwitchPageTest, EachSwitchShowsItsLabelsListsAndBits)
{
    const QString d = "Disable", e = "Enable";
    const struct {
        const char* number;
        std::array<Row, 8> rows;
    } switches[] = {
        {"1", // 0x81
         {{{kSpeed, kStandard, e, false},
           {kSpeed, kStandard, d, false},
           {Reserved(3), kStandard, d, true},
           {Reserved(4), kStandard, d, true},
           {Reserved(5), kStandard, d, true},
           {Reserved(6), kStandard, d, true},
           {Reserved(7), kStandard, d, true},
           {Reserved(8), kStandard, e, true}}}},
        {"2", // 0x42
         {{{"[PIN 1] Specification for Destination", kDestination, "Single byte Country", false},
           {Reserved(2), kStandard, e, true},
           {kCodepage, kStandard, d, false},
           {kCodepage, kStandard, d, false},
           {kCodepage, kStandard, d, false},
           {kCodepage, kStandard, d, false},
           {kCodepage, kStandard, e, false},
           {kCodepage, kStandard, d, false}}}},
        {"3", // 0x24
         {{{kEmulation, kStandard, d, false},
           {kEmulation, kStandard, d, false},
           {kEmulation, kStandard, e, false},
           {Reserved(4), kStandard, d, true},
           {Reserved(5), kStandard, d, true},
           {Reserved(6), kStandard, e, true},
           {Reserved(7), kStandard, d, true},
           {Reserved(8), kStandard, d, true}}}},
        {"4", // 0x18
         {{{"Swap font B and C", kFontB, "Font B(9x17)", true},
           {Reserved(2), kStandard, d, true},
           {kSingleFont, kStandard, d, false},
           {kSingleFont, kStandard, e, false},
           {Reserved(5), kStandard, e, true},
           {Reserved(6), kStandard, d, true},
           {Reserved(7), kStandard, d, true},
           {Reserved(8), kStandard, d, true}}}},
        {"5", // 0xF0
         {{{Reserved(1), kStandard, d, true},
           {Reserved(2), kStandard, d, true},
           {"[PIN 3] Two-Color Support", kStandard, d, true},
           {Reserved(4), kStandard, d, true},
           {Reserved(5), kStandard, e, true},
           {Reserved(6), kStandard, e, true},
           {Reserved(7), kStandard, e, true},
           {Reserved(8), kStandard, e, true}}}},
        {"6", // 0x0F
         {{{"[PIN 1] Auto generate pulse to internal Buzzer", kStandard, e, true},
           {"[PIN 2] Auto Internal buzzer control", kBuzzer, "1 time", true},
           {Reserved(3), kStandard, e, true},
           {"[PIN 4] Auto external buzzer after cutting", kStandard, e, true},
           {Reserved(5), kStandard, d, true},
           {Reserved(6), kStandard, d, true},
           {Reserved(7), kStandard, d, true},
           {Reserved(8), kStandard, d, true}}}},
        {"11", // 0xA5: pins 6 and 8 set read "Disable", pin 7 clear reads "Enable"
         {{{Reserved(1), kStandard, e, true},
           {Reserved(2), kStandard, d, true},
           {Reserved(3), kStandard, e, true},
           {Reserved(4), kStandard, d, true},
           {Reserved(5), kStandard, d, true},
           {Reserved(6), kReversed, d, true},
           {Reserved(7), kReversed, e, true},
           {Reserved(8), kReversed, d, true}}}},
    };

    CMemorySwitchPage* page = Read();
    for (int position = 1; position <= 7; ++position) {
        SCOPED_TRACE(position);
        GoTo(page, position);
        EXPECT_EQ(Number(page), switches[position - 1].number);
        ExpectRows(page, switches[position - 1].rows);
        EXPECT_EQ(controls::Usable(page, CMemorySwitchPage::kBackId), position > 1);
        // Switch 12 is never reached.
        EXPECT_EQ(controls::Usable(page, CMemorySwitchPage::kNextId), position < 7);
    }
    // Coming back redraws the earlier switch in full, not the lists of the later one.
    GoTo(page, 2);
    EXPECT_EQ(Number(page), "2");
    ExpectRows(page, switches[1].rows);

    // Redrawing the lists is no choice: stepping through, changing tabs and disabling the page
    // leave the record as read.
    Tabs()->setCurrentIndex(1);
    Tabs()->setCurrentIndex(0);
    page->ShowSwitch(3, false);
    page->ShowSwitch(1, true);
    EXPECT_EQ(dlg->Status(), StatusOf(kSwitches));
}

// A choice lands in the record at once, as the list's index: 1 sets the bit and 2 clears it,
// whatever the entry's text; only that pin changes.
TEST_F(MemorySwitchPageTest, AChoiceStoresItsIndexAsThePin)
{
    const struct {
        int position;
        int pin;
        const char* entry;
        int32_t stored;
        char sent;
    } cases[] = {
        {7, 6, "Enable", Off, '0'}, // reversed list: "Enable" clears the bit
        {7, 7, "Disable", On, '1'}, // and "Disable" sets it
        {7, 8, "No Change", NoChange, '2'}, {4, 1, "Font B(9x24)", On, '1'}, {6, 2, "3 times", Off, '0'},
        {2, 2, "Disable", Off, '0'},        {1, 3, "Enable", On, '1'},       {5, 3, "No Change", NoChange, '2'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "position " << c.position << " pin " << c.pin << ' ' << c.entry);
        CMemorySwitchPage* page = Read();
        GoTo(page, c.position);
        Choose(page, c.pin, c.entry);

        PrinterStatus expected = StatusOf(kSwitches);
        MemorySwitchRow& row = expected.switches[static_cast<size_t>(c.position - 1)];
        row.pin[static_cast<size_t>(c.pin)] = c.stored;
        EXPECT_EQ(dlg->Status(), expected);
        EXPECT_EQ(EncodeSwitchCharacters(row)[static_cast<size_t>(8 - c.pin)], c.sent);
        EXPECT_EQ(List(page, c.pin)->currentText(), c.entry);

        // Moving on and back writes nothing and shows the choice.
        GoTo(page, c.position == 7 ? 6 : c.position + 1);
        GoTo(page, c.position);
        EXPECT_EQ(dlg->Status(), expected);
        EXPECT_EQ(List(page, c.pin)->currentText(), c.entry);
    }
}

// A disabled page, or a position without a switch, shows reserved labels and standard lists
// holding switch 1; the switch number keeps what was shown.
TEST_F(MemorySwitchPageTest, NeutralPageShowsSwitchOne)
{
    const QString d = "Disable", e = "Enable";
    const struct {
        int position;
        bool enable;
    } cases[] = {{1, false}, {4, false}, {7, false}, {8, false}, {8, true}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "position " << c.position << " enable " << c.enable);
        CMemorySwitchPage* page = Read();
        GoTo(page, 5);
        page->ShowSwitch(c.position, c.enable);
        std::array<Row, 8> rows;
        for (int k = 1; k <= 8; ++k)
            rows[static_cast<size_t>(k - 1)] = {Reserved(k), kStandard, k == 1 || k == 8 ? e : d, c.enable};
        ExpectRows(page, rows);
        EXPECT_EQ(Number(page), "5");
        EXPECT_EQ(page->m_position, c.position);
        if (!c.enable) {
            EXPECT_FALSE(controls::Usable(page, CMemorySwitchPage::kBackId));
            EXPECT_FALSE(controls::Usable(page, CMemorySwitchPage::kNextId));
        } else {
            // The lists show switch 1 but belong to no switch: a choice stores nothing,
            // least of all into switch 12.
            Choose(page, 2, "Enable");
            Choose(page, 8, "No Change");
        }
        EXPECT_EQ(dlg->Status(), StatusOf(kSwitches));
    }
}

// Every pin of every row goes Off, switch 12 included; the page then shows switch 1, so the
// next choice and the next step start from what is on screen.
TEST_F(MemorySwitchPageTest, AllSwitchesOffShowsSwitchOne)
{
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        CMemorySwitchPage* page = Read();
        GoTo(page, 7);
        // As the status window disables its actions while it writes.
        if (!enabled)
            page->ShowSwitch(1, false);
        const PrinterStatus before = dlg->Status();
        page->SetAllSwitchesOff();

        PrinterStatus expected = before;
        for (MemorySwitchRow& row : expected.switches)
            for (int k = 1; k <= 8; ++k)
                row.pin[static_cast<size_t>(k)] = Off;
        EXPECT_EQ(dlg->Status(), expected) << "the spare slots and the double-byte font stay";
        for (const MemorySwitchRow& row : dlg->Status().switches)
            EXPECT_EQ(EncodeSwitchCharacters(row), (std::array<uint8_t, 8>{'0', '0', '0', '0', '0', '0', '0', '0'}));

        EXPECT_EQ(page->m_position, 1);
        if (!enabled) {
            for (int k = 1; k <= 8; ++k)
                EXPECT_FALSE(List(page, k)->isEnabled()) << k;
            continue;
        }
        EXPECT_EQ(Number(page), "1");
        EXPECT_EQ(Label(page, 1)->text(), kSpeed);
        for (int k = 1; k <= 8; ++k)
            EXPECT_EQ(List(page, k)->currentText(), "Disable") << k;
        EXPECT_FALSE(controls::Usable(page, CMemorySwitchPage::kBackId));

        Choose(page, 8, "Enable");
        expected.switches[0].pin[8] = On;
        EXPECT_EQ(dlg->Status(), expected);
        controls::Click(page, CMemorySwitchPage::kNextId);
        EXPECT_EQ(Number(page), "2");
    }
}

// Keyboard and screen reader: Tab reaches every editable list in pin order, then Back and
// Next; each list is labelled by its pin's label and still tells its current choice.
TEST_F(MemorySwitchPageTest, ListsAreReachedWithTabAndNamedByTheirLabels)
{
    CMemorySwitchPage* page = Read();
    GoTo(page, 4);
    QApplication::setActiveWindow(dlg.get());
    List(page, 1)->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), List(page, 1));
    std::vector<QWidget*> reached{QApplication::focusWidget()};
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.push_back(QApplication::focusWidget());
    }
    const std::vector<QWidget*> expected{List(page, 1),
                                         List(page, 2),
                                         List(page, 5),
                                         List(page, 6),
                                         List(page, 7),
                                         List(page, 8),
                                         controls::Find(page, CMemorySwitchPage::kBackId),
                                         controls::Find(page, CMemorySwitchPage::kNextId)};
    EXPECT_EQ(reached, expected);

    for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        QComboBox* list = List(page, k);
        EXPECT_EQ(Label(page, k)->buddy(), list);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
        ASSERT_NE(iface, nullptr);
        bool labelled = false;
        for (const auto& relation : iface->relations(QAccessible::Label))
            labelled = labelled || relation.first->object() == Label(page, k);
        EXPECT_TRUE(labelled);
        EXPECT_EQ(iface->text(QAccessible::Value), list->currentText());
        EXPECT_TRUE(list->accessibleName().isEmpty());
        // What a screen reader reads for the label is what is shown for this switch.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(Label(page, k))->text(QAccessible::Name),
                  Label(page, k)->text());
    }
    QWidget* number = controls::Find(page, CMemorySwitchPage::kSwitchNumberId);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(number)->text(QAccessible::Name), "4");

    // Alt with the underlined letter presses the button (the click follows a moment later).
    for (const auto& [key, id] :
         {std::pair{Qt::Key_N, CMemorySwitchPage::kNextId}, std::pair{Qt::Key_B, CMemorySwitchPage::kBackId}}) {
        auto* button = controls::Find<QPushButton>(page, id);
        EXPECT_FALSE(button->isDown());
        QTest::keyClick(dlg->windowHandle(), key, Qt::AltModifier);
        EXPECT_TRUE(button->isDown()) << id;
    }
    EXPECT_EQ(controls::Find<QPushButton>(page, CMemorySwitchPage::kBackId)->text(), "< &Back");
    EXPECT_EQ(controls::Find<QPushButton>(page, CMemorySwitchPage::kNextId)->text(), "&Next >");
}

// Switch 2's fixed lists show what the printer setting page's choices wrote, and stay fixed.
TEST_F(MemorySwitchPageTest, SwitchTwoShowsTheSettingPagesChoices)
{
    const QString d = "Disable", e = "Enable";
    const struct {
        const char* name;
        int list;
        const char* entry;
        QString destination;
        std::array<QString, 6> codePagePins; // pins 3 to 8, pin 3 the highest bit
    } cases[] = {
        // Code page 2 is bit 1, pin 5; code page 32 the highest bit, pin 3.
        {"code page 2",
         CPrinterSettingPage::kCodePageId,
         "PC850 (Multilingual)",
         "Single byte Country",
         {d, d, e, d, d, d}},
        {"code page 32", CPrinterSettingPage::kCodePageId, "PC852 (MSAN)", "Single byte Country", {e, d, d, d, d, d}},
        {"double-byte font", CPrinterSettingPage::kDoubleByteFontId, "KS5601(Korean)", "Double byte Country", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMemorySwitchPage* page = Read();
        Tabs()->setCurrentIndex(1);
        ChooseIn(SettingPage(), c.list, c.entry);
        Tabs()->setCurrentIndex(0);
        GoTo(page, 2);

        const MemorySwitchRow& row = dlg->Status().switches[1];
        EXPECT_EQ(List(page, 1)->currentText(), c.destination);
        EXPECT_EQ(row.pin[1], c.destination == "Double byte Country" ? On : Off);
        for (int k = 3; k <= 8; ++k) {
            SCOPED_TRACE(k);
            if (!c.codePagePins[0].isEmpty()) {
                EXPECT_EQ(List(page, k)->currentText(), c.codePagePins[static_cast<size_t>(k - 3)]);
            }
            EXPECT_EQ(List(page, k)->currentIndex(), row.pin[static_cast<size_t>(k)]);
        }
        for (int k : {1, 3, 4, 5, 6, 7, 8})
            EXPECT_FALSE(List(page, k)->isEnabled()) << k;
    }
}
