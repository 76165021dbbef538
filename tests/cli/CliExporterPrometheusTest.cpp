// A real Prometheus server (Debian's prometheus, which scripts/setup installs) scraping
// simulated printers through talo-cli exporter, all programs on loopback: what its query API
// tells is what a chain's monitoring would see. Prometheus keeps its own time, so the test waits
// for real, bounded.
#include "fakes/Loopback.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>

namespace {

// Bound on each single wait in this test: a program's first matching output line, its exit after
// SIGTERM and again after SIGKILL, and one query reply. Thirty seconds each.
constexpr int kStartMs = 30000;
// Prometheus starts, scrapes every second and answers queries within this.
constexpr int kScrapedMs = 45000;

// A program of the test, stopped and reaped whichever way the test ends.
class Program {
public:
    // Separate channels keep standard error out of readLine, so AwaitLine matches only standard
    // output while error text stays readable on failure.
    Program() { process.setProcessChannelMode(QProcess::SeparateChannels); }
    ~Program()
    {
        // The processId check matters because kill with pid 0 would signal the test's own process
        // group instead of the child.
        if (process.state() != QProcess::NotRunning && process.processId() > 0) {
            ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
            // SIGTERM lets the program end on its own; only if it is still running after kStartMs
            // is it killed, and then waited on again so it is reaped.
            if (!process.waitForFinished(kStartMs) && process.processId() > 0) {
                process.kill();
                process.waitForFinished(kStartMs);
            }
        }
    }
    // The first line of standard output that matches, its first capture; empty when none came.
    QString AwaitLine(const QRegularExpression& pattern)
    {
        QElapsedTimer timer;
        timer.start();
        // One timer bounds the whole search, however many non-matching lines arrive.
        while (timer.elapsed() < kStartMs) {
            // Drains every complete line already buffered; a partial line waits until its newline
            // comes.
            while (process.canReadLine()) {
                const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(process.readLine()).trimmed());
                if (match.hasMatch())
                    return match.captured(1);
            }
            // Waits up to one second for more output; a program still running but quiet just
            // loops, while one that has exited ends the search early.
            if (!process.waitForReadyRead(1000) && process.state() != QProcess::Running)
                break;
        }
        // Empty on timeout or exit; every caller reads empty as "did not start".
        return {};
    }
    QProcess process;
};

// Starts talo-printer-sim with one printer on a loopback port it chooses; gives its address.
QString StartPrinter(Program& sim, const QStringList& faults)
{
    // Port 0 lets the system pick a free port, so several simulators run side by side; the chosen
    // address comes back through the "listening on" line.
    sim.process.start(QStringLiteral(TALO_SIM_PROGRAM), QStringList{"--listen", "127.0.0.1:0"} + faults);
    static const QRegularExpression kListening(QStringLiteral("listening on (127\\.0\\.0\\.1:[0-9]+)$"));
    return sim.AwaitLine(kListening);
}

// A loopback port free now, from the test's own range.
quint16 FreePort()
{
    // Tries 47100 to 47299 in order; the probe server closes when it leaves scope, freeing the
    // port again. Returns 0 when all 200 are taken.
    for (quint16 port = 47100; port < 47300; ++port) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    return 0;
}

// The value of each series of a query, by its instance label.
std::map<QString, QString> Query(QNetworkAccessManager& manager, quint16 port, const QString& expression)
{
    QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(port));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("query"), expression);
    url.setQuery(query);
    QNetworkReply* reply = manager.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Whichever comes first, the reply or the 30 s timer, ends the loop; a reply still unfinished
    // then gives an empty map.
    QTimer::singleShot(kStartMs, &loop, &QEventLoop::quit);
    loop.exec();
    std::map<QString, QString> values;
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError) {
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        // Each series carries its labels under "metric" and its sample as [timestamp, "value"];
        // at(1) is the value text, such as "1", keyed by the instance label.
        for (const QJsonValue& series : answer[QStringLiteral("data")][QStringLiteral("result")].toArray())
            values[series[QStringLiteral("metric")][QStringLiteral("instance")].toString()] =
                series[QStringLiteral("value")].toArray().at(1).toString();
    }
    // The manager created the reply, so it is released with deleteLater rather than deleted here.
    reply->deleteLater();
    return values;
}

} // namespace

TEST(CliExporterPrometheusTest, PrometheusScrapesPrintersThroughTheExporterAndTellsWhichNeedsSomeone)
{
    const QString prometheus = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
    ASSERT_FALSE(prometheus.isEmpty()) << "no prometheus: scripts/setup installs it (Debian package prometheus)";

    // Declared before the asserts so each destructor stops its simulator even when an ASSERT
    // returns early.
    Program readySim, secondSim, paperOutSim, silentSim;
    const QString ready = StartPrinter(readySim, {});
    const QString second = StartPrinter(secondSim, {"--cover", "open"});
    const QString paperOut = StartPrinter(paperOutSim, {"--paper-sensor", "out"});
    const QString silent = StartPrinter(silentSim, {"--silent"});
    for (const QString& printer : {ready, second, paperOut, silent})
        ASSERT_FALSE(printer.isEmpty()) << "a simulated printer did not start";

    Program exporter;
    // The exporter also takes port 0 and announces its address in a banner line.
    exporter.process.start(QStringLiteral(TALO_CLI_PROGRAM), {"exporter", "--listen", "127.0.0.1:0"});
    const QString served = exporter.AwaitLine(
        QRegularExpression(QStringLiteral("^talo-cli exporter: listening on (127\\.0\\.0\\.1:[0-9]+)$")));
    ASSERT_FALSE(served.isEmpty()) << exporter.process.readAllStandardError().toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const quint16 port = FreePort();
    ASSERT_NE(port, 0) << "no free loopback port for Prometheus";
    QFile config(dir.filePath(QStringLiteral("prometheus.yml")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // Relabelling turns each printer address into the target parameter of /probe and into the
    // instance label, then points __address__ at the exporter, so every scrape goes to the
    // exporter and each series is keyed by its printer's address.
    config.write(QStringLiteral("global:\n"
                                "  scrape_interval: 1s\n"
                                "  scrape_timeout: 1s\n"
                                "scrape_configs:\n"
                                "  - job_name: talo\n"
                                "    metrics_path: /probe\n"
                                "    static_configs:\n"
                                "      - targets: ['%1', '%2', '%3', '%4']\n"
                                "    relabel_configs:\n"
                                "      - source_labels: [__address__]\n"
                                "        target_label: __param_target\n"
                                "      - source_labels: [__param_target]\n"
                                "        target_label: instance\n"
                                "      - target_label: __address__\n"
                                "        replacement: '%5'\n")
                     .arg(ready, second, paperOut, silent, served)
                     .toUtf8());
    config.close();

    Program server;
    // Merged so readAll gives Prometheus's whole log in the failure messages below.
    server.process.setProcessChannelMode(QProcess::MergedChannels);
    server.process.start(prometheus, {"--config.file=" + config.fileName(),
                                      "--storage.tsdb.path=" + dir.filePath(QStringLiteral("data")),
                                      QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(server.process.waitForStarted(kStartMs));

    QNetworkAccessManager manager;
    // No proxy setting applies to these loopback queries.
    manager.setProxy(QNetworkProxy::NoProxy);
    const auto expected = [&](std::map<QString, QString>& success, std::map<QString, QString>& paper,
                              std::map<QString, QString>& cover) {
        success = Query(manager, port, QStringLiteral("talo_probe_success"));
        paper = Query(manager, port, QStringLiteral("talo_printer_condition{condition=\"paper-out\"}"));
        cover = Query(manager, port, QStringLiteral("talo_printer_condition{condition=\"cover-open\"}"));
        // Four success series but only three condition series: the silent printer yields no
        // conditions, as the expected maps below show.
        return success.size() == 4 && paper.size() == 3 && cover.size() == 3;
    };
    std::map<QString, QString> success, paper, cover;
    QElapsedTimer timer;
    timer.start();
    // Polls every 250 ms up to 45 s, checking first that Prometheus still runs so a crash fails at
    // once with its log.
    while (!expected(success, paper, cover) && timer.elapsed() < kScrapedMs) {
        ASSERT_EQ(server.process.state(), QProcess::Running) << server.process.readAll().toStdString();
        QEventLoop pause;
        QTimer::singleShot(250, &pause, &QEventLoop::quit);
        pause.exec();
    }
    ASSERT_TRUE(expected(success, paper, cover))
        << "Prometheus has not scraped every printer within " << kScrapedMs / 1000 << " s:\n"
        << server.process.readAll().toStdString();
    // Only the silent printer fails its probe; paper-out and cover-open are 1 only on the printer
    // started with that fault.
    EXPECT_EQ(success, (std::map<QString, QString>{{ready, "1"}, {second, "1"}, {paperOut, "1"}, {silent, "0"}}));
    EXPECT_EQ(paper, (std::map<QString, QString>{{ready, "0"}, {second, "0"}, {paperOut, "1"}}));
    EXPECT_EQ(cover, (std::map<QString, QString>{{ready, "0"}, {second, "1"}, {paperOut, "0"}}));
}
