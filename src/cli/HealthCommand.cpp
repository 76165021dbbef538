// talo-cli health: whether each printer is ready or needs someone, once or round after round.
#include "cli/Command.h"
#include "cli/HelpText.h"
#include "cli/Prometheus.h"
#include "cli/Report.h"
#include "exchange/PrinterHealth.h"
#include "fleet/CollectingPrompter.h"
#include "fleet/PrinterWords.h"
#include "fleet/ShownText.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/StopSignals.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <span>
#include <vector>

namespace cli {

namespace {

// Rounds closer than this would only keep the printers busy answering.
constexpr double kShortestWatchSeconds = 0.1;

// The wait between two rounds of --watch. False when standard output's reader went meanwhile:
// with nothing changing nothing would be written, and the watch would go on for nobody.
bool Pause(int ms, const Session& session)
{
    const Streams& streams = session.streams;
    if (session.stop) {
        // Wait ends when the full time passes, when a stop signal arrives, or when the reader of
        // standard output leaves. Only the last of these ends the watch here. A signal is picked
        // up by Watch's own check right after the pause, which ends the watch with the signal's
        // status.
        if (session.stop->Wait(ms, streams.outFd) != StopSignals::Woken::OutputGone)
            return true;
    } else {
        // Without signals to wake it, the wait is the platform's, as a printer's waits are.
        CollectingPrompter prompter;
        // The prompter exists only to build the back ends whose clock does the sleeping. After the
        // sleep, a negative outFd means there is no descriptor to test, so the watch goes on.
        session.makeBackEnds(prompter)->Get().clock.Sleep(ms);
        if (streams.outFd < 0 || !OutputGone(streams.outFd))
            return true;
    }
    // Noted on the report so that Watch can print report.OutputFailure() as the reason before it
    // ends with kExitFailed.
    session.report.NoteOutputGone();
    return false;
}

// A moment in ISO 8601 to the second, with its offset from UTC always as +HH:MM (UTC itself
// too, rather than "Z"), so every line's time has the same shape: 2026-12-18T02:15:23+00:00.
QString IsoTime(const QDateTime& time)
{
    const int offset = time.offsetFromUtc();
    // The offset in whole minutes, with its sign kept apart: -5400 seconds gives 90 minutes,
    // written -01:30, and 19800 gives 330 minutes, written +05:30. Leftover seconds of an odd
    // offset are dropped.
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The health command. Read checks the options against each other and keeps them in the fields
// below. Run then takes one of three ways: one round as Prometheus metrics, rounds with --watch,
// or one plain round through Command::Run. Show turns a printer's health into the facts and the
// line that a round prints.
class HealthCommand final : public Command {
public:
    HealthCommand()
        : Command({.name = "health",
                   .usage = "health",
                   .summary = "whether each printer is ready or needs someone: paper, cover, cutter, errors"})
    {}

    // Built from kHealthConditions and the fleet words, so the help names each condition as the
    // table does. kKeep between "is" and "given" keeps them on one line until Wrapped turns it
    // into a space. chopped drops the line break Wrapped puts after its last line.
    QString About() const override
    {
        QStringList conditions;
        for (const HealthConditionInfo& info : kHealthConditions)
            conditions.append(QString::fromLatin1(info.words));
        return Wrapped(
                   QStringLiteral("Asks each printer its real-time status (DLE EOT 1 to 4) and prints \"%1\", or what "
                                  "needs attention: %2. A printer that does not answer within a second \"%3\"; that "
                                  "alone is no failure, unless --require-status is%4given. Exit status %5 when any "
                                  "printer needs attention and none failed.")
                       .arg(QString::fromLatin1(fleet::kReady), conditions.join(QStringLiteral(", ")),
                            QString::fromLatin1(fleet::kNoStatusReport), QString(kKeep))
                       .arg(kExitAttention))
            .chopped(1);
    }
    QList<QCommandLineOption> OwnOptions() const override
    {
        // The exit status and error word in --require-status's help come from ErrorKind::NoAnswer
        // through ExitStatusOf and ErrorKindWord, rather than being written out.
        return {
            QCommandLineOption(QStringLiteral("watch"),
                               QStringLiteral("Ask again every SECONDS (%1 or more) and print only the printers whose "
                                              "state changed, until interrupted, each line beginning with the local "
                                              "time of the change in ISO 8601 with its offset from UTC "
                                              "(2026-12-18T02:15:23+01:00; \"time\" with --json).")
                                   .arg(kShortestWatchSeconds),
                               QStringLiteral("SECONDS")),
            QCommandLineOption(QStringLiteral("rounds"), QStringLiteral("With --watch, stop after N rounds."),
                               QStringLiteral("N")),
            QCommandLineOption(QStringLiteral("require-status"),
                               QStringLiteral("A printer that does not report its status fails (exit status %1, "
                                              "\"errorKind\": \"%2\") instead of passing.")
                                   .arg(ExitStatusOf(FailureOf(ErrorKind::NoAnswer)))
                                   .arg(QString::fromLatin1(ErrorKindWord(ErrorKind::NoAnswer)))),
            QCommandLineOption(QStringLiteral("prometheus"),
                               QStringLiteral("Print the round as metrics in Prometheus's text format: "
                                              "talo_probe_success, talo_probe_duration_seconds, talo_printer_ready "
                                              "and talo_printer_condition{condition=\"...\"}, each with the "
                                              "printer's printer=\"ADDR:PORT\" label and the name its hosts file "
                                              "gives it as name=\"...\". A printer that failed or does not report "
                                              "its status has talo_probe_success 0 and no other series but its "
                                              "time. Not with --json or --watch.")),
            QCommandLineOption({QStringLiteral("o"), QStringLiteral("output")},
                               QStringLiteral("With --prometheus, write the metrics to FILE instead, whole: a new "
                                              "file beside it renamed over it, as node_exporter's textfile "
                                              "collector wants."),
                               QStringLiteral("FILE")),
        };
    }

    // The checks run in order, and the first one that fails is the refusal. An option that needs
    // another (--output needs --prometheus, --rounds needs --watch) is checked after that other
    // has been read. Fields set before a refusal stay set.
    std::optional<Refusal> Read(const Options& options, Request& request) override
    {
        request.order.task = PrinterTask::Health;
        if (auto refused = Words(options, 0))
            return refused;
        const QCommandLineParser& parser = options.Parser();
        if (parser.isSet(QStringLiteral("watch"))) {
            bool ok = false;
            const double seconds = parser.value(QStringLiteral("watch")).toDouble(&ok);
            // The negated test also refuses NaN, which no comparison holds for; infinity and
            // anything over 86400 fail the upper bound. Accepted values run from 0.1 up to a day.
            if (!ok || !(seconds >= kShortestWatchSeconds) || seconds > 24 * 3600)
                return UsageError(QStringLiteral("--watch wants seconds between rounds, from %1 to a day, not \"%2\"")
                                      .arg(kShortestWatchSeconds)
                                      .arg(parser.value(QStringLiteral("watch"))));
            // Rounded to the nearest millisecond: 0.1 gives 100 and 30 gives 30000. A day is
            // 86400000, well within int.
            m_watchMs = static_cast<int>(seconds * 1000 + 0.5);
        }
        request.order.requireStatus = parser.isSet(QStringLiteral("require-status"));
        m_prometheus = parser.isSet(QStringLiteral("prometheus"));
        if (m_prometheus && request.json)
            return UsageError(QStringLiteral("--prometheus and --json are two forms of output: give one"));
        // m_watchMs is tested for presence: any --watch value that is given makes it set.
        if (m_prometheus && m_watchMs)
            return UsageError(QStringLiteral("--prometheus prints one round: it does not go with --watch"));
        if (parser.isSet(QStringLiteral("output"))) {
            if (!m_prometheus)
                return UsageError(QStringLiteral("--output goes with --prometheus"));
            m_output = parser.value(QStringLiteral("output"));
            if (m_output.isEmpty())
                return UsageError(QStringLiteral("--output wants a file name"));
        }
        if (parser.isSet(QStringLiteral("rounds"))) {
            if (!m_watchMs)
                return UsageError(QStringLiteral("--rounds goes with --watch"));
            bool ok = false;
            m_rounds = parser.value(QStringLiteral("rounds")).toInt(&ok);
            // toInt also refuses text such as "2.5" or "three"; 0 and negative numbers are refused
            // by the bound.
            if (!ok || *m_rounds < 1)
                return UsageError(QStringLiteral("--rounds wants a number of rounds, 1 or more"));
        }
        return std::nullopt;
    }

    int Run(const Request& request, const Session& session) override
    {
        // Read has already refused --prometheus together with --watch, so at most one of the first
        // two ways applies. With neither set, the single round is left to Command::Run.
        if (m_prometheus)
            return Metrics(request, session);
        return m_watchMs ? Watch(request, session) : Command::Run(request, session);
    }

    void Show(const PrinterResult& result, Shown& shown) const override
    {
        // A result with no health adds nothing. "ready" needs both a report and NeedsAttention
        // false, so a printer that did not report is never ready. Conditions are listed only when
        // the printer reported, one boolean per table entry. The same HealthText is both the
        // "state" fact and the line after the printer's name.
        if (!result.health)
            return;
        const PrinterHealth& health = *result.health;
        QJsonObject& facts = shown.facts;
        facts[QStringLiteral("reported")] = health.reported;
        facts[QStringLiteral("ready")] = health.reported && !health.NeedsAttention();
        facts[QStringLiteral("needsAttention")] = health.NeedsAttention();
        if (health.reported) {
            QJsonObject conditions;
            for (const HealthConditionInfo& info : kHealthConditions)
                conditions[QLatin1String(info.key)] = health.Has(info.condition);
            facts[QStringLiteral("conditions")] = conditions;
        }
        facts[QStringLiteral("state")] = fleet::HealthText(health);
        shown.lines.append(Who(result) + QStringLiteral(": ") + fleet::HealthText(health));
    }

private:
    // One round as metrics, written once it is over: in the printers' order, not their
    // finishing one. Failures are also told in words on standard error.
    int Metrics(const Request& request, const Session& session) const
    {
        // The mutex guards the vector the callback adds to. A failed result is also printed to
        // standard error as soon as it comes.
        std::mutex mutex;
        std::vector<PrinterResult> results;
        int status = RunRound(request, session, [&](const PrinterResult& result) {
            if (result.Failed())
                session.report.Print(result);
            std::lock_guard<std::mutex> lock(mutex);
            results.push_back(result);
        });
        // A stop by signal returns its status at once, and no metrics are written for a round that
        // was cut short.
        if (status >= kExitSignalBase)
            return status;
        // A result's place among the targets, found by its label. A result that matches no target
        // gets the list's size and sorts after all the others. stable_sort keeps the arrival order
        // among results with equal places.
        const auto position = [&request](const PrinterResult& result) {
            return std::find_if(request.targets.begin(), request.targets.end(),
                                [&result](const PrinterTarget& target) { return target.label == result.printer; }) -
                   request.targets.begin();
        };
        std::stable_sort(results.begin(), results.end(),
                         [&](const PrinterResult& a, const PrinterResult& b) { return position(a) < position(b); });
        const std::string metrics = PrometheusMetrics(results);
        const Streams& streams = session.streams;
        if (m_output.isEmpty()) {
            // errno is cleared so that a failed write's cause, if the stream library set one, is
            // not an old value. With no cause set, a fixed phrase is given as the reason.
            errno = 0;
            streams.out << metrics;
            streams.out.flush();
            if (!streams.out) {
                const int cause = errno;
                PrintOutputFailure(cause ? std::strerror(cause) : "the stream refused it", 0, 0, streams);
                return GraverStatus(status, kExitFailed);
            }
            return status;
        }
        // The name goes through QFile::encodeName into the file system's encoding, and the bytes
        // passed are a span over the metrics string itself.
        const files::SaveResult saved =
            files::Save(QFile::encodeName(m_output).toStdString(),
                        std::span(reinterpret_cast<const uint8_t*>(metrics.data()), metrics.size()),
                        files::Privacy::Usual, files::Dangling::Refuse);
        if (!saved.ok) {
            streams.err << "talo-cli: cannot write " << m_output.toStdString() << ": " << saved.reason << '\n';
            streams.err.flush();
            return GraverStatus(status, kExitFailed);
        }
        return status;
    }

    // Round after round, only the printers whose state changed since the last one (all of them
    // the first time). Ends after the rounds asked for, or when interrupted.
    int Watch(const Request& request, const Session& session) const
    {
        // last maps each printer's label to the state text last printed for it, and it lives
        // across rounds; the callback touches it only under the mutex.
        std::mutex mutex;
        std::map<std::string, QString> last;
        Report& report = session.report;
        int status = kExitOk;
        // Without --rounds the loop ends only by return or break. With --rounds 3 it runs rounds
        // 1, 2 and 3 and returns the third round's status.
        for (int round = 1; !m_rounds || round <= *m_rounds; ++round) {
            // There is no pause before the first round. A pause that ends because the reader left
            // standard output ends the watch with kExitFailed.
            if (round > 1 && !Pause(*m_watchMs, session)) {
                PrintOutputFailure(report.OutputFailure(), 0, 0, session.streams);
                return kExitFailed;
            }
            // Stopped between two rounds: no round was cut short.
            if (const int signal = session.stop ? session.stop->Received() : 0) {
                PrintStopped(signal, 0, 0, session.streams);
                return kExitSignalBase + signal;
            }
            status = RunRound(request, session, [&](const PrinterResult& result) {
                // A failed printer's state is its error text, so a new error, or a recovery from
                // one, counts as a change too.
                const QString state = !result.Failed() && result.health ? fleet::HealthText(*result.health)
                                                                        : QString::fromStdString(result.error);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    // try_emplace inserts only the first time a printer is seen, so every printer
                    // is printed in round one. After that a printer is printed only when its text
                    // differs, so the same text twice prints nothing the second time.
                    auto [seen, inserted] = last.try_emplace(result.printer, state);
                    if (!inserted && seen->second == state)
                        return;
                    seen->second = state;
                }
                // The time the change was seen, not the round's start: a round waits for its
                // slowest printer.
                report.Print(result,
                             IsoTime(session.streams.now ? session.streams.now() : QDateTime::currentDateTime()));
            });
            // An output failure during the round, or a signal that cut it short, ends the watch;
            // printers that failed in a round do not end it on their own.
            if (!report.OutputFailure().empty() || status >= kExitSignalBase)
                break;
        }
        return status;
    }

    // Set only when --watch was given; Read and Run test whether it holds a value.
    std::optional<int> m_watchMs; // the time between rounds
    std::optional<int> m_rounds;  // how many rounds at most
    bool m_prometheus = false;    // the round as metrics
    QString m_output;             // the file the metrics go to; standard output when empty
};

} // namespace

// Each call makes a new command object, with its option fields at their defaults.
std::unique_ptr<Command> MakeHealthCommand()
{
    return std::make_unique<HealthCommand>();
}

} // namespace cli
