#pragma once
#include "fleet/BackEnds.h"

#include <QStringList>

#include <ostream>

// talo-cli: the printer exchanges of the windows from a terminal or a script, for one printer
// or many at once.
namespace cli {

// Exit statuses. When printers end in different ways, the gravest: a failure (the highest of
// 1 to 4) outranks a printer that needs attention (5), so a script learns that a printer is gone
// even while others are out of paper.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;      // a file could not be read or written, a choice was refused
inline constexpr int kExitUsage = 2;       // the command line itself is wrong
inline constexpr int kExitUnreachable = 3; // a printer could not be reached or did not answer
inline constexpr int kExitWrongAnswer = 4; // a printer answered, but not as a supported one
inline constexpr int kExitAttention = 5;   // a printer needs someone, or is not set as the profile says
// Stopped by a signal: 128 + its number, as a shell gives a process the signal ended (130, 143).
inline constexpr int kExitSignalBase = 128;

// The graver of two exit statuses: a signal's, then a failure's (the higher), then needs
// attention, then success.
int GraverStatus(int a, int b);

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
};

// Runs one command line (the arguments after the program name) and gives the exit status.
// Results go to out as each printer finishes; usage errors and failed printers to err (with
// --json, every printer's object to out).
int Run(const QStringList& arguments, const Streams& streams, const BackEndsFactory& makeBackEnds);

} // namespace cli
