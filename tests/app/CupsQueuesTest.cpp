#include "MainDlgFixture.h"

#include "app/CIpAddressCtrl.h"
#include "app/SystemStart.h"
#include "fakes/PrivateCupsd.h"
#include "platform/CupsSpooler.h"
#include "platform/QueueJournal.h"

#include <filesystem>
#include <fstream>

namespace {

const std::string kReceiptUri = "serial:/dev/ttyS0?baud=19200+bits=8+parity=none+flow=none";
const std::string kKitchenUri = "serial:/dev/ttyS9?baud=38400+bits=7+parity=even+flow=soft";
const std::string kLabelUri = "serial:/dev/ttyS1?baud=9600";
const std::string kOfficeUri = "parallel:/dev/lp0";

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
        spooler = std::make_unique<CupsSpooler>(*journal, cupsd->Socket());
        platform = std::make_unique<Platform>(Platform{tp.clock, tp.prompter, tp.serial, tp.parallel, tp.net,
                                                       *spooler, tp.system, tp.usb, tp.registry});
        for (const auto& [name, uri] : {std::pair{"Receipt", kReceiptUri}, std::pair{"Kitchen", kKitchenUri},
                                        std::pair{"Label", kLabelUri}, std::pair{"Office", kOfficeUri},
                                        std::pair{"Net", std::string("socket://10.0.0.5:9100")}})
            ASSERT_TRUE(cupsd->AddQueue(name, uri)) << name;
    }
    void Start(const QString& commandLine) { dlg = std::make_unique<CMainDlg>(*platform, commandLine); }
    std::vector<std::string> Devices()
    {
        return {cupsd->DeviceOf("Receipt"), cupsd->DeviceOf("Kitchen"), cupsd->DeviceOf("Label"),
                cupsd->DeviceOf("Office")};
    }

    std::unique_ptr<PrivateCupsd> cupsd;
    std::unique_ptr<QueueJournal> journal;
    std::unique_ptr<CupsSpooler> spooler;
    std::unique_ptr<Platform> platform;
};

} // namespace

TEST_F(CupsQueuesTest, CheckingComOneTakesItsQueuesAwayForTheRun)
{
    Start({});
    Click(1001); // COM1, where the simulated printer is
    ASSERT_TRUE(Dlg().Connected());
    // COM10 contains COM1, so its queue goes too; COM2 and LPT1 stay.
    EXPECT_EQ(Devices(), (std::vector<std::string>{"/dev/null", "/dev/null", kLabelUri, kOfficeUri}));
    dlg.reset();
    EXPECT_EQ(Devices(), (std::vector<std::string>{kReceiptUri, kKitchenUri, kLabelUri, kOfficeUri}));
    std::string error;
    EXPECT_TRUE(journal->Entries(error).empty());
}

TEST_F(CupsQueuesTest, TheLongNameOfComTenRedirectsNothing)
{
    tp.serial.Attach("\\\\.\\COM10");
    Start({});
    List(1022)->setCurrentIndex(9); // "\\.\COM10"
    Click(1001);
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
        EXPECT_TRUE(Button(1018)->isChecked());
        QStringList shown;
        for (int id : {1022, 1024, 1025, 1026, 1027, 1031})
            shown << List(id)->currentText();
        EXPECT_EQ(shown, c.shown);
    }

    Start("Office");
    EXPECT_TRUE(Button(1019)->isChecked());
    EXPECT_EQ(List(1022)->currentText(), "LPT1");

    Start("Net"); // shown only: nothing connects to the address
    EXPECT_TRUE(Button(1021)->isChecked());
    EXPECT_EQ(qobject_cast<CIpAddressCtrl*>(Ctl(1028))->Address(), (10u << 24) | 5u);
    EXPECT_EQ(qobject_cast<QLineEdit*>(Ctl(1029))->text(), "9100");
    EXPECT_TRUE(tp.prompter.messages.empty());
}
