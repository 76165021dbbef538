#pragma once
#include "fleet/PrinterJob.h"

#include <QString>

// talo-cli's exit statuses, and the one place a printer's failure becomes one.
namespace cli {

// When printers end in different ways, the gravest: a failure (the highest of 1 to 4) outranks a
// printer that needs attention (5), so a script learns that a printer is gone even while others
// are out of paper.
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

// The exit status of a printer's failure.
int ExitStatusOf(Failure failure);
// A printer's exit status: its failure's, or that it needs someone.
int ExitStatusOf(const PrinterResult& result);

// The kind of a failure in one word, as --json gives it: "unreachable", "no-answer", "lost",
// "not-supported", "refused", "local"; empty for none.
const char* ErrorKindWord(ErrorKind kind);

// The help's account of the exit statuses and of the error kinds, made from the lists above.
QString ExitStatusHelp();

} // namespace cli
