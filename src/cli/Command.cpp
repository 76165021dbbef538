/*
 * Shared machinery of talo-cli's commands. The command list expands into one factory per command.
 * The base Command supplies the defaults: it reads no words, runs one round and shows nothing
 * extra. RunRound drives a fleet::Pool over the request's targets and folds each printer's exit
 * status into the gravest one. ReadProfileOption and ReadFontImage read their files before any
 * printer is reached, so a refusal ends the command early.
 */
#include "cli/Command.h"

#include "cli/CommandList.h"
#include "cli/Report.h"
#include "exchange/SetStatusRun.h"
#include "fleet/Pool.h"
#include "fleet/SettingsFiles.h"
#include "platform/StopSignals.h"
#include "settings/FontImages.h"

#include <atomic>

namespace cli {

// Declares one factory per name in TALO_CLI_COMMANDS so that AllCommands can call them.
#define TALO_DECLARE_COMMAND(name) std::unique_ptr<Command> Make##name##Command();
TALO_CLI_COMMANDS(TALO_DECLARE_COMMAND)
#undef TALO_DECLARE_COMMAND

std::vector<std::unique_ptr<Command>> AllCommands()
{
    std::vector<std::unique_ptr<Command>> commands;
// The same list expanded again calls each factory in list order, giving a fresh instance of every
// command.
#define TALO_MAKE_COMMAND(name) commands.push_back(Make##name##Command());
    TALO_CLI_COMMANDS(TALO_MAKE_COMMAND)
#undef TALO_MAKE_COMMAND
    return commands;
}

namespace {

void Worst(std::atomic<int>& worst, int status)
{
    // Lock-free maximum: the loop ends once the stored status is already at least as grave, or
    // once the exchange installs status. A failed exchange reloads seen and tries again, so
    // printers finishing concurrently never lose a graver status.
    int seen = worst.load();
    while (GraverStatus(status, seen) != seen && !worst.compare_exchange_weak(seen, status)) {
    }
}

} // namespace

std::optional<Refusal> Command::Read(const Options& options, Request&)
{
    return Words(options, 0);
}

int Command::Run(const Request& request, const Session& session)
{
    // Each result is printed through the report as soon as its printer finishes.
    return RunRound(request, session, [&session](const PrinterResult& result) { session.report.Print(result); });
}

void Command::Show(const PrinterResult&, Shown&) const {}

int Command::RunAlone(const QStringList&, const Streams&, const BackEndsFactory&)
{
    return kExitUsage;
}

std::optional<Refusal> Command::Words(const Options& options, qsizetype wanted) const
{
    const QStringList& words = options.Words();
    if (words.size() == wanted)
        return std::nullopt;
    // For example, a command wanting 0 words but given "a b" is refused with: NAME takes no
    // arguments, not "a b".
    return UsageError(QStringLiteral("%1 takes %2, not \"%3\"")
                          .arg(QString::fromLatin1(Name()),
                               wanted == 0 ? QStringLiteral("no arguments") : QStringLiteral("one file name"),
                               words.join(u' ')));
}

int RunRound(const Request& request, const Session& session, const std::function<void(const PrinterResult&)>& shown)
{
    Report& report = session.report;
    const StopSignals* stop = session.stop;
    std::atomic<int> worst{kExitOk};
    const fleet::Pool pool(request.targets.size(), static_cast<size_t>(request.jobs), session.streams.err, "talo-cli");
    // notStarted counts the targets the pool never began because the stop condition held; the
    // messages below report it.
    const size_t notStarted = pool.Run(
        [&](size_t i) {
            const PrinterResult result =
                RunPrinterJob(request.targets[i], request.order, session.makeBackEnds, &report);
            shown(result);
            Worst(worst, ExitStatusOf(result));
        },
        // Nobody reads the results any more, or talo-cli was asked to stop: the printers begun
        // finish their sequences (a printer left in the middle of one may stay in its setting
        // mode), and no other is started.
        [&] { return !report.OutputFailure().empty() || (stop && stop->Received()); });
    const std::string failure = report.OutputFailure();
    if (!failure.empty())
        PrintOutputFailure(failure, notStarted, request.targets.size(), session.streams);
    // A signal outranks everything: the status becomes kExitSignalBase plus the signal, even after
    // an output failure was printed.
    if (const int signal = stop ? stop->Received() : 0) {
        PrintStopped(signal, notStarted, request.targets.size(), session.streams);
        return kExitSignalBase + signal;
    }
    // Without a signal, an output failure raises the status to at least kExitFailed.
    return failure.empty() ? worst.load() : GraverStatus(worst.load(), kExitFailed);
}

std::optional<Refusal> ReadProfileOption(const Options& options, profile::Profile& loaded)
{
    if (const std::optional<QString> refused =
            fleet::LoadProfileFile(options.Parser().value(QStringLiteral("profile")), loaded))
        return Refusal{kExitFailed, *refused};
    return std::nullopt;
}

std::optional<Refusal> ReadFontImage(std::optional<int32_t> doubleByteFont, JobOrder& order)
{
    if (!doubleByteFont)
        return std::nullopt;
    // A list index that ForListIndex does not know leaves fontImage empty without refusing.
    if (const fontimages::ImageInfo* info = fontimages::ForListIndex(*doubleByteFont)) {
        fontimages::FindResult image = FindInstalledFontImage(info->resourceId);
        if (!image.found)
            return Refusal{kExitFailed, QString::fromStdString(image.reason)};
        order.fontImage = std::move(image.bytes);
    }
    return std::nullopt;
}

} // namespace cli
