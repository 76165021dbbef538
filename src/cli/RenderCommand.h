#pragma once
#include "cli/Cli.h"

#include <QStringList>

// talo-cli render: prints a command file (or hexadecimal text) onto virtual paper and writes
// the picture, without any printer.
namespace cli {

// The line of the general help that names the command.
extern const char* const kRenderSummary;

// Runs "render" with the arguments after the command's name; needs a QGuiApplication. Gives the
// exit status.
int RunRender(const QStringList& arguments, const Streams& streams);

} // namespace cli
