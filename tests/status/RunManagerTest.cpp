#include "StatusDlgFixture.h"

#include "app/CIpAddressCtrl.h"
#include "app/MainDlgFixture.h"
#include "sim/TcpPrinterServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

using namespace statustest;

namespace {

// Runs the status window as the program does, until it ends or the bound passes.
int RunForReal(QDialog& dialog, bool& timedOut)
{
    QTimer::singleShot(5000, &dialog, [&] {
        timedOut = true;
        dialog.done(IDCANCEL);
    });
    const int result = dialog.exec();
    return result == QDialog::Rejected ? int(IDCANCEL) : result;
}

// The main window of the program over a printer on COM1, with the status window run from it.
class RunManagerTest : public MainDlgTest {
protected:
    // What the status window showed after one Get Status, run from the connected main window.
    struct StatusShown {
        InterfaceKind kind = Serial;
        PrinterStatus read;
        QString model;
        QString time;
    };
    StatusShown RunGetStatus()
    {
        StatusShown shown;
        tp.prompter.modalHandlers.push_back([&](QDialog& d) {
            auto& status = dynamic_cast<CStatusDlg&>(d);
            shown.kind = status.Kind();
            d.show();
            EXPECT_TRUE(FireStartupCheck(&d));
            controls::Click(&d, CStatusDlg::kGetStatusId);
            shown.read = status.Status();
            auto* tabs = controls::Find<QTabWidget>(&d, CStatusDlg::kTabsId);
            shown.model = controls::Find<QLabel>(tabs->widget(1), CPrinterSettingPage::kPrinterModelId)->text();
            shown.time = controls::Find<QLineEdit>(tabs->widget(1), CPrinterSettingPage::kPowerSaveTimeId)->text();
            controls::Click(&d, CStatusDlg::kExitId);
            return d.result();
        });
        Click(CMainDlg::kRunManagerId);
        return shown;
    }
};

} // namespace

// The one test that lets the start-up second pass for real: the window's own timer, not the
// test's, starts the check.
TEST_F(RunManagerTest, PrinterGoneAtStartupLeavesTheMainWindowConnected)
{
    Click(CMainDlg::kCheckCommunicationId);
    ASSERT_TRUE(Dlg().Connected());
    printer->faults.ctsOff = true; // switched off since Check Communication
    tp.prompter.Clear();
    bool timedOut = false;
    int result = 0;
    tp.prompter.modalHandlers.push_back([&](QDialog& d) { return result = RunForReal(d, timedOut); });
    Click(CMainDlg::kRunManagerId);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(tp.prompter.Texts(), QStringList{"Can't connect printer. Please restart printer."});
    EXPECT_FALSE(WaitBoxShown());
    EXPECT_TRUE(Dlg().Connected());
    EXPECT_EQ(tp.serial.openDevices, 1);
    EXPECT_EQ(ButtonStates(), ConnectedState());
    EXPECT_EQ(Dlg().result(), 0) << "the main window ended";
}

TEST_F(RunManagerTest, StatusWindowEndsWithCancelAndTheMainWindowCarriesOn)
{
    const struct {
        const char* name;
        bool printerGone; // at Get Status
        QStringList messages;
    } cases[] = {
        {"Exit after Get Status", false, {"Success to get status of printer."}},
        {"printer gone at Get Status", true, {"Can't connect printer. Please restart printer."}},
    };
    Click(CMainDlg::kCheckCommunicationId);
    ASSERT_TRUE(Dlg().Connected());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tp.prompter.Clear();
        printer->faults = sim::Faults();
        int result = 0;
        tp.prompter.modalHandlers.push_back([&](QDialog& d) {
            d.show();
            EXPECT_TRUE(FireStartupCheck(&d));
            printer->faults.ctsOff = c.printerGone;
            controls::Click(&d, CStatusDlg::kGetStatusId);
            if (d.isVisible())
                controls::Click(&d, CStatusDlg::kExitId);
            EXPECT_FALSE(d.isVisible());
            return result = d.result();
        });
        Click(CMainDlg::kRunManagerId);
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(tp.prompter.Texts(), c.messages);
        EXPECT_TRUE(Dlg().Connected());
        EXPECT_EQ(tp.serial.openDevices, 1);
        EXPECT_EQ(ButtonStates(), ConnectedState());
        EXPECT_EQ(Dlg().result(), 0) << "the main window ended";

        // The port is still the main window's to use.
        printer->faults = sim::Faults();
        const int printed = printer->state.selfTestPrints;
        Click(CMainDlg::kSelfTestId);
        EXPECT_EQ(printer->state.selfTestPrints, printed + 1);
    }
}

// Over a loopback connection to the network printer: the window reads the packet way.
TEST_F(RunManagerTest, GetStatusOverEthernet)
{
    sim::TcpPrinterServer server;
    std::string error;
    ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
    server.WithPrinter([](sim::PrinterSim& p) {
        p.state.memorySwitches = kSwitches;
        p.state.powerSaveOn = true;
        p.state.powerSaveSeconds = 90;
        return 0;
    });
    Click(CMainDlg::kEthernetId);
    qobject_cast<CIpAddressCtrl*>(Ctl(CMainDlg::kIpAddressId))->SetAddress(127, 0, 0, 1);
    qobject_cast<QLineEdit*>(Ctl(CMainDlg::kTcpPortId))->setText(QString::number(server.Port()));
    Click(CMainDlg::kCheckCommunicationId);
    ASSERT_TRUE(Dlg().Connected());
    tp.prompter.Clear();

    const StatusShown shown = RunGetStatus();
    EXPECT_EQ(shown.kind, Ethernet);
    EXPECT_EQ(tp.prompter.Texts(), QStringList{"Success to get status of printer."});
    EXPECT_EQ(shown.read, StatusOf(kSwitches));
    EXPECT_EQ(shown.model, "KVT-610RX");
    EXPECT_EQ(shown.time, "90");
    EXPECT_TRUE(Dlg().Connected());
    EXPECT_TRUE(server.HasConnection());
}

// Over a USB printer: the window reads the packet way, each read bounded.
TEST_F(RunManagerTest, GetStatusOverUsb)
{
    sim::PrinterSim& usb = tp.usb.PlugPrinter(k610TurboX);
    usb.state.memorySwitches = kSwitches;
    usb.state.powerSaveOn = true;
    usb.state.powerSaveSeconds = 90;
    ChooseUsb();
    Click(CMainDlg::kCheckCommunicationId);
    ASSERT_TRUE(Dlg().Connected());
    tp.prompter.Clear();
    tp.usb.calls.clear();

    const StatusShown shown = RunGetStatus();
    EXPECT_EQ(shown.kind, Usb);
    EXPECT_EQ(tp.prompter.Texts(), QStringList{"Success to get status of printer."});
    EXPECT_EQ(shown.read, StatusOf(kSwitches));
    EXPECT_EQ(shown.model, "KVT-610turboX");
    EXPECT_EQ(shown.time, "90");
    EXPECT_TRUE(Dlg().Connected());
    int reads = 0;
    for (const std::string& call : tp.usb.calls)
        if (call.rfind("ReadFile", 0) == 0) {
            ++reads;
            EXPECT_EQ(call.find("without limit"), std::string::npos) << call;
        }
    // At least the version, the eight switches and the power save were read.
    EXPECT_GE(reads, 10);
}

// A printer that stops answering after the start-up check: every read of Get Status ends
// after its bound, and the window says the printer cannot be reached.
TEST_F(RunManagerTest, GetStatusOverUsbFromASilentPrinterEnds)
{
    sim::PrinterSim& usb = tp.usb.PlugPrinter(k610RX);
    ChooseUsb();
    Click(CMainDlg::kCheckCommunicationId);
    ASSERT_TRUE(Dlg().Connected());
    tp.prompter.Clear();
    int64_t elapsed = -1;
    tp.prompter.modalHandlers.push_back([&](QDialog& d) {
        d.show();
        EXPECT_TRUE(FireStartupCheck(&d));
        usb.faults.silent = true;
        const int64_t start = tp.clock.NowMs();
        controls::Click(&d, CStatusDlg::kGetStatusId);
        elapsed = tp.clock.NowMs() - start;
        return d.result();
    });
    Click(CMainDlg::kRunManagerId);
    EXPECT_EQ(tp.prompter.Texts(), QStringList{"Can't connect printer. Please restart printer."});
    EXPECT_GE(elapsed, 1000);
    EXPECT_LE(elapsed, 10000);
}
