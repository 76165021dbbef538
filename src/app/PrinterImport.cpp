/*
 * Turns a printer name from the command line into a PortChoice by reading registry values.
 * ImportPrinter sends each name to one of two readers: ImportDriverSettings for the maker driver's
 * own keys, and ImportWindowsPrinter for a system printer key. Each reader starts from a copy of
 * the caller's choice and reads the port name first. The port name's prefix picks the interface
 * and which further values are read. LoadSystemRegistry fills the in-memory registry that these
 * reads go to.
 */
#include "app/PrinterImport.h"

#include "app/CRegistryReader.h"
#include "app/SerialPortsValue.h"
#include "platform/CupsSpooler.h"
#include "platform/DeviceNames.h"
#include "platform/MemoryRegistry.h"
#include "platform/Platform.h"
#include "platform/QueuePorts.h"
#include "platform/RegFile.h"
#include "protocol/Models.h"

namespace {

// The comparison is case-sensitive.
bool HasPrefix(const QString& name, std::string_view prefix)
{
    return name.startsWith(QLatin1String(prefix.data(), static_cast<qsizetype>(prefix.size())));
}

// A port number, set only when the value is there.
void ReadTcpPort(CRegistryReader& reader, const QString& key, const QString& name, std::optional<int>& port)
{
    int value = 0;
    if (reader.ReadDword(key, name, value))
        port = value;
}

} // namespace

// The match must be whole and exact in case. Any other text, including an empty one, is added to
// the printers key as it stands.
PrinterImport ImportPrinter(const Platform& platform, const QString& commandLine, const PortChoice& start)
{
    // The maker driver's names with their case, whole; any other name is a system printer.
    for (const protocol::PrinterModel& model : protocol::kPrinterModels)
        if (commandLine == QLatin1String(model.driverName))
            return ImportDriverSettings(platform, QLatin1String(model.driverKey), start);
    return ImportWindowsPrinter(platform, QLatin1String(regkeys::kPrinters) + commandLine, start);
}

PrinterImport ImportDriverSettings(const Platform& platform, const QString& key, const PortChoice& start)
{
    // found stays false until an interface is recognised. On an early return the caller gets the
    // port name that was read, and every other value comes from start.
    PrinterImport result{key, false, start};
    PortChoice& c = result.choice;
    // Every read leaves its field as it was when the value is missing.
    CRegistryReader reader(platform.registry, RegRoot::LocalMachine);
    reader.ReadString(key, QStringLiteral("Port"), c.portName);

    // The port's first three letters name the interface; another port imports nothing more.
    const QString prefix = c.portName.left(3);
    if (HasPrefix(prefix, kSerialPrefix)) {
        c.kind = Serial;
    } else if (HasPrefix(prefix, kParallelPrefix)) {
        c.kind = Parallel;
    } else if (prefix == QLatin1String("USB")) {
        c.kind = Usb;
        QString device;
        reader.ReadString(key, QStringLiteral("UsbdeviceName"), device);
        // The USB device name is added to the port's name. When that value is missing, the name
        // stays unchanged.
        c.portName += device;
    } else if (prefix == QLatin1String("NET")) {
        c.kind = Ethernet;
        QString address;
        reader.ReadString(key, QStringLiteral("TcpIp"), address);
        c.portName = address;
    } else {
        return result;
    }

    // Serial ports read a baud rate, and the other three kinds read a TCP port instead. The
    // remaining four values are read for every kind.
    if (c.kind == Serial)
        reader.ReadDword(key, QStringLiteral("BaudRate"), c.baudRate);
    else
        ReadTcpPort(reader, key, QStringLiteral("TcpPort"), c.tcpPort);
    reader.ReadDword(key, QStringLiteral("DataBits"), c.dataBits);
    reader.ReadDword(key, QStringLiteral("FlowControl"), c.flowControl);
    reader.ReadDword(key, QStringLiteral("Parity"), c.parity);
    reader.ReadDword(key, QStringLiteral("StopBits"), c.stopBits);
    result.found = true;
    return result;
}

PrinterImport ImportWindowsPrinter(const Platform& platform, const QString& key, const PortChoice& start)
{
    PrinterImport result{key, false, start};
    PortChoice& c = result.choice;
    CRegistryReader reader(platform.registry, RegRoot::LocalMachine);
    reader.ReadString(key, QStringLiteral("Port"), c.portName);

    if (HasPrefix(c.portName, kSerialPrefix)) {
        c.kind = Serial;
        // The port's serial settings, for example "9600,n,8,1" under the name "COM1:".
        QString settings;
        // This read must come before the colon is chopped, because the value is stored under the
        // name with its colon.
        reader.ReadString(QLatin1String(regkeys::kPorts), c.portName, settings);
        // "COM1:" becomes "COM1". Only a colon goes: a name written without one keeps its number.
        if (c.portName.endsWith(QLatin1Char(':')))
            c.portName.chop(1);
        // The fields start from the current choice, so any setting the text leaves out keeps its
        // earlier value. The results are then copied back into the choice.
        SerialPortFields fields{c.baudRate, c.parity, c.dataBits, c.stopBits, c.flowControl};
        ApplySerialPortsValue(settings.toStdString(), fields);
        c.baudRate = fields.baudRate;
        c.parity = fields.parity;
        c.dataBits = fields.dataBits;
        c.stopBits = fields.stopBits;
        c.flowControl = fields.flowControl;
    } else if (HasPrefix(c.portName, kParallelPrefix)) {
        c.kind = Parallel;
        if (c.portName.endsWith(QLatin1Char(':')))
            c.portName.chop(1);
    } else if (c.portName.startsWith(QLatin1String("USB"))) {
        c.kind = Usb;
    } else if (c.portName.startsWith(QLatin1String("IP"))) {
        c.kind = Ethernet;
        // The port number is read before "IP_" is removed, because its key uses the full port
        // name.
        ReadTcpPort(reader, QLatin1String(regkeys::kTcpPorts) + c.portName, QStringLiteral("PortNumber"), c.tcpPort);
        c.portName.remove(0, 3); // "IP_10.0.0.5" becomes "10.0.0.5"
    } else {
        return result;
    }
    result.found = true;
    return result;
}

std::vector<std::string> LoadSystemRegistry(CupsSpooler& spooler, MemoryRegistry& registry,
                                            const std::vector<std::string>& folders)
{
    // Queues are added before the files are loaded, so a file entry for the same printer can
    // replace the queue's entry.
    for (const CupsSpooler::Queue& queue : spooler.Queues())
        AddQueueToRegistry(queue.name, queue.uri, registry);
    return regfile::LoadFolders(folders, registry);
}
