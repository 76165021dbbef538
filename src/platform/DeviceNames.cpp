/*
 * Translates the port names the user sees into device nodes and back. Parse drops a leading "\\.\"
 * and splits a COM or LPT name into its kind, default node and number. The variable, default-node
 * and mapping functions all build on Parse, and a set environment variable wins over the default
 * node. PortNameForDevice runs the mapping backwards by trying every name in turn.
 */
#include "platform/DeviceNames.h"

#include <cctype>
#include <cstdlib>

namespace {

// The decimal number that makes up the whole rest of the text, or -1.
int NumberAfter(const std::string& text, size_t pos)
{
    // The rest must be one to three characters, so "COM" alone and "COM1000" both give -1.
    if (pos >= text.size() || text.size() - pos > 3)
        return -1;
    int n = 0;
    for (size_t i = pos; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return -1;
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

// A name split into its kind and number; kind is null for a name of no kind.
struct ParsedName {
    const char* kind = nullptr; // "COM" or "LPT"
    const char* node = nullptr; // the default node without its number
    int number = 0;
};

ParsedName Parse(const std::string& portName)
{
    std::string name = portName;
    if (name.rfind("\\\\.\\", 0) == 0)
        name = name.substr(4);
    for (const ParsedName kind : {ParsedName{"COM", "/dev/ttyS"}, ParsedName{"LPT", "/dev/lp"}}) {
        if (name.rfind(kind.kind, 0) != 0)
            continue;
        const int n = NumberAfter(name, 3);
        // A matching kind with a bad number ends the search: "COM0" or "COMX" is a name of no
        // kind.
        if (n < 1)
            return {};
        ParsedName parsed = kind;
        parsed.number = n;
        return parsed;
    }
    return {};
}

} // namespace

std::string SerialPortName(int number)
{
    // From 10 on, the extended prefix is used: 9 gives "COM9", 12 gives "\\.\COM12".
    return std::string(number >= kFirstExtendedSerialPort ? kExtendedSerialPrefix : kSerialPrefix) +
           std::to_string(number);
}

std::string ParallelPortName(int number)
{
    return std::string(kParallelPrefix) + std::to_string(number);
}

bool IsSerialName(std::string_view name)
{
    return name.substr(0, kSerialPrefix.size()) == kSerialPrefix ||
           name.substr(0, kExtendedSerialPrefix.size()) == kExtendedSerialPrefix;
}

bool IsParallelName(std::string_view name)
{
    return name.substr(0, kParallelPrefix.size()) == kParallelPrefix;
}

std::string DeviceNameVariable(const std::string& portName)
{
    const ParsedName parsed = Parse(portName);
    if (!parsed.kind)
        return {};
    return std::string("TALO_") + parsed.kind + std::to_string(parsed.number);
}

std::string DefaultDeviceNode(const std::string& portName)
{
    const ParsedName parsed = Parse(portName);
    if (!parsed.kind)
        return {};
    // Numbers start at 1 and nodes at 0, so "LPT2" maps to "/dev/lp1".
    return parsed.node + std::to_string(parsed.number - 1);
}

std::string MapDeviceName(const std::string& portName)
{
    const std::string var = DeviceNameVariable(portName);
    if (var.empty())
        return {};
    // A variable that is set but empty counts as unset.
    if (const char* value = std::getenv(var.c_str()); value && *value)
        return value;
    return DefaultDeviceNode(portName);
}

std::string PortNameForDevice(const std::string& node)
{
    if (node.empty())
        return {};
    // The first match wins, trying COM before LPT. If two names map to one node, the lower one is
    // given.
    for (const char* kind : {"COM", "LPT"})
        for (int n = 1; n <= 99; ++n) {
            const std::string name = kind + std::to_string(n);
            if (MapDeviceName(name) == node)
                return name;
        }
    return {};
}
