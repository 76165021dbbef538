#include "app/CManagerApp.h"
#include "app/SystemStart.h"
#include "platform/Clock.h"
#include "platform/CupsSpooler.h"
#include "platform/MemoryRegistry.h"
#include "platform/ParallelLp.h"
#include "platform/Platform.h"
#include "platform/PosixNet.h"
#include "platform/RegFile.h"
#include "platform/Prompter.h"
#include "platform/Spooler.h"
#include "platform/SystemInfo.h"
#include "platform/TermiosSerial.h"
#include "platform/UsbLibusb.h"
#include "res/ExchangeScope.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TALO"));

    RealClock clock;
    RealPrompter prompter;
    TermiosSerialSystem serial(&clock);
    LpParallelSystem parallel(&clock);
    PosixNetSystem net(&clock);
    QueueJournal journal(QueueJournal::DefaultFolder());
    CupsSpooler spooler(journal);
    RealSystemInfo system;
    LibusbUsbSystem usb(&clock);
    // Device notifications wait while the program talks to a printer.
    usb.SetNotificationQueue([](std::function<void()> fn) { ExchangeScope::RunWhenIdle(qApp, std::move(fn)); });
    MemoryRegistry registry;
    Platform platform{clock, prompter, serial, parallel, net, spooler, system, usb, registry};

    QStringList args = QApplication::arguments();
    args.removeFirst();
    RestoreLeftQueues(journal, spooler, prompter);
    // The printers are looked up only for a printer name given on the command line.
    if (!args.isEmpty())
        for (const std::string& problem : LoadSystemRegistry(spooler, registry, regfile::DefaultFolders()))
            std::fprintf(stderr, "talo: %s\n", problem.c_str());
    CManagerApp app(platform);
    app.InitInstance(args.join(' '));
    return 0;
}
