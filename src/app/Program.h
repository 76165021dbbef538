#pragma once
#include <QStringList>

#include <optional>

class CupsSpooler;
class MemoryRegistry;
class QueueJournal;
class UsbSystem;
struct UiPlatform;

// What the program runs on besides the platform: the print queues' back end with its journal,
// and the registry the import fills. platform.spooler is this spooler, platform.registry this
// registry.
struct ProgramBackEnds {
    const UiPlatform& platform;
    QueueJournal& journal;
    CupsSpooler& spooler;
    MemoryRegistry& registry;
};

// The program's own wiring over its back ends: main hands in the real ones, the tests their
// own, so what ties them together is tested as it runs.

// Device notifications wait while the program talks to a printer: a printer pulled out in the
// middle of a transfer is let go only once the transfer has returned.
void HoldUsbNotificationsDuringExchanges(UsbSystem& usb);

// Runs TALO: gives back the print queues a run that did not end left stopped, imports the
// printer named on the command line (args, without the program's name), and runs the main
// window. A SIGTERM, SIGINT or SIGHUP meanwhile ends it as Exit does: the modal runs are
// cancelled, the port is closed and the print queues are given back before this returns.
// Gives the signal that ended the run, or 0.
int RunProgram(const ProgramBackEnds& backEnds, const QStringList& args);

// talo --help and talo --version (args without the program's name): prints the help or the
// version on standard output and gives the exit status; nothing for any other command line, which
// runs the program. Needs no application object, so it answers without a screen.
std::optional<int> PrintCommandLineInfo(const QStringList& args);
