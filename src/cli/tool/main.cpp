// talo-cli: TALO's printer exchanges from a terminal or a script.
#include "cli/Cli.h"
#include "startup/QtNotices.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A standard descriptor that came in closed (talo-cli ... >&-) would be handed to the first
// printer's connection, and the results would be written to the printer. Held by /dev/null
// opened for reading, it stays taken, and a write to it fails as a closed one does.
void HoldClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int held = ::open("/dev/null", O_RDONLY);
            if (held >= 0 && held != fd) {
                ::dup2(held, fd);
                ::close(held);
            }
        }
}

} // namespace

int main(int argc, char** argv)
{
    HoldClosedStandardDescriptors();
    QuietenRuntimeDirNotice();
    // A reader that goes away (talo-cli ... | head -1) must not end the process in the middle
    // of writing a printer: the failed write is noticed and told instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Many printers at once want many descriptors: take all the system allows this process.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // A command that draws pictures needs fonts and painting, never a screen.
    std::unique_ptr<QCoreApplication> app;
    if (argc > 1 && cli::Paints(QString::fromLocal8Bit(argv[1]))) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("talo-cli"));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const cli::Streams streams{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1, true, STDOUT_FILENO};
    return cli::Run(arguments, streams, MakeSystemBackEnds);
}
