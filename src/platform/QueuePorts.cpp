/*
 * Turns a print queue's device URI into the port name, serial settings or TCP port the main window
 * expects, and enters them in an in-memory registry. PortFromDeviceUri splits the URI at the first
 * ':' and '?' into scheme, path and options, and picks a case by the scheme in capitals. A serial,
 * parallel or socket URI that yields no usable name falls back to "SCHEME:". AddQueueToRegistry
 * writes that result under the printer, port and TCP port keys.
 */
#include "platform/QueuePorts.h"

#include "platform/DeviceNames.h"

#include <cstdint>
#include <string_view>

namespace {

// Changes only ASCII letters, whatever the locale.
std::string Upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The value of name=value in "a=1+b=2" (or "a=1&b=2"), or empty.
std::string_view Option(std::string_view options, std::string_view name)
{
    // Items are split at '+' or '&', and the first item whose name matches exactly, with case,
    // wins: Option("baud=19200+bits=7", "bits") gives "7". An item without '=' is passed over.
    while (!options.empty()) {
        const size_t end = options.find_first_of("+&");
        const std::string_view item = options.substr(0, end);
        const size_t eq = item.find('=');
        if (eq != std::string_view::npos && item.substr(0, eq) == name)
            return item.substr(eq + 1);
        if (end == std::string_view::npos)
            break;
        options.remove_prefix(end + 1);
    }
    return {};
}

// The digit limit keeps later std::stoi calls within int range.
bool AllDigits(std::string_view s, size_t maxDigits)
{
    if (s.empty() || s.size() > maxDigits)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// What the line is set to when the URI says nothing of it: the main window's own start values.
std::string SerialSettings(std::string_view options)
{
    std::string baud = "9600";
    // Up to seven digits are taken; anything else keeps 9600.
    if (const std::string_view b = Option(options, "baud"); AllDigits(b, 7))
        baud = std::string(b);
    // An unknown word or "none" keeps 'n'.
    char parity = 'n';
    const std::string_view p = Option(options, "parity");
    if (p == "odd")
        parity = 'o';
    else if (p == "even")
        parity = 'e';
    else if (p == "mark")
        parity = 'm';
    else if (p == "space")
        parity = 's';
    std::string bits = "8";
    if (const std::string_view b = Option(options, "bits"); b.size() == 1 && b[0] >= '5' && b[0] <= '8')
        bits = std::string(b);
    std::string stop = Option(options, "stop") == "2" ? "2" : "1";
    // For example, "baud=4800+parity=even+flow=soft" gives "4800,e,8,1,x"; "flow=none" adds no
    // suffix.
    std::string out = baud + ',' + parity + ',' + bits + ',' + stop;
    const std::string_view flow = Option(options, "flow");
    if (flow == "soft")
        out += ",x";
    else if (flow == "hard" || flow == "rtscts" || flow == "dtrdsr")
        out += ",p";
    return out;
}

} // namespace

QueuePort PortFromDeviceUri(const std::string& uri)
{
    QueuePort port;
    const size_t colon = uri.find(':');
    // No scheme at all, as in "/dev/lp0" or ":x", gives "NONE:".
    if (colon == std::string::npos || colon == 0) {
        port.portName = "NONE:";
        return port;
    }
    const std::string scheme = Upper(std::string_view(uri).substr(0, colon));
    std::string_view rest = std::string_view(uri).substr(colon + 1);
    std::string_view options;
    if (const size_t q = rest.find('?'); q != std::string_view::npos) {
        options = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }

    if (scheme == "SERIAL" || scheme == "PARALLEL") {
        // An empty name, or one of the wrong kind, falls through to "SERIAL:" or "PARALLEL:"
        // below.
        const std::string name = PortNameForDevice(std::string(rest));
        const bool serial = scheme == "SERIAL";
        if (!name.empty() && (serial ? IsSerialName(name) : IsParallelName(name))) {
            port.portName = name + ':';
            if (serial)
                port.serialSettings = SerialSettings(options);
            return port;
        }
    } else if (scheme == "SOCKET" && rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        // Drops any path after host[:port].
        rest = rest.substr(0, rest.find('/'));
        std::string_view host = rest;
        int tcpPort = 9100; // the raw printing port, when the URI names none
        // Splits at the last colon only when no ']' follows it, so "[::1]" stays whole while
        // "[::1]:9101" splits. A non-numeric or too-large port, as in "printer:abc", still cuts
        // the host but keeps 9100.
        if (const size_t c = rest.rfind(':');
            c != std::string_view::npos && rest.find(']', c) == std::string_view::npos) {
            host = rest.substr(0, c);
            const std::string_view number = rest.substr(c + 1);
            if (AllDigits(number, 5) && std::stoi(std::string(number)) <= 65535)
                tcpPort = std::stoi(std::string(number));
        }
        if (!host.empty()) {
            port.portName = "IP_" + std::string(host);
            port.tcpPort = tcpPort;
            return port;
        }
    } else if (scheme == "USB") {
        // Every USB URI gives the same name, whatever its path or options.
        port.portName = "USB001";
        return port;
    } else if (scheme == "FILE") {
        port.portName = "FILE:";
        return port;
    }
    port.portName = scheme + ':';
    return port;
}

void AddQueueToRegistry(const std::string& queue, const std::string& uri, MemoryRegistry& registry)
{
    const QueuePort port = PortFromDeviceUri(uri);
    // The queue name is appended to the printers key path.
    registry.SetString(RegRoot::LocalMachine, regkeys::kPrinters + queue, "Port", port.portName);
    if (!port.serialSettings.empty())
        registry.SetString(RegRoot::LocalMachine, regkeys::kPorts, port.portName, port.serialSettings);
    // tcpPort stays 0 for every non-socket URI, so only network ports get a PortNumber.
    if (port.tcpPort)
        registry.SetDword(RegRoot::LocalMachine, regkeys::kTcpPorts + port.portName, "PortNumber",
                          static_cast<uint32_t>(port.tcpPort));
}
