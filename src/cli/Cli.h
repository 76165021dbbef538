#pragma once
#include "cli/ExitStatus.h"
#include "fleet/BackEnds.h"

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <ostream>

// talo-cli: the printer exchanges of the windows from a terminal or a script, for one printer
// or many at once.
namespace cli {

// A printer's exchange is mostly waiting on it, so a shop chain's whole fleet is one round: a
// thousand printers at once cost a thread and a few descriptors each.
inline constexpr int kDefaultJobs = 1024;
inline constexpr int kMaxJobs = 4096;

struct Streams {
    std::ostream& out;
    std::ostream& err;
    // Whether err is a terminal that can show a progress bar.
    bool errIsTerminal = false;
    // The program's own run: SIGINT and SIGTERM end a round of printers early but cleanly, and
    // outFd (standard output's descriptor) is watched for a reader that has gone.
    bool stopOnSignals = false;
    int outFd = -1;
    // The wall clock --watch tells the time of each change by, as local time with its offset
    // from UTC; the machine's own when empty. Tests hand their own.
    std::function<QDateTime()> now = nullptr;
};

// Runs one command line (the arguments after the program name) and gives the exit status.
// Results go to out as each printer finishes; usage errors and failed printers to err (with
// --json, every printer's object to out).
int Run(const QStringList& arguments, const Streams& streams, const BackEndsFactory& makeBackEnds);

// Whether the command a command line begins with paints pictures, and so needs fonts and
// painting (though never a screen).
bool Paints(const QString& firstArgument);

} // namespace cli
