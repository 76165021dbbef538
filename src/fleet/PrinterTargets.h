#pragma once
#include "link/ConnectionChoices.h"
#include "link/PortSettings.h"
#include "platform/DeviceNames.h"

#include <QString>

#include <string>
#include <vector>

// One printer of a round: how it is named in the results and the settings its link is
// configured with.
struct PrinterTarget {
    std::string label;
    PortSettings settings;
    // The name a hosts file gives the printer after its address ("shop-12-till-1"); empty when
    // it gives none. Shown beside the label, never instead of it.
    std::string name;
    bool operator==(const PrinterTarget& other) const { return label == other.label; }
};

// The main window's serial settings, as talo-cli takes them for a printer on a COM port.
struct SerialChoice {
    int32_t baudRate = choices::kDefaultBaudRate;
    int32_t dataBits = choices::kDefaultDataBits;
    int32_t parity = choices::kDefaultParity;           // none, odd, even, mark, space
    int32_t stopBits = choices::kDefaultStopBits;       // 1, 1.5, 2
    int32_t flowControl = choices::kDefaultFlowControl; // hardware, xon/xoff, none
};

namespace targets {

// The port a network printer listens on unless told otherwise.
inline constexpr int kDefaultTcpPort = choices::kDefaultTcpPort;

// "10.0.0.5", "10.0.0.5:9100", "printer.example:9100", "[::1]:9100", "::1". False with the reason
// in error for an empty name, a numeric address that is none ("1.2.3", "999.1.1.1",
// "127.0.0.1:9100:1") or a port that is not 1 to 65535.
bool NetworkTarget(const QString& text, PrinterTarget& target, QString& error);

// One printer line of a hosts file: its address and, after blanks, the printer's name.
struct HostsLine {
    QString address;
    QString name; // empty when the line names none
    // Why the line is no printer (more words than an address and a name, or a name with a
    // control character, shown escaped); empty for a usable line, whose address may still be
    // refused by NetworkTarget.
    QString refusal;
};

// The lines of a hosts file: "10.0.4.12:9100 shop-12-till-1", one printer a line, the name
// optional; blank lines and everything after a '#' are skipped. False with the reason in error
// when the file cannot be read.
bool ReadHostsFile(const QString& path, std::vector<HostsLine>& lines, QString& error);

// The name of a file kept for a printer: its name, or else its label, made a safe file name
// ('/', '\\' and ':' become '_', the brackets of an IPv6 address go), with the extension:
// "10.0.4.12:9100" -> "10.0.4.12_9100.talo.json".
QString FileNameOf(const PrinterTarget& target, const QString& extension);

// "COM1" to "COM14" (also written "\\.\COM10") and "LPT1" to "LPT3", in any case. COM10 and above
// take the "\\.\" form the port names of the main window use.
bool PortTarget(const QString& text, const SerialChoice& serial, PrinterTarget& target, QString& error);

// A USB port list entry ("610RX:" and a device path) as the main window configures it.
PrinterTarget UsbTarget(const std::string& entry);

// The serial settings from their option texts. False with the reason in error.
bool ParseBaudRate(const QString& text, int32_t& value, QString& error);
bool ParseDataBits(const QString& text, int32_t& value, QString& error);
bool ParseParity(const QString& text, int32_t& value, QString& error);
bool ParseStopBits(const QString& text, int32_t& value, QString& error);
bool ParseFlowControl(const QString& text, int32_t& value, QString& error);

} // namespace targets
