#pragma once
#include "fakes/FakeParallel.h"
#include "fakes/FakeSerial.h"
#include "fakes/FakeUsb.h"
#include "fakes/MemorySpooler.h"
#include "fakes/RecordingNet.h"
#include "fakes/RecordingPrompter.h"
#include "link/PortSettings.h"
#include "platform/Clock.h"
#include "platform/MemoryRegistry.h"
#include "ui/UiPlatform.h"

#include <QString>
#include <ostream>

// The platform of a test: virtual time, recorded prompts, fake serial and parallel ports, real
// loopback sockets, an in-memory spooler, fake USB devices and an empty registry.
struct TestPlatform {
    VirtualClock clock;
    RecordingPrompter prompter;
    FakeSerialSystem serial{clock};
    FakeParallelSystem parallel{clock};
    RecordingNetSystem net;
    MemorySpooler spooler;
    FakeUsbSystem usb{clock};
    MemoryRegistry registry;
    UiPlatform platform{{clock, prompter, serial, parallel, net, spooler, usb, registry}, prompter};
};

// Failed expectations show texts as text, not as a dump of their characters.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// Settings for a fake serial port: 9600 bit/s, 8 data bits, no parity, one stop bit.
inline PortSettings SerialSettings(const std::string& portName)
{
    PortSettings settings;
    settings.portName = portName;
    settings.baudRate = 9600;
    settings.dataBits = 8;
    return settings;
}
