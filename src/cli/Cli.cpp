#include "cli/Cli.h"

#include "cli/Options.h"
#include "cli/Pool.h"
#include "cli/PrinterJob.h"
#include "cli/Report.h"
#include "cli/Request.h"
#include "link/UsbDiscovery.h"

#include <algorithm>
#include <atomic>

namespace cli {

namespace {

int ExitStatus(Failure failure)
{
    return static_cast<int>(failure);
}

} // namespace

int Run(const QStringList& arguments, const Streams& streams, const BackEndsFactory& makeBackEnds)
{
    const Options options(arguments);
    if (options.Help())
        return PrintHelp(*options.Help(), streams);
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

    PrintNotes(request.notes, streams);
    Report report(streams, request.json, request.order.command);
    std::atomic<int> worst{kExitOk};
    std::atomic<size_t> notStarted{0};
    const Pool pool(std::min(request.targets.size(), static_cast<size_t>(request.jobs)), streams.err);
    pool.Run(request.targets.size(), [&](size_t i) {
        // Nobody reads the results any more: the printers begun finish their sequences, and no
        // other is started.
        if (!report.OutputFailure().empty()) {
            ++notStarted;
            return;
        }
        const PrinterResult result = RunPrinterJob(request.targets[i], request.order, makeBackEnds, &report);
        report.Print(result);
        const int status = ExitStatus(result.failure);
        int seen = worst.load();
        while (status > seen && !worst.compare_exchange_weak(seen, status)) {
        }
    });

    const std::string failure = report.OutputFailure();
    if (failure.empty())
        return worst.load();
    PrintOutputFailure(failure, notStarted.load(), request.targets.size(), streams);
    return std::max(worst.load(), kExitFailed);
}

} // namespace cli
