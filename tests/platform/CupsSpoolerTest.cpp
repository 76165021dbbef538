#include "platform/CupsSpooler.h"
#include "fakes/PrivateCupsd.h"
#include "platform/Clock.h"
#include "platform/QueueJournal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kReceiptUri = "serial:/dev/ttyS0?baud=19200+bits=8+parity=none+flow=none";

// A private scheduler and a journal in a folder of the test's own.
class CupsSpoolerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cupsd = std::make_unique<PrivateCupsd>();
        if (!cupsd->Running())
            GTEST_SKIP() << cupsd->Why();
        journalDir = cupsd->Folder() + "/state-talo";
        journal = std::make_unique<QueueJournal>(journalDir);
        spooler = std::make_unique<CupsSpooler>(*journal, clock, cupsd->Socket());
    }

    // Sets a queue's port as the main window does: open, ask the size, read, write, close.
    bool SetPort(CupsSpooler& s, const std::string& queue, const std::string& port)
    {
        const int handle = s.OpenPrinter(queue);
        if (!handle)
            return false;
        PrinterInfo2 info;
        bool ok = s.QueryInfoSize(handle) > 0 && s.GetPrinter(handle, info);
        if (ok) {
            info.portName = port;
            ok = s.SetPrinter(handle, info);
        }
        s.ClosePrinter(handle);
        return ok;
    }
    std::vector<QueueJournal::Entry> Journal()
    {
        std::string error;
        auto entries = journal->Entries(error);
        EXPECT_EQ(error, "");
        return entries;
    }

    std::string Held(const std::string& queue)
    {
        std::string reason;
        const std::string state = cupsd->StateOf(queue, &reason);
        return state == "disabled" ? reason : "not held: " + state;
    }

    VirtualClock clock;
    std::unique_ptr<PrivateCupsd> cupsd;
    std::string journalDir;
    std::unique_ptr<QueueJournal> journal;
    std::unique_ptr<CupsSpooler> spooler;
};

// A proxy in front of the scheduler that passes every request on but loses the answers to
// changes (requests to /admin/) while loseChanges is set: the scheduler did the change, the
// program never hears so.
class LosingProxy {
public:
    LosingProxy(std::string target, std::string socket) : m_target(std::move(target)), m_socket(std::move(socket))
    {
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = Address(m_socket);
        ::bind(m_listen, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 8);
        ::pipe2(m_wake, O_CLOEXEC);
        m_thread = std::thread([this] { Serve(); });
    }
    ~LosingProxy()
    {
        (void)!::write(m_wake[1], "x", 1);
        m_thread.join();
        ::close(m_listen);
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }
    const std::string& Socket() const { return m_socket; }
    std::atomic<bool> loseChanges{false};

private:
    static sockaddr_un Address(const std::string& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        return address;
    }
    // One connection after the other, as the spooler makes them.
    void Serve()
    {
        for (;;) {
            pollfd wait[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(wait, 2, -1) < 0 || wait[1].revents)
                return;
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un address = Address(m_target);
            if (client < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            const bool ended = Relay(client, server);
            ::close(client);
            ::close(server);
            if (ended)
                return;
        }
    }
    // True when the proxy is to end.
    bool Relay(int client, int server)
    {
        std::string request;
        for (;;) {
            pollfd wait[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (::poll(wait, 3, -1) < 0 || wait[2].revents)
                return true;
            char buffer[4096];
            if (wait[0].revents) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0)
                    return false;
                request.append(buffer, static_cast<size_t>(n));
                (void)!::write(server, buffer, static_cast<size_t>(n));
            }
            if (wait[1].revents) {
                const ssize_t n = ::read(server, buffer, sizeof buffer);
                if (n <= 0)
                    return false;
                if (!(loseChanges && request.rfind("POST /admin/", 0) == 0))
                    (void)!::write(client, buffer, static_cast<size_t>(n));
            }
        }
    }

    std::string m_target;
    std::string m_socket;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

} // namespace

TEST_F(CupsSpoolerTest, QueuesShowTheirDevicesAsPorts)
{
    ASSERT_TRUE(cupsd->AddQueue("Receipt", kReceiptUri));
    ASSERT_TRUE(cupsd->AddQueue("Kitchen", "serial:/dev/ttyS9?baud=9600"));
    ASSERT_TRUE(cupsd->AddQueue("Net", "socket://10.0.0.5:9100"));
    ASSERT_TRUE(cupsd->AddQueue("Office", "parallel:/dev/lp1"));
    ASSERT_TRUE(cupsd->AddQueue("Usb", "usb://QUELDOR/KVT-610RX?serial=1"));
    std::map<std::string, std::string> ports;
    for (const PrinterInfo2& p : spooler->EnumLocalPrinters())
        ports[p.printerName] = p.portName;
    EXPECT_EQ(ports, (std::map<std::string, std::string>{{"Receipt", "COM1:"},
                                                         {"Kitchen", "COM10:"},
                                                         {"Net", "IP_10.0.0.5"},
                                                         {"Office", "LPT2:"},
                                                         {"Usb", "USB001"}}));
    EXPECT_EQ(spooler->OpenPrinter("Nobody"), 0);
    EXPECT_EQ(spooler->LastError(), "there is no print queue Nobody");
}

// The queue is stopped, not pointed elsewhere: a job the shop sends meanwhile waits, and once
// the queue is given back it prints on the queue's own device.
TEST_F(CupsSpoolerTest, AStoppedQueueKeepsItsJobsAndItsDevice)
{
    ASSERT_TRUE(cupsd->AddQueue("Receipt", kReceiptUri));
    ASSERT_TRUE(SetPort(*spooler, "Receipt", "FILE:"));
    EXPECT_EQ(Held("Receipt"), CupsSpooler::kHoldMessage);
    EXPECT_EQ(cupsd->DeviceOf("Receipt"), kReceiptUri);
    EXPECT_EQ(Journal(), (std::vector<QueueJournal::Entry>{{"Receipt", "idle", kReceiptUri}}));
    // Everyone still sees the queue's own port.
    EXPECT_EQ(spooler->EnumLocalPrinters(), (std::vector<PrinterInfo2>{{"Receipt", "COM1:"}}));
    EXPECT_EQ(spooler->Queues().at(0).uri, kReceiptUri);
    // Freeing the port again changes nothing.
    ASSERT_TRUE(SetPort(*spooler, "Receipt", "FILE:"));
    EXPECT_EQ(Journal().size(), 1u);

    ASSERT_TRUE(cupsd->Submit("Receipt", "till receipt 0042\n"));
    EXPECT_EQ(cupsd->WaitingJobs("Receipt").size(), 1u);
    EXPECT_EQ(cupsd->Printed(), "");

    ASSERT_TRUE(SetPort(*spooler, "Receipt", "COM1:"));
    EXPECT_TRUE(cupsd->WaitForPrinted(kReceiptUri + "\ntill receipt 0042\n")) << cupsd->Printed();
    EXPECT_EQ(cupsd->StateOf("Receipt"), "idle");
    EXPECT_TRUE(Journal().empty());
}

// What others do to the queue while it is held has the last word.
TEST_F(CupsSpoolerTest, OthersDecisionsAboutTheQueueStand)
{
    const struct {
        const char* what;
        std::vector<std::string> before; // CUPS commands before the queue is taken
        std::vector<std::string> meanwhile;
        std::string state;  // after the queue is given back
        std::string reason; // of a disabled queue
        std::string device;
    } cases[] = {
        {"stopped by its owner before",
         {"/usr/sbin/cupsdisable", "-r", "out of paper", "Q"},
         {},
         "disabled",
         "out of paper",
         kReceiptUri},
        {"started by someone meanwhile", {}, {"/usr/sbin/cupsenable", "Q"}, "idle", "", kReceiptUri},
        {"stopped by someone meanwhile",
         {},
         {"/usr/sbin/cupsdisable", "-r", "paper jam", "Q"},
         "disabled",
         "paper jam",
         kReceiptUri},
        {"pointed elsewhere meanwhile",
         {},
         {"/usr/sbin/lpadmin", "-p", "Q", "-v", "serial:/dev/ttyS4?baud=2400"},
         "idle",
         "",
         "serial:/dev/ttyS4?baud=2400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cupsd->Run({"/usr/sbin/lpadmin", "-x", "Q"});
        ASSERT_TRUE(cupsd->AddQueue("Q", kReceiptUri));
        if (!c.before.empty()) {
            ASSERT_EQ(cupsd->Run(c.before), 0);
        }
        ASSERT_TRUE(SetPort(*spooler, "Q", "FILE:"));
        EXPECT_EQ(cupsd->StateOf("Q"), "disabled");
        if (!c.meanwhile.empty()) {
            ASSERT_EQ(cupsd->Run(c.meanwhile), 0);
        }
        EXPECT_TRUE(SetPort(*spooler, "Q", "COM1:")) << spooler->LastError();
        std::string reason;
        EXPECT_EQ(cupsd->StateOf("Q", &reason), c.state);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(cupsd->DeviceOf("Q"), c.device);
        EXPECT_TRUE(Journal().empty());
    }
}

TEST_F(CupsSpoolerTest, AJournalThatCannotBeWrittenStopsTheRedirection)
{
    ASSERT_TRUE(cupsd->AddQueue("Receipt", kReceiptUri));
    fs::create_directories(journalDir);
    fs::create_directories(journal->Path()); // a folder where the journal file belongs
    EXPECT_FALSE(SetPort(*spooler, "Receipt", "FILE:"));
    EXPECT_NE(spooler->LastError().find("was left as it is"), std::string::npos) << spooler->LastError();
    EXPECT_EQ(cupsd->StateOf("Receipt"), "idle");
}

// The scheduler does the change but its answer is lost: the journal entry stays while the
// queue may still be held, and goes once the queue is read back running.
TEST_F(CupsSpoolerTest, ALostAnswerKeepsTheEntryUntilTheQueueIsKnownToRun)
{
    ASSERT_TRUE(cupsd->AddQueue("Receipt", kReceiptUri));
    LosingProxy proxy(cupsd->Socket(), cupsd->Folder() + "/proxy.sock");
    CupsSpooler hurried(*journal, clock, proxy.Socket(), 1000);

    proxy.loseChanges = true;
    EXPECT_FALSE(SetPort(hurried, "Receipt", "FILE:"));
    EXPECT_NE(hurried.LastError().find("did not answer within 1 s"), std::string::npos) << hurried.LastError();
    EXPECT_EQ(Held("Receipt"), CupsSpooler::kHoldMessage);
    EXPECT_EQ(Journal(), (std::vector<QueueJournal::Entry>{{"Receipt", "idle", kReceiptUri}}));

    // Given back with the answer lost again: read back running, the entry goes.
    EXPECT_FALSE(SetPort(hurried, "Receipt", "COM1:"));
    EXPECT_EQ(cupsd->StateOf("Receipt"), "idle");
    EXPECT_TRUE(Journal().empty());
}

// A scheduler that takes connections but answers nothing: the calls of one change give up
// together at its bound, and the caller's window is kept painting meanwhile.
TEST_F(CupsSpoolerTest, AFrozenSchedulerIsWaitedForOnlyUpToTheBound)
{
    ASSERT_TRUE(cupsd->AddQueue("Receipt", kReceiptUri));
    CupsSpooler hurried(*journal, clock, cupsd->Socket(), 800);
    int idles = 0;
    clock.SetIdle([&] { ++idles; });
    cupsd->Freeze(true);
    const auto start = std::chrono::steady_clock::now();
    hurried.BeginChanges();
    EXPECT_TRUE(hurried.EnumLocalPrinters().empty());
    EXPECT_EQ(hurried.LastError(), "the print scheduler at " + cupsd->Socket() + " did not answer within 1 s");
    EXPECT_EQ(hurried.OpenPrinter("Receipt"), 0);
    EXPECT_EQ(hurried.OpenPrinter("Receipt"), 0);
    hurried.EndChanges();
    const auto waited = std::chrono::steady_clock::now() - start;
    cupsd->Freeze(false);
    EXPECT_GE(waited, std::chrono::milliseconds(800));
    EXPECT_LT(waited, std::chrono::milliseconds(800 + 1500));
    EXPECT_GE(idles, 10) << "the wait let the window paint every " << Clock::kIdleSliceMs << " ms";
    EXPECT_EQ(cupsd->StateOf("Receipt"), "idle");
    EXPECT_TRUE(Journal().empty());
}

TEST_F(CupsSpoolerTest, TheNextStartPutsRightWhatAKilledRunLeftStopped)
{
    ASSERT_TRUE(cupsd->AddQueue("Receipt", kReceiptUri));
    ASSERT_TRUE(cupsd->AddQueue("Office", "parallel:/dev/lp0"));
    ASSERT_TRUE(cupsd->AddQueue("Kitchen", "serial:/dev/ttyS9?baud=9600"));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A run that stops three queues and is then killed before it can give them back.
        QueueJournal childJournal(journalDir);
        VirtualClock childClock;
        CupsSpooler childSpooler(childJournal, childClock, cupsd->Socket());
        std::string error;
        const bool ok = childJournal.StartRun(error) && SetPort(childSpooler, "Receipt", "FILE:") &&
                        SetPort(childSpooler, "Office", "FILE:") && SetPort(childSpooler, "Kitchen", "FILE:");
        const char byte = ok ? '1' : '0';
        (void)!::write(ready[1], &byte, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(byte, '1');

    // While that run lives, another start leaves its queues alone.
    {
        QueueJournal other(journalDir);
        std::string error;
        EXPECT_FALSE(other.StartRun(error));
        EXPECT_EQ(error, "");
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(Held("Receipt"), CupsSpooler::kHoldMessage);
    ASSERT_TRUE(cupsd->Submit("Receipt", "printed while no one held the queue\n"));

    // Meanwhile Office's owner stopped it for a reason of their own, and Kitchen was started.
    ASSERT_EQ(cupsd->Run({"/usr/sbin/cupsdisable", "-r", "toner", "Office"}), 0);
    ASSERT_EQ(cupsd->Run({"/usr/sbin/cupsenable", "Kitchen"}), 0);
    // And the journal also names a queue that has been deleted.
    std::string error;
    ASSERT_TRUE(journal->Record({"Gone", "idle", "serial:/dev/ttyS3"}, error)) << error;

    ASSERT_TRUE(journal->StartRun(error)) << error;
    EXPECT_EQ(spooler->RestoreLeftRedirections(), std::vector<std::string>{});
    EXPECT_EQ(cupsd->StateOf("Receipt"), "idle");
    EXPECT_EQ(cupsd->DeviceOf("Receipt"), kReceiptUri);
    EXPECT_TRUE(cupsd->WaitForPrinted("printed while no one held the queue")) << cupsd->Printed();
    EXPECT_EQ(Held("Office"), "toner");
    EXPECT_EQ(cupsd->StateOf("Kitchen"), "idle");
    EXPECT_TRUE(Journal().empty());
}

// A queue that cannot be made sure of stays in the journal, with the reason in words.
TEST_F(CupsSpoolerTest, AnEntryThatCannotBePutRightStaysForTheNextStart)
{
    ASSERT_TRUE(cupsd->AddQueue("Receipt", kReceiptUri));
    ASSERT_TRUE(SetPort(*spooler, "Receipt", "FILE:"));
    CupsSpooler elsewhere(*journal, clock, cupsd->Folder() + "/nobody.sock", 500);
    const std::vector<std::string> problems = elsewhere.RestoreLeftRedirections();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("Receipt: the print scheduler at "), std::string::npos) << problems[0];
    EXPECT_EQ(Journal().size(), 1u);
    EXPECT_EQ(Held("Receipt"), CupsSpooler::kHoldMessage);
}

namespace {

std::string TemporaryFolder()
{
    char pattern[] = "/tmp/talo-journal-XXXXXX";
    return ::mkdtemp(pattern) ? pattern : "";
}

} // namespace

TEST(QueueJournal, EntriesSurviveAndBadLinesArePassedOver)
{
    const std::string top = TemporaryFolder();
    ASSERT_FALSE(top.empty());
    const std::string dir = top + "/deeper/talo"; // made on first write
    QueueJournal journal(dir);
    std::string error;
    EXPECT_TRUE(journal.Entries(error).empty());
    EXPECT_EQ(error, ""); // no journal yet is no error
    ASSERT_TRUE(journal.Record({"A", "idle", "serial:/dev/ttyS0?baud=9600"}, error)) << error;
    ASSERT_TRUE(journal.Record({"B", "processing", "parallel:/dev/lp0"}, error)) << error;
    EXPECT_FALSE(journal.Record({"C\tD", "idle", "serial:/dev/ttyS1"}, error));
    // A later entry for a queue takes the place of the earlier one.
    ASSERT_TRUE(journal.Record({"A", "processing", "serial:/dev/ttyS0?baud=9600"}, error)) << error;
    EXPECT_EQ((fs::status(dir).permissions() & fs::perms::all), fs::perms::owner_all);
    EXPECT_EQ((fs::status(journal.Path()).permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write);
    {
        std::ofstream(journal.Path(), std::ios::app) << "garbage line\n\tno name\nE\t\nF\tidle\n";
    }
    QueueJournal again(dir);
    EXPECT_EQ(again.Entries(error),
              (std::vector<QueueJournal::Entry>{{"B", "processing", "parallel:/dev/lp0"},
                                                {"A", "processing", "serial:/dev/ttyS0?baud=9600"}}));
    ASSERT_TRUE(again.Remove("A", error));
    EXPECT_EQ(journal.Entries(error).size(), 1u);
    fs::remove_all(top);
}

// Whoever may write the journal's folder decides which queues the next start changes: a folder
// others may write, or that is not the user's, is refused and nothing is recorded; so are a
// journal or lock file that is a link planted in their place.
TEST(QueueJournal, AFolderOthersCouldPlantEntriesInIsRefused)
{
    const std::string top = TemporaryFolder();
    ASSERT_FALSE(top.empty());
    const QueueJournal::Entry entry{"Receipt", "idle", "serial:/dev/ttyS0"};
    std::string error;

    fs::create_directories(top + "/shared");
    fs::permissions(top + "/shared", fs::perms::all);
    QueueJournal shared(top + "/shared");
    EXPECT_FALSE(shared.Record(entry, error));
    EXPECT_NE(error.find("may be written by other users"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(shared.StartRun(error));
    EXPECT_NE(error.find("may be written by other users"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(shared.Path()));

    QueueJournal nowhere("");
    EXPECT_FALSE(nowhere.Record(entry, error));
    EXPECT_NE(error.find("no folder"), std::string::npos) << error;

    // Another user's folder, where this test can tell (it runs as root, or can give a folder away).
    fs::create_directories(top + "/theirs");
    fs::permissions(top + "/theirs", fs::perms::owner_all);
    if (::chown((top + "/theirs").c_str(), 65534, 65534) == 0) {
        QueueJournal theirs(top + "/theirs");
        error.clear();
        EXPECT_FALSE(theirs.Record(entry, error));
        EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
    }

    fs::create_directories(top + "/mine");
    QueueJournal mine(top + "/mine");
    std::ofstream(top + "/planted") << "Receipt\tidle\tserial:/dev/ttyS0\n";
    fs::create_symlink(top + "/planted", mine.Path());
    EXPECT_TRUE(mine.Entries(error).empty());
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(mine.Record(entry, error));
    fs::remove(mine.Path());
    fs::remove(mine.Path() + ".lock");
    fs::create_symlink(top + "/planted", mine.Path() + ".lock");
    error.clear();
    EXPECT_FALSE(mine.Record(entry, error));
    EXPECT_NE(error.find("lock file"), std::string::npos) << error;
    fs::remove_all(top);
}

TEST(QueueJournal, TheDefaultFolderIsNeverShared)
{
    const struct {
        const char* taloState;
        const char* xdgState;
        const char* home;
        std::string folder;
    } cases[] = {
        {"/srv/talo-state", "/x/state", "/home/ann", "/srv/talo-state"},
        {nullptr, "/x/state", "/home/ann", "/x/state/talo"},
        {nullptr, "relative/state", "/home/ann", "/home/ann/.local/state/talo"},
        {nullptr, nullptr, "/home/ann", "/home/ann/.local/state/talo"},
    };
    auto set = [](const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    };
    const char* names[] = {"TALO_STATE_DIR", "XDG_STATE_HOME", "HOME"};
    std::string saved[3];
    bool had[3];
    for (int i = 0; i < 3; ++i) {
        const char* v = std::getenv(names[i]);
        had[i] = v != nullptr;
        saved[i] = v ? v : "";
    }
    for (const auto& c : cases) {
        set("TALO_STATE_DIR", c.taloState);
        set("XDG_STATE_HOME", c.xdgState);
        set("HOME", c.home);
        EXPECT_EQ(QueueJournal::DefaultFolder(), c.folder);
    }
    // Without HOME the user database names the home folder; never /tmp.
    set("TALO_STATE_DIR", nullptr);
    set("XDG_STATE_HOME", nullptr);
    set("HOME", nullptr);
    EXPECT_EQ(QueueJournal::DefaultFolder().find("/tmp"), std::string::npos) << QueueJournal::DefaultFolder();
    for (int i = 0; i < 3; ++i)
        set(names[i], had[i] ? saved[i].c_str() : nullptr);
}
