#include "app/Program.h"

#include "app/CManagerApp.h"
#include "app/PrinterImport.h"
#include "app/QueueRedirection.h"
#include "fleet/BackEnds.h"
#include "printers/CPrintersDlg.h"
#include "platform/CupsSpooler.h"
#include "platform/EndSignals.h"
#include "platform/RegFile.h"
#include "platform/Usb.h"
#include "ui/ExchangeScope.h"
#include "ui/Prompter.h"
#include "ui/UiPlatform.h"

#include <QCoreApplication>

#include <cstdio>

void HoldUsbNotificationsDuringExchanges(UsbSystem& usb)
{
    usb.SetNotificationQueue([](std::function<void()> fn) { ExchangeScope::RunWhenIdle(qApp, std::move(fn)); });
}

int RunProgram(const ProgramBackEnds& backEnds, const QStringList& args)
{
    const UiPlatform& platform = backEnds.platform;
    HoldUsbNotificationsDuringExchanges(platform.usb);
    // Caught before anything is taken, so from here on every way out gives it back: the
    // modal runs end, and the main window goes as on Exit, closing the port before its queue
    // redirection gives the queues back. Never in the middle of a printer exchange: the
    // windows refuse to close then, and the exchange ends first in any case.
    EndSignals endSignals([&](int) {
        ExchangeScope::RunWhenIdle(qApp, [&prompter = platform.prompter] { prompter.EndModalRuns(); });
    });
    if (!endSignals.Error().empty())
        std::fprintf(stderr, "talo: %s\n", endSignals.Error().c_str());

    RestoreLeftQueues(backEnds.journal, backEnds.spooler, platform.prompter);
    // talo --printers FILE: the printers window over a hosts file, without the main window.
    if (args.value(0) == QLatin1String("--printers")) {
        CPrintersDlg printers(platform, MakeSystemBackEnds);
        if (args.size() > 1)
            printers.AddHostsFile(args.mid(1).join(' '));
        platform.prompter.RunModal(printers);
        return endSignals.Received();
    }
    // The printers are looked up only for a printer name given on the command line.
    if (!args.isEmpty())
        for (const std::string& problem : LoadSystemRegistry(backEnds.spooler, backEnds.registry, regfile::DefaultFolders()))
            std::fprintf(stderr, "talo: %s\n", problem.c_str());
    // A signal that came while the program started is read once the window runs, and ends it.
    CManagerApp app(platform);
    app.InitInstance(args.join(' '));
    return endSignals.Received();
}
