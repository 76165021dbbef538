// The installed programs themselves: talo-printer-sim serving several printers and talo-cli
// reaching them, with real time and real processes.
#include "settings/FontImages.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int kWaitMs = 30000;

struct Finished {
    int status = -1;
    QString out;
    QString err;
};

// Starts a program; Finish waits for it. Programs that only wait on their printers run side by
// side, so that a test of several cases takes the time of one.
std::unique_ptr<QProcess>
StartProgram(const QString& program, const QStringList& arguments,
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->start(program, arguments);
    return process;
}

Finished Finish(QProcess& process)
{
    Finished finished;
    if (!process.waitForFinished(kWaitMs)) {
        if (process.processId() > 0)
            process.kill();
        process.waitForFinished();
        ADD_FAILURE() << process.program().toStdString() << " did not finish";
        return finished;
    }
    finished.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    finished.out = QString::fromUtf8(process.readAllStandardOutput());
    finished.err = QString::fromUtf8(process.readAllStandardError());
    return finished;
}

Finished RunProgram(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    return Finish(*StartProgram(program, arguments, environment));
}

// Starts talo-printer-sim serving count printers on loopback (with any more arguments) and
// gives the --host value of each as it reports it listening; fewer when it did not.
QStringList StartPrinters(QProcess& sim, int count, const QStringList& more = {})
{
    sim.start(QStringLiteral(TALO_SIM_PROGRAM),
              QStringList{"--count", QString::number(count), "--listen", "127.0.0.1:0"} + more);
    QStringList hosts;
    if (!sim.waitForStarted(kWaitMs))
        return hosts;
    static const QRegularExpression kListening(QStringLiteral("listening on (127\\.0\\.0\\.1:[0-9]+)$"));
    while (hosts.size() < count && (sim.canReadLine() || sim.waitForReadyRead(kWaitMs)))
        while (sim.canReadLine()) {
            const QRegularExpressionMatch match = kListening.match(QString::fromUtf8(sim.readLine()).trimmed());
            if (match.hasMatch())
                hosts.append(match.captured(1));
        }
    return hosts;
}

// Output nobody can take is a failure told on standard error, never a silent exit 0 nor a death
// by SIGPIPE in the middle of writing a printer.
TEST(CliProgramTest, OutputThatCannotBeWrittenIsAFailureWithItsCause)
{
    const struct {
        const char* name;
        QString shell; // how standard output is taken, "$@" being the command
        const char* cause;
    } cases[] = {
        {"a full disk", QStringLiteral("\"$@\" > /dev/full"), "No space left on device"},
        // The reader has gone before the first result.
        {"a closed pipe", QStringLiteral("set -o pipefail; \"$@\" | true"), "Broken pipe"},
        // Closed from the start: the descriptor is not handed on to a printer's connection.
        {"a closed standard output", QStringLiteral("\"$@\" >&-"), "Bad file descriptor"},
    };
    // Three printers for each case, all cases at once.
    constexpr int kCases = static_cast<int>(std::size(cases));
    QProcess sim;
    const QStringList hosts = StartPrinters(sim, 3 * kCases);
    ASSERT_EQ(hosts.size(), 3 * kCases);
    std::vector<std::unique_ptr<QProcess>> running;
    for (int i = 0; i < kCases; ++i) {
        QStringList arguments{"-c",       cases[i].shell, "talo-cli", QStringLiteral(TALO_CLI_PROGRAM),
                              "identify", "--jobs",       "1"};
        for (const QString& host : hosts.mid(3 * i, 3))
            arguments << "--host" << host;
        running.push_back(StartProgram(QStringLiteral("/bin/bash"), arguments));
    }
    for (int i = 0; i < kCases; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        const Finished cli = Finish(*running[i]);
        EXPECT_EQ(cli.status, 1) << "a death by SIGPIPE gives 141";
        EXPECT_TRUE(cli.err.contains(QString::fromLatin1(c.cause))) << cli.err.toStdString();
        EXPECT_TRUE(cli.err.contains("2 of 3 printers were not started")) << cli.err.toStdString();
    }
    sim.terminate();
    sim.waitForFinished(kWaitMs);
}

// Under a low limit of open files many printers are still all handled, fewer at a time. Each
// printer's replies are held back a little, so that printers handled at once would overlap.
TEST(CliProgramTest, ALowOpenFileLimitHandlesEveryPrinterFewerAtATime)
{
    QProcess sim;
    const QStringList hosts = StartPrinters(sim, 12, {"--slow", "20"});
    ASSERT_EQ(hosts.size(), 12);
    QStringList arguments{
        "-c",    "ulimit -n 20 && \"$@\"", "talo-cli", QStringLiteral(TALO_CLI_PROGRAM), "health", "--jobs", "256",
        "--json"};
    for (const QString& host : hosts)
        arguments << "--host" << host;
    const Finished cli = RunProgram(QStringLiteral("/bin/bash"), arguments);
    sim.terminate();
    sim.waitForFinished(kWaitMs);
    EXPECT_EQ(cli.status, 0) << cli.err.toStdString();
    EXPECT_EQ(cli.out.count(QStringLiteral("\"ok\":true")), 12) << cli.out.toStdString();
    EXPECT_TRUE(cli.err.contains("printers at a time, not 12")) << cli.err.toStdString();
}

TEST(CliProgramTest, SimulatorCountServesAFleetThatTheCliReaches)
{
    QProcess sim;
    sim.start(QStringLiteral(TALO_SIM_PROGRAM),
              {"--count", "3", "--listen", "127.0.0.1:0", "--firmware", "4.56", "--language", "CHINESE"});
    ASSERT_TRUE(sim.waitForStarted(kWaitMs));
    // One line per printer as it listens.
    QStringList hosts;
    static const QRegularExpression kListening(QStringLiteral("listening on (127\\.0\\.0\\.1:[0-9]+)$"));
    while (hosts.size() < 3) {
        if (!sim.canReadLine() && !sim.waitForReadyRead(kWaitMs))
            break;
        while (sim.canReadLine()) {
            const QString line = QString::fromUtf8(sim.readLine()).trimmed();
            const QRegularExpressionMatch match = kListening.match(line);
            if (match.hasMatch())
                hosts.append(match.captured(1));
        }
    }
    ASSERT_EQ(hosts.size(), 3) << "the simulator did not list three printers";
    EXPECT_EQ(hosts.removeDuplicates(), 0);

    QStringList arguments{"identify", "--json"};
    for (const QString& host : hosts)
        arguments << "--host" << host;
    const Finished cli = RunProgram(QStringLiteral(TALO_CLI_PROGRAM), arguments);
    sim.terminate();
    sim.waitForFinished(kWaitMs);

    EXPECT_EQ(cli.status, 0) << cli.err.toStdString();
    const QStringList lines = cli.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << cli.out.toStdString();
    QStringList reached;
    for (const QString& line : lines) {
        const QJsonObject result = QJsonDocument::fromJson(line.toUtf8()).object();
        EXPECT_TRUE(result["ok"].toBool());
        EXPECT_EQ(result["firmware"].toString(), "4.56");
        EXPECT_EQ(result["language"].toString(), "CHINESE");
        reached.append(result["printer"].toString());
    }
    reached.sort();
    hosts.sort();
    EXPECT_EQ(reached, hosts);
}

TEST(CliProgramTest, HelpAndUsageErrorsFromTheProgram)
{
    const Finished help = RunProgram(QStringLiteral(TALO_CLI_PROGRAM), {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: talo-cli COMMAND [options]")) << help.out.toStdString();
    EXPECT_TRUE(help.err.isEmpty());

    const Finished wrong = RunProgram(QStringLiteral(TALO_CLI_PROGRAM), {"status", "get", "--bogus"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(wrong.out.isEmpty());
    EXPECT_TRUE(wrong.err.contains("Unknown option 'bogus'")) << wrong.err.toStdString();
}

// Both programs give the project's version, the one the package carries, and open nothing for it.
TEST(CliProgramTest, VersionIsTheProjectsOwn)
{
    const struct {
        QString program;
        QString name;
    } programs[] = {
        {QStringLiteral(TALO_CLI_PROGRAM), QStringLiteral("talo-cli")},
        {QStringLiteral(TALO_SIM_PROGRAM), QStringLiteral("talo-printer-sim")},
    };
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name.toStdString());
        const Finished version = RunProgram(p.program, {"--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, p.name + QStringLiteral(" " TALO_PROJECT_VERSION "\n"));
        EXPECT_EQ(version.err, QString());
        const Finished help = RunProgram(p.program, {"--help"});
        EXPECT_TRUE(help.out.contains(QRegularExpression(QStringLiteral("\n +--version +\\S"))))
            << help.out.toStdString();
    }
    // After a command it is no option of that command's.
    const Finished late = RunProgram(QStringLiteral(TALO_CLI_PROGRAM), {"identify", "--version"});
    EXPECT_EQ(late.status, 2);
    EXPECT_TRUE(late.out.isEmpty()) << late.out.toStdString();
}

// Without a desktop login (no XDG_RUNTIME_DIR: a service, a CI job) what the programs print on
// standard error is their own: Qt's notice about the runtime folder is not among it. Drawing
// pictures is what starts Qt's graphical side, in talo-cli render and in the simulator's paper.
TEST(CliProgramTest, WithoutARuntimeFolderStandardErrorHoldsNothingOfQts)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    const Finished render =
        RunProgram(QStringLiteral(TALO_CLI_PROGRAM),
                   {"render", "--hex", "1b 40 41 0a", "-o", folder.filePath("receipt.png")}, environment);
    EXPECT_EQ(render.status, 0) << render.err.toStdString();
    EXPECT_TRUE(QFile::exists(folder.filePath("receipt.png")));
    EXPECT_EQ(render.err, QString());

    QProcess sim;
    sim.setProcessEnvironment(environment);
    sim.start(QStringLiteral(TALO_SIM_PROGRAM), {"--listen", "127.0.0.1:0", "--paper", folder.filePath("paper")});
    ASSERT_TRUE(sim.waitForStarted(kWaitMs));
    // It listens only once its paper, and with it Qt, has started.
    QString said;
    while (!said.contains("listening on") && sim.waitForReadyRead(kWaitMs))
        said += QString::fromUtf8(sim.readAllStandardOutput());
    EXPECT_TRUE(said.contains("listening on")) << said.toStdString();
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(kWaitMs));
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(sim.readAllStandardError()), QString());
}

// The font images are described once, in the program; the README and the manual page carry the
// same table, so none of the three can drift from the others.
TEST(CliProgramTest, HelpReadmeAndManualPageGiveTheSameFontTable)
{
    const auto read = [](const char* name) {
        QFile file(QStringLiteral(TALO_SOURCE_DIR "/") + QString::fromLatin1(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        // The manual page escapes its hyphens.
        return QString::fromUtf8(file.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    };
    const QString readme = read("README.md");
    const QString manual = read("data/talo-cli.1");
    QProcess help;
    help.start(QStringLiteral(TALO_CLI_PROGRAM),
               {QStringLiteral("status"), QStringLiteral("set"), QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(10000));
    const QString shown = QString::fromUtf8(help.readAllStandardOutput());

    const QStringList rows = QString::fromStdString(fontimages::DescriptionText("")).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 10);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("KS5601 = 144.bin")));
    for (const QString& row : rows) {
        EXPECT_TRUE(shown.contains(QStringLiteral("  ") + row)) << row.toStdString();
        EXPECT_TRUE(readme.contains(QStringLiteral("  ") + row + u'\n')) << row.toStdString();
        EXPECT_TRUE(manual.contains(u'\n' + row + u'\n')) << row.toStdString();
    }
}

} // namespace

// health --watch against the simulator program: a printer runs out of paper and is refilled
// while it is watched, and only the changes are printed.
TEST(CliProgramTest, HealthWatchPrintsAPrinterGoingOutOfPaperAndBack)
{
    QProcess sim;
    const QStringList hosts = StartPrinters(sim, 2);
    ASSERT_EQ(hosts.size(), 2);
    QProcess cli;
    cli.start(QStringLiteral(TALO_CLI_PROGRAM),
              {"health", "--watch", "0.2", "--rounds", "400", "--host", hosts[0], "--host", hosts[1]});
    ASSERT_TRUE(cli.waitForStarted(kWaitMs));
    QStringList lines;
    qsizetype unseen = 0;
    // Each line begins with the local time of the change and its offset from UTC.
    static const QRegularExpression kTimed(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d (.*)$"));
    // Reads the watcher's lines, without their times, until a line not yet looked at has text,
    // within the bound.
    auto awaitLine = [&](const QString& text) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kWaitMs) {
            while (cli.canReadLine()) {
                const QString line = QString::fromUtf8(cli.readLine()).trimmed();
                const QRegularExpressionMatch timed = kTimed.match(line);
                EXPECT_TRUE(timed.hasMatch()) << line.toStdString();
                lines.append(timed.hasMatch() ? timed.captured(1) : line);
            }
            for (; unseen < lines.size(); ++unseen)
                if (lines[unseen] == text) {
                    ++unseen;
                    return true;
                }
            cli.waitForReadyRead(200);
        }
        return false;
    };
    const QString port = hosts[1].section(u':', 1);
    // The first round, in either order.
    ASSERT_TRUE(awaitLine(hosts[0] + ": ready")) << lines.join('\n').toStdString();
    unseen = 0;
    ASSERT_TRUE(awaitLine(hosts[1] + ": ready")) << lines.join('\n').toStdString();
    unseen = lines.size();
    sim.write((port + " paper out\n").toUtf8());
    sim.waitForBytesWritten(kWaitMs);
    ASSERT_TRUE(awaitLine(hosts[1] + ": needs attention: off-line, paper out")) << lines.join('\n').toStdString();
    sim.write((port + " paper ok\n").toUtf8());
    sim.waitForBytesWritten(kWaitMs);
    ASSERT_TRUE(awaitLine(hosts[1] + ": ready")) << lines.join('\n').toStdString();
    cli.kill();
    cli.waitForFinished(kWaitMs);
    sim.terminate();
    sim.waitForFinished(kWaitMs);
    // The first printer never changed: it was printed once; the second three times.
    EXPECT_EQ(lines.count(hosts[0] + ": ready"), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.count(hosts[1] + ": ready"), 2) << lines.join('\n').toStdString();
}

namespace {

// Reads a running program's lines into lines until one holds text, within the bound.
bool AwaitLineWith(QProcess& process, QStringList& lines, const QString& text)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kWaitMs) {
        while (process.canReadLine()) {
            lines.append(QString::fromUtf8(process.readLine()).trimmed());
            if (lines.back().contains(text))
                return true;
        }
        process.waitForReadyRead(100);
    }
    return false;
}

// Sends a signal to a program still running (never to process 0, which would be our own group).
void Signal(QProcess& process, int signal)
{
    if (process.state() == QProcess::Running && process.processId() > 0)
        ::kill(static_cast<pid_t>(process.processId()), signal);
}

// What is left of programs' lines once they have all gone quiet together for a moment.
void DrainLines(const std::vector<std::pair<QProcess*, QStringList*>>& programs)
{
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 500) {
        for (const auto& [process, lines] : programs) {
            if (!process->canReadLine() && !process->waitForReadyRead(20))
                continue;
            while (process->canReadLine())
                lines->append(QString::fromUtf8(process->readLine()).trimmed());
            quiet.restart();
        }
    }
}

} // namespace

// A stop asked for in the middle of status set (Ctrl+C, or the system's SIGTERM) starts no new
// printer, lets every printer that has begun end its sequence, so that none is left in its user
// setting mode, reports each, and ends 128 + the signal. A script's background job, which comes
// in with SIGINT ignored, still ends on SIGTERM.
TEST(CliProgramTest, ASignalDuringStatusSetLetsEveryBegunPrinterEndItsSequence)
{
    const struct {
        const char* name;
        const char* shell;     // how the program is started, "$@" being it
        std::vector<int> sent; // the signals, in turn
        int status;
        const char* told;
    } cases[] = {
        {"Ctrl+C", "exec \"$@\"", {SIGINT}, 130, "stopped by SIGINT"},
        {"SIGTERM", "exec \"$@\"", {SIGTERM}, 143, "stopped by SIGTERM"},
        {"a background job", "trap '' INT; exec \"$@\"", {SIGINT, SIGTERM}, 143, "stopped by SIGTERM"},
    };
    // The cases run side by side, each with its own printers: a sequence takes seconds.
    struct Running {
        QProcess sim;
        QProcess cli;
        QStringList simLines;
    };
    std::vector<std::unique_ptr<Running>> running;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& r = *running.emplace_back(std::make_unique<Running>());
        // Each reply held back, so that a printer's sequence takes a few seconds.
        const QStringList hosts = StartPrinters(r.sim, 4, {"--slow", "30"});
        ASSERT_EQ(hosts.size(), 4);
        QStringList arguments{"-c",
                              QString::fromLatin1(c.shell),
                              "talo-cli",
                              QStringLiteral(TALO_CLI_PROGRAM),
                              "status",
                              "set",
                              "--print-speed",
                              "2",
                              "--jobs",
                              "2",
                              "--json"};
        for (const QString& host : hosts)
            arguments << "--host" << host;
        r.cli.start(QStringLiteral("/bin/bash"), arguments);
        ASSERT_TRUE(r.cli.waitForStarted(kWaitMs));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        Running& r = *running[i];
        ASSERT_TRUE(AwaitLineWith(r.sim, r.simLines, QStringLiteral("GS ( E 1 IN")))
            << r.simLines.join('\n').toStdString();
        for (const int signal : cases[i].sent)
            Signal(r.cli, signal);
    }
    std::vector<std::pair<QProcess*, QStringList*>> sims;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_TRUE(running[i]->cli.waitForFinished(kWaitMs));
        sims.emplace_back(&running[i]->sim, &running[i]->simLines);
    }
    DrainLines(sims);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        QProcess& sim = running[i]->sim;
        QProcess& cli = running[i]->cli;
        QStringList& simLines = running[i]->simLines;
        sim.terminate();
        sim.waitForFinished(kWaitMs);

        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(cli.exitCode(), c.status);
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        const QStringList results = QString::fromUtf8(cli.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        const QString simLog = simLines.join('\n');
        const qsizetype begun = simLog.count(QStringLiteral("GS ( E 1 IN"));
        EXPECT_GE(begun, 1);
        EXPECT_EQ(simLog.count(QStringLiteral("GS ( E 2 OUT")), begun) << simLog.toStdString();
        // Every printer begun is reported; the rest were not started, and that is said.
        EXPECT_EQ(results.size(), begun) << results.join('\n').toStdString();
        EXPECT_EQ(results.filter(QStringLiteral("\"ok\":true")).size(), begun) << results.join('\n').toStdString();
        EXPECT_TRUE(
            err.contains(QStringLiteral("talo-cli: %1; %2 of 4 printers were not started").arg(c.told).arg(4 - begun)))
            << err.toStdString();
    }
}

// A second signal ends talo-cli at once, in the middle of its printers' sequences.
TEST(CliProgramTest, ASecondSignalEndsAtOnce)
{
    QProcess sim;
    const QStringList hosts = StartPrinters(sim, 1, {"--slow", "100"});
    ASSERT_EQ(hosts.size(), 1);
    QProcess cli;
    cli.start(QStringLiteral(TALO_CLI_PROGRAM), {"status", "set", "--print-speed", "2", "--json", "--host", hosts[0]});
    ASSERT_TRUE(cli.waitForStarted(kWaitMs));
    QStringList simLines;
    ASSERT_TRUE(AwaitLineWith(sim, simLines, QStringLiteral("GS ( E 1 IN")));
    Signal(cli, SIGINT);
    // Two signals sent together may arrive as one: the second follows once the first is in.
    cli.waitForFinished(300);
    Signal(cli, SIGINT);
    ASSERT_TRUE(cli.waitForFinished(kWaitMs));
    sim.terminate();
    sim.waitForFinished(kWaitMs);
    EXPECT_EQ(cli.exitStatus(), QProcess::CrashExit) << "ended by the signal itself";
    EXPECT_TRUE(cli.readAllStandardOutput().isEmpty()) << "the printer's sequence was not waited for";
}

// health --watch whose reader has gone ends, though nothing changes and so nothing more is
// written that could fail.
TEST(CliProgramTest, AWatchEndsWhenItsReaderHasGone)
{
    QProcess sim;
    const QStringList hosts = StartPrinters(sim, 1);
    ASSERT_EQ(hosts.size(), 1);
    const Finished cli = RunProgram(QStringLiteral("/bin/bash"),
                                    {"-c", "set -o pipefail; \"$@\" | head -n 1 >/dev/null", "talo-cli",
                                     QStringLiteral(TALO_CLI_PROGRAM), "health", "--watch", "0.2", "--host", hosts[0]});
    sim.terminate();
    sim.waitForFinished(kWaitMs);
    EXPECT_EQ(cli.status, 1);
    EXPECT_TRUE(cli.err.contains("talo-cli: the results could not be written to standard output: Broken pipe"))
        << cli.err.toStdString();
}
