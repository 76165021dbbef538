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
    EXPECT_TRUE(qobject_cast<QRadioButton*>(Ctl(1018))->isChecked());
    EXPECT_EQ(List(1022)->currentText(), "COM1");
    EXPECT_EQ(List(1024)->currentText(), "9600");
    EXPECT_EQ(List(1025)->currentText(), "8");
    EXPECT_EQ(List(1026)->currentText(), "None");
    EXPECT_EQ(List(1027)->currentText(), "1");
    EXPECT_EQ(List(1031)->currentText(), "Hardware");
    EXPECT_FALSE(Ctl(1028)->isEnabled());
    EXPECT_FALSE(Ctl(1029)->isEnabled());
    for (int id : {1022, 1024, 1025, 1026, 1027, 1031})
        EXPECT_TRUE(Ctl(id)->isEnabled()) << id;
    EXPECT_EQ(ButtonStates(), NotConnected());
    EXPECT_FALSE(dlg.Connected());
}

TEST_F(MainDlgTest, HasEveryControlWithItsCaptionAndItems)
{
    const std::vector<std::pair<int, QString>> buttons = {{1018, "SERIAL"},
                                                          {1019, "PARALLEL"},
                                                          {1020, "USB"},
                                                          {1021, "Ethernet"},
                                                          {1001, "Check Communication"},
                                                          {1023, "Self Test"},
                                                          {1030, "Run Manager"},
                                                          {1033, "Command Test Editor"},
                                                          {2, "Exit"}};
    for (const auto& [id, caption] : buttons) {
        ASSERT_NE(Button(id), nullptr) << id;
        EXPECT_EQ(Button(id)->text(), caption);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(Button(id))->text(QAccessible::Name), caption) << id;
    }
    EXPECT_EQ(Items(List(1022)),
              QStringList({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "\\\\.\\COM10",
                           "\\\\.\\COM11", "\\\\.\\COM12", "\\\\.\\COM13", "\\\\.\\COM14"}));
    EXPECT_EQ(Items(List(1024)), QStringList({"2400", "4800", "9600", "19200", "38400", "57600", "115200"}));
    EXPECT_EQ(Items(List(1025)), QStringList({"8", "7"}));
    EXPECT_EQ(Items(List(1026)), QStringList({"None", "Odd", "Even", "Mark", "Space"}));
    EXPECT_EQ(Items(List(1027)), QStringList({"1", "1.5", "2"}));
    EXPECT_EQ(Items(List(1031)), QStringList({"Hardware", "Xon/Xoff", "None"}));
    // Six drop-down lists: none takes typed text.
    for (int id : {1022, 1024, 1025, 1026, 1027, 1031})
        EXPECT_FALSE(List(id)->isEditable()) << id;

    QStringList groups;
    for (auto* g : Dlg().findChildren<QGroupBox*>())
        groups << g->title();
    EXPECT_TRUE(groups.contains("Interface Type"));
    EXPECT_TRUE(groups.contains("Communication Setting"));
    QStringList labels;
    for (auto* l : Dlg().findChildren<QLabel*>())
        labels << l->text();
    for (const char* text : {"Port", "Baud Rate", "Data Bits", "Parity", "Stop Bits", "Flow Control", "IP", "Port "})
        EXPECT_TRUE(labels.contains(text)) << text;
    EXPECT_TRUE(qobject_cast<QPushButton*>(Ctl(1001))->isDefault());
    // The lists are labelled by their captions and still read their entries; the fields have
    // names of their own.
    const std::pair<int, const char*> lists[] = {{1022, "Port"},   {1024, "Baud Rate"}, {1025, "Data Bits"},
                                                 {1026, "Parity"}, {1027, "Stop Bits"}, {1031, "Flow Control"}};
    for (const auto& [id, caption] : lists) {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(Ctl(id));
        QStringList labelledBy;
        for (const auto& relation : list->relations(QAccessible::Label))
            labelledBy << relation.first->text(QAccessible::Name);
        EXPECT_EQ(labelledBy, QStringList{caption}) << id;
        EXPECT_EQ(list->text(QAccessible::Value), List(id)->currentText()) << id;
    }
    for (int id : {1028, 1029})
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(Ctl(id))->text(QAccessible::Name).isEmpty()) << id;
}

TEST_F(MainDlgTest, InterfaceRadiosFillAndEnableTheirControls)
{
    Dlg();
    Click(1019); // PARALLEL
    EXPECT_EQ(Items(List(1022)), QStringList({"LPT1", "LPT2", "LPT3"}));
    EXPECT_EQ(List(1022)->currentText(), "LPT1");
    EXPECT_TRUE(Ctl(1022)->isEnabled());
    for (int id : {1024, 1025, 1026, 1027, 1031, 1028, 1029})
        EXPECT_FALSE(Ctl(id)->isEnabled()) << id;
    EXPECT_EQ(List(1024)->currentText(), "9600"); // kept, though disabled

    Click(1018); // SERIAL selects 19200 although start-up chose 9600
    EXPECT_EQ(List(1022)->currentText(), "COM1");
    EXPECT_EQ(List(1024)->currentText(), "19200");
    EXPECT_EQ(List(1025)->currentText(), "8");

    Click(1021); // Ethernet
    EXPECT_FALSE(Ctl(1022)->isEnabled());
    EXPECT_TRUE(Ctl(1028)->isEnabled());
    EXPECT_TRUE(Ctl(1029)->isEnabled());
    EXPECT_EQ(qobject_cast<CIpAddressCtrl*>(Ctl(1028))->Address(), CMainDlg::kDefaultPrinterAddress);
    EXPECT_EQ(qobject_cast<QLineEdit*>(Ctl(1029))->text(), "9100");
    EXPECT_EQ(Dlg().Kind(), Ethernet);
    EXPECT_TRUE(tp.prompter.messages.empty());
}

TEST_F(MainDlgTest, UsbWithoutPrinterFallsBackToSerial)
{
    Dlg();
    Click(1020);
    ASSERT_EQ(tp.prompter.messages.size(), 1u);
    EXPECT_EQ(tp.prompter.messages[0].text, "Printer is not connected by USB.\nPlease, turn on the printer!!");
    EXPECT_EQ(tp.prompter.messages[0].title, "Information");
    EXPECT_EQ(tp.prompter.messages[0].icon, MsgIcon::Information);
    EXPECT_TRUE(qobject_cast<QRadioButton*>(Ctl(1018))->isChecked());
    EXPECT_EQ(Dlg().Kind(), Serial);
    EXPECT_EQ(List(1022)->currentText(), "COM1");
    EXPECT_EQ(List(1024)->currentText(), "9600");
    EXPECT_TRUE(Ctl(1024)->isEnabled());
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
        dlg = std::make_unique<CMainDlg>(tp.platform, QString::fromLatin1(c.commandLine));
        List(1024)->setCurrentIndex(5); // 57600
        List(1025)->setCurrentIndex(1); // 7
        List(1026)->setCurrentIndex(3); // Mark
        List(1027)->setCurrentIndex(2); // 2
        List(1031)->setCurrentIndex(2); // None
        Click(1001);                    // takes the settings from the lists
        for (int id : {1025, 1026, 1027, 1031})
            List(id)->setCurrentIndex(0);

        Click(1019); // PARALLEL
        EXPECT_EQ(List(1022)->currentText(), "LPT1");
        Click(1018); // SERIAL
        EXPECT_EQ((QStringList{List(1026)->currentText(), List(1027)->currentText(), List(1031)->currentText()}),
                  c.expected);
        // The radio's own choices come after the stored ones.
        EXPECT_EQ(List(1022)->currentText(), "COM1");
        EXPECT_EQ(List(1024)->currentText(), "19200");
        EXPECT_EQ(List(1025)->currentText(), "8");
    }
}

TEST_F(MainDlgTest, CheckCommunicationTakesIndexesAndNumbersFromTheLists)
{
    tp.serial.Attach("\\\\.\\COM12");
    Dlg();
    List(1022)->setCurrentIndex(11); // "\\.\COM12"
    List(1024)->setCurrentIndex(6);
    List(1025)->setCurrentIndex(1);
    List(1026)->setCurrentIndex(4);
    List(1027)->setCurrentIndex(2);
    List(1031)->setCurrentIndex(1);
    Click(1001);
    ASSERT_TRUE(Dlg().Connected());
    EXPECT_EQ(Dlg().PortName(), "\\\\.\\COM12");
    EXPECT_EQ(tp.serial.calls.front(), "CreateFile \\\\.\\COM12");
    EXPECT_EQ(tp.serial.lastDcb.BaudRate, 115200u);
    EXPECT_EQ(tp.serial.lastDcb.ByteSize, 7);
    EXPECT_EQ(tp.serial.lastDcb.Parity, 4);
    EXPECT_EQ(tp.serial.lastDcb.StopBits, 2);
    EXPECT_TRUE(tp.serial.lastDcb.fOutX);

    emit List(1026)->activated(4); // a change of setting drops the connection
    ASSERT_FALSE(Dlg().Connected());
    // A port list without selection gives no name, so no link is configured.
    List(1022)->setCurrentIndex(-1);
    tp.prompter.Clear();
    Click(1001);
    EXPECT_EQ(Dlg().PortName(), "");
    EXPECT_EQ(tp.prompter.Texts(), QStringList{"Port Configuration Set Error!"});
    List(1022)->setCurrentIndex(11);
    Click(1001);
    ASSERT_TRUE(Dlg().Connected());
    EXPECT_EQ(tp.serial.lastDcb.Parity, 4);
}

// Keys typed into the parity list only search its entries: no text of its own is ever taken,
// and what is connected with is always one of the five parities.
TEST_F(MainDlgTest, TheParityListTakesNoTypedText)
{
    QComboBox* parity = List(1026);
    parity->setFocus();
    QTest::keyClicks(parity, QStringLiteral("Banana"));
    EXPECT_TRUE(Items(parity).contains(parity->currentText())) << parity->currentText().toStdString();
    QTest::keyClick(parity, Qt::Key_Home);
    QTest::keyClick(parity, Qt::Key_Down);
    EXPECT_EQ(parity->currentText(), "Odd");
    Click(1001);
    ASSERT_TRUE(Dlg().Connected());
    EXPECT_EQ(tp.serial.lastDcb.Parity, 1);
}

TEST_F(MainDlgTest, SelfTestSendsTheCommandAndHoldsTheToolButtonsForItsWait)
{
    Click(1001);
    ASSERT_TRUE(Dlg().Connected());
    printer->received.clear();
    std::vector<bool> during;
    tp.clock.onSleep = [&](int) { during = ButtonStates(); };
    tp.clock.ClearSleeps();
    Click(1023);
    tp.clock.onSleep = nullptr;
    EXPECT_EQ(printer->received, (std::vector<uint8_t>{0x1D, 0x28, 0x41, 0x02, 0x00, 0x01, 0x02}));
    EXPECT_EQ(tp.clock.Sleeps(), std::vector<int>{4300});
    EXPECT_EQ(during, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(ButtonStates(), ConnectedState());
    EXPECT_EQ(printer->state.selfTestPrints, 1);
}

TEST_F(MainDlgTest, ListChangeOrRadioWhileConnectedDropsTheConnection)
{
    for (int id : {1022, 1024, 1025, 1026, 1027, 1031}) {
        Click(1001);
        ASSERT_TRUE(Dlg().Connected()) << id;
        ASSERT_EQ(tp.serial.openDevices, 1);
        emit List(id)->activated(0);
        EXPECT_FALSE(Dlg().Connected()) << id;
        EXPECT_EQ(tp.serial.openDevices, 0) << id;
        EXPECT_EQ(ButtonStates(), NotConnected()) << id;
        // The same change while not connected does nothing.
        emit List(id)->activated(0);
        EXPECT_EQ(ButtonStates(), NotConnected());
    }
    Click(1001);
    ASSERT_TRUE(Dlg().Connected());
    Click(1019);
    EXPECT_FALSE(Dlg().Connected());
    EXPECT_EQ(tp.serial.openDevices, 0);
}

TEST_F(MainDlgTest, ToolWindowsBorrowTheOpenPort)
{
    Click(1001);
    ASSERT_TRUE(Dlg().Connected());
    CPrinterPort* seenPort = nullptr;
    InterfaceKind seenKind = Usb;
    tp.prompter.modalHandlers.push_back([&](QDialog& d) {
        auto& status = dynamic_cast<CStatusDlg&>(d);
        seenPort = status.Port();
        seenKind = status.Kind();
        return int(IDCANCEL);
    });
    Click(1030);
    EXPECT_EQ(seenPort, &Dlg().Port());
    EXPECT_EQ(seenKind, Serial);
    EXPECT_TRUE(Dlg().Connected());
    EXPECT_EQ(tp.serial.openDevices, 1);
    EXPECT_EQ(Dlg().result(), 0);

    tp.prompter.modalHandlers.push_back([&](QDialog& d) {
        EXPECT_NE(dynamic_cast<CCommandEditorDlg*>(&d), nullptr);
        return int(IDOK);
    });
    Click(1033);
    EXPECT_TRUE(Dlg().Connected());
    EXPECT_EQ(Dlg().result(), 0);

    // A status window that ends with OK ends the main window too.
    tp.prompter.modalHandlers.push_back([](QDialog&) { return int(IDOK); });
    Click(1030);
    EXPECT_EQ(Dlg().result(), IDOK);
}

TEST_F(MainDlgTest, EthernetOffersPort9100AfterASerialCheck)
{
    Click(1001);
    ASSERT_TRUE(Dlg().Connected());
    Click(1021);
    EXPECT_EQ(qobject_cast<QLineEdit*>(Ctl(1029))->text(), "9100");
    EXPECT_EQ(qobject_cast<CIpAddressCtrl*>(Ctl(1028))->Address(), CMainDlg::kDefaultPrinterAddress);
}

TEST_F(MainDlgTest, ContextMenuEndsWithTheAboutItemAfterASeparator)
{
    Dlg().show();
    QStringList seen;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        const QList<QAction*> actions = menu->actions();
        for (QAction* a : actions)
            seen << (a->isSeparator() ? QStringLiteral("-") : a->text());
        actions.last()->trigger();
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
    Click(1021); // Ethernet
    auto* field = qobject_cast<QLineEdit*>(Ctl(1029));
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {{"70000", "7000"}, {"65535", "65535"}, {"65536", "6553"}, {"9100x", "9100"}, {"1", "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        field->clear();
        field->setFocus();
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        EXPECT_EQ(field->text(), c.kept);
    }
}
