#include "app/Program.h"

#include "app/CManagerApp.h"
#include "app/PrinterImport.h"
#include "app/QueueRedirection.h"
#include "fleet/BackEnds.h"
#include "platform/CupsSpooler.h"
#include "platform/EndSignals.h"
#include "platform/RegFile.h"
#include "platform/Usb.h"
#include "printers/CPrintersDlg.h"
#include "protocol/Models.h"
#include "startup/ProgramVersion.h"
#include "ui/ExchangeScope.h"
#include "ui/Prompter.h"
#include "ui/UiPlatform.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The models' and the maker driver's names come from the model table.
std::string Help()
{
    const auto models = protocol::ModelsByName();
    static_assert(std::size(protocol::kPrinterModels) == 3, "the help names three driver names in its sentence");
    return std::string("Usage: talo [NAME]\n"
                       "       talo --printers [FILE]\n"
                       "Sets up and tests ") +
           protocol::kMakerName + " receipt printers (" + protocol::ModelNameList(", ") +
           ") in a\n"
           "window: check that a printer answers, print its self-test page, read and set its memory\n"
           "switches and settings, and send it printer commands typed as hexadecimal bytes.\n"
           "\n"
           "Arguments:\n"
           "  NAME             preselect how this printer is attached. " +
           models[0]->driverName +
           ",\n"
           "                   " +
           models[1]->driverName + " and " + models[2]->driverName +
           " read the maker driver's\n"
           "                   settings; any other text names a printer (a CUPS queue or a printer entry\n"
           "                   of the registry files). The whole text after the program's name is the\n"
           "                   name; a name found nowhere changes nothing.\n"
           "  --printers FILE  open the \"Printers\" window instead of the setup window, listing the\n"
           "                   network printers of the hosts file FILE (one address a line, as\n"
           "                   talo-cli --hosts reads it); without FILE the list starts empty\n"
           "  -h, --help       show this text\n"
           "  --version        show the version of TALO\n"
           "\n"
           "talo-cli runs the same printer exchanges from a terminal or a script (talo-cli --help).\n";
}

} // namespace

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
    EndSignals endSignals(
        [&](int) { ExchangeScope::RunWhenIdle(qApp, [&prompter = platform.prompter] { prompter.EndModalRuns(); }); });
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
        for (const std::string& problem :
             LoadSystemRegistry(backEnds.spooler, backEnds.registry, regfile::DefaultFolders()))
            std::fprintf(stderr, "talo: %s\n", problem.c_str());
    // A signal that came while the program started is read once the window runs, and ends it.
    CManagerApp app(platform);
    app.InitInstance(args.join(' '));
    return endSignals.Received();
}

std::optional<int> PrintCommandLineInfo(const QStringList& args)
{
    const QString first = args.value(0);
    std::string text;
    if (first == u"--help" || first == u"-h")
        text = Help();
    else if (first == u"--version")
        text = std::string("talo ") + ProgramVersion() + "\n";
    else
        return std::nullopt;
    // Output nobody can take (a full disk, a closed pipe) is told, not passed over as success.
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        const int error = errno;
        std::fprintf(stderr, "talo: cannot write to standard output: %s\n", std::strerror(error));
        return 1;
    }
    return 0;
}
