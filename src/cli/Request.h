#pragma once
#include "cli/Cli.h"
#include "cli/Options.h"
#include "fleet/BackEnds.h"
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
};

// The bytes of hexadecimal text given on the command line (--hex); the reason, for a usage error,
// when some would come from characters that are not hexadecimal digits or blanks.
std::optional<QString> HexOptionBytes(const QString& text, std::vector<uint8_t>& bytes);

// Reads what every command takes from a command line that asks for one: --json, --jobs and the
// printers it names (a bare --usb looks for the first attached printer, telling usbLog of each
// device tried). Without printers it is refused unless printersOptional. Empty when read.
std::optional<Refusal> ReadCommonOptions(const Options& options, bool printersOptional,
                                         const BackEndsFactory& makeBackEnds, const UsbTrialLog& usbLog,
                                         Request& request);

} // namespace cli
