// talo-cli: TALO's printer exchanges from a terminal or a script.
#include "cli/Cli.h"

#include <QCoreApplication>

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("talo-cli"));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const cli::Streams streams{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1};
    return cli::Run(arguments, streams, MakeSystemBackEnds);
}
