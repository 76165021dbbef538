// The printers window driven as a user drives it, against simulated network printers on
// loopback: rows fill in as each printer answers, a profile is written to many at once, and
// Cancel leaves no printer half set.
#include "tests/printers/PrintersFixture.h"

#include "fakes/Loopback.h"
#include "settings/FontImages.h"
#include "sim/PrinterSim.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <set>

namespace {

const QByteArray kProfile = "{\"version\": 1, \"settings\": {\"codePage\": \"PC858\", \"printSpeed\": \"Print speed "
                            "2\", \"powerSave\": \"on\", "
                            "\"powerSaveTime\": 45}, \"switches\": {\"6\": {\"2\": \"3times\"}}}";

// The switches and power save of a printer as a test compares them.
struct Settings {
    std::map<int, uint8_t> switches;
    bool powerSaveOn;
    int powerSaveSeconds;
    bool operator==(const Settings&) const = default;
};

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
    int count = 0;
};

Settings SettingsOf(const sim::PrinterState& state)
{
    return {state.memorySwitches, state.powerSaveOn, state.powerSaveSeconds};
}

TEST_F(PrintersTest, SixteenPrintersRefreshAtOnceAndEachRowSaysWhatItsPrinterSaid)
{
    std::vector<std::string> addresses;
    for (int i = 0; i < 14; ++i)
        addresses.push_back(AddPrinter([i](sim::PrinterSim& p) { p.state.firmware = "1.0" + std::to_string(i % 10); }));
    const std::string silent = AddPrinter([](sim::PrinterSim& p) { p.faults.silent = true; });
    // Waited for in real time until the window has been looked at in the middle of the wait.
    printers.Hold(silent);
    const std::string paperOut = AddPrinter([](sim::PrinterSim& p) { p.state.health.paper = sim::PaperLevel::Out; });
    addresses.insert(addresses.begin() + 5, silent);
    addresses.push_back(paperOut);
    OpenHosts(addresses);
    ASSERT_EQ(dlg->RowCount(), 16);

    PaintCounter paints(Table()->viewport());
    Click("refresh");
    EXPECT_TRUE(dlg->RoundRunning());
    // The good printers answer while the silent one is still waited for: nobody is held back,
    // and the window keeps painting and taking input meanwhile.
    ASSERT_TRUE(
        WaitUntil([&] { return CellOf(paperOut, CPrintersDlg::kHealth) == "off-line, paper out"; }, "paper out shown"))
        << CellOf(paperOut, CPrintersDlg::kHealth);
    ASSERT_TRUE(WaitUntil([&] { return CellOf(addresses[0], CPrintersDlg::kFirmware) == "1.00"; }, "firmware shown"));
    EXPECT_EQ(CellOf(silent, CPrintersDlg::kHealth), "reading...");
    EXPECT_TRUE(dlg->RoundRunning());
    EXPECT_GT(paints.count, 0) << "the rows filled in without being painted";
    Control<QLineEdit>("address")->setFocus();
    QTest::keyClicks(Control<QLineEdit>("address"), "127.0.0.1:1");
    EXPECT_EQ(Control<QLineEdit>("address")->text(), "127.0.0.1:1");

    printers.Release(silent);
    ASSERT_TRUE(WaitForRound());
    for (int i = 0; i < 14; ++i) {
        const std::string& address = addresses[i < 5 ? i : i + 1];
        EXPECT_EQ(CellOf(address, CPrintersDlg::kPrinter), "QUELDOR KVT-610RX") << address;
        EXPECT_EQ(CellOf(address, CPrintersDlg::kHealth), "ready") << address;
    }
    EXPECT_EQ(CellOf(addresses[13 + 1], CPrintersDlg::kFirmware), "1.03");
    EXPECT_EQ(CellOf(paperOut, CPrintersDlg::kPrinter), "QUELDOR KVT-610RX");
    EXPECT_EQ(CellOf(silent, CPrintersDlg::kHealth), "does not answer");
    EXPECT_EQ(CellOf(silent, CPrintersDlg::kPrinter), "Fail to get printer ID.");
    EXPECT_EQ(CellOf(silent, CPrintersDlg::kFirmware), "");
    EXPECT_EQ(Control<QLabel>("state")->text(), "16 printer(s) read, 2 needing attention.");
}

TEST_F(PrintersTest, CancelDuringARefreshTakesEffectAtOnce)
{
    const std::string good = AddPrinter();
    const std::string silent = AddPrinter([](sim::PrinterSim& p) { p.faults.silent = true; });
    // Waited for in real time until the window has been closed in the middle of the wait.
    printers.Hold(silent);
    OpenHosts({good, silent});
    Click("refresh");
    ASSERT_TRUE(WaitUntil([&] { return CellOf(good, CPrintersDlg::kHealth) == "ready"; }, "the good printer read"));
    ASSERT_EQ(CellOf(silent, CPrintersDlg::kHealth), "reading...");

    Click("cancelRound");
    EXPECT_FALSE(dlg->RoundRunning());
    EXPECT_EQ(CellOf(silent, CPrintersDlg::kHealth), "not read (cancelled)");
    EXPECT_TRUE(Control<QPushButton>("refresh")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>("cancelRound")->isEnabled());
    // Closed now, the window asks nothing (no run is going), takes events meanwhile and goes
    // once the silent printer's reading has ended; what that reading learns is not shown.
    Click("close");
    EXPECT_TRUE(tp.prompter.questions.empty());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(Control<QLabel>("state")->text(), "Closing once the printers already begun are done...");
    EXPECT_FALSE(Control<QPushButton>("refresh")->isEnabled());
    printers.Release(silent);
    ASSERT_TRUE(WaitUntil([&] { return !dlg->isVisible(); }, "the window closed"));
    QCoreApplication::processEvents();
    EXPECT_EQ(CellOf(silent, CPrintersDlg::kHealth), "not read (cancelled)");
    EXPECT_EQ(CellOf(good, CPrintersDlg::kHealth), "ready");
}

TEST_F(PrintersTest, AProfileAppliedToEightPrintersIsWhatEachThenHolds)
{
    std::vector<std::string> addresses;
    for (int i = 0; i < 8; ++i)
        addresses.push_back(
            AddPrinter([i](sim::PrinterSim& p) { p.state.memorySwitches[6] = static_cast<uint8_t>(i); }));
    const sim::PrinterState before = servers[0]->State();
    OpenHosts(addresses);
    tp.prompter.fileAnswers.push_back(WriteFile("shop.talo.json", kProfile));
    Click("chooseProfile");
    EXPECT_EQ(Control<QLabel>("profileName")->text(), "Profile: shop.talo.json");

    // Before: every printer differs, and says in what.
    Click("refresh");
    ASSERT_TRUE(WaitForRound());
    const int row = RowOf(addresses[0]);
    EXPECT_TRUE(Cell(row, CPrintersDlg::kProfile).startsWith("differs in")) << Cell(row, CPrintersDlg::kProfile);
    const QString tip = Table()->model()->index(row, CPrintersDlg::kProfile).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains("print speed", Qt::CaseInsensitive)) << tip;
    Table()->setCurrentIndex(Table()->model()->index(row, 0));
    EXPECT_TRUE(Control<QPlainTextEdit>("details")->toPlainText().contains(tip.section('\n', 0, 0)));
    Table()->clearSelection(); // every printer is written to

    tp.prompter.questionAnswers.push_back(true);
    Click("applyProfile");
    ASSERT_EQ(tp.prompter.questions.size(), 1u);
    EXPECT_EQ(tp.prompter.questions[0].text, "Write the profile shop.talo.json to 8 printers?");
    ASSERT_TRUE(WaitForRound());
    for (const std::string& address : addresses)
        EXPECT_EQ(CellOf(address, CPrintersDlg::kProgress), "written") << address;
    EXPECT_TRUE(tp.prompter.messages.empty()) << tp.prompter.Texts().join('\n').toStdString();

    // Each printer's Get Status now matches the profile, and all hold the same.
    Click("refresh");
    ASSERT_TRUE(WaitForRound());
    for (const std::string& address : addresses)
        EXPECT_EQ(CellOf(address, CPrintersDlg::kProfile), "matches") << address;
    // The printers differed only in switch 6, of which the profile sets one pin.
    for (size_t i = 0; i < servers.size(); ++i) {
        sim::PrinterState state = servers[i]->State();
        EXPECT_FALSE(state.userSettingMode);
        EXPECT_TRUE(state.powerSaveOn);
        EXPECT_EQ(state.powerSaveSeconds, 45);
        sim::PrinterState first = servers[0]->State();
        EXPECT_EQ(state.memorySwitches[6] & 0x02, first.memorySwitches[6] & 0x02);
        state.memorySwitches.erase(6);
        first.memorySwitches.erase(6);
        EXPECT_EQ(state.memorySwitches, first.memorySwitches);
        EXPECT_NE(state.memorySwitches, before.memorySwitches) << "the code page and print speed were written";
    }
}

TEST_F(PrintersTest, CancelDuringAnApplyLeavesEachPrinterUntouchedOrFullyWritten)
{
    std::vector<std::string> addresses;
    for (int i = 0; i < 8; ++i)
        addresses.push_back(AddPrinter([](sim::PrinterSim& p) { p.faults.replyDelayMs = 50; }));
    std::vector<Settings> before;
    for (const auto& server : servers)
        before.push_back(SettingsOf(server->State()));
    OpenHosts(addresses);
    tp.prompter.fileAnswers.push_back(WriteFile("shop.talo.json", kProfile));
    Click("chooseProfile");
    dlg->SetPrintersAtOnce(3);

    tp.prompter.questionAnswers.push_back(true);
    Click("applyProfile");
    // Cancel once the first printers are being written to.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const QString progress = CellOf(addresses[0], CPrintersDlg::kProgress);
            return progress.endsWith('%') && progress != "0%";
        },
        "the first printer under way"));
    Click("cancelRound");
    EXPECT_TRUE(dlg->RoundRunning()) << "printers being written to finish first";
    EXPECT_FALSE(Control<QPushButton>("cancelRound")->isEnabled());
    ASSERT_TRUE(WaitForRound());

    int written = 0, untouched = 0;
    for (size_t i = 0; i < servers.size(); ++i) {
        const sim::PrinterState state = servers[i]->State();
        EXPECT_FALSE(state.userSettingMode) << addresses[i];
        const QString progress = CellOf(addresses[i], CPrintersDlg::kProgress);
        if (progress == "written") {
            ++written;
            EXPECT_EQ(SettingsOf(state), SettingsOf(servers[0]->State())) << addresses[i];
            EXPECT_TRUE(state.powerSaveOn);
        } else {
            ++untouched;
            EXPECT_EQ(progress, "not started (cancelled)") << addresses[i];
            EXPECT_EQ(SettingsOf(state), before[i]) << addresses[i];
            EXPECT_EQ(servers[i]->Connections(), 0) << addresses[i];
        }
    }
    EXPECT_GE(written, 1);
    EXPECT_GE(untouched, 1);
    EXPECT_NE(SettingsOf(servers[0]->State()), before[0]);
}

TEST_F(PrintersTest, SettingsFilesAreTakenAsTheStatusWindowAndTheCommandLineTakeThem)
{
    // A status file is known by its name ending in "sts" exactly; a profile by its extension in
    // any case. The same bytes under a name in capitals are refused, as the other two refuse them.
    const QByteArray record(292, '\0');
    const struct {
        const char* name;
        QByteArray bytes;
        const char* shown; // empty: refused with a message
    } cases[] = {
        {"SHOP.STS", record, ""},
        {"shop.sts", record, "Profile: shop.sts"},
        {"twice.talo.json", R"({"version": 1, "version": 1})", ""},
        {"SHOP.TALO.JSON", R"({"version": 1})", "Profile: SHOP.TALO.JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = Control<QLabel>("profileName")->text();
        tp.prompter.Clear();
        tp.prompter.fileAnswers.push_back(WriteFile(QString::fromLatin1(c.name), c.bytes));
        Click("chooseProfile");
        if (*c.shown) {
            EXPECT_TRUE(tp.prompter.messages.empty()) << tp.prompter.Texts().join('\n').toStdString();
            EXPECT_EQ(Control<QLabel>("profileName")->text(), c.shown);
        } else {
            EXPECT_EQ(tp.prompter.messages.size(), 1u);
            EXPECT_EQ(Control<QLabel>("profileName")->text(), before);
        }
    }
}

TEST_F(PrintersTest, AProfileThatDownloadsAFontIsRefusedUnlessAllowedForTheRun)
{
    const std::string address = AddPrinter();
    OpenHosts({address});
    tp.prompter.fileAnswers.push_back(
        WriteFile("korean.talo.json", "{\"version\": 1, \"settings\": {\"doubleByteFont\": \"KS5601\"}}"));
    Click("chooseProfile");
    Click("applyProfile");
    ASSERT_EQ(tp.prompter.messages.size(), 1u);
    EXPECT_TRUE(tp.prompter.messages[0].text.contains("restarts that printer. Nothing was written."))
        << tp.prompter.messages[0].text;
    EXPECT_TRUE(tp.prompter.questions.empty());
    EXPECT_FALSE(dlg->RoundRunning());
    EXPECT_EQ(servers[0]->Connections(), 0);

    // Allowed, but the image is not there: said, and still nothing is sent.
    qputenv("TALO_FONT_DIR", dir.filePath("no-fonts").toLocal8Bit());
    Control<QCheckBox>("allowFont")->setChecked(true);
    Click("applyProfile");
    qunsetenv("TALO_FONT_DIR");
    ASSERT_EQ(tp.prompter.messages.size(), 2u);
    EXPECT_TRUE(tp.prompter.messages[1].text.contains("144.bin")) << tp.prompter.messages[1].text;
    EXPECT_EQ(servers[0]->Connections(), 0);

    // Allowed, with the image there: downloaded once, and the next run must be allowed again.
    const fontimages::ImageInfo& info = *fontimages::ForResourceId(144);
    const std::vector<uint8_t> image = fontimages::MakeTestImage(info);
    QDir(dir.path()).mkdir("fonts");
    WriteFile("fonts/" + QString::fromStdString(fontimages::FileName(info)),
              QByteArray(reinterpret_cast<const char*>(image.data()), static_cast<qsizetype>(image.size())));
    qputenv("TALO_FONT_DIR", dir.filePath("fonts").toLocal8Bit());
    tp.prompter.questionAnswers.push_back(true);
    Click("applyProfile");
    qunsetenv("TALO_FONT_DIR");
    ASSERT_TRUE(WaitForRound());
    EXPECT_EQ(CellOf(address, CPrintersDlg::kProgress), "written, font downloaded (restart the printer)");
    EXPECT_EQ(servers[0]->State().fonts.size(), 1u);
    EXPECT_FALSE(servers[0]->State().userSettingMode);
    EXPECT_FALSE(Control<QCheckBox>("allowFont")->isChecked());
    Click("applyProfile");
    EXPECT_EQ(tp.prompter.messages.size(), 3u);
    EXPECT_EQ(servers[0]->State().fonts.size(), 1u);
}

TEST_F(PrintersTest, WatchingRereadsHealthAndMarksTheRowsThatChanged)
{
    const std::string steady = AddPrinter();
    const std::string changing = AddPrinter();
    OpenHosts({steady, changing});
    EXPECT_FALSE(dlg->findChild<QTimer*>("watchTimer")->isActive()) << "watching is off until asked for";
    Click("refresh");
    ASSERT_TRUE(WaitForRound());
    const int connections = servers[0]->Connections();

    Control<QSpinBox>("watch")->setValue(30);
    auto* timer = dlg->findChild<QTimer*>("watchTimer");
    ASSERT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 30000);
    servers[1]->WithPrinter([](sim::PrinterSim& p) {
        p.state.health.coverOpen = true;
        return 0;
    });
    QTimerEvent tick(timer->timerId());
    QCoreApplication::sendEvent(timer, &tick);
    ASSERT_TRUE(WaitForRound());
    EXPECT_EQ(CellOf(changing, CPrintersDlg::kHealth), "off-line, cover open (changed)");
    EXPECT_EQ(CellOf(steady, CPrintersDlg::kHealth), "ready");
    // Only the health is read again: one connection each.
    EXPECT_EQ(servers[0]->Connections(), connections + 1);

    Control<QSpinBox>("watch")->setValue(0);
    EXPECT_FALSE(timer->isActive());
    Click("refresh");
    ASSERT_TRUE(WaitForRound());
    EXPECT_EQ(CellOf(changing, CPrintersDlg::kHealth), "off-line, cover open");
}

TEST_F(PrintersTest, ClosingDuringAnApplyAsksAndThenWaitsForThePrintersBeingWritten)
{
    std::vector<std::string> addresses;
    for (int i = 0; i < 3; ++i)
        addresses.push_back(AddPrinter([](sim::PrinterSim& p) { p.faults.replyDelayMs = 20; }));
    OpenHosts(addresses);
    tp.prompter.fileAnswers.push_back(WriteFile("shop.talo.json", kProfile));
    Click("chooseProfile");
    tp.prompter.questionAnswers = {true, false, true};
    Click("applyProfile");
    ASSERT_TRUE(dlg->RoundRunning());
    // Closed once the printers are being written to, not before any has begun.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const QString progress = CellOf(addresses[0], CPrintersDlg::kProgress);
            return progress.endsWith('%') && progress != "0%";
        },
        "the first printer under way"));

    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    ASSERT_EQ(tp.prompter.questions.size(), 2u);
    EXPECT_TRUE(tp.prompter.questions[1].text.startsWith("The profile is being written to the printers."));
    EXPECT_TRUE(dlg->isVisible()) << "answered No: the window stays";
    Click("close");
    ASSERT_EQ(tp.prompter.questions.size(), 3u);
    EXPECT_TRUE(dlg->isVisible()) << "it closes once the printers being written to are done";
    ASSERT_TRUE(WaitForRound());
    ASSERT_TRUE(WaitUntil([&] { return !dlg->isVisible(); }, "the window closed"));
    for (const auto& server : servers)
        EXPECT_FALSE(server->State().userSettingMode);
}

TEST_F(PrintersTest, PrintersComeFromTypedAddressesHostsFilesAndNetworkQueues)
{
    const std::string printer = AddPrinter();
    tp.spooler.AddQueueDevice("till", "socket://" + printer);
    tp.spooler.AddQueueDevice("till-again", "socket://" + printer + "/?waiteof=false");
    tp.spooler.AddQueueDevice("kitchen", "usb://QUELDOR/KVT-610RX?serial=7");
    Click("addQueues");
    ASSERT_EQ(dlg->RowCount(), 1);
    EXPECT_EQ(Cell(0, CPrintersDlg::kAddress).toStdString(), printer);

    // A typed address, Enter adds it; one that is no address is said and not added.
    auto* address = Control<QLineEdit>("address");
    address->setFocus();
    QTest::keyClicks(address, "127.0.0.1:9");
    QTest::keyClick(address, Qt::Key_Return);
    EXPECT_EQ(dlg->RowCount(), 2);
    EXPECT_TRUE(address->text().isEmpty());
    QTest::keyClicks(address, "1.2.3");
    Click("add");
    EXPECT_EQ(dlg->RowCount(), 2);
    ASSERT_EQ(tp.prompter.messages.size(), 1u);
    EXPECT_TRUE(tp.prompter.messages[0].text.startsWith("\"1.2.3\" is not a printer address"))
        << tp.prompter.messages[0].text;

    // What is listed is kept only as the user saves it: a hosts file that opens again.
    const QString saved = dir.filePath("saved.txt");
    tp.prompter.fileAnswers.push_back(saved);
    Click("saveHosts");
    CPrintersDlg again(tp.platform,
                       [](Notifier& n) -> std::unique_ptr<BackEnds> { return std::make_unique<OwnTestBackEnds>(n); });
    EXPECT_TRUE(again.AddHostsFile(saved));
    EXPECT_EQ(again.RowCount(), 2);

    tp.spooler.failQueueDevices = "the scheduler is not running";
    Click("addQueues");
    ASSERT_EQ(tp.prompter.messages.size(), 2u);
    EXPECT_EQ(tp.prompter.messages[1].text, "The print queues could not be read: the scheduler is not running");
}

// A hosts file with lines that are no address opens with one box that lists them all, each
// shown with its control characters escaped; a line with a terminal's escape is no printer.
TEST_F(PrintersTest, AHostsFilesBadLinesAreToldInOneBox)
{
    OpenHosts(
        {"127.0.0.1:9101", "1.2.3", "till\x1b[2J.shop", "127.0.0.1:0", "10.0.0.5:x", "127.0.0.1:9102", "999.1.1.1"});
    EXPECT_EQ(dlg->RowCount(), 2);
    ASSERT_EQ(tp.prompter.messages.size(), 1u) << "one box, not one for each line";
    const QString text = tp.prompter.messages[0].text;
    EXPECT_TRUE(text.startsWith("5 of 7 lines of the hosts file hosts.txt are not printer addresses")) << text;
    for (const char* shown :
         {"\"1.2.3\"", "\"till\\x1b[2J.shop\"", "\"127.0.0.1:0\"", "\"10.0.0.5:x\"", "\"999.1.1.1\""})
        EXPECT_TRUE(text.contains(QLatin1String(shown))) << shown << " in " << text;
    EXPECT_FALSE(text.contains(QChar(0x1b)));
}

TEST_F(PrintersTest, TheTableSortsAndTheKeyboardChoosesWhichPrintersAreRead)
{
    std::vector<std::string> addresses;
    for (int i = 0; i < 3; ++i)
        addresses.push_back(AddPrinter());
    const std::string nobody = "127.0.0.1:" + std::to_string(UnusedLoopbackPort());
    addresses.insert(addresses.begin(), nobody);
    OpenHosts(addresses);

    // Down from the first row, then Shift+Down: the second and third printers are chosen.
    Table()->setFocus();
    Table()->setCurrentIndex(Table()->model()->index(0, 0));
    QTest::keyClick(Table(), Qt::Key_Down);
    QTest::keyClick(Table(), Qt::Key_Down, Qt::ShiftModifier);
    ASSERT_EQ(Table()->selectionModel()->selectedRows().size(), 2);
    Click("refresh");
    ASSERT_TRUE(WaitForRound());
    EXPECT_EQ(CellOf(addresses[1], CPrintersDlg::kHealth), "ready");
    EXPECT_EQ(CellOf(addresses[2], CPrintersDlg::kHealth), "ready");
    EXPECT_EQ(CellOf(addresses[3], CPrintersDlg::kHealth), "");
    EXPECT_EQ(servers[2]->Connections(), 0);

    // Nothing chosen: every printer is read, the one nobody listens for included.
    Table()->clearSelection();
    Click("refresh");
    ASSERT_TRUE(WaitForRound());
    EXPECT_EQ(CellOf(nobody, CPrintersDlg::kHealth), "does not answer");
    EXPECT_FALSE(CellOf(nobody, CPrintersDlg::kPrinter).isEmpty());
    Table()->setCurrentIndex(Table()->model()->index(RowOf(nobody), 0));
    EXPECT_TRUE(Control<QPlainTextEdit>("details")->toPlainText().contains("Can't open port"))
        << Control<QPlainTextEdit>("details")->toPlainText();
    Table()->clearSelection();

    // Sorted by health, by a click on its header: "does not answer" before "ready".
    const QRect header = Table()->horizontalHeader()->rect();
    const int x = Table()->horizontalHeader()->sectionViewportPosition(CPrintersDlg::kHealth) + 5;
    QTest::mouseClick(Table()->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(x, header.height() / 2));
    EXPECT_EQ(Cell(0, CPrintersDlg::kAddress).toStdString(), nobody);
    Table()->sortByColumn(CPrintersDlg::kHealth, Qt::DescendingOrder);
    EXPECT_EQ(Cell(3, CPrintersDlg::kAddress).toStdString(), nobody);
    // Every column reads through the accessibility tree, headers included.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(Table());
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    EXPECT_EQ(table->tableInterface()->columnCount(), CPrintersDlg::kColumns);
    EXPECT_EQ(table->tableInterface()->columnDescription(CPrintersDlg::kPrinter), "Maker and model");
    EXPECT_EQ(CellOf(addresses[1], CPrintersDlg::kPrinter), "QUELDOR KVT-610RX");
    EXPECT_EQ(CellOf(addresses[1], CPrintersDlg::kFirmware), "1.00");
}

} // namespace

// A printer that hangs once it has acknowledged the user setting mode took the settings into
// nothing: its row says it failed, and the count of printers written leaves it out.
TEST_F(PrintersTest, APrinterThatStopsAnsweringDuringAnApplyIsNotWritten)
{
    const std::vector<std::string> addresses = {AddPrinter(), AddPrinter()};
    OpenHosts(addresses);
    tp.prompter.fileAnswers.push_back(WriteFile("shop.talo.json", kProfile));
    Click("chooseProfile");
    Table()->clearSelection();
    const size_t before = servers[1]->Received().size();
    tp.prompter.questionAnswers.push_back(true);
    Click("applyProfile");
    ASSERT_TRUE(WaitForRound());
    EXPECT_EQ(Control<QLabel>("state")->text(), "Profile written to 2 of 2 printer(s).");

    // The same apply again, the second printer hanging right after its acknowledgement of "IN":
    // every apply sends the same bytes up to there.
    const std::vector<uint8_t> first = servers[1]->Received();
    const uint8_t in[] = {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E};
    const auto start = first.begin() + static_cast<std::ptrdiff_t>(before);
    const auto at = std::search(start, first.end(), std::begin(in), std::end(in));
    ASSERT_NE(at, first.end());
    servers[1]->WithPrinter([&](sim::PrinterSim& p) {
        p.faults.freezeAfterReceivedBytes = static_cast<int>(first.size() + (at - start) + sizeof in);
        return 0;
    });
    tp.prompter.questionAnswers.push_back(true);
    Click("applyProfile");
    ASSERT_TRUE(WaitForRound());
    EXPECT_EQ(CellOf(addresses[0], CPrintersDlg::kProgress), "written");
    const QString failed = CellOf(addresses[1], CPrintersDlg::kProgress);
    EXPECT_TRUE(failed.startsWith("failed: ")) << failed;
    EXPECT_TRUE(failed.contains("stopped answering")) << failed;
    EXPECT_NE(CellOf(addresses[1], CPrintersDlg::kProfile), "matches");
    EXPECT_EQ(Control<QLabel>("state")->text(), "Profile written to 1 of 2 printer(s).");
}

// A hosts file's names show beside the addresses, and a hosts file saved from the window keeps
// them; a line of more than an address and a name is told with the other bad lines.
TEST_F(PrintersTest, HostsFileNamesShowBesideTheAddressesAndAreSavedAgain)
{
    const std::string till = AddPrinter();
    const std::string plain = AddPrinter();
    OpenHosts({till + "  shop-12-till-1", plain, "10.0.0.9 shop 12"});
    ASSERT_EQ(dlg->RowCount(), 2);
    ASSERT_EQ(tp.prompter.messages.size(), 1u);
    EXPECT_TRUE(
        tp.prompter.messages[0].text.contains("\"10.0.0.9 shop 12\": a line holds an address and at most one name"))
        << tp.prompter.messages[0].text;
    const std::string named = till + " (shop-12-till-1)";
    EXPECT_GE(RowOf(named), 0);
    EXPECT_GE(RowOf(plain), 0) << "an address without a name is shown as before";
    // The column is wide enough for the name: it is read, not cut short.
    const int shown = Table()->columnWidth(CPrintersDlg::kAddress);
    EXPECT_GE(shown, Table()->fontMetrics().horizontalAdvance(QString::fromStdString(named)));
    EXPECT_GE(shown, 150) << "the column never narrows below its first width";
    Click("refresh");
    ASSERT_TRUE(WaitForRound());
    EXPECT_EQ(CellOf(named, CPrintersDlg::kHealth), "ready");
    EXPECT_EQ(CellOf(named, CPrintersDlg::kPrinter), "QUELDOR KVT-610RX");

    const QString saved = dir.filePath("saved.txt");
    tp.prompter.fileAnswers.push_back(saved);
    Click("saveHosts");
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(),
              "# printers saved by TALO's printers window\n" + till + " shop-12-till-1\n" + plain + "\n");
    CPrintersDlg again(tp.platform,
                       [](Notifier& n) -> std::unique_ptr<BackEnds> { return std::make_unique<OwnTestBackEnds>(n); });
    EXPECT_TRUE(again.AddHostsFile(saved));
    EXPECT_EQ(again.RowCount(), 2);
    EXPECT_EQ(tp.prompter.messages.size(), 1u) << "the saved file reads back without a bad line";
}
