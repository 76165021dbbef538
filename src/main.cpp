#include "app/CManagerApp.h"
#include "platform/Clock.h"
#include "platform/ParallelLp.h"
#include "platform/Platform.h"
#include "platform/PosixNet.h"
#include "platform/Prompter.h"
#include "platform/Spooler.h"
#include "platform/SystemInfo.h"
#include "platform/TermiosSerial.h"
#include "platform/UsbLibusb.h"
#include "res/ExchangeScope.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TALO"));

    RealClock clock;
    RealPrompter prompter;
    TermiosSerialSystem serial(&clock);
    LpParallelSystem parallel(&clock);
    PosixNetSystem net(&clock);
    NoQueuesSpooler spooler; // the system's print queues are not reached yet
    RealSystemInfo system;
    LibusbUsbSystem usb(&clock);
    // Device notifications wait while the program talks to a printer.
    usb.SetNotificationQueue([](std::function<void()> fn) { ExchangeScope::RunWhenIdle(qApp, std::move(fn)); });
    Platform platform{clock, prompter, serial, parallel, net, spooler, system, usb};

    QStringList args = QApplication::arguments();
    args.removeFirst();
    CManagerApp app(platform);
    app.InitInstance(args.join(' '));
    return 0;
}
