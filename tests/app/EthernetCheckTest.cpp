#include "MainDlgFixture.h"

#include "app/CIpAddressCtrl.h"
#include "fakes/Loopback.h"
#include "fakes/ServedPrinters.h"
#include "sim/TcpPrinterServer.h"

#include <QTest>
#include <chrono>
#include <functional>

// Identification over a real loopback connection to the simulated network printer.
class EthernetCheckTest : public MainDlgTest {
protected:
    void SetUp() override
    {
        MainDlgTest::SetUp();
        std::string error;
        ASSERT_TRUE(server.Start("127.0.0.1", 0, &error)) << error;
        served::Know(server);
    }
    void TearDown() override
    {
        served::Forget(server);
        MainDlgTest::TearDown();
    }
    // Chooses Ethernet and points the window at 127.0.0.1 and the given port.
    void ChooseLoopback(uint16_t port)
    {
        Click(CMainDlg::kEthernetId);
        qobject_cast<CIpAddressCtrl*>(Ctl(CMainDlg::kIpAddressId))->SetAddress(127, 0, 0, 1);
        qobject_cast<QLineEdit*>(Ctl(CMainDlg::kTcpPortId))->setText(QString::number(port));
    }

    sim::TcpPrinterServer server;
};

TEST_F(EthernetCheckTest, SupportedPrinterIsConnectedAndPrintsItsSelfTest)
{
    server.WithPrinter([](sim::PrinterSim& p) {
        p.state.model = "KVT-612turboX";
        return 0;
    });
    ChooseLoopback(server.Port());
    Click(CMainDlg::kCheckCommunicationId);
    EXPECT_EQ(tp.prompter.Texts(), QStringList{"Printer is connected."});
    EXPECT_TRUE(Dlg().Connected());
    EXPECT_EQ(ButtonStates(), ConnectedState());
    // No drain and no single-byte reads on a network link: just the commands.
    const std::vector<uint8_t> expected = {0x1B, 0x40, 0x1B, 0x3D, 0x01, 0x1D, 0x61, 0x00, 0x1D,
                                           0x49, 0x03, 0x1D, 0x49, 0x42, 0x1D, 0x49, 0x43};
    EXPECT_EQ(server.Received(), expected);

    Click(CMainDlg::kSelfTestId);
    ASSERT_TRUE(server.WaitForReceived(expected.size() + 7, 2000));
    EXPECT_EQ(server.State().selfTestPrints, 1);

    emit List(CMainDlg::kPortId)->activated(0); // a setting change drops the connection
    EXPECT_FALSE(Dlg().Connected());
    EXPECT_TRUE(server.WaitForConnectionClosed(2000));
}

// Typing another address or port while connected drops the connection, as every other setting
// does, so the window never talks to a printer it no longer shows.
TEST_F(EthernetCheckTest, EditingTheAddressOrThePortDropsTheConnection)
{
    const struct {
        const char* what;
        std::function<QLineEdit*(CMainDlg&)> field;
    } edits[] = {
        {"last address field",
         [](CMainDlg& d) { return Control<CIpAddressCtrl>(&d, CMainDlg::kIpAddressId)->Field(3); }},
        {"TCP port", [](CMainDlg& d) { return Control<QLineEdit>(&d, CMainDlg::kTcpPortId); }},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.what);
        ChooseLoopback(server.Port());
        Click(CMainDlg::kCheckCommunicationId);
        ASSERT_TRUE(Dlg().Connected());
        const int connections = server.Connections();

        QLineEdit* field = edit.field(Dlg());
        ASSERT_TRUE(field->isEnabled());
        field->setFocus();
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_FALSE(Dlg().Connected());
        EXPECT_EQ(ButtonStates(), NotConnected());
        EXPECT_TRUE(server.WaitForConnectionClosed(2000));
        EXPECT_EQ(server.Connections(), connections); // nothing new was opened
        tp.prompter.messages.clear();
    }
    // Showing a new address while not connected changes nothing else.
    QTest::keyClicks(Control<QLineEdit>(&Dlg(), CMainDlg::kTcpPortId), QStringLiteral("1"));
    EXPECT_EQ(ButtonStates(), NotConnected());
    EXPECT_TRUE(tp.prompter.messages.empty());
}

TEST_F(EthernetCheckTest, RefusedConnectionShowsBothBoxesAndTheCause)
{
    const uint16_t closed = UnusedLoopbackPort();
    ChooseLoopback(closed);
    Click(CMainDlg::kCheckCommunicationId);
    ASSERT_EQ(tp.prompter.messages.size(), 2u);
    EXPECT_EQ(tp.prompter.messages[0].text,
              "Error : Failed to connected \r\nPlease, check IP port configuration in printer control pannel \"PORT\"");
    EXPECT_EQ(tp.prompter.messages[0].title, "Error");
    EXPECT_EQ(tp.prompter.messages[0].icon, MsgIcon::Error);
    EXPECT_EQ(tp.prompter.messages[0].owner, nullptr);
    // The window's own text, then where it tried and why it failed.
    EXPECT_EQ(tp.prompter.messages[1].text,
              QStringLiteral("Can't open port and Printer is disconnected\n127.0.0.1:%1: connection refused (nothing "
                             "listens on that port)")
                  .arg(closed));
    EXPECT_EQ(tp.prompter.messages[1].title, "Warning");
    EXPECT_FALSE(Dlg().Connected());
    EXPECT_EQ(ButtonStates(), NotConnected());
}

TEST_F(EthernetCheckTest, ErrorReplyEndsTheWaitAtOnce)
{
    server.WithPrinter([](sim::PrinterSim& p) {
        p.faults.errorOnId = true;
        return 0;
    });
    ChooseLoopback(server.Port());
    const auto start = std::chrono::steady_clock::now();
    Click(CMainDlg::kCheckCommunicationId);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(tp.prompter.Texts(), QStringList{"Fail to get printer ID.\r\n\r\nPlease retry connect"});
    EXPECT_FALSE(Dlg().Connected());
    EXPECT_TRUE(server.WaitForConnectionClosed(2000));
    // The 'E' ended the five reads: none of them waited out its bound, and no other came.
    EXPECT_LT(elapsed, std::chrono::milliseconds(900));
    EXPECT_EQ(tp.net.receives, (std::vector<RecordingNetSystem::Receive>{{1000, 1}}));
}

TEST_F(EthernetCheckTest, SilentPrinterEndsAfterBoundedReads)
{
    server.WithPrinter([](sim::PrinterSim& p) {
        p.faults.silent = true;
        return 0;
    });
    ChooseLoopback(server.Port());
    const auto start = std::chrono::steady_clock::now();
    Click(CMainDlg::kCheckCommunicationId);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(tp.prompter.Texts(), QStringList{"Fail to get printer ID.\r\n\r\nPlease retry connect"});
    // Five reads of at most a second each, and nothing after them.
    EXPECT_LT(elapsed, std::chrono::milliseconds(8000));
    EXPECT_EQ(tp.net.receives, std::vector<RecordingNetSystem::Receive>(5, {1000, 0}));
    EXPECT_TRUE(server.WaitForConnectionClosed(2000));
}
