#pragma once
#include "platform/Serial.h"

#include <array>
#include <cstdint>
#include <string_view>

// The connection settings a user can choose, and the ones a link gets when nobody chose: the
// main window's lists show these entries in this order, and the command line takes the same
// words. The position of an entry in its list is the setting's value (PortSettings), except
// for the baud rates and data bits, whose value is the number written.
namespace choices {

inline constexpr std::array<std::string_view, 7> kBaudRates{"2400",  "4800",  "9600",  "19200",
                                                            "38400", "57600", "115200"};
inline constexpr std::array<std::string_view, 2> kDataBits{"8", "7"};
inline constexpr std::array<std::string_view, 5> kParities{"None", "Odd", "Even", "Mark", "Space"};
inline constexpr std::array<std::string_view, 3> kStopBits{"1", "1.5", "2"};
inline constexpr std::array<std::string_view, 3> kFlowControls{"Hardware", "Xon/Xoff", "None"};

// The serial settings offered first: 9600 bit/s, 8 data bits, no parity, one stop bit,
// hardware flow control.
inline constexpr int32_t kDefaultBaudRate = 9600;
inline constexpr int32_t kDefaultDataBits = 8;
inline constexpr int32_t kDefaultParity = 0;
inline constexpr int32_t kDefaultStopBits = 0;
inline constexpr int32_t kDefaultFlowControl = 0;
// The position of the default baud rate in its list.
inline constexpr int kDefaultBaudRateIndex = 2;
static_assert(kBaudRates[kDefaultBaudRateIndex] == "9600");

// The position of an entry in its list, or -1.
template <size_t N>
constexpr int IndexOf(const std::array<std::string_view, N>& list, std::string_view entry)
{
    for (size_t i = 0; i < N; ++i)
        if (list[i] == entry)
            return static_cast<int>(i);
    return -1;
}

// The serial time-outs every serial port is configured with (the link puts its own in place
// once the port is open).
inline constexpr CommTimeouts kSerialTimeouts{10, 10, 10, 0, 0};

// The port a network printer listens on unless told otherwise: the raw printing port.
inline constexpr int kDefaultTcpPort = 9100;

} // namespace choices
