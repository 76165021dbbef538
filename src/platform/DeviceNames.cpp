#include "platform/DeviceNames.h"

#include <cctype>
#include <cstdlib>

namespace {

// The decimal number that makes up the whole rest of the text, or -1.
int NumberAfter(const std::string& text, size_t pos)
{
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

std::string Mapped(const char* prefix, int n, const char* node)
{
    std::string var = std::string("TALO_") + prefix + std::to_string(n);
    if (const char* value = std::getenv(var.c_str()); value && *value)
        return value;
    return std::string(node) + std::to_string(n - 1);
}

} // namespace

std::string MapDeviceName(const std::string& portName)
{
    std::string name = portName;
    if (name.rfind("\\\\.\\", 0) == 0)
        name = name.substr(4);
    if (name.rfind("COM", 0) == 0) {
        int n = NumberAfter(name, 3);
        return n >= 1 ? Mapped("COM", n, "/dev/ttyS") : std::string();
    }
    if (name.rfind("LPT", 0) == 0) {
        int n = NumberAfter(name, 3);
        return n >= 1 ? Mapped("LPT", n, "/dev/lp") : std::string();
    }
    return {};
}
