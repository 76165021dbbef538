#include "MainDlgFixture.h"

#include <QRadioButton>

namespace {

QStringList Items(QComboBox* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

// Every read of the device was given a bound of at most a second.
::testing::AssertionResult ReadsBounded(const std::vector<std::string>& calls)
{
    int reads = 0;
    for (const std::string& call : calls) {
        if (call.rfind("ReadFile", 0) != 0)
            continue;
        ++reads;
        const size_t at = call.find(" within ");
        if (at == std::string::npos || std::stoi(call.substr(at + 8)) > 1000)
            return ::testing::AssertionFailure() << call;
    }
    if (reads == 0)
        return ::testing::AssertionFailure() << "nothing was read";
    return ::testing::AssertionSuccess();
}

class UsbCheckTest : public MainDlgTest {};

} // namespace

TEST_F(UsbCheckTest, ChoosingUsbListsEveryAttachedPrinterInOrder)
{
    std::string a, b, c;
    tp.usb.PlugPrinter(k612TurboX, &a);
    tp.usb.Plug(kQueldorVendor, 0x0020); // the vendor's other product
    tp.usb.PlugPrinter(k610RX, &b);
    tp.usb.PlugPrinter(k610TurboX, &c);
    ChooseUsb();
    EXPECT_TRUE(tp.prompter.messages.empty());
    EXPECT_EQ(Dlg().Kind(), Usb);
    EXPECT_EQ(Items(List(CMainDlg::kPortId)),
              (QStringList{QString::fromStdString("612turboX:" + a), QString::fromStdString("610RX:" + b),
                           QString::fromStdString("610turboX:" + c)}));
    EXPECT_EQ(List(CMainDlg::kPortId)->currentIndex(), 0);
    EXPECT_TRUE(Ctl(CMainDlg::kPortId)->isEnabled());
    EXPECT_EQ(tp.usb.openDevices, 0);
}

// Without the udev rule a printer cannot be opened and is not listed: the message says which
// and how to mend it, but only for a supported printer this user was refused.
TEST_F(UsbCheckTest, APrinterThatMayNotBeOpenedIsNamedWithTheFix)
{
    std::string refused, other, held;
    tp.usb.PlugPrinter(k610RX, &refused);
    tp.usb.Faults(refused).notPermitted = true;
    other = tp.usb.Plug(0x1234, 0x0001);
    tp.usb.Faults(other).notPermitted = true;
    tp.usb.PlugPrinter(k612TurboX, &held);
    tp.usb.Faults(held).heldByOther = true;
    ChooseUsb();
    EXPECT_EQ(tp.prompter.Texts(), QStringList{QString::fromStdString(
                                       "Printer is not connected by USB.\nPlease, turn on the printer!!\n"
                                       "This user may not open the printer at " +
                                       refused + ": install TALO's udev rule (README, section \"USB printers\").")});
    EXPECT_EQ(Dlg().Kind(), Serial);
}

TEST_F(UsbCheckTest, CheckCommunicationIdentifiesTheChosenPrinter)
{
    sim::PrinterSim& first = tp.usb.PlugPrinter(k610RX);
    sim::PrinterSim& second = tp.usb.PlugPrinter(k612TurboX);
    ChooseUsb();
    // Each device the search tried was told to the window's log, not to standard output.
    ASSERT_EQ(usbTrialLines.size(), 2u);
    EXPECT_NE(usbTrialLines[0].find("Attempting to open"), std::string::npos) << usbTrialLines[0];
    List(CMainDlg::kPortId)->setCurrentIndex(1);
    tp.usb.calls.clear();
    Click(CMainDlg::kCheckCommunicationId);
    EXPECT_TRUE(Dlg().Connected());
    EXPECT_EQ(tp.prompter.Texts(), QStringList{"Printer is connected."});
    EXPECT_EQ(second.received, kIdentificationBytes);
    EXPECT_TRUE(first.received.empty());
    EXPECT_TRUE(printer->received.empty()); // nothing went to the serial printer
    EXPECT_TRUE(ReadsBounded(tp.usb.calls));
    EXPECT_EQ(tp.usb.openDevices, 1);
    EXPECT_EQ(ButtonStates(), ConnectedState());

    // Dropping the connection lets the printer go.
    Click(CMainDlg::kSerialId);
    EXPECT_EQ(tp.usb.openDevices, 0);
    EXPECT_EQ(tp.usb.Registrations(), 0);
}

// A printer that does not answer holds no read of the identification for longer than its bound.
TEST_F(UsbCheckTest, SilentPrinterFailsWithinItsBounds)
{
    sim::PrinterSim& usb = tp.usb.PlugPrinter(k610RX);
    usb.faults.silent = true;
    ChooseUsb();
    tp.usb.calls.clear();
    const int64_t start = tp.clock.NowMs();
    Click(CMainDlg::kCheckCommunicationId);
    EXPECT_EQ(tp.prompter.Texts(), QStringList{"Fail to get printer ID.\r\n\r\nPlease retry connect"});
    EXPECT_FALSE(Dlg().Connected());
    EXPECT_TRUE(ReadsBounded(tp.usb.calls));
    EXPECT_LE(tp.clock.NowMs() - start, 10000);
}

// Pulled out while connected, the printer is followed: the window stays connected, what it
// sends meanwhile goes nowhere, and once plugged in again it works without a new check.
TEST_F(UsbCheckTest, PrinterPulledOutAndPluggedInAgainIsPickedUp)
{
    std::string path;
    sim::PrinterSim& usb = tp.usb.PlugPrinter(k610RX, &path);
    ChooseUsb();
    Click(CMainDlg::kCheckCommunicationId);
    ASSERT_TRUE(Dlg().Connected());
    tp.prompter.Clear();

    tp.usb.Unplug(path);
    FakeUsbSystem::DeliverNotifications();
    EXPECT_EQ(tp.usb.openDevices, 0);
    Click(CMainDlg::kSelfTestId); // Self Test
    EXPECT_EQ(usb.state.selfTestPrints, 0);
    EXPECT_TRUE(Dlg().Connected());

    tp.usb.Replug(path);
    FakeUsbSystem::DeliverNotifications();
    EXPECT_EQ(tp.usb.openDevices, 1);
    Click(CMainDlg::kSelfTestId);
    EXPECT_EQ(usb.state.selfTestPrints, 1);
    EXPECT_TRUE(tp.prompter.messages.empty());
}
