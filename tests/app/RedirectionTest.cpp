#include "MainDlgFixture.h"

#include "app/CManagerApp.h"
#include "app/QueueRedirection.h"

namespace {

// Remembers, at every port change, how many serial devices were open.
class WatchingSpooler : public MemorySpooler {
public:
    explicit WatchingSpooler(FakeSerialSystem& serial) : m_serial(serial) {}
    bool SetPrinter(int handle, const PrinterInfo2& info) override
    {
        openAtSet.push_back(m_serial.openDevices);
        return MemorySpooler::SetPrinter(handle, info);
    }
    std::vector<int> openAtSet;

private:
    FakeSerialSystem& m_serial;
};

} // namespace

TEST_F(MainDlgTest, QueuesOnTheChosenPortAreRedirectedAndRestored)
{
    tp.spooler.AddPrinter("Receipt", "COM1:");
    tp.spooler.AddPrinter("Kitchen", "COM10:"); // contains COM1 as well
    tp.spooler.AddPrinter("Both", "COM1:,COM2:");
    tp.spooler.AddPrinter("Office", "LPT1:");
    tp.spooler.AddPrinter("Label", "COM2:");
    Click(CMainDlg::kCheckCommunicationId);
    ASSERT_TRUE(Dlg().Connected());
    EXPECT_EQ(tp.spooler.PortOf("Receipt"), "FILE:");
    EXPECT_EQ(tp.spooler.PortOf("Kitchen"), "FILE:");
    EXPECT_EQ(tp.spooler.PortOf("Both"), "FILE:");
    EXPECT_EQ(tp.spooler.PortOf("Office"), "LPT1:");
    EXPECT_EQ(tp.spooler.PortOf("Label"), "COM2:");
    EXPECT_EQ(Dlg().RedirectedPrinters().size(), 3);
    EXPECT_EQ(tp.spooler.openHandles, 0);

    // A second check on the same port finds them on FILE: and records nothing new.
    emit List(CMainDlg::kBaudRateId)->activated(0);
    Click(CMainDlg::kCheckCommunicationId);
    EXPECT_EQ(Dlg().RedirectedPrinters().value("Both"), "COM1:,COM2:");

    dlg.reset();
    EXPECT_EQ(tp.spooler.PortOf("Receipt"), "COM1:");
    EXPECT_EQ(tp.spooler.PortOf("Kitchen"), "COM10:");
    EXPECT_EQ(tp.spooler.PortOf("Both"), "COM1:,COM2:");
    EXPECT_EQ(tp.spooler.openHandles, 0);
}

TEST_F(MainDlgTest, QueuesStayRedirectedWhenIdentificationFails)
{
    tp.spooler.AddPrinter("Receipt", "COM1:");
    printer->state.maker = "Other";
    Click(CMainDlg::kCheckCommunicationId);
    EXPECT_FALSE(Dlg().Connected());
    EXPECT_EQ(tp.spooler.PortOf("Receipt"), "FILE:");
    dlg.reset();
    EXPECT_EQ(tp.spooler.PortOf("Receipt"), "COM1:");
}

TEST_F(MainDlgTest, RedirectionSkipsUnopenablePrintersAndStopsChangingAfterAFailedQuery)
{
    tp.spooler.AddPrinter("A", "COM1:");
    tp.spooler.AddPrinter("B", "COM1:");
    tp.spooler.AddPrinter("C", "COM1:");
    tp.spooler.AddPrinter("D", "COM1:");
    tp.spooler.refuseOpen = {"A"};
    tp.spooler.failSizeQuery = {"C"};
    Click(CMainDlg::kCheckCommunicationId);
    EXPECT_EQ(tp.spooler.PortOf("A"), "COM1:"); // could not be opened: skipped
    EXPECT_EQ(tp.spooler.PortOf("B"), "FILE:");
    EXPECT_EQ(tp.spooler.PortOf("C"), "COM1:");      // its query failed
    EXPECT_EQ(tp.spooler.PortOf("D"), "COM1:");      // no change after the failure
    EXPECT_EQ(Dlg().RedirectedPrinters().size(), 4); // all recorded nonetheless
    EXPECT_EQ(tp.spooler.openHandles, 0);
}

TEST_F(MainDlgTest, RestoringContinuesPastAPrinterThatCannotBeRead)
{
    tp.spooler.AddPrinter("A", "COM1:");
    tp.spooler.AddPrinter("B", "COM1:,COM2:");
    tp.spooler.AddPrinter("C", "COM10:");
    Click(CMainDlg::kCheckCommunicationId);
    ASSERT_EQ(Dlg().RedirectedPrinters().size(), 3);
    tp.spooler.failGet = {"A"}; // the first printer restored can no longer be read
    dlg.reset();
    EXPECT_EQ(tp.spooler.PortOf("A"), "FILE:");
    EXPECT_EQ(tp.spooler.PortOf("B"), "COM1:,COM2:");
    EXPECT_EQ(tp.spooler.PortOf("C"), "COM10:");
    EXPECT_EQ(tp.spooler.openHandles, 0);
}

TEST_F(MainDlgTest, NonCablePortsNeverTouchAQueue)
{
    tp.spooler.AddPrinter("Receipt", "COM1:");
    Dlg();
    Click(CMainDlg::kEthernetId); // Ethernet: the default address is never contacted, port 0 builds no link
    qobject_cast<QLineEdit*>(Ctl(CMainDlg::kTcpPortId))->setText("0");
    Click(CMainDlg::kCheckCommunicationId);
    Click(CMainDlg::kUsbId); // USB: none attached, falls back to serial without checking
    EXPECT_EQ(tp.spooler.PortOf("Receipt"), "COM1:");
    EXPECT_EQ(tp.spooler.setCalls, 0);
}

TEST(ManagerApp, ExitWhileConnectedClosesThePortBeforeQueuesAreRestored)
{
    TestPlatform tp;
    tp.serial.Attach("COM1");
    WatchingSpooler spooler(tp.serial);
    spooler.AddPrinter("Receipt", "COM1:");
    UiPlatform platform{{tp.clock, tp.prompter, tp.serial, tp.parallel, tp.net, spooler, tp.usb}, tp.prompter};

    bool connectedInRun = false;
    tp.prompter.modalHandlers.push_back([&](QDialog& d) {
        auto& main = dynamic_cast<CMainDlg&>(d);
        FindControl(&main, CMainDlg::kCheckCommunicationId)->metaObject(); // the window is fully built
        qobject_cast<QAbstractButton*>(FindControl(&main, CMainDlg::kCheckCommunicationId))->click();
        connectedInRun = main.Connected();
        qobject_cast<QAbstractButton*>(FindControl(&main, IDCANCEL))->click(); // Exit
        return main.result() == 0 ? int(IDCANCEL) : main.result();
    });
    CManagerApp app(platform);
    EXPECT_FALSE(app.InitInstance(QString()));
    EXPECT_TRUE(connectedInRun);
    EXPECT_EQ(app.MainResult(), IDCANCEL);
    EXPECT_EQ(tp.serial.openDevices, 0);
    EXPECT_EQ(spooler.PortOf("Receipt"), "COM1:");
    // Redirect while the port was still closed, restore after it was closed again.
    EXPECT_EQ(spooler.openAtSet, (std::vector<int>{0, 0}));
    EXPECT_EQ(tp.serial.calls.back(), "Close");
}

// The redirection on its own: the reasons come back in words, and the queues get their port
// back when it goes.
TEST(QueueRedirection, SaysWhatFailedAndRestoresWhenItGoes)
{
    TestPlatform tp;
    tp.spooler.AddPrinter("A", "LPT1:");
    tp.spooler.AddPrinter("B", "LPT1:");
    tp.spooler.AddPrinter("C", "LPT1:");
    tp.spooler.AddPrinter("Other", "COM1:");
    tp.spooler.failSet = {"A", "B"};
    {
        QueueRedirection redirection(tp.platform);
        EXPECT_EQ(redirection.Redirect("LPT1"),
                  (QStringList{"not allowed to change the print queue A", "not allowed to change the print queue B"}));
        EXPECT_EQ(redirection.Redirected().size(), 3);
        EXPECT_EQ(tp.spooler.PortOf("C"), "FILE:");
        EXPECT_EQ(tp.spooler.PortOf("Other"), "COM1:");
        tp.spooler.failSet.clear();
        EXPECT_TRUE(redirection.Redirect("LPT1").empty());
    }
    for (const char* name : {"A", "B", "C"})
        EXPECT_EQ(tp.spooler.PortOf(name), "LPT1:") << name;
    EXPECT_EQ(tp.spooler.openHandles, 0);
}
