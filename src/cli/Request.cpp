/*
 * Reads the options every command shares into a Request and turns the first problem it meets into
 * a Refusal that carries an exit status. ReadCommonOptions sets json, then checks --jobs, then
 * gathers printers through the targets helpers: serial settings first, then --port, --usb, --host
 * and --hosts in that order. Each step writes into the same Request and stops at the first
 * refusal. Most mistakes are usage errors, but an unreadable hosts file and a bare --usb with no
 * attached printer get statuses of their own. HexOptionBytes stands apart for commands that take
 * --hex; it checks the whole text before any of it is parsed.
 */
#include "cli/Request.h"

#include "exchange/Messages.h"
#include "fleet/CollectingPrompter.h"
#include "platform/DeviceNames.h"
#include "text/HexText.h"

#include <algorithm>

namespace cli {

namespace {

// Every mistake in how the command line is written is refused with kExitUsage, so callers only
// supply the message.
std::optional<Refusal> Usage(const QString& text)
{
    return Refusal{kExitUsage, text};
}

// Without --jobs the Request keeps its default; with it, a non-number ("abc", where toInt leaves
// ok false), 0 or anything above kMaxJobs is refused.
std::optional<Refusal> Jobs(const QCommandLineParser& parser, Request& request)
{
    if (!parser.isSet(QStringLiteral("jobs")))
        return std::nullopt;
    bool ok = false;
    // The value is stored before it is checked, so a refused --jobs leaves it in request.jobs;
    // callers are expected to stop on the refusal.
    request.jobs = parser.value(QStringLiteral("jobs")).toInt(&ok);
    if (!ok || request.jobs < 1 || request.jobs > kMaxJobs)
        return Usage(QStringLiteral("--jobs must be a number from 1 to %1").arg(kMaxJobs));
    return std::nullopt;
}

std::optional<Refusal> Targets(const QCommandLineParser& parser, bool optional, const BackEndsFactory& makeBackEnds,
                               const UsbTrialLog& usbLog, Request& request)
{
    QString error;
    SerialChoice serial;
    bool serialGiven = false;
    // Each serial option is tied to its parser and to the SerialChoice field it fills, and they
    // are checked in table order, so the first bad one is the one reported.
    const struct {
        const char* name;
        bool (*parse)(const QString&, int32_t&, QString&);
        int32_t* value;
    } serialOptions[] = {
        {"baud", targets::ParseBaudRate, &serial.baudRate},
        {"data-bits", targets::ParseDataBits, &serial.dataBits},
        {"parity", targets::ParseParity, &serial.parity},
        {"stop-bits", targets::ParseStopBits, &serial.stopBits},
        {"flow", targets::ParseFlowControl, &serial.flowControl},
    };
    for (const auto& option : serialOptions) {
        const QString name = QString::fromLatin1(option.name);
        if (!parser.isSet(name))
            continue;
        serialGiven = true;
        if (!option.parse(parser.value(name), *option.value, error))
            return Usage(error);
    }

    // Ports are read after the serial options because each port target is built with those
    // settings.
    std::vector<PrinterTarget> found;
    bool serialPort = false;
    for (const QString& name : parser.values(QStringLiteral("port"))) {
        PrinterTarget target;
        if (!targets::PortTarget(name, serial, target, error))
            return Usage(error);
        // The port kind is judged from the settings' port name; "--baud 9600" given only with
        // ports that are not serial names is refused just below.
        serialPort = serialPort || IsSerialName(target.settings.portName);
        found.push_back(target);
    }
    if (serialGiven && !serialPort)
        return Usage(QStringLiteral("--baud, --data-bits, --parity, --stop-bits and --flow go with --port COMn"));

    for (const QString& entry : parser.values(QStringLiteral("usb"))) {
        // A --usb with a value names the device itself; an empty value asks for discovery.
        if (!entry.isEmpty()) {
            found.push_back(targets::UsbTarget(entry.toStdString()));
            continue;
        }
        // Discovery collects its prompts instead of showing them. Devices it lists in notPermitted
        // feed the hint added to the refusal when no printer is found.
        CollectingPrompter prompter;
        std::vector<std::string> notPermitted;
        const std::vector<std::string> attached = FindUsbPrinters(makeBackEnds(prompter)->Get(), usbLog, &notPermitted);
        if (attached.empty()) {
            QString text = QString::fromLatin1(messages::kNoUsbPrinter);
            if (const std::string hint = UsbPermissionHint(notPermitted); !hint.empty())
                text += QLatin1Char('\n') + QString::fromStdString(hint);
            return Refusal{kExitUnreachable, text};
        }
        // Each bare --usb takes the front of the list found at that moment; the duplicate check
        // below drops it if it equals a printer already taken.
        found.push_back(targets::UsbTarget(attached.front()));
    }

    // Addresses from --host come first, then those of each hosts file in the order given. A file
    // that cannot be read is refused with kExitFailed, because the fault lies with the file, not
    // the command line.
    QStringList addresses = parser.values(QStringLiteral("host"));
    for (const QString& file : parser.values(QStringLiteral("hosts")))
        if (!targets::ReadHostsFile(file, addresses, error))
            return Refusal{kExitFailed, error};
    for (const QString& address : addresses) {
        PrinterTarget target;
        if (!targets::NetworkTarget(address, target, error))
            return Usage(error);
        found.push_back(target);
    }

    // A printer named twice would get two links at once; it is handled once.
    for (const PrinterTarget& target : found)
        if (std::find(request.targets.begin(), request.targets.end(), target) == request.targets.end())
            request.targets.push_back(target);
    // The duplicate check also compares against targets already in the Request, so entries present
    // before this call keep their places. With printersOptional, an empty list is accepted.
    if (request.targets.empty() && !optional)
        return Usage(QStringLiteral("no printer given: name one with --host, --hosts, --port or --usb"));
    return std::nullopt;
}

} // namespace

// Counting comes first so nothing is parsed from text that holds stray characters; on refusal
// bytes is left untouched, and the message gives both the stray count and the total byte count.
std::optional<QString> HexOptionBytes(const QString& text, std::vector<uint8_t>& bytes)
{
    const QByteArray latin = text.toLatin1();
    const auto length = static_cast<size_t>(latin.size());
    const hextext::HexTextCount count = hextext::CountHexText(latin.constData(), length);
    if (count.fromOtherCharacters > 0)
        return QStringLiteral("--hex: %1 of the %2 bytes would come from characters that are not hexadecimal digits "
                              "or blanks")
            .arg(count.fromOtherCharacters)
            .arg(count.bytes);
    bytes = hextext::ParseHexText(latin.constData(), length);
    return std::nullopt;
}

// Order matters: json and --jobs are checked before Targets, which may open USB devices, so a bad
// --jobs is refused before any device is probed.
std::optional<Refusal> ReadCommonOptions(const Options& options, bool printersOptional,
                                         const BackEndsFactory& makeBackEnds, const UsbTrialLog& usbLog,
                                         Request& request)
{
    const QCommandLineParser& parser = options.Parser();
    request.json = parser.isSet(QStringLiteral("json"));
    if (auto refused = Jobs(parser, request))
        return refused;
    return Targets(parser, printersOptional, makeBackEnds, usbLog, request);
}

} // namespace cli
