#include "MainDlgFixture.h"

#include "app/CIpAddressCtrl.h"
#include "link/CSerialPort.h"
#include "protocol/CommandBytes.h"

#include <algorithm>

TEST_F(MainDlgTest, SupportedSerialPrinterIsConnected)
{
    for (const char* model : {"KVT-610RX", "KVT-610turboX", "KVT-612turboX"}) {
        SCOPED_TRACE(model);
        printer->state.model = model;
        printer->received.clear();
        tp.prompter.Clear();
        tp.clock.ClearSleeps();
        Click(CMainDlg::kCheckCommunicationId);
        EXPECT_TRUE(Dlg().Connected());
        EXPECT_EQ(printer->received, kIdentificationBytes);
        ASSERT_EQ(tp.prompter.messages.size(), 1u);
        EXPECT_EQ(tp.prompter.messages[0].text, "Printer is connected.");
        EXPECT_EQ(tp.prompter.messages[0].title, "Information");
        EXPECT_EQ(tp.prompter.messages[0].icon, MsgIcon::Information);
        EXPECT_EQ(tp.prompter.messages[0].owner, &Dlg());
        EXPECT_EQ(ButtonStates(), ConnectedState());
        EXPECT_EQ(tp.serial.openDevices, 1);
        // open pause, five empty drain reads, five reads after the set-up, ID wait, name wait,
        // pause after the maker, name wait
        EXPECT_EQ(tp.clock.Sleeps(),
                  (std::vector<int>{100, 50, 50, 50, 50, 50, 100, 100, 100, 100, 100, 100, 100, 500, 100}));
        // Connected, the check cannot be pressed again.
        EXPECT_FALSE(controls::Usable(&Dlg(), CMainDlg::kCheckCommunicationId));
        emit List(CMainDlg::kBaudRateId)->activated(0); // drop the connection for the next model
    }
}

TEST_F(MainDlgTest, SerialSettingsReachThePort)
{
    Dlg();
    List(CMainDlg::kBaudRateId)->setCurrentIndex(3);    // 19200
    List(CMainDlg::kParityId)->setCurrentIndex(3);      // Mark
    List(CMainDlg::kFlowControlId)->setCurrentIndex(2); // None
    Click(CMainDlg::kCheckCommunicationId);
    ASSERT_TRUE(Dlg().Connected());
    EXPECT_EQ(tp.serial.lastDcb.BaudRate, 19200u);
    EXPECT_EQ(tp.serial.lastDcb.Parity, 3);
    EXPECT_TRUE(tp.serial.lastDcb.fParity);
    EXPECT_TRUE(tp.serial.lastDcb.fOutX);
    EXPECT_TRUE(tp.serial.lastDcb.fInX);
}

struct FailureCase {
    const char* name;
    std::function<void(MainDlgTest&, sim::PrinterSim&)> arrange;
    const char* message;
    bool closedAfterOpen; // the failure came after the port was open
};

// ctest lists each case by its name rather than by a dump of its bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class CheckCommunicationFailure : public MainDlgTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CheckCommunicationFailure, ShowsItsMessageAndLeavesNothingOpen)
{
    const FailureCase& c = GetParam();
    c.arrange(*this, *printer);
    Click(CMainDlg::kCheckCommunicationId);
    ASSERT_FALSE(tp.prompter.messages.empty());
    const auto& last = tp.prompter.messages.back();
    EXPECT_EQ(last.text, c.message);
    EXPECT_EQ(last.title, "Warning");
    EXPECT_EQ(last.icon, MsgIcon::Warning);
    EXPECT_FALSE(Dlg().Connected());
    if (c.closedAfterOpen) {
        EXPECT_FALSE(Dlg().Port().HasLink());
    }
    EXPECT_EQ(tp.serial.openDevices, 0);
    EXPECT_EQ(ButtonStates(), NotConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CheckCommunicationFailure,
    ::testing::Values(
        FailureCase{"NoSuchDevice",
                    [](MainDlgTest& t, sim::PrinterSim&) { t.List(CMainDlg::kPortId)->setCurrentIndex(4); },
                    "Can't open port and Printer is disconnected\nNo such device: /dev/ttyS4 (set TALO_COM5 to the "
                    "port's device node, such as /dev/ttyUSB0)",
                    false},
        FailureCase{"PortHeldByAnother",
                    [](MainDlgTest& t, sim::PrinterSim&) { t.tp.serial.Faults("COM1").busy = true; },
                    "Can't open port and Printer is disconnected\nDevice or resource busy: another program holds "
                    "/dev/ttyS0",
                    false},
        FailureCase{"DsrOff", [](MainDlgTest&, sim::PrinterSim& p) { p.faults.dsrOff = true; },
                    "Can't open port and Printer is disconnected\nThe printer does not hold DSR on: it is switched "
                    "off or the cable is loose",
                    false},
        FailureCase{"SettingRefused",
                    [](MainDlgTest& t, sim::PrinterSim&) {
                        t.tp.serial.Faults("COM1").refuseStopBits15 = true;
                        t.List(CMainDlg::kStopBitsId)->setCurrentIndex(1);
                    },
                    "Can't open port and Printer is disconnected\n1.5 stop bits are not supported by this port", false},
        FailureCase{"NoPortSelected",
                    [](MainDlgTest& t, sim::PrinterSim&) { t.List(CMainDlg::kPortId)->setCurrentIndex(-1); },
                    "Port Configuration Set Error!", false},
        FailureCase{"ParallelPortMissing", [](MainDlgTest& t, sim::PrinterSim&) { t.Click(CMainDlg::kParallelId); },
                    "Can't open port and Printer is disconnected\nNo such device: /dev/lp0 (set TALO_LPT1 to the "
                    "port's device node)",
                    false},
        FailureCase{"EthernetWithPortZero",
                    [](MainDlgTest& t, sim::PrinterSim&) {
                        t.Click(CMainDlg::kEthernetId);
                        qobject_cast<QLineEdit*>(t.Ctl(CMainDlg::kTcpPortId))->setText("0");
                    },
                    "Port Configuration Set Error!", false},
        FailureCase{"InitNotWritten", [](MainDlgTest&, sim::PrinterSim& p) { p.faults.ctsOff = true; },
                    "Port error! Check printer's port, please.", true},
        FailureCase{"NoIdByte", [](MainDlgTest&, sim::PrinterSim& p) { p.faults.noIdByte = true; },
                    "Fail to get printer ID.\r\n\r\nPlease retry connect", true},
        FailureCase{"SilentPrinter", [](MainDlgTest&, sim::PrinterSim& p) { p.faults.silent = true; },
                    "Fail to get printer ID.\r\n\r\nPlease retry connect", true},
        FailureCase{"MakerInLowerCase", [](MainDlgTest&, sim::PrinterSim& p) { p.state.maker = "queldor"; },
                    "This printer don't match our company name.", true},
        FailureCase{"ModelWithTrailingBlank",
                    [](MainDlgTest&, sim::PrinterSim& p) { p.state.model = "KVT-610turboX "; },
                    "The connected printer has different Model name.", true},
        FailureCase{"UnknownModel", [](MainDlgTest&, sim::PrinterSim& p) { p.state.model = "KVT-999"; },
                    "The connected printer has different Model name.", true},
        // 'c' plus '_' and four letters of the maker name, then nothing more: a piece of a name
        // is no answer, not another maker's name.
        FailureCase{"SilentMidName", [](MainDlgTest&, sim::PrinterSim& p) { p.faults.silentAfterReplyBytes = 6; },
                    "Fail to get printer ID.\r\n\r\nPlease retry connect", true},
        // A stray byte before each reply: the ID is found among the retries, but the name then
        // starts with the stray byte.
        FailureCase{"StrayByteBeforeReplies",
                    [](MainDlgTest&, sim::PrinterSim& p) { p.faults.strayByteBeforeReply = true; },
                    "This printer don't match our company name.", true}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(MainDlgTest, IdByteFoundAmongTheRetriesIsAccepted)
{
    // Two stray bytes before the ID: the first read takes one, the retries find the 'c'.
    printer->faults.strayByteBeforeReply = true;
    printer->state.maker = "QUELDOR";
    Dlg();
    // Only the ID reply is disturbed: clear the fault once GS I 3 has been answered.
    tp.clock.onSleep = [&](int ms) {
        if (ms == 100 && printer->received.size() >= 11)
            printer->faults.strayByteBeforeReply = false;
    };
    Click(CMainDlg::kCheckCommunicationId);
    tp.clock.onSleep = nullptr;
    EXPECT_TRUE(Dlg().Connected());
    EXPECT_EQ(tp.prompter.Texts(), QStringList{"Printer is connected."});
}

TEST_F(MainDlgTest, DrainEndsOnlyAfterFiveEmptyReadsInARow)
{
    // A maker name asked for before the window opened the port arrives during the drain, after
    // two empty reads: its eight name bytes restart the count and its zero byte is the first of
    // the five empty reads that end the drain.
    {
        CSerialPort earlier(tp.platform);
        ASSERT_EQ(earlier.Configure(SerialSettings("COM1")), 1);
        ASSERT_EQ(earlier.Open(), 1);
        printer->faults.replyDelayMs = 500; // reaches the port 100 ms into the third drain read
        ASSERT_EQ(earlier.Write(protocol::kGsMakerName, sizeof protocol::kGsMakerName), 3);
        printer->faults.replyDelayMs = 0;
        earlier.Close();
    }
    Dlg();
    tp.clock.ClearSleeps();
    Click(CMainDlg::kCheckCommunicationId);
    EXPECT_TRUE(Dlg().Connected());
    EXPECT_EQ(tp.prompter.Texts(), QStringList{"Printer is connected."});
    const std::vector<int> sleeps = tp.clock.Sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 50), 2 + 8 + 5);
}

TEST_F(MainDlgTest, IdByteIsAwaitedThroughTenRetries)
{
    // After GS I 3 the first read and each retry take a 100 ms pause and a 110 ms read, so the
    // tenth retry listens from 2200 to 2310 ms after the command.
    const struct {
        int delayMs;
        bool accepted;
    } cases[] = {{2250, true}, {2350, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delayMs);
        dlg.reset();
        tp.prompter.Clear();
        printer->received.clear();
        // Only the reply to GS I 3 is held back: the delay is set while the three set-up
        // commands (8 bytes) are the last thing written.
        tp.clock.onSleep = [&](int) { printer->faults.replyDelayMs = printer->received.size() == 8 ? c.delayMs : 0; };
        Click(CMainDlg::kCheckCommunicationId);
        tp.clock.onSleep = nullptr;
        printer->faults.replyDelayMs = 0;
        EXPECT_EQ(Dlg().Connected(), c.accepted);
        EXPECT_EQ(tp.prompter.Texts(), QStringList{c.accepted ? "Printer is connected."
                                                              : "Fail to get printer ID.\r\n\r\nPlease retry connect"});
    }
}

TEST_F(MainDlgTest, SilentPrinterNeverHangs)
{
    printer->faults.silentAfterReplyBytes = 2; // 'c' and '_', then nothing
    const int64_t start = tp.clock.NowMs();
    Click(CMainDlg::kCheckCommunicationId);
    EXPECT_FALSE(Dlg().Connected());
    // Bounded: the whole attempt takes a few virtual seconds at most.
    EXPECT_LT(tp.clock.NowMs() - start, 10000);
}

TEST_F(MainDlgTest, BackslashComPortRedirectsNoQueue)
{
    tp.spooler.AddPrinter("Receipt", "COM10:");
    tp.serial.Attach("\\\\.\\COM10");
    Dlg();
    List(CMainDlg::kPortId)->setCurrentIndex(9);
    Click(CMainDlg::kCheckCommunicationId);
    EXPECT_TRUE(Dlg().Connected());
    EXPECT_EQ(tp.spooler.PortOf("Receipt"), "COM10:");
    EXPECT_TRUE(Dlg().RedirectedPrinters().isEmpty());
}
