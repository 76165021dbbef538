/*
 * Drives the main dialog's Check Communication against simulated parallel printers. The chosen LPT
 * port is opened, sent the identification bytes and kept open on success. A printer whose status
 * reads busy is refused with a warning, without being opened.
 */
#include "MainDlgFixture.h"

TEST_F(MainDlgTest, ReadyParallelPrinterIsConnected)
{
    sim::PrinterSim& lp = tp.parallel.Attach("LPT3");
    lp.state.model = "KVT-612turboX";
    Click(CMainDlg::kParallelId); // PARALLEL
    // Index 2 must reach LPT3, the attached port, or the identification bytes land nowhere and the
    // checks below fail.
    List(CMainDlg::kPortId)->setCurrentIndex(2);
    Click(CMainDlg::kCheckCommunicationId);
    EXPECT_TRUE(Dlg().Connected());
    EXPECT_EQ(tp.prompter.Texts(), QStringList{"Printer is connected."});
    EXPECT_EQ(lp.received, kIdentificationBytes);
    EXPECT_TRUE(printer->received.empty()); // nothing went to the serial printer
    EXPECT_EQ(tp.parallel.openDevices, 1);
    EXPECT_EQ(tp.parallel.lastTimeouts, (CommTimeouts{10, 10, 10, 0, 300000}));
    EXPECT_EQ(ButtonStates(), ConnectedState());
}

TEST_F(MainDlgTest, BusyParallelPrinterIsRefusedUntilIdle)
{
    sim::PrinterSim& lp = tp.parallel.Attach("LPT1");
    // Busy is set alongside selected; the retry with selected alone shows that busy by itself
    // causes the refusal.
    tp.parallel.Status("LPT1") = PARALLEL_SELECTED | PARALLEL_BUSY;
    Click(CMainDlg::kParallelId);
    Click(CMainDlg::kCheckCommunicationId);
    EXPECT_FALSE(Dlg().Connected());
    ASSERT_EQ(tp.prompter.messages.size(), 1u);
    EXPECT_EQ(tp.prompter.messages[0].text, "Can't open port and Printer is disconnected\nThe printer is busy");
    EXPECT_EQ(tp.prompter.messages[0].title, "Warning");
    EXPECT_TRUE(lp.received.empty());
    EXPECT_EQ(tp.parallel.openDevices, 0);
    EXPECT_EQ(ButtonStates(), NotConnected());

    // The same printer, idle now, is identified at the next try.
    tp.prompter.Clear();
    tp.parallel.Status("LPT1") = PARALLEL_SELECTED;
    Click(CMainDlg::kCheckCommunicationId);
    EXPECT_TRUE(Dlg().Connected());
    EXPECT_EQ(tp.prompter.Texts(), QStringList{"Printer is connected."});
    EXPECT_EQ(lp.received, kIdentificationBytes);
}
