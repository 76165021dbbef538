#include "app/Program.h"
#include "platform/Clock.h"
#include "platform/CupsSpooler.h"
#include "platform/MemoryRegistry.h"
#include "platform/ParallelLp.h"
#include "platform/PosixNet.h"
#include "platform/QueueJournal.h"
#include "platform/SystemInfo.h"
#include "platform/TermiosSerial.h"
#include "platform/UsbLibusb.h"
#include "ui/Prompter.h"
#include "ui/UiPlatform.h"

#include <QApplication>
#include <QStringList>

#include <csignal>

int main(int argc, char** argv)
{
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
        RealSystemInfo system;
        LibusbUsbSystem usb(&clock);
        MemoryRegistry registry;
        UiPlatform platform{{clock, prompter, serial, parallel, net, spooler, system, usb, registry}, prompter};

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
