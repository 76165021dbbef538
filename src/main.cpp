#include "app/Program.h"
#include "platform/Clock.h"
#include "platform/CupsSpooler.h"
#include "platform/MemoryRegistry.h"
#include "platform/ParallelLp.h"
#include "platform/PosixNet.h"
#include "platform/QueueJournal.h"
#include "platform/TermiosSerial.h"
#include "platform/UsbLibusb.h"
#include "startup/QtNotices.h"
#include "ui/Prompter.h"
#include "ui/UiPlatform.h"

#include <QApplication>
#include <QStringList>

#include <csignal>

int main(int argc, char** argv)
{
    QuietenRuntimeDirNotice();
    // Help and the version are answered before any window system is asked for, so they work
    // without a screen and open nothing.
    QStringList given;
    for (int i = 1; i < argc; ++i)
        given.append(QString::fromLocal8Bit(argv[i]));
    if (const std::optional<int> status = PrintCommandLineInfo(given))
        return *status;

    int endedBy = 0;
    {
        QApplication qapp(argc, argv);
        QApplication::setApplicationName(QStringLiteral("TALO"));

        RealClock clock;
        RealPrompter prompter;
        TermiosSerialSystem serial(&clock);
        LpParallelSystem parallel(&clock);
        PosixNetSystem net(&clock);
        QueueJournal journal(QueueJournal::DefaultFolder());
        CupsSpooler spooler(journal, clock);
        LibusbUsbSystem usb(&clock);
        MemoryRegistry registry;
        UiPlatform platform{{clock, prompter, serial, parallel, net, spooler, usb, registry}, prompter};

        QStringList args = QApplication::arguments();
        args.removeFirst();
        endedBy = RunProgram({platform, journal, spooler, registry}, args);
    }
    if (endedBy) {
        // Everything is given back: now end as the signal asked, so whoever sent it sees so.
        std::signal(endedBy, SIG_DFL);
        std::raise(endedBy);
    }
    return 0;
}
