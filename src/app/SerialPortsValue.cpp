#include "app/SerialPortsValue.h"

#include <vector>

namespace {

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

void ApplySerialPortsValue(std::string_view value, SerialPortFields& fields)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t comma = value.find(',');
        parts.push_back(Trim(value.substr(0, comma)));
        if (comma == std::string_view::npos || parts.size() == 5)
            break;
        value.remove_prefix(comma + 1);
    }

    // Baud rate: the decimal number before the first comma.
    if (const std::string_view baud = parts[0]; !baud.empty() && baud.size() <= 9) {
        // At most nine digits fit an int; the first other character ends the number unused.
        int n = 0;
        bool digits = true;
        for (char c : baud) {
            digits = c >= '0' && c <= '9';
            if (!digits)
                break;
            n = n * 10 + (c - '0');
        }
        if (digits)
            fields.baudRate = n;
    }
    // Parity letter.
    if (parts.size() > 1 && parts[1].size() == 1) {
        static constexpr char kLetters[] = {'n', 'o', 'e', 'm', 's'};
        for (int i = 0; i < 5; ++i)
            if (Lower(parts[1][0]) == kLetters[i])
                fields.parity = i;
    }
    // Data bits: the value of the digit.
    if (parts.size() > 2 && parts[2].size() == 1 && parts[2][0] >= '0' && parts[2][0] <= '9')
        fields.dataBits = parts[2][0] - '0';
    // Stop bits.
    if (parts.size() > 3) {
        if (parts[3] == "1")
            fields.stopBits = 0;
        else if (parts[3] == "1.5")
            fields.stopBits = 1;
        else if (parts[3] == "2")
            fields.stopBits = 2;
    }
    // Flow control: absent after a full set of four fields means none.
    if (parts.size() == 4)
        fields.flowControl = 2;
    else if (parts.size() == 5 && parts[4].size() == 1) {
        if (Lower(parts[4][0]) == 'x')
            fields.flowControl = 1;
        else if (Lower(parts[4][0]) == 'p')
            fields.flowControl = 0;
    }
}
