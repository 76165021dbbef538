#include "MainDlgFixture.h"

#include "app/Program.h"
#include "app/QueueRedirection.h"
#include "fakes/PrivateCupsd.h"
#include "link/CUsbPort.h"
#include "platform/CupsSpooler.h"
#include "platform/EndSignals.h"
#include "platform/MessageTitles.h"
#include "platform/QueueJournal.h"
#include "printers/CPrintersDlg.h"
#include "ui/ExchangeScope.h"
#include "ui/Prompter.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const std::string kReceiptUri = "serial:/dev/ttyS0?baud=19200+bits=8+parity=none+flow=none";

// A folder of the test's own for the journal, gone with the test.
struct StateFolder {
    StateFolder()
    {
        char pattern[] = "/tmp/talo-state-XXXXXX";
        path = ::mkdtemp(pattern) ? pattern : "";
    }
    ~StateFolder() { fs::remove_all(path); }
    std::string path;
};

CMainDlg* MainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<CMainDlg*>(w); main && main->isVisible())
            return main;
    return nullptr;
}

} // namespace

// Asked to end by a signal while a message box is open over the connected main window, the
// program closes both, closes the port and starts the held print queue again before it ends.
TEST(Program, EndSignalsEndItAsExitDoes)
{
    PrivateCupsd cupsd;
    if (!cupsd.Running())
        GTEST_SKIP() << cupsd.Why();
    ASSERT_TRUE(cupsd.AddQueue("Receipt", kReceiptUri));
    for (int signal : EndSignals::kSignals) {
        SCOPED_TRACE(::strsignal(signal));
        StateFolder state;
        TestPlatform tp;
        tp.serial.Attach("COM1");
        RealPrompter prompter;
        QueueJournal journal(state.path);
        CupsSpooler spooler(journal, tp.clock, cupsd.Socket());
        UiPlatform platform{{tp.clock, prompter, tp.serial, tp.parallel, tp.net, spooler, tp.usb, tp.registry},
                            prompter};

        // Once the main window shows: Check Communication, and the signal comes while the
        // "Printer is connected." box waits for its OK.
        QTimer clicker;
        clicker.setInterval(5);
        QObject::connect(&clicker, &QTimer::timeout, [&] {
            if (CMainDlg* main = MainWindow()) {
                clicker.stop();
                controls::Click(main, CMainDlg::kCheckCommunicationId);
            }
        });
        std::string heldInRun;
        bool boxShown = false;
        QTimer watcher;
        watcher.setInterval(5);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (!qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                return;
            watcher.stop();
            boxShown = true;
            heldInRun = cupsd.StateOf("Receipt");
            std::raise(signal);
        });
        clicker.start();
        watcher.start();
        EXPECT_EQ(RunProgram({platform, journal, spooler, tp.registry}, {}), signal);
        EXPECT_TRUE(boxShown);
        EXPECT_EQ(heldInRun, "disabled");
        EXPECT_EQ(cupsd.StateOf("Receipt"), "idle");
        EXPECT_EQ(tp.serial.openDevices, 0);
        EXPECT_EQ(MainWindow(), nullptr);
        std::string error;
        EXPECT_TRUE(journal.Entries(error).empty());
    }
    // The former handling is back once the program has run.
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// The program's own wiring holds USB notifications while it talks to a printer: a printer
// pulled out in the middle of a transfer is let go only once the transfer has returned.
TEST(Program, UsbNotificationsWaitForTheExchange)
{
    StateFolder state;
    TestPlatform tp;
    tp.usb.SetNotificationQueue(nullptr); // the wiring is the program's to make
    std::string path;
    tp.usb.PlugPrinter(k610RX, &path);
    QueueJournal journal(state.path);
    CupsSpooler spooler(journal, tp.clock, state.path + "/no-scheduler.sock");
    UiPlatform platform{{tp.clock, tp.prompter, tp.serial, tp.parallel, tp.net, spooler, tp.usb, tp.registry},
                        tp.prompter};

    int32_t inExchange = 0;
    int32_t afterwards = 0;
    tp.prompter.modalHandlers.push_back([&](QDialog&) {
        CUsbPort link(platform);
        PortSettings settings;
        settings.portName = path;
        link.Configure(settings);
        if (link.Open() != 1)
            return int(IDCANCEL);
        {
            ExchangeScope scope(tp.clock);
            tp.usb.Unplug(path);
            FakeUsbSystem::DeliverNotifications();
            tp.clock.Sleep(100); // a wait of the exchange lets the windows paint
            inExchange = link.DeviceState();
        }
        FakeUsbSystem::DeliverNotifications();
        afterwards = link.DeviceState();
        link.Close();
        return int(IDCANCEL);
    });
    EXPECT_EQ(RunProgram({platform, journal, spooler, tp.registry}, {}), 0);
    EXPECT_EQ(inExchange, CUsbPort::kReady) << "the handle went in the middle of an exchange";
    EXPECT_EQ(afterwards, CUsbPort::kRemoved);
}

// At start the queues a run left held are put right, unless another run holds them; what
// cannot be put right, and a journal folder that cannot be used, are named in one warning.
TEST(Program, LeftQueuesAreSeenToAtStart)
{
    StateFolder state;
    VirtualClock clock;
    const std::string nowhere = state.path + "/no-scheduler.sock";
    std::string error;
    {
        QueueJournal left(state.path + "/talo");
        ASSERT_TRUE(left.Record({"Receipt", "idle", kReceiptUri}, error)) << error;
    }

    // Another run holds the journal: its entries are its own, nothing is asked or said.
    {
        QueueJournal other(state.path + "/talo");
        ASSERT_TRUE(other.StartRun(error));
        RecordingPrompter prompter;
        QueueJournal journal(state.path + "/talo");
        CupsSpooler spooler(journal, clock, nowhere, 500);
        RestoreLeftQueues(journal, spooler, prompter);
        EXPECT_TRUE(prompter.messages.empty());
        EXPECT_EQ(journal.Entries(error).size(), 1u);
    }
    // Alone, with the scheduler out of reach: one warning, and the entry stays.
    {
        RecordingPrompter prompter;
        QueueJournal journal(state.path + "/talo");
        CupsSpooler spooler(journal, clock, nowhere, 500);
        RestoreLeftQueues(journal, spooler, prompter);
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_EQ(prompter.messages[0].title, titles::kWarning);
        EXPECT_EQ(prompter.messages[0].text,
                  QString::fromStdString("These print queues could not be set going again as they were:\n"
                                         "Receipt: the print scheduler at " +
                                         nowhere +
                                         " cannot be reached (is CUPS running?)\n"
                                         "TALO tries again at its next start."));
        EXPECT_EQ(journal.Entries(error).size(), 1u);
    }
    // A folder others may write: said so, and nothing in it is applied.
    {
        fs::permissions(state.path + "/talo", fs::perms::all);
        RecordingPrompter prompter;
        QueueJournal journal(state.path + "/talo");
        CupsSpooler spooler(journal, clock, nowhere, 500);
        RestoreLeftQueues(journal, spooler, prompter);
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_TRUE(prompter.messages[0].text.contains("may be written by other users"));
        EXPECT_TRUE(prompter.messages[0].text.endsWith("TALO leaves the print queues alone while this is so."));
    }
}

// talo --printers FILE opens the printers window over the hosts file, without the main window,
// and reaches no printer until asked to.
TEST(Program, PrintersOptionOpensThePrintersWindowOverAHostsFile)
{
    StateFolder state;
    TestPlatform tp;
    QueueJournal journal(state.path);
    CupsSpooler spooler(journal, tp.clock, state.path + "/no-scheduler.sock");
    UiPlatform platform{{tp.clock, tp.prompter, tp.serial, tp.parallel, tp.net, spooler, tp.usb, tp.registry},
                        tp.prompter};
    const std::string hosts = state.path + "/shop hosts.txt";
    {
        std::ofstream file(hosts);
        file << "127.0.0.1:9100  # till\n127.0.0.1:9101\n";
    }
    int rows = -1;
    tp.prompter.modalHandlers.push_back([&](QDialog& dialog) {
        if (auto* printers = qobject_cast<CPrintersDlg*>(&dialog))
            rows = printers->RowCount();
        return int(IDCANCEL);
    });
    EXPECT_EQ(RunProgram({platform, journal, spooler, tp.registry}, {"--printers", QString::fromStdString(hosts)}), 0);
    EXPECT_EQ(tp.prompter.modalTitles, (std::vector<QString>{"Printers"}));
    EXPECT_EQ(rows, 2);
    EXPECT_TRUE(tp.prompter.messages.empty());
}
