#include "MainDlgFixture.h"

#include "app/CIpAddressCtrl.h"
#include "app/PrinterImport.h"
#include "app/QueueRedirection.h"
#include "fakes/PrivateCupsd.h"
#include "platform/CupsSpooler.h"
#include "platform/QueueJournal.h"
#include "ui/ExchangeScope.h"

#include <QApplication>
#include <QCursor>

#include <chrono>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const std::string kReceiptUri = "serial:/dev/ttyS0?baud=19200+bits=8+parity=none+flow=none";
const std::string kKitchenUri = "serial:/dev/ttyS9?baud=38400+bits=7+parity=even+flow=soft";
const std::string kLabelUri = "serial:/dev/ttyS1?baud=9600";
const std::string kOfficeUri = "parallel:/dev/lp0";
constexpr int kPatienceMs = 1000;

// The main window on the test platform, but with the print queues of a private scheduler.
class CupsQueuesTest : public MainDlgTest {
public:
    void SetUp() override
    {
        MainDlgTest::SetUp();
        cupsd = std::make_unique<PrivateCupsd>();
        if (!cupsd->Running())
            GTEST_SKIP() << cupsd->Why();
        journal = std::make_unique<QueueJournal>(cupsd->Folder() + "/state-talo");
        spooler = std::make_unique<CupsSpooler>(*journal, tp.clock, cupsd->Socket(), kPatienceMs);
        platform = std::make_unique<UiPlatform>(UiPlatform{
            {tp.clock, tp.prompter, tp.serial, tp.parallel, tp.net, *spooler, tp.usb, tp.registry}, tp.prompter});
        for (const auto& [name, uri] :
             {std::pair{"Receipt", kReceiptUri}, std::pair{"Kitchen", kKitchenUri}, std::pair{"Label", kLabelUri},
              std::pair{"Office", kOfficeUri}, std::pair{"Net", std::string("socket://10.0.0.5:9100")}})
            ASSERT_TRUE(cupsd->AddQueue(name, uri)) << name;
    }
    void Start(const QString& commandLine) { dlg = std::make_unique<CMainDlg>(*platform, commandLine); }
    std::vector<std::string> Devices()
    {
        return {cupsd->DeviceOf("Receipt"), cupsd->DeviceOf("Kitchen"), cupsd->DeviceOf("Label"),
                cupsd->DeviceOf("Office")};
    }
    std::vector<std::string> States()
    {
        return {cupsd->StateOf("Receipt"), cupsd->StateOf("Kitchen"), cupsd->StateOf("Label"),
                cupsd->StateOf("Office")};
    }
    const std::vector<std::string> kAllDevices{kReceiptUri, kKitchenUri, kLabelUri, kOfficeUri};

    std::unique_ptr<PrivateCupsd> cupsd;
    std::unique_ptr<QueueJournal> journal;
    std::unique_ptr<CupsSpooler> spooler;
    std::unique_ptr<UiPlatform> platform;
};

} // namespace

TEST_F(CupsQueuesTest, CheckingComOneHoldsItsQueuesForTheRun)
{
    Start({});
    Click(CMainDlg::kCheckCommunicationId); // COM1, where the simulated printer is
    ASSERT_TRUE(Dlg().Connected());
    // COM10 contains COM1, so its queue is held too; COM2 and LPT1 go on. No device changes.
    EXPECT_EQ(States(), (std::vector<std::string>{"disabled", "disabled", "idle", "idle"}));
    EXPECT_EQ(Devices(), kAllDevices);
    // A till prints meanwhile: the job waits for the queue.
    ASSERT_TRUE(cupsd->Submit("Receipt", "sale 17\n"));
    // A second check finds the queues on their own ports still and holds nothing twice.
    emit List(CMainDlg::kBaudRateId)->activated(0);
    Click(CMainDlg::kCheckCommunicationId);
    EXPECT_EQ(Dlg().RedirectedPrinters().value("Receipt"), "COM1:");
    dlg.reset();
    EXPECT_EQ(States(), (std::vector<std::string>{"idle", "idle", "idle", "idle"}));
    EXPECT_EQ(Devices(), kAllDevices);
    EXPECT_TRUE(cupsd->WaitForPrinted(kReceiptUri + "\nsale 17\n")) << cupsd->Printed();
    std::string error;
    EXPECT_TRUE(journal->Entries(error).empty());
    ASSERT_EQ(tp.prompter.messages.size(), 2u); // one for each check, and nothing about the queues
    EXPECT_EQ(tp.prompter.messages[1].text, "Printer is connected.");
}

// A scheduler that stops answering holds the window no longer than the bound, which keeps
// painting meanwhile; the queues are left as they were and the user is told once.
TEST_F(CupsQueuesTest, AFrozenSchedulerHoldsTheWindowOnlyUpToTheBound)
{
    Start({});
    bool paintedDuringTheWait = false;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            // Run while the window waits for the scheduler: it shows the busy cursor meanwhile.
            paintedDuringTheWait =
                QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        },
        Qt::QueuedConnection);
    cupsd->Freeze(true);
    const auto start = std::chrono::steady_clock::now();
    Click(CMainDlg::kCheckCommunicationId);
    const auto waited = std::chrono::steady_clock::now() - start;
    cupsd->Freeze(false);
    EXPECT_LT(waited, std::chrono::milliseconds(kPatienceMs + 1500));
    EXPECT_TRUE(paintedDuringTheWait);
    EXPECT_TRUE(Dlg().Connected()); // the printer itself answers
    ASSERT_EQ(tp.prompter.messages.size(), 2u);
    EXPECT_EQ(tp.prompter.messages[0].text, "Print queues on COM1 may still hold the port:\nthe print scheduler at " +
                                                QString::fromStdString(cupsd->Socket()) + " did not answer within 1 s");
    EXPECT_EQ(States(), (std::vector<std::string>{"idle", "idle", "idle", "idle"}));
}

// A journal folder others may write is refused: nothing is held, and the user is told why.
TEST_F(CupsQueuesTest, AJournalFolderOthersMayWriteHoldsNothing)
{
    const std::string folder = cupsd->Folder() + "/shared-state";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    QueueJournal shared(folder);
    spooler = std::make_unique<CupsSpooler>(shared, tp.clock, cupsd->Socket(), kPatienceMs);
    platform = std::make_unique<UiPlatform>(UiPlatform{
        {tp.clock, tp.prompter, tp.serial, tp.parallel, tp.net, *spooler, tp.usb, tp.registry}, tp.prompter});
    RestoreLeftQueues(shared, *spooler, tp.prompter);
    Start({});
    Click(CMainDlg::kCheckCommunicationId);
    EXPECT_EQ(States(), (std::vector<std::string>{"idle", "idle", "idle", "idle"}));
    ASSERT_EQ(tp.prompter.messages.size(), 3u);
    EXPECT_TRUE(tp.prompter.messages[0].text.contains("may be written by other users"))
        << tp.prompter.messages[0].text.toStdString();
    EXPECT_TRUE(
        tp.prompter.messages[1].text.startsWith("Print queues on COM1 may still hold the port:\nthe print queue "));
    EXPECT_TRUE(tp.prompter.messages[1].text.contains("may be written by other users"));
    dlg.reset(); // while the journal it uses lives
}

TEST_F(CupsQueuesTest, TheLongNameOfComTenRedirectsNothing)
{
    tp.serial.Attach("\\\\.\\COM10");
    Start({});
    List(CMainDlg::kPortId)->setCurrentIndex(9); // "\\.\COM10"
    Click(CMainDlg::kCheckCommunicationId);
    ASSERT_TRUE(Dlg().Connected());
    EXPECT_EQ(Devices(), (std::vector<std::string>{kReceiptUri, kKitchenUri, kLabelUri, kOfficeUri}));
    EXPECT_TRUE(Dlg().RedirectedPrinters().isEmpty());
}

TEST_F(CupsQueuesTest, AQueueNamedOnTheCommandLineShowsItsSettings)
{
    // Queues first, then the registry files, which may correct what the queues say.
    char pattern[] = "/tmp/talo-regdir-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    std::ofstream(std::string(pattern) + "/label.reg")
        << "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports]\n"
           "\"COM2:\"=\"57600,o,7,2\"\n";
    EXPECT_TRUE(LoadSystemRegistry(*spooler, tp.registry, {pattern}).empty());
    std::filesystem::remove_all(pattern);

    const struct {
        const char* commandLine;
        QStringList shown; // port, baud, data bits, parity, stop bits, flow
    } serial[] = {
        {"Receipt", {"COM1", "19200", "8", "None", "1", "None"}},
        // Queue names fold. No port entry begins with "COM10" (the list spells it "\\.\COM10"),
        // so none is selected; the rest is shown.
        {"kitchen", {"", "38400", "7", "Even", "1", "Xon/Xoff"}},
        {"Label", {"COM2", "57600", "7", "Odd", "2", "None"}},
    };
    for (const auto& c : serial) {
        SCOPED_TRACE(c.commandLine);
        Start(c.commandLine);
        EXPECT_TRUE(Button(CMainDlg::kSerialId)->isChecked());
        QStringList shown;
        for (int id : kSettingLists)
            shown << List(id)->currentText();
        EXPECT_EQ(shown, c.shown);
    }

    Start("Office");
    EXPECT_TRUE(Button(CMainDlg::kParallelId)->isChecked());
    EXPECT_EQ(List(CMainDlg::kPortId)->currentText(), "LPT1");

    Start("Net"); // shown only: nothing connects to the address
    EXPECT_TRUE(Button(CMainDlg::kEthernetId)->isChecked());
    EXPECT_EQ(qobject_cast<CIpAddressCtrl*>(Ctl(CMainDlg::kIpAddressId))->Address(), (10u << 24) | 5u);
    EXPECT_EQ(qobject_cast<QLineEdit*>(Ctl(CMainDlg::kTcpPortId))->text(), "9100");
    EXPECT_TRUE(tp.prompter.messages.empty());
}

namespace {

// A main window whose spooler asks a scheduler that has no queue on the port checked, or none
// that runs at all.
class NoQueueOnThePortTest : public MainDlgTest {
public:
    // Builds the window's platform around a spooler asking the server.
    void UseServer(const std::string& server, const std::string& stateFolder)
    {
        dlg.reset();
        journal = std::make_unique<QueueJournal>(stateFolder);
        spooler = std::make_unique<CupsSpooler>(*journal, tp.clock, server, kPatienceMs);
        platform = std::make_unique<UiPlatform>(UiPlatform{
            {tp.clock, tp.prompter, tp.serial, tp.parallel, tp.net, *spooler, tp.usb, tp.registry}, tp.prompter});
        dlg = std::make_unique<CMainDlg>(*platform, QString());
    }
    std::unique_ptr<QueueJournal> journal;
    std::unique_ptr<CupsSpooler> spooler;
    std::unique_ptr<UiPlatform> platform;
};

// A loopback port on which nothing listens.
int ClosedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace

// The first check of a run says nothing of print queues when none can hold the port: a
// scheduler with no queues, one whose queues print elsewhere, and none running at all (its
// socket missing, its port refusing). On a serial and a parallel port alike.
TEST_F(NoQueueOnThePortTest, NothingIsSaidWhenNoQueueCanHoldThePort)
{
    PrivateCupsd empty;
    PrivateCupsd elsewhere;
    if (!empty.Running() || !elsewhere.Running())
        GTEST_SKIP() << empty.Why() << elsewhere.Why();
    ASSERT_TRUE(elsewhere.AddQueue("Kitchen", "serial:/dev/ttyS3?baud=9600"));
    ASSERT_TRUE(elsewhere.AddQueue("Office", "parallel:/dev/lp2"));
    tp.parallel.Attach("LPT1");
    const struct {
        const char* what;
        std::string server;
        std::string stateFolder;
    } cases[] = {
        {"a scheduler without queues", empty.Socket(), empty.Folder() + "/state-talo"},
        {"queues on other ports", elsewhere.Socket(), elsewhere.Folder() + "/state-talo"},
        {"no scheduler socket", empty.Folder() + "/no-such.sock", empty.Folder() + "/state-none"},
        {"nothing on the port", "127.0.0.1:" + std::to_string(ClosedLoopbackPort()), empty.Folder() + "/state-port"},
    };
    for (const auto& c : cases) {
        for (const int link : {CMainDlg::kSerialId, CMainDlg::kParallelId}) { // SERIAL (COM1), PARALLEL (LPT1)
            SCOPED_TRACE(std::string(c.what) + (link == CMainDlg::kSerialId ? " on COM1" : " on LPT1"));
            tp.prompter.messages.clear();
            UseServer(c.server, c.stateFolder);
            controls::Click(dlg.get(), link);
            controls::Click(dlg.get(), CMainDlg::kCheckCommunicationId);
            EXPECT_TRUE(dlg->Connected());
            QStringList said;
            for (const auto& message : tp.prompter.messages)
                said << message.text;
            EXPECT_EQ(said, QStringList{"Printer is connected."});
            EXPECT_TRUE(dlg->RedirectedPrinters().isEmpty());
        }
    }
    EXPECT_EQ(elsewhere.StateOf("Kitchen"), "idle");
    EXPECT_EQ(elsewhere.StateOf("Office"), "idle");
    dlg.reset(); // while the journal it uses lives
}
