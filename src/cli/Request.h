#pragma once
#include "fleet/BackEnds.h"
#include "cli/Cli.h"
#include "cli/Options.h"
#include "fleet/PrinterJob.h"
#include "fleet/PrinterTargets.h"
#include "link/UsbDiscovery.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace cli {

// A command ready to run: what to do on each printer and which printers, checked and with
// every file it needs read before any printer is reached.
struct Request {
    JobOrder order;
    std::vector<PrinterTarget> targets;
    int jobs = kDefaultJobs;
    bool json = false;
    QStringList notes; // said on standard error before any printer is reached

    // health --watch: the time between rounds, and how many rounds at most.
    std::optional<int> watchMs;
    std::optional<int> rounds;
    // status diff: the sides that are files, by their names, in the order given; printers follow.
    std::vector<std::pair<QString, profile::Profile>> files;
    // profile: the file to turn, and where the result goes (empty: standard output).
    QString input;
    QString output;
    bool toStatusFile = false;
};

// The bytes of hexadecimal text given on the command line (--hex); the reason, for a usage error,
// when some would come from characters that are not hexadecimal digits or blanks.
std::optional<QString> HexOptionBytes(const QString& text, std::vector<uint8_t>& bytes);

// A settings profile read from a file; refused with the reason (status 1) otherwise.
std::optional<Refusal> LoadProfile(const QString& path, profile::Profile& loaded);

// Builds the request from a command line that asks for a command: the printers it names (a bare
// --usb looks for the first attached printer, telling usbLog of each device tried), the
// command's arguments and choices, and the files it reads. Empty when the request is ready.
std::optional<Refusal> BuildRequest(const Options& options, const BackEndsFactory& makeBackEnds,
                                    const UsbTrialLog& usbLog, Request& request);

} // namespace cli
