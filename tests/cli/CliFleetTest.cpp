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
