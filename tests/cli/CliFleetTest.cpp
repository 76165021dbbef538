// Many printers at once: each with its own link, each result as it comes, the exit status from
// the worst.
#include "fakes/Loopback.h"
#include "tests/cli/CliFixture.h"

#include <QTemporaryDir>

#include <chrono>
#include <fstream>

namespace {

TEST_F(CliTest, FleetGoodPrintersSucceedAndBadOnesFailWithTheirOwnMessage)
{
    QStringList arguments{"identify", "--json"};
    QStringList good;
    for (int i = 0; i < 4; ++i) {
        good.append(AddPrinter([i](sim::PrinterSim& p) { p.state.firmware = "1.0" + std::to_string(i); }));
        arguments << "--host" << good.last();
    }
    const QString silent = AddPrinter([](sim::PrinterSim& p) { p.faults.silent = true; });
    // Its bounds are waited out in real time until the others' results have come.
    printers.Hold(silent.toStdString(), [this] { return out.Lines() >= 6; });
    const QString foreign = AddPrinter([](sim::PrinterSim& p) { p.state.maker = "OTHERMAKER"; });
    const QString otherModel = AddPrinter([](sim::PrinterSim& p) { p.state.model = "KVT-610turboX "; });
    arguments << "--host" << silent << "--host" << foreign << "--host" << otherModel;

    const auto start = std::chrono::steady_clock::now();
    // The worst is a printer that answered wrongly.
    EXPECT_EQ(Run(arguments), cli::kExitWrongAnswer) << err.str();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const std::vector<QJsonObject> results = JsonLines();
    ASSERT_EQ(results.size(), 7u) << out.str();
    for (int i = 0; i < 4; ++i) {
        const QJsonObject result = ResultOf(good[i]);
        EXPECT_TRUE(result["ok"].toBool()) << good[i].toStdString();
        EXPECT_EQ(result["firmware"].toString().toStdString(), "1.0" + std::to_string(i));
    }
    EXPECT_FALSE(ResultOf(silent)["ok"].toBool());
    EXPECT_EQ(ResultOf(silent)["error"].toString(), "Fail to get printer ID.\r\n\r\nPlease retry connect");
    EXPECT_TRUE(ResultOf(foreign)["error"].toString().startsWith("This printer don't match our company name."));
    EXPECT_TRUE(ResultOf(foreign)["error"].toString().contains("OTHERMAKER"));
    EXPECT_TRUE(ResultOf(otherModel)["error"].toString().startsWith("The connected printer has different Model name."));
    // The silent printer is waited for only within its own bounds, all printers at once, and
    // the others are not held back: their results come first.
    EXPECT_EQ(results.back()["printer"].toString(), silent);
    EXPECT_LT(seconds, 15.0);
}

TEST_F(CliTest, FleetTextGoesToOutAndFailuresToErrNamingThePrinter)
{
    const QString good = AddPrinter();
    const QString foreign = AddPrinter([](sim::PrinterSim& p) { p.state.model = "XYZ-1"; });
    EXPECT_EQ(Run({"identify", "--host", good, "--host", foreign, "--host", good}), cli::kExitWrongAnswer);
    // A printer named twice is handled once.
    EXPECT_EQ(servers[0]->Connections(), 1);
    EXPECT_EQ(out.str().find(foreign.toStdString()), std::string::npos);
    EXPECT_NE(out.str().find(good.toStdString() + ": QUELDOR KVT-610RX"), std::string::npos) << out.str();
    EXPECT_EQ(err.str(),
              foreign.toStdString() +
                  ": The connected printer has different Model name.\n  The printer gives its model as \"XYZ-1\".\n");
}

TEST_F(CliTest, HostsFileAndJobsLimitStillReachEveryPrinter)
{
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/shop.txt").toStdString();
    {
        std::ofstream file(path);
        file << "# the shop's printers\n\n";
        for (int i = 0; i < 5; ++i)
            file << "  " << AddPrinter().toStdString() << "   # till " << i << "\n";
    }
    const QString unreachable = QStringLiteral("127.0.0.1:%1").arg(UnusedLoopbackPort());
    EXPECT_EQ(
        Run({"status", "get", "--hosts", QString::fromStdString(path), "--host", unreachable, "--jobs", "2", "--json"}),
        cli::kExitUnreachable);
    const std::vector<QJsonObject> results = JsonLines();
    ASSERT_EQ(results.size(), 6u);
    int ok = 0;
    for (const QJsonObject& result : results)
        ok += result["ok"].toBool() ? 1 : 0;
    EXPECT_EQ(ok, 5);
    EXPECT_TRUE(ResultOf(unreachable)["error"].toString().contains("Can't open port and Printer is disconnected"));
    for (const auto& server : servers)
        EXPECT_EQ(server->Connections(), 1);
}

// A failure outranks a printer that needs attention: a script learns that a printer is gone or
// foreign even while others are out of paper or set otherwise than the profile says.
TEST_F(CliTest, FleetExitStatusPutsAnyFailureAboveNeedsAttention)
{
    QTemporaryDir dir;
    const QString profile = dir.path() + "/shop.talo.json";
    std::ofstream(profile.toStdString()) << R"({"version": 1, "settings": {"codePage": "PC858"}})";
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(UnusedLoopbackPort());
    const QString silent = AddPrinter([](sim::PrinterSim& p) { p.faults.silent = true; });
    const QString foreign = AddPrinter([](sim::PrinterSim& p) { p.state.maker = "OTHERMAKER"; });
    const QString drifted = AddPrinter();
    QStringList paperOut;
    for (int i = 0; i < 3; ++i)
        paperOut.append(AddPrinter([](sim::PrinterSim& p) { p.state.health.paper = sim::PaperLevel::Out; }));

    const QStringList health{"health"};
    const QStringList watch{"health", "--watch", "0.1", "--rounds", "1"};
    const QStringList check{"status", "check", "--profile", profile};
    const QStringList diff{"status", "diff", profile};
    const struct {
        const char* name;
        QStringList command;
        QStringList hosts;
        int status;
    } cases[] = {
        {"out of paper alone", health, paperOut, cli::kExitAttention},
        {"one refused, one silent, three out of paper", health, QStringList{closed, silent} + paperOut,
         cli::kExitUnreachable},
        {"watched: one refused, three out of paper", watch, QStringList{closed} + paperOut, cli::kExitUnreachable},
        {"drifted alone", check, {drifted}, cli::kExitAttention},
        {"drifted and silent", check, {drifted, silent}, cli::kExitUnreachable},
        {"drifted, refused and foreign", check, {drifted, closed, foreign}, cli::kExitWrongAnswer},
        {"compared with a drifted printer", diff, {drifted}, cli::kExitAttention},
        {"compared with a refused printer", diff, {closed}, cli::kExitUnreachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList arguments = c.command;
        for (const QString& host : c.hosts)
            arguments << "--host" << host;
        EXPECT_EQ(Run(arguments), c.status) << err.str();
    }
    // What no fleet here gives: a failure on this side and a signal outrank attention too.
    EXPECT_EQ(cli::GraverStatus(cli::kExitAttention, cli::kExitFailed), cli::kExitFailed);
    EXPECT_EQ(cli::GraverStatus(cli::kExitFailed, cli::kExitAttention), cli::kExitFailed);
    EXPECT_EQ(cli::GraverStatus(cli::kExitAttention, cli::kExitSignalBase + 15), cli::kExitSignalBase + 15);
    EXPECT_EQ(cli::GraverStatus(cli::kExitOk, cli::kExitAttention), cli::kExitAttention);
}

// Each failed printer says what kind of failure it met, in one word a script can act on, and
// the kind agrees with the exit status.
TEST_F(CliTest, FleetFailuresCarryTheirKind)
{
    QTemporaryDir dir;
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(UnusedLoopbackPort());
    const struct {
        const char* name;
        std::function<void(sim::PrinterSim&)> arrange; // none: a closed port
        QStringList command;
        const char* kind;
        int status;
    } cases[] = {
        {"a closed port", nullptr, {"identify"}, "unreachable", cli::kExitUnreachable},
        {"a silent printer",
         [](sim::PrinterSim& p) { p.faults.silent = true; },
         {"identify"},
         "no-answer",
         cli::kExitUnreachable},
        {"a connection closed during the reading",
         [](sim::PrinterSim& p) { p.faults.dropAfterReceivedBytes = 40; },
         {"status", "get"},
         "lost",
         cli::kExitUnreachable},
        {"another maker",
         [](sim::PrinterSim& p) { p.state.maker = "OTHERMAKER"; },
         {"identify"},
         "not-supported",
         cli::kExitWrongAnswer},
        {"a code page under a double-byte font",
         [](sim::PrinterSim& p) { p.state.memorySwitches[12] = 0x02; },
         {"status", "set", "--code-page", "0"},
         "refused",
         cli::kExitFailed},
        {"a file that cannot be written",
         [](sim::PrinterSim&) {},
         {"status", "save", dir.path() + "/no such folder/x.sts"},
         "local",
         cli::kExitFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString host = c.arrange ? AddPrinter(c.arrange) : closed;
        EXPECT_EQ(Run(c.command + QStringList{"--json", "--host", host}), c.status) << out.str();
        const QJsonObject result = ResultOf(host);
        EXPECT_FALSE(result["ok"].toBool());
        EXPECT_FALSE(result["error"].toString().isEmpty());
        EXPECT_EQ(result["errorKind"].toString(), QString::fromLatin1(c.kind)) << out.str();
    }
    const QString good = AddPrinter();
    EXPECT_EQ(Run({"identify", "--json", "--host", good}), cli::kExitOk);
    EXPECT_FALSE(ResultOf(good).contains("errorKind"));
}

} // namespace

namespace {

// Writes a hosts file of these lines; gives its path.
QString HostsFile(const QTemporaryDir& dir, const QStringList& lines)
{
    const QString path = dir.filePath(QStringLiteral("shops.txt"));
    std::ofstream(path.toStdString()) << lines.join(u'\n').toStdString() << '\n';
    return path;
}

} // namespace

// A hosts file may name each printer after its address; every output then carries the name
// beside the address, and a printer without one is shown exactly as before.
TEST_F(CliTest, HostsFileNamesGoWithThePrinterIntoEveryOutput)
{
    QTemporaryDir dir;
    const QString till = AddPrinter();
    const QString office = AddPrinter([](sim::PrinterSim& p) { p.state.health.coverOpen = true; });
    const QString plain = AddPrinter();
    const QString gone = QStringLiteral("127.0.0.1:%1").arg(UnusedLoopbackPort());
    const QString hosts = HostsFile(dir, {"# shop 12", till + " shop-12-till-1",
                                          office + "\tshop-12-office   # upstairs", plain, gone + " shop-12-gone"});

    EXPECT_EQ(Run({"identify", "--json", "--jobs", "1", "--hosts", hosts}), cli::kExitUnreachable);
    // The other keys, and their order, are those of a printer without a name.
    EXPECT_NE(
        out.str().find(("{\"command\":\"identify\",\"firmware\":\"1.00\",\"language\":\"ENGLISH\",\"maker\":"
                        "\"QUELDOR\",\"model\":\"KVT-610RX\",\"name\":\"shop-12-till-1\",\"ok\":true,\"printer\":\"" +
                        till + "\"}\n")
                           .toStdString()),
        std::string::npos)
        << out.str();
    EXPECT_EQ(ResultOf(office)["name"].toString(), "shop-12-office");
    EXPECT_FALSE(ResultOf(plain).contains("name"));
    EXPECT_EQ(ResultOf(gone)["name"].toString(), "shop-12-gone");
    EXPECT_EQ(ResultOf(gone)["errorKind"].toString(), "unreachable");

    // In words, beside the address: results, failures and health alike.
    EXPECT_EQ(Run({"identify", "--jobs", "1", "--hosts", hosts}), cli::kExitUnreachable);
    EXPECT_NE(out.str().find((till + " (shop-12-till-1): QUELDOR KVT-610RX\n").toStdString()), std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find(("\n" + plain + ": QUELDOR KVT-610RX\n").toStdString()), std::string::npos) << out.str();
    EXPECT_EQ(err.str().rfind((gone + " (shop-12-gone): Error : Failed to connected").toStdString(), 0), 0u)
        << err.str();
    EXPECT_EQ(Run({"health", "--jobs", "1", "--hosts", hosts}), cli::kExitUnreachable);
    EXPECT_EQ(out.str(), (till + " (shop-12-till-1): ready\n" + office +
                          " (shop-12-office): needs attention: off-line, cover open\n" + plain + ": ready\n")
                             .toStdString());

    // status diff names its sides with them, and in JSON beside the address (the printers of
    // --host come before those of --hosts).
    const QString one = dir.filePath("one.txt");
    std::ofstream(one.toStdString()) << till.toStdString() << " shop-12-till-1\n";
    EXPECT_EQ(Run({"status", "diff", "--hosts", one, "--host", plain}), cli::kExitOk) << err.str();
    EXPECT_EQ(out.str().rfind(("A: " + plain + "\nB: " + till + " (shop-12-till-1)\n").toStdString(), 0), 0u)
        << out.str();
    EXPECT_EQ(Run({"status", "diff", "--hosts", one, "--host", plain, "--json"}), cli::kExitOk) << err.str();
    const QJsonObject diff = QJsonDocument::fromJson(QByteArray::fromStdString(out.str())).object();
    EXPECT_EQ(diff["a"].toString(), plain);
    EXPECT_EQ(diff["b"].toString(), till);
    EXPECT_EQ(diff["bName"].toString(), "shop-12-till-1");
    EXPECT_FALSE(diff.contains("aName"));
}

// A line that is more than an address and a name, or a name a terminal would act on, is no
// printer: refused before any printer is reached.
TEST_F(CliTest, HostsFileLinesThatAreNoPrinterAreRefused)
{
    QTemporaryDir dir;
    const QString host = AddPrinter();
    const struct {
        const char* line;
        const char* said;
    } cases[] = {
        {" shop 12", "\"%1 shop 12\": a line holds an address and at most one name"},
        {" till-1\x1b[2J", "\"%1 till-1\\x1b[2J\": a printer's name holds no control characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const QString hosts = HostsFile(dir, {host + QString::fromLatin1(c.line)});
        EXPECT_EQ(Run({"health", "--hosts", hosts}), cli::kExitUsage);
        const QString said = QString::fromLatin1(c.said).arg(host);
        EXPECT_NE(err.str().find(("talo-cli: hosts file " + hosts + ": " + said).toStdString()), std::string::npos)
            << err.str();
        EXPECT_EQ(err.str().find('\x1b'), std::string::npos);
    }
    EXPECT_EQ(servers[0]->Connections(), 0);
}
