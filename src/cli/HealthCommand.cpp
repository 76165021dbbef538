// talo-cli health: whether each printer is ready or needs someone, once or round after round.
#include "cli/Command.h"
#include "cli/HelpText.h"
#include "cli/Report.h"
#include "exchange/PrinterHealth.h"
#include "fleet/PrinterWords.h"
#include "fleet/ShownText.h"
#include "platform/StopSignals.h"

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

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
        if (session.stop->Wait(ms, streams.outFd) != StopSignals::Woken::OutputGone)
            return true;
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (streams.outFd < 0 || !OutputGone(streams.outFd))
            return true;
    }
    session.report.NoteOutputGone();
    return false;
}

class HealthCommand final : public Command {
public:
    HealthCommand()
        : Command({.name = "health",
                   .usage = "health",
                   .summary = "whether each printer is ready or needs someone: paper, cover, cutter, errors"})
    {}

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
        return {
            QCommandLineOption(QStringLiteral("watch"),
                               QStringLiteral("Ask again every SECONDS (%1 or more) and print only the printers whose "
                                              "state changed, until interrupted.")
                                   .arg(kShortestWatchSeconds),
                               QStringLiteral("SECONDS")),
            QCommandLineOption(QStringLiteral("rounds"), QStringLiteral("With --watch, stop after N rounds."),
                               QStringLiteral("N")),
            QCommandLineOption(QStringLiteral("require-status"),
                               QStringLiteral("A printer that does not report its status fails (exit status %1, "
                                              "\"errorKind\": \"%2\") instead of passing.")
                                   .arg(ExitStatusOf(FailureOf(ErrorKind::NoAnswer)))
                                   .arg(QString::fromLatin1(ErrorKindWord(ErrorKind::NoAnswer)))),
        };
    }

    std::optional<Refusal> Read(const Options& options, Request& request) override
    {
        request.order.task = PrinterTask::Health;
        if (auto refused = Words(options, 0))
            return refused;
        const QCommandLineParser& parser = options.Parser();
        if (parser.isSet(QStringLiteral("watch"))) {
            bool ok = false;
            const double seconds = parser.value(QStringLiteral("watch")).toDouble(&ok);
            if (!ok || !(seconds >= kShortestWatchSeconds) || seconds > 24 * 3600)
                return UsageError(QStringLiteral("--watch wants seconds between rounds, from %1 to a day, not \"%2\"")
                                      .arg(kShortestWatchSeconds)
                                      .arg(parser.value(QStringLiteral("watch"))));
            m_watchMs = static_cast<int>(seconds * 1000 + 0.5);
        }
        request.order.requireStatus = parser.isSet(QStringLiteral("require-status"));
        if (parser.isSet(QStringLiteral("rounds"))) {
            if (!m_watchMs)
                return UsageError(QStringLiteral("--rounds goes with --watch"));
            bool ok = false;
            m_rounds = parser.value(QStringLiteral("rounds")).toInt(&ok);
            if (!ok || *m_rounds < 1)
                return UsageError(QStringLiteral("--rounds wants a number of rounds, 1 or more"));
        }
        return std::nullopt;
    }

    int Run(const Request& request, const Session& session) override
    {
        return m_watchMs ? Watch(request, session) : Command::Run(request, session);
    }

    void Show(const PrinterResult& result, Shown& shown) const override
    {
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
        shown.lines.append(EscapeControls(QString::fromStdString(result.printer)) + QStringLiteral(": ") +
                           fleet::HealthText(health));
    }

private:
    // Round after round, only the printers whose state changed since the last one (all of them
    // the first time). Ends after the rounds asked for, or when interrupted.
    int Watch(const Request& request, const Session& session) const
    {
        std::mutex mutex;
        std::map<std::string, QString> last;
        Report& report = session.report;
        int status = kExitOk;
        for (int round = 1; !m_rounds || round <= *m_rounds; ++round) {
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
                const QString state = !result.Failed() && result.health ? fleet::HealthText(*result.health)
                                                                        : QString::fromStdString(result.error);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    auto [seen, inserted] = last.try_emplace(result.printer, state);
                    if (!inserted && seen->second == state)
                        return;
                    seen->second = state;
                }
                report.Print(result);
            });
            if (!report.OutputFailure().empty() || status >= kExitSignalBase)
                break;
        }
        return status;
    }

    std::optional<int> m_watchMs; // the time between rounds
    std::optional<int> m_rounds;  // how many rounds at most
};

} // namespace

std::unique_ptr<Command> MakeHealthCommand()
{
    return std::make_unique<HealthCommand>();
}

} // namespace cli
