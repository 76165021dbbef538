/*
 * Turns what is typed or listed into printer targets: a network address into a host and TCP port,
 * a COM or LPT name into port settings with the serial options, and a USB entry as it stands. A
 * hosts file becomes a list of address lines. The serial options are checked against the main
 * window's lists, lowered once at start-up. A setting's value is its position in the list, except
 * for baud rate and data bits, where it is the number the entry reads. Each parser reports through
 * a bool and an error text, and echoes what was typed only in escaped form.
 */
#include "fleet/PrinterTargets.h"

#include "fleet/ShownText.h"
#include "platform/Files.h"
#include "platform/PosixNet.h"

#include <QFile>
#include <QRegularExpression>

namespace targets {

namespace {

// The main window's entries in small letters, as the options take them (in any case).
template <size_t N>
QStringList Lowered(const std::array<std::string_view, N>& list)
{
    QStringList lowered;
    for (std::string_view entry : list)
        lowered << QString::fromLatin1(entry.data(), static_cast<qsizetype>(entry.size())).toLower();
    return lowered;
}

// The main window's lists, in their order: the position is the setting's value.
const QStringList kBaudRates = Lowered(choices::kBaudRates);
const QStringList kDataBits = Lowered(choices::kDataBits);
const QStringList kParities = Lowered(choices::kParities);
const QStringList kStopBits = Lowered(choices::kStopBits);
const QStringList kFlowControls = Lowered(choices::kFlowControls);

// Room for far more printers than one run can take.
constexpr size_t kMaxHostsFileBytes = 16u << 20;

bool FromList(const QStringList& list, const QString& what, const QString& text, int32_t& value, QString& error)
{
    // The text is trimmed and lowered before the lookup, so any case and surrounding spaces match
    // an entry. The entry's position becomes the value.
    const int index = list.indexOf(text.trimmed().toLower());
    if (index < 0) {
        error = QStringLiteral("%1 must be one of %2, not \"%3\"").arg(what, list.join(QStringLiteral(", ")), text);
        return false;
    }
    value = index;
    return true;
}

bool ParsePort(const QString& text, int& port)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // toInt accepts a leading '+', which is refused here, and 0 and anything above 65535 fail too.
    // An empty text fails because toInt reports no number.
    if (!ok || value < 1 || value > 65535 || text.startsWith(u'+'))
        return false;
    port = value;
    return true;
}

} // namespace

bool NetworkTarget(const QString& typed, PrinterTarget& target, QString& error)
{
    // The text goes back into messages for a terminal and a window: escaped, it can neither
    // move a terminal's cursor nor pass for a line of the program's own.
    const QString text = EscapeControls(typed);
    const QString trimmed = typed.trimmed();
    QString host = trimmed;
    QString portText;
    // "[::1]:9100" gives host "::1" and port "9100", and "[::1]" gives the default port. Anything
    // after the bracket other than a colon, as in "[::1]x", is refused.
    if (trimmed.startsWith(u'[')) {
        const qsizetype close = trimmed.indexOf(u']');
        if (close < 0 || (close + 1 < trimmed.size() && trimmed.at(close + 1) != u':')) {
            error = QStringLiteral("bad address \"%1\": write an IPv6 address as [::1]:9100").arg(text);
            return false;
        }
        host = trimmed.mid(1, close - 1);
        if (close + 1 < trimmed.size())
            portText = trimmed.mid(close + 2);
        else
            portText = QString::number(kDefaultTcpPort);
    } else if (trimmed.count(u':') == 1) {
        const qsizetype colon = trimmed.indexOf(u':');
        host = trimmed.left(colon);
        portText = trimmed.mid(colon + 1);
    } else {
        // No colon, or several: a bare IPv6 address.
        portText = QString::number(kDefaultTcpPort);
    }
    int port = 0;
    // The whole text was trimmed, so this catches blanks inside the host, as in "my host:9100".
    if (host.isEmpty() || host.contains(QRegularExpression(QStringLiteral("\\s")))) {
        error = QStringLiteral("bad address \"%1\": no host name").arg(text);
        return false;
    }
    // No host name or address holds a control character: such a line is no printer.
    if (EscapeControls(host) != host) {
        error = QStringLiteral("bad address \"%1\": a host name holds no control characters").arg(text);
        return false;
    }
    if (NotAnAddress(host.toStdString())) {
        error = QStringLiteral("bad address \"%1\": not an address").arg(text);
        return false;
    }
    if (!ParsePort(portText, port)) {
        error = QStringLiteral("bad address \"%1\": the port must be a number from 1 to 65535").arg(text);
        return false;
    }
    // The settings are reset to their defaults so that nothing from an earlier use of the target
    // remains.
    target.settings = PortSettings();
    target.settings.portName = host.toStdString();
    target.settings.tcpPort = port;
    const bool ipv6 = host.contains(u':');
    // A host holding a colon is IPv6 and gets its brackets back: "::1" with port 9100 becomes
    // "[::1]:9100".
    target.label = (ipv6 ? "[" + host.toStdString() + "]" : host.toStdString()) + ":" + std::to_string(port);
    return true;
}

bool ReadHostsFile(const QString& path, QStringList& addresses, QString& error)
{
    // Only an ordinary file: a pipe would wait for a writer that may never come, and a device
    // gives nothing (/dev/null) or never ends (/dev/zero).
    const files::LoadResult file = files::Load(QFile::encodeName(path).toStdString(), kMaxHostsFileBytes);
    if (!file.ok) {
        error = QStringLiteral("cannot read the hosts file %1: %2")
                    .arg(EscapeControls(path), QString::fromStdString(file.reason));
        return false;
    }
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(file.bytes.data()), static_cast<qsizetype>(file.bytes.size()));
    for (QString line : text.split(u'\n')) {
        const qsizetype hash = line.indexOf(u'#');
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (!line.isEmpty())
            addresses.append(line);
    }
    return true;
}

bool PortTarget(const QString& text, const SerialChoice& serial, PrinterTarget& target, QString& error)
{
    static const QRegularExpression kName(QStringLiteral("^(?:\\\\\\\\\\.\\\\)?(COM|LPT)([0-9]{1,2})$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = kName.match(text.trimmed());
    const bool parallel =
        match.hasMatch() &&
        match.captured(1).compare(QLatin1String(kParallelPrefix.data(), static_cast<qsizetype>(kParallelPrefix.size())),
                                  Qt::CaseInsensitive) == 0;
    const int number = match.hasMatch() ? match.captured(2).toInt() : 0;
    // The number must lie within the port kind's count, and only serial names may carry the device
    // prefix; "LPT0" and "\\.\LPT1" are both refused.
    if (!match.hasMatch() || number < 1 || number > (parallel ? kParallelPortCount : kSerialPortCount) ||
        (parallel && text.trimmed().startsWith(u'\\'))) {
        error = QStringLiteral("unknown port \"%1\": give COM1 to COM%2 or LPT1 to LPT%3")
                    .arg(text)
                    .arg(kSerialPortCount)
                    .arg(kParallelPortCount);
        return false;
    }
    target.settings = PortSettings();
    if (parallel) {
        target.settings.portName = ParallelPortName(number);
    } else {
        target.settings.portName = SerialPortName(number);
        target.settings.baudRate = serial.baudRate;
        target.settings.dataBits = serial.dataBits;
        target.settings.parity = serial.parity;
        target.settings.stopBits = serial.stopBits;
        target.settings.flowControl = serial.flowControl;
        // Only a serial port takes the baud rate, framing, flow control and timeouts; a parallel
        // port keeps the defaults from the reset above.
        target.settings.timeouts = choices::kSerialTimeouts;
    }
    // The label is the fixed prefix and the parsed number, so "com03" and "\\.\COM3" get the same
    // label.
    target.label = std::string(parallel ? kParallelPrefix : kSerialPrefix) + std::to_string(number);
    return true;
}

// A USB entry is used unchanged as both the label and the port name; it is not checked here.
PrinterTarget UsbTarget(const std::string& entry)
{
    PrinterTarget target;
    target.label = entry;
    target.settings.portName = entry;
    return target;
}

bool ParseBaudRate(const QString& text, int32_t& value, QString& error)
{
    int32_t index = 0;
    if (!FromList(kBaudRates, QStringLiteral("--baud"), text, index, error))
        return false;
    // Unlike parity, stop bits and flow control, baud rate stores the number written in the entry,
    // not the entry's position in the list.
    value = kBaudRates[index].toInt();
    return true;
}

bool ParseDataBits(const QString& text, int32_t& value, QString& error)
{
    int32_t index = 0;
    if (!FromList(kDataBits, QStringLiteral("--data-bits"), text, index, error))
        return false;
    value = kDataBits[index].toInt();
    return true;
}

bool ParseParity(const QString& text, int32_t& value, QString& error)
{
    return FromList(kParities, QStringLiteral("--parity"), text, value, error);
}

bool ParseStopBits(const QString& text, int32_t& value, QString& error)
{
    return FromList(kStopBits, QStringLiteral("--stop-bits"), text, value, error);
}

bool ParseFlowControl(const QString& text, int32_t& value, QString& error)
{
    return FromList(kFlowControls, QStringLiteral("--flow"), text, value, error);
}

} // namespace targets
