#include "cli/Cli.h"

#include "cli/Command.h"
#include "cli/Options.h"
#include "cli/Report.h"
#include "cli/Request.h"
#include "link/UsbDiscovery.h"
#include "platform/StopSignals.h"

#include <optional>

namespace cli {

namespace {

// The command a command line begins with when that command reads the whole line itself.
std::unique_ptr<Command> ReadingItsOwnLine(const QString& firstArgument)
{
    for (std::unique_ptr<Command>& command : AllCommands())
        if (command->ReadsItsOwnLine() && firstArgument == QLatin1String(command->Name()))
            return std::move(command);
    return nullptr;
}

} // namespace

bool Paints(const QString& firstArgument)
{
    const std::unique_ptr<Command> command = ReadingItsOwnLine(firstArgument);
    return command && command->Paints();
}

int Run(const QStringList& arguments, const Streams& streams, const BackEndsFactory& makeBackEnds)
{
    // Rendering and the exporter name no printer on their command line: each has its own options
    // and none of the printers'.
    if (!arguments.isEmpty())
        if (const std::unique_ptr<Command> alone = ReadingItsOwnLine(arguments.front()))
            return alone->RunAlone(arguments.mid(1), streams, makeBackEnds);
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
        refusal = ReadCommonOptions(options, options.TheCommand().Reaches() != Reach::Printers, makeBackEnds, usbLog,
                                    request);
    if (!refusal)
        refusal = options.TheCommand().Read(options, request);
    if (refusal)
        return PrintRefusal(*refusal, streams);

    Command& command = options.TheCommand();
    PrintNotes(request.notes, streams);
    Report report(streams, request.json, command);
    // Only while printers are handled: a signal ends what needs no printer as it always did.
    std::optional<StopSignals> caught;
    if (streams.stopOnSignals && command.Reaches() != Reach::FilesOnly)
        caught.emplace();
    return command.Run(request, Session{streams, makeBackEnds, report, caught ? &*caught : nullptr});
}

} // namespace cli
