// talo-cli health --prometheus: a round as metrics in Prometheus's text format, on standard
// output or written whole to a file for node_exporter's textfile collector. Simulated printers
// on loopback.
#include "cli/Prometheus.h"
#include "fakes/Loopback.h"
#include "tests/cli/CliFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fstream>

namespace {

// The conditions in the order each printer that reported its status is expected to list them. Each
// of the eight gets a line at 0 or 1, so this order must match the order the metrics are written
// in.
const char* const kConditions[] = {"off-line",         "cover-open",   "paper-near-end",      "paper-out",
                                   "feed-button-held", "cutter-error", "unrecoverable-error", "recoverable-error"};

// What a printer is expected to show; conditions only for one that reported its status.
struct Expected {
    QString labels; // printer="..." and, when named, name="..."
    // The value expected for talo_probe_success.
    bool success;
    // Empty when the printer never reported its status. Such a printer gets no talo_printer_ready
    // line and no condition lines at all, only its success and duration lines.
    std::optional<bool> ready;
    std::vector<const char*> present; // the conditions at 1
};

// Builds the four metric families in a fixed order. Each family has its HELP and TYPE lines once,
// then one line per printer in the order given. The headers stay even when no printer has a line
// under them. Durations are written as D, matching what WithoutDurations leaves in the real
// output.
QString ExpectedText(const std::vector<Expected>& printers)
{
    QString text;
    text += "# HELP talo_probe_success Whether the printer answered its real-time status requests (1) or not (0).\n"
            "# TYPE talo_probe_success gauge\n";
    for (const Expected& p : printers)
        text += "talo_probe_success{" + p.labels + "} " + (p.success ? "1" : "0") + "\n";
    text += "# HELP talo_probe_duration_seconds How long the printer's round took, in seconds.\n"
            "# TYPE talo_probe_duration_seconds gauge\n";
    for (const Expected& p : printers)
        text += "talo_probe_duration_seconds{" + p.labels + "} D\n";
    text += "# HELP talo_printer_ready Whether the printer is ready (1) or needs attention (0).\n"
            "# TYPE talo_printer_ready gauge\n";
    for (const Expected& p : printers)
        if (p.ready)
            text += "talo_printer_ready{" + p.labels + "} " + (*p.ready ? "1" : "0") + "\n";
    text += "# HELP talo_printer_condition Whether the printer reports the condition (1) or not (0).\n"
            "# TYPE talo_printer_condition gauge\n";
    for (const Expected& p : printers)
        if (p.ready)
            for (const char* condition : kConditions) {
                // Compares the texts, not the pointers, so a condition counts as present whichever
                // array its name came from.
                const bool on = std::find_if(p.present.begin(), p.present.end(), [&](const char* c) {
                                    return QLatin1String(c) == QLatin1String(condition);
                                }) != p.present.end();
                // The printer's labels come first, then the condition label after a comma.
                // Example: the paper-out printer gives eight lines, with off-line and paper-out at
                // 1 and the other six at 0.
                text += "talo_printer_condition{" + p.labels + ",condition=\"" + condition + "\"} " + (on ? "1" : "0") +
                        "\n";
            }
    return text;
}

// The metrics with each duration, checked to be a number of seconds, shown as D.
QString WithoutDurations(const std::string& metrics)
{
    QString text = QString::fromStdString(metrics);
    // MultilineOption lets ^ and $ hold at each line, so every duration line in the text matches
    // on its own.
    static const QRegularExpression duration(QStringLiteral("^(talo_probe_duration_seconds\\{[^\\n]*\\}) (\\S*)$"),
                                             QRegularExpression::MultilineOption);
    for (auto it = duration.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Accepts a plain decimal with no leading zero, no trailing zero in the fraction and no
        // exponent. "0", "12" and "1.5" pass; "01", "1.50", "1." and "1e3" fail, and so does an
        // empty value.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^(0|[1-9][0-9]*)(\\.[0-9]*[1-9])?$"))
                        .match(match.captured(2))
                        .hasMatch())
            << match.captured(0).toStdString();
    }
    // Swaps each value for D, so the text can be compared whole against ExpectedText whatever the
    // round took.
    return text.replace(duration, QStringLiteral("\\1 D"));
}

// Gives a setup step that applies one health change line to a simulated printer's health. A line
// that does not apply fails the test, though the assertion returns only from the lambda. Only the
// pointer is kept, so the text must outlive the setup, as a string literal does.
std::function<void(sim::PrinterSim&)> Sensors(const char* line)
{
    return [line](sim::PrinterSim& p) {
        std::string error;
        ASSERT_TRUE(sim::ApplyHealthChange(p.state.health, line, error)) << error;
    };
}

// Writes the lines one per line with a final newline and returns the file's path. The file lasts
// only as long as the folder.
QString HostsFile(const QTemporaryDir& dir, const QStringList& lines)
{
    const QString path = dir.filePath(QStringLiteral("shops.txt"));
    std::ofstream(path.toStdString()) << lines.join(u'\n').toStdString() << '\n';
    return path;
}

std::string ReadAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened fails the test and yields an empty string.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll().toStdString();
}

class CliPrometheusTest : public CliTest {
protected:
    // A ready printer named by the hosts file, one out of paper, one that keeps quiet to the
    // real-time requests and a port that refuses.
    void SetUp() override
    {
        ready = AddPrinter();
        paperOut = AddPrinter(Sensors("paper out"));
        mute = AddPrinter([](sim::PrinterSim& p) { p.faults.noRealTimeStatus = true; });
        // A loopback port with nothing listening on it, so a connection to it is refused.
        refused = QStringLiteral("127.0.0.1:%1").arg(UnusedLoopbackPort());
        // The hosts file holds a comment line and gives names to two of the four printers. Its
        // order is the order the expected metrics follow.
        hosts =
            HostsFile(hostsDir, {"# shop 12", ready + " shop-12-till-1", paperOut, mute, refused + " shop-12-gone"});
    }

    // Only the ready printer and the paper-out one reported their status, so only they get ready
    // and condition lines. The mute printer and the refused port show success 0 and a duration.
    QString Fleet() const
    {
        return ExpectedText({
            {"printer=\"" + ready + "\",name=\"shop-12-till-1\"", true, true, {}},
            {"printer=\"" + paperOut + "\"", true, false, {"off-line", "paper-out"}},
            {"printer=\"" + mute + "\"", false, std::nullopt, {}},
            {"printer=\"" + refused + "\",name=\"shop-12-gone\"", false, std::nullopt, {}},
        });
    }

    // Kept in the fixture so the hosts file stays until the test ends.
    QTemporaryDir hostsDir;
    QString ready, paperOut, mute, refused, hosts;
};

} // namespace

TEST_F(CliPrometheusTest, PrintsTheRoundAsMetricsInThePrintersOrderWithTheHealthExitStatus)
{
    // Exit status as health gives it: the refused port outranks the printer out of paper.
    EXPECT_EQ(Run({"health", "--prometheus", "--jobs", "4", "--hosts", hosts}), cli::kExitUnreachable) << err.str();
    // With four jobs the printers can be probed at once, yet the metrics must still follow the
    // order of the hosts file.
    EXPECT_EQ(WithoutDurations(out.str()).toStdString(), Fleet().toStdString());
    // The failure is still told in words, on standard error only.
    EXPECT_NE(err.str().find((refused + " (shop-12-gone): ").toStdString()), std::string::npos) << err.str();

    // Alone, a ready printer exits 0 and one out of paper 5.
    EXPECT_EQ(Run({"health", "--prometheus", "--host", ready}), cli::kExitOk) << err.str();
    EXPECT_EQ(Run({"health", "--prometheus", "--host", paperOut}), cli::kExitAttention) << err.str();
    EXPECT_EQ(WithoutDurations(out.str()).toStdString(),
              ExpectedText({{"printer=\"" + paperOut + "\"", true, false, {"off-line", "paper-out"}}}).toStdString());
}

TEST_F(CliPrometheusTest, OutputFileIsWrittenWholeOverTheOldOneAndNothingIsLeftBeside)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("talo.prom"));
    // Old contents stand at the path first, so any bytes of them that survived the write would
    // show in the comparison below.
    std::ofstream(file.toStdString()) << "old metrics, longer than nothing\n";
    EXPECT_EQ(Run({"health", "--prometheus", "-o", file, "--hosts", hosts}), cli::kExitUnreachable) << err.str();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(WithoutDurations(ReadAll(file)).toStdString(), Fleet().toStdString());
    // Hidden entries are listed too, so a temporary file left beside the metrics would show up
    // here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("talo.prom")});

    // A file that cannot be written is a failure, told, and the round's other output stays off
    // standard output.
    for (const QString& bad : {dir.filePath(QStringLiteral("no-such-folder/talo.prom")), dir.path()}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_EQ(Run({"health", "--prometheus", "--output", bad, "--host", ready}), cli::kExitFailed);
        EXPECT_EQ(out.str(), "");
        // rfind at position 0 checks that standard error begins with this message, with the reason
        // after it.
        EXPECT_EQ(err.str().rfind(("talo-cli: cannot write " + bad + ": ").toStdString(), 0), 0u) << err.str();
    }
}

TEST_F(CliPrometheusTest, GoesWithNeitherJsonNorWatchAndOutputOnlyWithIt)
{
    // Each of these must be refused as a usage error before any printer is asked.
    const QStringList refusedLines[] = {
        {"--prometheus", "--json"},
        {"--prometheus", "--watch", "1"},
        {"-o", "x.prom"},
    };
    for (const QStringList& line : refusedLines) {
        SCOPED_TRACE(line.join(' ').toStdString());
        EXPECT_EQ(Run(QStringList{"health", "--host", ready} + line), cli::kExitUsage);
        EXPECT_EQ(out.str(), "");
        // The message names an option, so it contains a double dash.
        EXPECT_NE(err.str().find("--"), std::string::npos) << err.str();
    }
    // The first simulated printer received no bytes, because the options are refused before any
    // connection is made.
    EXPECT_EQ(servers[0]->Received().size(), 0u);
}

TEST(PrometheusText, LabelValuesAreEscapedAsTheFormatWants)
{
    // The last case puts all three characters together. Each is escaped exactly once; the
    // backslashes added for the quote are not doubled again.
    const std::pair<std::string, std::string> cases[] = {
        {"127.0.0.1:9100", "127.0.0.1:9100"}, {"back\\slash", "back\\\\slash"}, {"say \"hi\"", "say \\\"hi\\\""},
        {"two\nlines", "two\\nlines"},        {"\\\"\n", "\\\\\\\"\\n"},
    };
    for (const auto& [raw, quoted] : cases)
        EXPECT_EQ(cli::PrometheusLabelValue(raw), quoted) << raw;

    // Through a whole round: a hosts-file name with a quote and a backslash.
    PrinterResult named;
    named.printer = "127.0.0.1:9100";
    // A name holding a quote and a backslash, which the label must show as \" and \\.
    named.name = "till\"1\\a";
    named.failure = Failure::Unreachable;
    named.durationMs = 1500;
    EXPECT_EQ(cli::PrometheusMetrics({named}),
              "# HELP talo_probe_success Whether the printer answered its real-time status requests (1) or not (0).\n"
              "# TYPE talo_probe_success gauge\n"
              "talo_probe_success{printer=\"127.0.0.1:9100\",name=\"till\\\"1\\\\a\"} 0\n"
              "# HELP talo_probe_duration_seconds How long the printer's round took, in seconds.\n"
              "# TYPE talo_probe_duration_seconds gauge\n"
              "talo_probe_duration_seconds{printer=\"127.0.0.1:9100\",name=\"till\\\"1\\\\a\"} 1.5\n"
              "# HELP talo_printer_ready Whether the printer is ready (1) or needs attention (0).\n"
              "# TYPE talo_printer_ready gauge\n"
              "# HELP talo_printer_condition Whether the printer reports the condition (1) or not (0).\n"
              "# TYPE talo_printer_condition gauge\n");
}

// Prometheus's own checker, from the Debian package prometheus that scripts/setup installs.
TEST_F(CliPrometheusTest, PromtoolAcceptsTheMetrics)
{
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    // A missing promtool fails the test rather than skipping it.
    ASSERT_FALSE(promtool.isEmpty()) << "no promtool: scripts/setup installs it (Debian package prometheus)";
    EXPECT_EQ(Run({"health", "--prometheus", "--hosts", hosts}), cli::kExitUnreachable) << err.str();
    QProcess check;
    // With no file named, promtool check metrics reads the metrics from standard input.
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    ASSERT_TRUE(check.waitForStarted(10000));
    check.write(QByteArray::fromStdString(out.str()));
    // Closing the input tells promtool the metrics are complete, so it can finish.
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitStatus(), QProcess::NormalExit);
    // Exit code 0 means promtool found no problem; otherwise its output is shown.
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
}
