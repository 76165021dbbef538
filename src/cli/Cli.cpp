#include "cli/Cli.h"

#include "cli/Options.h"
#include "fleet/Pool.h"
#include "cli/RenderCommand.h"
#include "fleet/PrinterJob.h"
#include "cli/Report.h"
#include "cli/Request.h"
#include "fleet/TerminalText.h"
#include "settings/ProfileDrift.h"
#include "settings/ProfileJson.h"
#include "settings/StatusFile.h"
#include "settings/ProfileFile.h"
#include "link/UsbDiscovery.h"
#include "platform/StopSignals.h"

#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace cli {

namespace {

// A printer's exit status: its failure, or that it needs someone.
int ExitStatus(const PrinterResult& result)
{
    if (result.failure != Failure::None)
        return static_cast<int>(result.failure);
    return result.NeedsAttention() ? kExitAttention : kExitOk;
}

void Worst(std::atomic<int>& worst, int status)
{
    int seen = worst.load();
    while (GraverStatus(status, seen) != seen && !worst.compare_exchange_weak(seen, status)) {
    }
}

// Where a status stands among the others: needs attention below every failure.
int Rank(int status)
{
    if (status == kExitAttention)
        return 1;
    if (status > kExitOk && status < kExitAttention)
        return status + 1;
    return status;
}

// One round over every printer of the request, each result handed to shown as it comes. Gives
// the highest exit status, or the output failure's when the results could not be written, or
// the signal's when one asked talo-cli to stop.
int RunRound(const Request& request, const BackEndsFactory& makeBackEnds, Report& report, const Streams& streams,
             const StopSignals* stop, const std::function<void(const PrinterResult&)>& shown)
{
    std::atomic<int> worst{kExitOk};
    std::atomic<size_t> notStarted{0};
    const fleet::Pool pool(std::min(request.targets.size(), static_cast<size_t>(request.jobs)), streams.err);
    pool.Run(request.targets.size(), [&](size_t i) {
        // Nobody reads the results any more, or talo-cli was asked to stop: the printers begun
        // finish their sequences (a printer left in the middle of one may stay in its setting
        // mode), and no other is started.
        if (!report.OutputFailure().empty() || (stop && stop->Received())) {
            ++notStarted;
            return;
        }
        const PrinterResult result = RunPrinterJob(request.targets[i], request.order, makeBackEnds, &report);
        shown(result);
        Worst(worst, ExitStatus(result));
    });
    const std::string failure = report.OutputFailure();
    if (!failure.empty())
        PrintOutputFailure(failure, notStarted.load(), request.targets.size(), streams);
    if (const int signal = stop ? stop->Received() : 0) {
        PrintStopped(signal, notStarted.load(), request.targets.size(), streams);
        return kExitSignalBase + signal;
    }
    return failure.empty() ? worst.load() : GraverStatus(worst.load(), kExitFailed);
}

// The wait between two rounds of --watch. False when standard output's reader went meanwhile:
// with nothing changing nothing would be written, and the watch would go on for nobody.
bool Pause(int ms, Report& report, const Streams& streams, const StopSignals* stop)
{
    if (stop) {
        if (stop->Wait(ms, streams.outFd) != StopSignals::Woken::OutputGone)
            return true;
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (streams.outFd < 0 || !OutputGone(streams.outFd))
            return true;
    }
    report.NoteOutputGone();
    return false;
}

int OutputGoneStatus(const Report& report, const Streams& streams)
{
    PrintOutputFailure(report.OutputFailure(), 0, 0, streams);
    return kExitFailed;
}

// health --watch: round after round, only the printers whose state changed since the last one
// (all of them the first time). Ends after the rounds asked for, or when interrupted.
int RunWatch(const Request& request, const BackEndsFactory& makeBackEnds, Report& report, const Streams& streams,
             const StopSignals* stop)
{
    std::mutex mutex;
    std::map<std::string, QString> last;
    int status = kExitOk;
    for (int round = 1; !request.rounds || round <= *request.rounds; ++round) {
        if (round > 1 && !Pause(*request.watchMs, report, streams, stop))
            return OutputGoneStatus(report, streams);
        // Stopped between two rounds: no round was cut short.
        if (const int signal = stop ? stop->Received() : 0) {
            PrintStopped(signal, 0, 0, streams);
            return kExitSignalBase + signal;
        }
        status = RunRound(request, makeBackEnds, report, streams, stop, [&](const PrinterResult& result) {
            const QString state = result.failure == Failure::None && result.health ? HealthText(*result.health)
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

// status diff: the sides that are files first, then the printers, each read as status get does.
int RunDiff(const Request& request, const BackEndsFactory& makeBackEnds, Report& report, const Streams& streams,
            const StopSignals* stop)
{
    std::vector<std::pair<QString, profile::Profile>> sides = request.files;
    std::vector<std::optional<PrinterResult>> printers(request.targets.size());
    const int status = RunRound(request, makeBackEnds, report, streams, stop, [&](const PrinterResult& result) {
        for (size_t i = 0; i < request.targets.size(); ++i)
            if (request.targets[i].label == result.printer)
                printers[i] = result;
    });
    if (status >= kExitSignalBase)
        return status;
    for (const std::optional<PrinterResult>& result : printers) {
        if (!result || result->failure != Failure::None) {
            if (result)
                report.Print(*result);
            return GraverStatus(status, kExitFailed);
        }
        sides.emplace_back(QString::fromStdString(result->printer),
                           profile::FromPrinter(*result->status, result->powerSave));
    }
    const std::vector<profile::Difference> differences = profile::Diff(sides[0].second, sides[1].second);
    std::string text;
    if (request.json) {
        QJsonObject facts;
        facts[QStringLiteral("a")] = sides[0].first;
        facts[QStringLiteral("b")] = sides[1].first;
        facts[QStringLiteral("same")] = differences.empty();
        QJsonArray list;
        for (const profile::Difference& d : differences) {
            QJsonObject entry;
            entry[QStringLiteral("setting")] = d.key;
            entry[QStringLiteral("name")] = d.name;
            entry[QStringLiteral("a")] = d.expected;
            entry[QStringLiteral("b")] = d.found;
            list.append(entry);
        }
        facts[QStringLiteral("differences")] = list;
        text = QJsonDocument(facts).toJson(QJsonDocument::Compact).toStdString() + '\n';
    } else {
        QStringList lines{QStringLiteral("A: ") + EscapeControls(sides[0].first), QStringLiteral("B: ") + EscapeControls(sides[1].first)};
        if (differences.empty())
            lines.append(QStringLiteral("no setting that both hold differs"));
        else
            lines.append(QStringLiteral("%1 %2:").arg(differences.size()).arg(differences.size() == 1 ? QStringLiteral("setting differs")
                                                                                                     : QStringLiteral("settings differ")));
        for (const profile::Difference& d : differences)
            lines.append(DifferenceRow(d, QStringLiteral("A"), QStringLiteral("B")));
        text = lines.join(u'\n').toStdString() + '\n';
    }
    streams.out << text;
    streams.out.flush();
    if (!streams.out) {
        streams.err << "talo-cli: the comparison could not be written to standard output\n";
        return GraverStatus(status, kExitFailed);
    }
    return GraverStatus(status, differences.empty() ? kExitOk : kExitAttention);
}

// profile: a status file as a profile, or a profile as a status file. No printer is reached.
int RunProfileFiles(const Request& request, const Streams& streams)
{
    const std::string output = QFile::encodeName(request.output).toStdString();
    auto failed = [&streams](const QString& name, const std::string& reason) {
        streams.err << "talo-cli: " << EscapeControls(name, true).toStdString() << ": " << reason << '\n';
        return kExitFailed;
    };
    if (request.toStatusFile) {
        profile::Profile loaded;
        if (const std::optional<Refusal> refused = LoadProfile(request.input, loaded))
            return PrintRefusal(*refused, streams);
        QStringList notes;
        const PrinterStatus record = profile::ToStatusRecord(loaded, notes);
        PrintNotes(notes, streams);
        const statusfile::Result saved = statusfile::Save(output, record);
        return saved.ok ? kExitOk : failed(request.output, saved.reason);
    }
    PrinterStatus record;
    if (const statusfile::Result read = statusfile::Read(QFile::encodeName(request.input).toStdString(), record); !read.ok)
        return failed(request.input, read.reason);
    const profile::Profile made = profile::FromStatusRecord(record);
    if (!output.empty()) {
        QString error;
        return profile::Save(output, made, error) ? kExitOk : failed(request.output, error.toStdString());
    }
    const QByteArray json = profile::ToJson(made);
    streams.out << json.toStdString();
    streams.out.flush();
    return streams.out ? kExitOk : failed(QStringLiteral("standard output"), "the profile could not be written");
}

} // namespace

int GraverStatus(int a, int b)
{
    return Rank(a) >= Rank(b) ? a : b;
}

int Run(const QStringList& arguments, const Streams& streams, const BackEndsFactory& makeBackEnds)
{
    // Rendering needs no printer: it has its own options and none of the printers'.
    if (!arguments.isEmpty() && arguments.front() == u"render")
        return RunRender(arguments.mid(1), streams);
    const Options options(arguments);
    if (options.Info())
        return PrintHelp(*options.Info(), streams);
    // Discovery's trial lines are diagnostics: standard output keeps the results alone.
    const UsbTrialLog usbLog = [&streams](const std::string& line) {
        streams.err << line << '\n';
        streams.err.flush();
    };
    Request request;
    std::optional<Refusal> refusal = options.Refused();
    if (!refusal)
        refusal = BuildRequest(options, makeBackEnds, usbLog, request);
    if (refusal)
        return PrintRefusal(*refusal, streams);
    if (request.order.command == CliCommand::Profile)
        return RunProfileFiles(request, streams);

    PrintNotes(request.notes, streams);
    Report report(streams, request.json, request.order.command);
    // Only while printers are handled: a signal ends what needs no printer as it always did.
    std::optional<StopSignals> caught;
    if (streams.stopOnSignals)
        caught.emplace();
    const StopSignals* stop = caught ? &*caught : nullptr;
    if (request.order.command == CliCommand::StatusDiff)
        return RunDiff(request, makeBackEnds, report, streams, stop);
    if (request.watchMs)
        return RunWatch(request, makeBackEnds, report, streams, stop);
    return RunRound(request, makeBackEnds, report, streams, stop,
                    [&report](const PrinterResult& result) { report.Print(result); });
}

} // namespace cli
