// talo-cli health: each printer's real-time status in words and JSON, and the exit status of a
// round. Simulated printers on loopback.
#include "tests/cli/CliFixture.h"

#include <QJsonArray>

namespace {

struct HealthCase {
    const char* sensors;                 // a control line of the simulator ("" for a ready printer)
    const char* words;                   // what the text output says after "PRINTER: "
    std::vector<const char*> conditions; // the JSON flags that are true
};

const HealthCase kCases[] = {
    {"", "ready", {}},
    {"paper near-end", "needs attention: paper near its end", {"paperNearEnd"}},
    {"paper out", "needs attention: off-line, paper out", {"offLine", "paperOut"}},
    {"cover open", "needs attention: off-line, cover open", {"offLine", "coverOpen"}},
    {"feed-button held", "needs attention: feed button held", {"feedButtonHeld"}},
    {"cutter-error on", "needs attention: off-line, cutter error", {"offLine", "cutterError"}},
    {"unrecoverable on", "needs attention: off-line, unrecoverable error", {"offLine", "unrecoverableError"}},
    {"recoverable on", "needs attention: off-line, recoverable error", {"offLine", "recoverableError"}},
};

std::function<void(sim::PrinterSim&)> Sensors(const char* line)
{
    return [line](sim::PrinterSim& p) {
        std::string error;
        if (*line)
            ASSERT_TRUE(sim::ApplyHealthChange(p.state.health, line, error)) << error;
    };
}

} // namespace

TEST_F(CliTest, HealthTellsEveryStateInWordsAndJsonAndFiveWhenAnyNeedsAttention)
{
    std::vector<QString> hosts;
    QStringList arguments{"health"};
    for (const HealthCase& c : kCases) {
        hosts.push_back(AddPrinter(Sensors(c.sensors)));
        arguments << "--host" << hosts.back();
    }
    EXPECT_EQ(Run(arguments + QStringList{"--json"}), cli::kExitAttention) << err.str();
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(kCases[i].sensors);
        const QJsonObject result = ResultOf(hosts[i]);
        EXPECT_TRUE(result["ok"].toBool());
        EXPECT_TRUE(result["reported"].toBool());
        EXPECT_EQ(result["state"].toString(), QString::fromLatin1(kCases[i].words));
        EXPECT_EQ(result["ready"].toBool(), kCases[i].conditions.empty());
        EXPECT_EQ(result["needsAttention"].toBool(), !kCases[i].conditions.empty());
        const QJsonObject conditions = result["conditions"].toObject();
        EXPECT_EQ(conditions.size(), 8);
        for (auto it = conditions.begin(); it != conditions.end(); ++it) {
            const bool expected = std::find_if(kCases[i].conditions.begin(), kCases[i].conditions.end(),
                                               [&](const char* key) { return it.key() == QLatin1String(key); }) !=
                                  kCases[i].conditions.end();
            EXPECT_EQ(it.value().toBool(), expected) << it.key().toStdString();
        }
    }
    // The same in words, one line a printer.
    EXPECT_EQ(Run(arguments), cli::kExitAttention);
    for (size_t i = 0; i < std::size(kCases); ++i)
        EXPECT_NE(out.str().find((hosts[i] + ": " + kCases[i].words + "\n").toStdString()), std::string::npos)
            << out.str();
    // Only the real-time requests went out: health needs no identification and changes nothing.
    for (size_t i = 0; i < std::size(kCases); ++i)
        EXPECT_EQ(servers[i]->Received().size(), 2u * 12u);
}

TEST_F(CliTest, HealthOfAPrinterThatDoesNotAnswerItIsNoFailureButAFailedLinkIs)
{
    const QString ready = AddPrinter();
    const QString mute = AddPrinter([](sim::PrinterSim& p) {
        p.faults.noRealTimeStatus = true;
        p.state.health.paper = sim::PaperLevel::Out;
    });
    EXPECT_EQ(Run({"health", "--json", "--host", ready, "--host", mute}), cli::kExitOk) << err.str();
    const QJsonObject silent = ResultOf(mute);
    EXPECT_TRUE(silent["ok"].toBool());
    EXPECT_FALSE(silent["reported"].toBool());
    EXPECT_FALSE(silent["needsAttention"].toBool());
    EXPECT_EQ(silent["state"].toString(), "does not report its status");
    EXPECT_FALSE(silent.contains("conditions"));
    // Asked once, not four times.
    EXPECT_EQ(servers[1]->Received().size(), 3u);

    // A printer that cannot be reached is a failure of its own (3), above one that needs
    // attention (5).
    const QString gone = AddPrinter();
    servers.back()->Stop();
    const QString paperOut = AddPrinter(Sensors("paper out"));
    EXPECT_EQ(Run({"health", "--host", ready, "--host", gone}), cli::kExitUnreachable);
    EXPECT_NE(err.str().find(gone.toStdString() + ": "), std::string::npos) << err.str();
    EXPECT_EQ(Run({"health", "--host", gone, "--host", paperOut}), cli::kExitUnreachable);
}

// A monitor that must hear from every printer: one that keeps quiet to the real-time requests
// (hung, or not a printer that knows them) fails instead of passing as ready.
TEST_F(CliTest, HealthRequireStatusFailsAPrinterThatDoesNotReportIt)
{
    const QString ready = AddPrinter();
    const QString mute = AddPrinter([](sim::PrinterSim& p) { p.faults.noRealTimeStatus = true; });
    const QString silent = AddPrinter([](sim::PrinterSim& p) { p.faults.silent = true; });
    const QString paperOut = AddPrinter(Sensors("paper out"));
    EXPECT_EQ(Run({"health", "--require-status", "--json", "--host", ready, "--host", mute, "--host", silent, "--host",
                   paperOut}),
              cli::kExitUnreachable)
        << err.str();
    for (const QString& quiet : {mute, silent}) {
        SCOPED_TRACE(quiet.toStdString());
        const QJsonObject result = ResultOf(quiet);
        EXPECT_FALSE(result["ok"].toBool());
        EXPECT_EQ(result["errorKind"].toString(), "no-answer");
        EXPECT_FALSE(result["reported"].toBool());
        EXPECT_TRUE(result["error"].toString().contains("does not report its status")) << out.str();
    }
    EXPECT_TRUE(ResultOf(ready)["ok"].toBool());
    EXPECT_FALSE(ResultOf(ready).contains("errorKind"));
    EXPECT_TRUE(ResultOf(paperOut)["ok"].toBool());
    EXPECT_TRUE(ResultOf(paperOut)["needsAttention"].toBool());

    // In words the failure goes to standard error under the printer's name; printers that all
    // answer are judged as without the option.
    EXPECT_EQ(Run({"health", "--require-status", "--host", mute}), cli::kExitUnreachable);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find(mute.toStdString() + ": The printer does not report its status"), std::string::npos)
        << err.str();
    EXPECT_EQ(Run({"health", "--require-status", "--host", ready, "--host", paperOut}), cli::kExitAttention);
    // The option belongs to health alone.
    EXPECT_EQ(Run({"status", "get", "--require-status", "--host", ready}), cli::kExitUsage);
}

TEST_F(CliTest, HealthWatchOptionsAreCheckedBeforeAnyPrinterIsAsked)
{
    const QString host = AddPrinter();
    for (const QStringList& arguments : {QStringList{"health", "--host", host, "--watch", "0"},
                                         QStringList{"health", "--host", host, "--watch", "soon"},
                                         QStringList{"health", "--host", host, "--rounds", "2"},
                                         QStringList{"health", "--host", host, "--watch", "1", "--rounds", "0"},
                                         QStringList{"health", "--host", host, "--profile", "x.talo.json"}}) {
        EXPECT_EQ(Run(arguments), cli::kExitUsage) << arguments.join(' ').toStdString();
        EXPECT_FALSE(err.str().empty());
    }
    EXPECT_TRUE(servers[0]->Received().empty());
    // Rounds that see no change print each printer once.
    EXPECT_EQ(Run({"health", "--host", host, "--watch", "0.1", "--rounds", "3"}), cli::kExitOk);
    EXPECT_EQ(out.str(), (host + ": ready\n").toStdString());
    EXPECT_EQ(servers[0]->Received().size(), 3u * 12u);
}
