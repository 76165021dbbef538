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
    EXPECT_EQ(err.str(), foreign.toStdString() +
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
    EXPECT_EQ(Run({"status", "get", "--hosts", QString::fromStdString(path), "--host", unreachable, "--jobs", "2",
                   "--json"}),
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

} // namespace
