/*
 * Tests the main window: its controls and captions, how the interface radios fill and enable the
 * setting lists, and how Check Communication opens a link on the test platform's simulated serial
 * ports. Further tests cover how the connection is dropped, lent to tool windows or used by Self
 * Test. Each test uses the MainDlgTest fixture, which attaches a printer simulation to COM1 and
 * whose prompter records message boxes and answers modal windows through handlers queued in
 * advance. Checks reach the window only through its control ids and public accessors.
 */
#include "MainDlgFixture.h"

#include <QAccessible>
#include <QTest>

#include "app/CIpAddressCtrl.h"
#include "editor/CCommandEditorDlg.h"
#include "status/CStatusDlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest/QTest>

namespace {

// Every entry of a list, in order, for comparison with the expected items.
QStringList Items(QComboBox* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}

} // namespace

TEST_F(MainDlgTest, StartsOnSerialWithTheDefaultSelections)
{
    CMainDlg& dlg = Dlg();
    EXPECT_EQ(dlg.windowTitle(), "KVT-610RX/610turboX/612turboX TALO");
    EXPECT_TRUE(qobject_cast<QRadioButton*>(Ctl(CMainDlg::kSerialId))->isChecked());
    EXPECT_EQ(List(CMainDlg::kPortId)->currentText(), "COM1");
    EXPECT_EQ(List(CMainDlg::kBaudRateId)->currentText(), "9600");
    EXPECT_EQ(List(CMainDlg::kDataBitsId)->currentText(), "8");
    EXPECT_EQ(List(CMainDlg::kParityId)->currentText(), "None");
    EXPECT_EQ(List(CMainDlg::kStopBitsId)->currentText(), "1");
    EXPECT_EQ(List(CMainDlg::kFlowControlId)->currentText(), "Hardware");
    EXPECT_FALSE(Ctl(CMainDlg::kIpAddressId)->isEnabled());
    EXPECT_FALSE(Ctl(CMainDlg::kTcpPortId)->isEnabled());
    for (int id : kSettingLists)
        EXPECT_TRUE(Ctl(id)->isEnabled()) << id;
    EXPECT_EQ(ButtonStates(), NotConnected());
    EXPECT_FALSE(dlg.Connected());
}

TEST_F(MainDlgTest, HasEveryControlWithItsCaptionAndItems)
{
    const std::vector<std::pair<int, QString>> buttons = {{CMainDlg::kSerialId, "SERIAL"},
                                                          {CMainDlg::kParallelId, "PARALLEL"},
                                                          {CMainDlg::kUsbId, "USB"},
                                                          {CMainDlg::kEthernetId, "Ethernet"},
                                                          {CMainDlg::kCheckCommunicationId, "Check Communication"},
                                                          {CMainDlg::kSelfTestId, "Self Test"},
                                                          {CMainDlg::kRunManagerId, "Run Manager"},
                                                          {CMainDlg::kCommandTestEditorId, "Command Test Editor"},
                                                          {IDCANCEL, "Exit"}};
    for (const auto& [id, caption] : buttons) {
        ASSERT_NE(Button(id), nullptr) << id;
        EXPECT_EQ(Button(id)->text(), caption);
        // Captions are checked both as button text and as the accessible name that screen readers
        // announce.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(Button(id))->text(QAccessible::Name), caption) << id;
    }
    EXPECT_EQ(Items(List(CMainDlg::kPortId)),
              QStringList({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "\\\\.\\COM10",
                           "\\\\.\\COM11", "\\\\.\\COM12", "\\\\.\\COM13", "\\\\.\\COM14"}));
    EXPECT_EQ(Items(List(CMainDlg::kBaudRateId)),
              QStringList({"2400", "4800", "9600", "19200", "38400", "57600", "115200"}));
    EXPECT_EQ(Items(List(CMainDlg::kDataBitsId)), QStringList({"8", "7"}));
    EXPECT_EQ(Items(List(CMainDlg::kParityId)), QStringList({"None", "Odd", "Even", "Mark", "Space"}));
    EXPECT_EQ(Items(List(CMainDlg::kStopBitsId)), QStringList({"1", "1.5", "2"}));
    EXPECT_EQ(Items(List(CMainDlg::kFlowControlId)), QStringList({"Hardware", "Xon/Xoff", "None"}));
    // Six drop-down lists: none takes typed text.
    for (int id : kSettingLists)
        EXPECT_FALSE(List(id)->isEditable()) << id;

    QStringList groups;
    for (auto* g : Dlg().findChildren<QGroupBox*>())
        groups << g->title();
    EXPECT_TRUE(groups.contains("Interface Type"));
    EXPECT_TRUE(groups.contains("Communication Setting"));
    QStringList labels;
    for (auto* l : Dlg().findChildren<QLabel*>())
        labels << l->text();
    // "Port " with a trailing blank is a second label, told apart from the port list's "Port" only
    // by that blank.
    for (const char* text : {"Port", "Baud Rate", "Data Bits", "Parity", "Stop Bits", "Flow Control", "IP", "Port "})
        EXPECT_TRUE(labels.contains(text)) << text;
    // As the default button, Check Communication is the one that Enter presses.
    EXPECT_TRUE(qobject_cast<QPushButton*>(Ctl(CMainDlg::kCheckCommunicationId))->isDefault());
    // The lists are labelled by their captions and still read their entries; the fields have
    // names of their own.
    const std::pair<int, const char*> lists[] = {
        {CMainDlg::kPortId, "Port"},          {CMainDlg::kBaudRateId, "Baud Rate"},
        {CMainDlg::kDataBitsId, "Data Bits"}, {CMainDlg::kParityId, "Parity"},
        {CMainDlg::kStopBitsId, "Stop Bits"}, {CMainDlg::kFlowControlId, "Flow Control"}};
    for (const auto& [id, caption] : lists) {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(Ctl(id));
        QStringList labelledBy;
        for (const auto& relation : list->relations(QAccessible::Label))
            labelledBy << relation.first->text(QAccessible::Name);
        EXPECT_EQ(labelledBy, QStringList{caption}) << id;
        EXPECT_EQ(list->text(QAccessible::Value), List(id)->currentText()) << id;
    }
    // For the IP and TCP fields only a non-empty accessible name is required, not a label
    // relation.
    for (int id : {CMainDlg::kIpAddressId, CMainDlg::kTcpPortId})
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(Ctl(id))->text(QAccessible::Name).isEmpty()) << id;
}

TEST_F(MainDlgTest, InterfaceRadiosFillAndEnableTheirControls)
{
    Dlg();
    Click(CMainDlg::kParallelId); // PARALLEL
    EXPECT_EQ(Items(List(CMainDlg::kPortId)), QStringList({"LPT1", "LPT2", "LPT3"}));
    EXPECT_EQ(List(CMainDlg::kPortId)->currentText(), "LPT1");
    EXPECT_TRUE(Ctl(CMainDlg::kPortId)->isEnabled());
    // A parallel port needs no line settings, so everything except the port list is disabled.
    for (int id : {CMainDlg::kBaudRateId, CMainDlg::kDataBitsId, CMainDlg::kParityId, CMainDlg::kStopBitsId,
                   CMainDlg::kFlowControlId, CMainDlg::kIpAddressId, CMainDlg::kTcpPortId})
        EXPECT_FALSE(Ctl(id)->isEnabled()) << id;
    EXPECT_EQ(List(CMainDlg::kBaudRateId)->currentText(), "9600"); // kept, though disabled

    Click(CMainDlg::kSerialId); // SERIAL selects 19200 although start-up chose 9600
    EXPECT_EQ(List(CMainDlg::kPortId)->currentText(), "COM1");
    EXPECT_EQ(List(CMainDlg::kBaudRateId)->currentText(), "19200");
    EXPECT_EQ(List(CMainDlg::kDataBitsId)->currentText(), "8");

    Click(CMainDlg::kEthernetId); // Ethernet
    EXPECT_FALSE(Ctl(CMainDlg::kPortId)->isEnabled());
    EXPECT_TRUE(Ctl(CMainDlg::kIpAddressId)->isEnabled());
    EXPECT_TRUE(Ctl(CMainDlg::kTcpPortId)->isEnabled());
    // Ethernet fills in the window's default printer address and TCP port 9100.
    EXPECT_EQ(qobject_cast<CIpAddressCtrl*>(Ctl(CMainDlg::kIpAddressId))->Address(), CMainDlg::kDefaultPrinterAddress);
    EXPECT_EQ(qobject_cast<QLineEdit*>(Ctl(CMainDlg::kTcpPortId))->text(), "9100");
    EXPECT_EQ(Dlg().Kind(), Ethernet);
    EXPECT_TRUE(tp.prompter.messages.empty());
}

TEST_F(MainDlgTest, UsbWithoutPrinterFallsBackToSerial)
{
    Dlg();
    // No USB printer is attached on the test platform, so the search finds none.
    Click(CMainDlg::kUsbId);
    ASSERT_EQ(tp.prompter.messages.size(), 1u);
    EXPECT_EQ(tp.prompter.messages[0].text, "Printer is not connected by USB.\nPlease, turn on the printer!!");
    EXPECT_EQ(tp.prompter.messages[0].title, "Information");
    EXPECT_EQ(tp.prompter.messages[0].icon, MsgIcon::Information);
    EXPECT_TRUE(qobject_cast<QRadioButton*>(Ctl(CMainDlg::kSerialId))->isChecked());
    EXPECT_EQ(Dlg().Kind(), Serial);
    EXPECT_EQ(List(CMainDlg::kPortId)->currentText(), "COM1");
    EXPECT_EQ(List(CMainDlg::kBaudRateId)->currentText(), "9600");
    // The fallback re-enables the serial lists and shows the start-up port and baud rate.
    EXPECT_TRUE(Ctl(CMainDlg::kBaudRateId)->isEnabled());
}

TEST_F(MainDlgTest, WithACommandLineARadioClickShowsTheStoredSettingsAgain)
{
    // Started by a driver (a printer name on the command line), refilling the lists shows the
    // stored parity, stop bits and flow control again; without one the lists keep what they show.
    const struct {
        const char* commandLine;
        QStringList expected; // parity, stop bits, flow
    } cases[] = {{"Receipt Printer", {"Mark", "2", "None"}}, {"", {"None", "1", "Hardware"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commandLine);
        // A fresh window for each case, so settings stored by the first case cannot carry into the
        // second.
        dlg = std::make_unique<CMainDlg>(tp.platform, QString::fromLatin1(c.commandLine));
        List(CMainDlg::kBaudRateId)->setCurrentIndex(5);    // 57600
        List(CMainDlg::kDataBitsId)->setCurrentIndex(1);    // 7
        List(CMainDlg::kParityId)->setCurrentIndex(3);      // Mark
        List(CMainDlg::kStopBitsId)->setCurrentIndex(2);    // 2
        List(CMainDlg::kFlowControlId)->setCurrentIndex(2); // None
        Click(CMainDlg::kCheckCommunicationId);             // takes the settings from the lists
        // The four lists are reset to their first entries, so whatever SERIAL shows afterwards
        // comes either from the stored settings or from these resets.
        for (int id : {CMainDlg::kDataBitsId, CMainDlg::kParityId, CMainDlg::kStopBitsId, CMainDlg::kFlowControlId})
            List(id)->setCurrentIndex(0);

        Click(CMainDlg::kParallelId); // PARALLEL
        EXPECT_EQ(List(CMainDlg::kPortId)->currentText(), "LPT1");
        Click(CMainDlg::kSerialId); // SERIAL
        EXPECT_EQ((QStringList{List(CMainDlg::kParityId)->currentText(), List(CMainDlg::kStopBitsId)->currentText(),
                               List(CMainDlg::kFlowControlId)->currentText()}),
                  c.expected);
        // The radio's own choices come after the stored ones.
        EXPECT_EQ(List(CMainDlg::kPortId)->currentText(), "COM1");
        EXPECT_EQ(List(CMainDlg::kBaudRateId)->currentText(), "19200");
        EXPECT_EQ(List(CMainDlg::kDataBitsId)->currentText(), "8");
    }
}

TEST_F(MainDlgTest, CheckCommunicationTakesIndexesAndNumbersFromTheLists)
{
    // A second simulated device, so the connection can succeed on \\.\COM12.
    tp.serial.Attach("\\\\.\\COM12");
    Dlg();
    // Index 11 counts from COM1 at 0.
    List(CMainDlg::kPortId)->setCurrentIndex(11); // "\\.\COM12"
    List(CMainDlg::kBaudRateId)->setCurrentIndex(6);
    List(CMainDlg::kDataBitsId)->setCurrentIndex(1);
    List(CMainDlg::kParityId)->setCurrentIndex(4);
    List(CMainDlg::kStopBitsId)->setCurrentIndex(2);
    List(CMainDlg::kFlowControlId)->setCurrentIndex(1);
    Click(CMainDlg::kCheckCommunicationId);
    ASSERT_TRUE(Dlg().Connected());
    EXPECT_EQ(Dlg().PortName(), "\\\\.\\COM12");
    EXPECT_EQ(tp.serial.calls.front(), "CreateFile \\\\.\\COM12");
    // Baud index 6 is 115200 and data-bits index 1 is 7. Parity index 4 and stop-bits index 2
    // reach the DCB unchanged as 4 and 2, and flow index 1 (Xon/Xoff) sets fOutX.
    EXPECT_EQ(tp.serial.lastDcb.BaudRate, 115200u);
    EXPECT_EQ(tp.serial.lastDcb.ByteSize, 7);
    EXPECT_EQ(tp.serial.lastDcb.Parity, 4);
    EXPECT_EQ(tp.serial.lastDcb.StopBits, 2);
    EXPECT_TRUE(tp.serial.lastDcb.fOutX);

    // setCurrentIndex does not emit activated, so the signal is emitted directly, as a user's
    // choice would emit it.
    emit List(CMainDlg::kParityId)->activated(4); // a change of setting drops the connection
    ASSERT_FALSE(Dlg().Connected());
    // A port list without selection gives no name, so no link is configured.
    List(CMainDlg::kPortId)->setCurrentIndex(-1);
    // Cleared so that only the message from this click is compared.
    tp.prompter.Clear();
    Click(CMainDlg::kCheckCommunicationId);
    EXPECT_EQ(Dlg().PortName(), "");
    EXPECT_EQ(tp.prompter.Texts(), QStringList{"Port Configuration Set Error!"});
    // Selecting the port again is enough to connect, and the parity chosen earlier is still used.
    List(CMainDlg::kPortId)->setCurrentIndex(11);
    Click(CMainDlg::kCheckCommunicationId);
    ASSERT_TRUE(Dlg().Connected());
    EXPECT_EQ(tp.serial.lastDcb.Parity, 4);
}

// Keys typed into the parity list only search its entries: no text of its own is ever taken,
// and what is connected with is always one of the five parities.
TEST_F(MainDlgTest, TheParityListTakesNoTypedText)
{
    QComboBox* parity = List(CMainDlg::kParityId);
    parity->setFocus();
    // In a combo box that is not editable, typed letters only jump between matching entries.
    QTest::keyClicks(parity, QStringLiteral("Banana"));
    EXPECT_TRUE(Items(parity).contains(parity->currentText())) << parity->currentText().toStdString();
    // Home selects the first entry, None, and Down moves to Odd, which goes to the DCB as 1.
    QTest::keyClick(parity, Qt::Key_Home);
    QTest::keyClick(parity, Qt::Key_Down);
    EXPECT_EQ(parity->currentText(), "Odd");
    Click(CMainDlg::kCheckCommunicationId);
    ASSERT_TRUE(Dlg().Connected());
    EXPECT_EQ(tp.serial.lastDcb.Parity, 1);
}

TEST_F(MainDlgTest, SelfTestSendsTheCommandAndHoldsTheToolButtonsForItsWait)
{
    Click(CMainDlg::kCheckCommunicationId);
    ASSERT_TRUE(Dlg().Connected());
    // Cleared so that only the bytes sent by Self Test are compared.
    printer->received.clear();
    std::vector<bool> during;
    tp.clock.onSleep = [&](int) { during = ButtonStates(); };
    // Only the self test's waits are recorded: one wait of 4300 ms.
    tp.clock.ClearSleeps();
    Click(CMainDlg::kSelfTestId);
    tp.clock.onSleep = nullptr;
    EXPECT_EQ(printer->received, (std::vector<uint8_t>{0x1D, 0x28, 0x41, 0x02, 0x00, 0x01, 0x02}));
    EXPECT_EQ(tp.clock.Sleeps(), std::vector<int>{4300});
    // During the wait every tool button except Self Test is disabled; afterwards all come back.
    EXPECT_EQ(during, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(ButtonStates(), ConnectedState());
    EXPECT_EQ(printer->state.selfTestPrints, 1);
}

TEST_F(MainDlgTest, ListChangeOrRadioWhileConnectedDropsTheConnection)
{
    for (int id : kSettingLists) {
        Click(CMainDlg::kCheckCommunicationId);
        ASSERT_TRUE(Dlg().Connected()) << id;
        ASSERT_EQ(tp.serial.openDevices, 1);
        // Any list activation while connected closes the open device and drops the connection.
        emit List(id)->activated(0);
        EXPECT_FALSE(Dlg().Connected()) << id;
        EXPECT_EQ(tp.serial.openDevices, 0) << id;
        EXPECT_EQ(ButtonStates(), NotConnected()) << id;
        // The same change while not connected does nothing.
        emit List(id)->activated(0);
        EXPECT_EQ(ButtonStates(), NotConnected());
    }
    Click(CMainDlg::kCheckCommunicationId);
    ASSERT_TRUE(Dlg().Connected());
    // Choosing another interface drops the connection just as a list change does.
    Click(CMainDlg::kParallelId);
    EXPECT_FALSE(Dlg().Connected());
    EXPECT_EQ(tp.serial.openDevices, 0);
}

TEST_F(MainDlgTest, ToolWindowsBorrowTheOpenPort)
{
    Click(CMainDlg::kCheckCommunicationId);
    ASSERT_TRUE(Dlg().Connected());
    CPrinterPort* seenPort = nullptr;
    InterfaceKind seenKind = Usb;
    // Answers the status window that Run Manager opens, recording the port and kind it was given
    // and closing it with Cancel.
    tp.prompter.modalHandlers.push_back([&](QDialog& d) {
        auto& status = dynamic_cast<CStatusDlg&>(d);
        seenPort = status.Port();
        seenKind = status.Kind();
        return int(IDCANCEL);
    });
    Click(CMainDlg::kRunManagerId);
    // The window is lent the main window's own port object, so the device stays open (openDevices
    // 1) and the connection survives.
    EXPECT_EQ(seenPort, &Dlg().Port());
    EXPECT_EQ(seenKind, Serial);
    EXPECT_TRUE(Dlg().Connected());
    EXPECT_EQ(tp.serial.openDevices, 1);
    // 0 means the main window has not been ended.
    EXPECT_EQ(Dlg().result(), 0);

    tp.prompter.modalHandlers.push_back([&](QDialog& d) {
        EXPECT_NE(dynamic_cast<CCommandEditorDlg*>(&d), nullptr);
        return int(IDOK);
    });
    Click(CMainDlg::kCommandTestEditorId);
    EXPECT_TRUE(Dlg().Connected());
    EXPECT_EQ(Dlg().result(), 0);

    // A status window that ends with OK ends the main window too.
    tp.prompter.modalHandlers.push_back([](QDialog&) { return int(IDOK); });
    Click(CMainDlg::kRunManagerId);
    EXPECT_EQ(Dlg().result(), IDOK);
}

TEST_F(MainDlgTest, EthernetOffersPort9100AfterASerialCheck)
{
    // A serial connection first, so the Ethernet defaults are checked after a link has been open.
    Click(CMainDlg::kCheckCommunicationId);
    ASSERT_TRUE(Dlg().Connected());
    Click(CMainDlg::kEthernetId);
    EXPECT_EQ(qobject_cast<QLineEdit*>(Ctl(CMainDlg::kTcpPortId))->text(), "9100");
    EXPECT_EQ(qobject_cast<CIpAddressCtrl*>(Ctl(CMainDlg::kIpAddressId))->Address(), CMainDlg::kDefaultPrinterAddress);
}

TEST_F(MainDlgTest, ContextMenuEndsWithTheAboutItemAfterASeparator)
{
    Dlg().show();
    QStringList seen;
    // The context menu runs its own event loop inside sendEvent, so the inspection is queued with
    // a zero-time timer and runs once the menu is open.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        const QList<QAction*> actions = menu->actions();
        for (QAction* a : actions)
            seen << (a->isSeparator() ? QStringLiteral("-") : a->text());
        // The last action is the About item; triggering it opens the About box, which the prompter
        // records by title.
        actions.last()->trigger();
        // Closing the menu ends its event loop, so sendEvent can return.
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), Dlg().mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&Dlg(), &event);
    ASSERT_GE(seen.size(), 2);
    EXPECT_EQ(seen.last(), "&About TALO...");
    EXPECT_EQ(seen[seen.size() - 2], "-");
    EXPECT_EQ(tp.prompter.modalTitles, (std::vector<QString>{"About TALO"}));
}

TEST_F(MainDlgTest, ContextMenuOpensThePrintersWindowBesideTheAboutBox)
{
    Dlg().show();
    QStringList seen;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
            seen << (a->isSeparator() ? QStringLiteral("-") : a->text());
        // The first action opens the Printers window.
        menu->actions().first()->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), Dlg().mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&Dlg(), &event);
    EXPECT_EQ(seen, (QStringList{"&Printers...", "-", "&About TALO..."}));
    EXPECT_EQ(tp.prompter.modalTitles, (std::vector<QString>{"Printers"}));
}

TEST_F(MainDlgTest, TcpPortFieldTakesOnlyPortNumbersWhileTyping)
{
    Click(CMainDlg::kEthernetId); // Ethernet
    auto* field = qobject_cast<QLineEdit*>(Ctl(CMainDlg::kTcpPortId));
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {{"70000", "7000"}, {"65535", "65535"}, {"65536", "6553"}, {"9100x", "9100"}, {"1", "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        field->clear();
        field->setFocus();
        // The field is cleared and typed into key by key, so each keystroke is checked as typed.
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        EXPECT_EQ(field->text(), c.kept);
    }
}
