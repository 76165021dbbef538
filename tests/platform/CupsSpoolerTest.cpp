#include "fakes/PrivateCupsd.h"
#include "platform/CupsSpooler.h"
#include "platform/QueueJournal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/wait.h>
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
        spooler = std::make_unique<CupsSpooler>(*journal, cupsd->Socket());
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

    std::unique_ptr<PrivateCupsd> cupsd;
    std::string journalDir;
    std::unique_ptr<QueueJournal> journal;
    std::unique_ptr<CupsSpooler> spooler;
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

TEST_F(CupsSpoolerTest, RedirectionGivesBackTheExactUri)
{
    ASSERT_TRUE(cupsd->AddQueue("Receipt", kReceiptUri));
    ASSERT_TRUE(SetPort(*spooler, "Receipt", "FILE:"));
    EXPECT_EQ(cupsd->DeviceOf("Receipt"), "/dev/null");
    EXPECT_EQ(Journal(), (std::vector<QueueJournal::Entry>{{"Receipt", kReceiptUri}}));
    // Pointing it away again keeps the first URI to give back.
    ASSERT_TRUE(SetPort(*spooler, "Receipt", "FILE:"));
    EXPECT_EQ(Journal(), (std::vector<QueueJournal::Entry>{{"Receipt", kReceiptUri}}));

    // A port it never had is refused: no URI is made up from a port name.
    EXPECT_FALSE(SetPort(*spooler, "Receipt", "COM2:"));
    EXPECT_NE(spooler->LastError().find("no device is known for the port COM2:"), std::string::npos);
    EXPECT_EQ(cupsd->DeviceOf("Receipt"), "/dev/null");

    ASSERT_TRUE(SetPort(*spooler, "Receipt", "COM1:"));
    EXPECT_EQ(cupsd->DeviceOf("Receipt"), kReceiptUri); // options and all
    EXPECT_TRUE(Journal().empty());
}

TEST_F(CupsSpoolerTest, AQueuePointedElsewhereMeanwhileKeepsThatDevice)
{
    ASSERT_TRUE(cupsd->AddQueue("Receipt", kReceiptUri));
    ASSERT_TRUE(SetPort(*spooler, "Receipt", "FILE:"));
    ASSERT_EQ(cupsd->Run({"/usr/sbin/lpadmin", "-p", "Receipt", "-v", "serial:/dev/ttyS4?baud=2400"}), 0);
    EXPECT_TRUE(SetPort(*spooler, "Receipt", "COM1:"));
    EXPECT_EQ(cupsd->DeviceOf("Receipt"), "serial:/dev/ttyS4?baud=2400");
    EXPECT_TRUE(Journal().empty());
}

TEST_F(CupsSpoolerTest, AQueueThatCannotBeGivenBackStaysInTheJournal)
{
    ASSERT_TRUE(cupsd->AddQueue("Receipt", kReceiptUri));
    ASSERT_TRUE(SetPort(*spooler, "Receipt", "FILE:"));
    // The journal names a device the scheduler does not take (a hand-edited journal, or a
    // backend removed meanwhile).
    std::string error;
    ASSERT_TRUE(journal->Remove("Receipt", error));
    ASSERT_TRUE(journal->Add("Receipt", "bogus:/dev/x", error));
    const std::vector<std::string> problems = spooler->RestoreLeftRedirections();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("Receipt (bogus:/dev/x): "), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find("bogus"), problems[0].rfind("bogus")) << "the scheduler's reason follows";
    EXPECT_EQ(cupsd->DeviceOf("Receipt"), "/dev/null");
    EXPECT_EQ(Journal(), (std::vector<QueueJournal::Entry>{{"Receipt", "bogus:/dev/x"}}));
}

TEST_F(CupsSpoolerTest, AJournalThatCannotBeWrittenStopsTheRedirection)
{
    ASSERT_TRUE(cupsd->AddQueue("Receipt", kReceiptUri));
    fs::create_directories(journalDir);
    fs::create_directories(journal->Path()); // a folder where the journal file belongs
    EXPECT_FALSE(SetPort(*spooler, "Receipt", "FILE:"));
    EXPECT_NE(spooler->LastError().find("was left as it is"), std::string::npos) << spooler->LastError();
    EXPECT_EQ(cupsd->DeviceOf("Receipt"), kReceiptUri);
}

TEST_F(CupsSpoolerTest, TheNextStartGivesBackWhatAKilledRunLeftRedirected)
{
    ASSERT_TRUE(cupsd->AddQueue("Receipt", kReceiptUri));
    ASSERT_TRUE(cupsd->AddQueue("Office", "parallel:/dev/lp0"));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A run that points both queues away and is then killed before it can give them back.
        QueueJournal childJournal(journalDir);
        CupsSpooler childSpooler(childJournal, cupsd->Socket());
        const bool ok = childJournal.StartRun() && SetPort(childSpooler, "Receipt", "FILE:") &&
                        SetPort(childSpooler, "Office", "FILE:");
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
        EXPECT_FALSE(other.StartRun());
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(cupsd->DeviceOf("Receipt"), "/dev/null");
    EXPECT_EQ(cupsd->DeviceOf("Office"), "/dev/null");

    // Meanwhile someone points Office elsewhere: that choice stands.
    ASSERT_EQ(cupsd->Run({"/usr/sbin/lpadmin", "-p", "Office", "-v", "parallel:/dev/lp2"}), 0);
    // And the journal also names a queue that has been deleted.
    std::string error;
    ASSERT_TRUE(journal->Add("Gone", "serial:/dev/ttyS3", error)) << error;

    ASSERT_TRUE(journal->StartRun());
    EXPECT_EQ(spooler->RestoreLeftRedirections(), std::vector<std::string>{});
    EXPECT_EQ(cupsd->DeviceOf("Receipt"), kReceiptUri);
    EXPECT_EQ(cupsd->DeviceOf("Office"), "parallel:/dev/lp2");
    EXPECT_TRUE(Journal().empty());
}

TEST(QueueJournal, EntriesSurviveAndBadLinesArePassedOver)
{
    char pattern[] = "/tmp/talo-journal-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = std::string(pattern) + "/deeper/talo"; // made on first write
    QueueJournal journal(dir);
    std::string error;
    EXPECT_TRUE(journal.Entries(error).empty());
    EXPECT_EQ(error, ""); // no journal yet is no error
    ASSERT_TRUE(journal.Add("A", "serial:/dev/ttyS0?baud=9600", error)) << error;
    ASSERT_TRUE(journal.Add("B", "parallel:/dev/lp0", error)) << error;
    EXPECT_FALSE(journal.Add("C\tD", "serial:/dev/ttyS1", error));
    EXPECT_EQ((fs::status(dir).permissions() & fs::perms::all), fs::perms::owner_all);
    {
        std::ofstream(journal.Path(), std::ios::app) << "garbage line\n\tno name\nE\t\n";
    }
    QueueJournal again(dir);
    EXPECT_EQ(again.Entries(error), (std::vector<QueueJournal::Entry>{{"A", "serial:/dev/ttyS0?baud=9600"},
                                                                       {"B", "parallel:/dev/lp0"}}));
    ASSERT_TRUE(again.Remove("A", error));
    EXPECT_EQ(journal.Find("A"), "");
    EXPECT_EQ(journal.Find("B"), "parallel:/dev/lp0");
    fs::remove_all(pattern);
}
