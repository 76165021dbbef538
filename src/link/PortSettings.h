#pragma once
#include "platform/Serial.h"

#include <cstdint>
#include <string>

// Positions of the main window's interface radio buttons.
enum InterfaceKind : int32_t { Serial = 0, Parallel = 1, Usb = 2, Ethernet = 3 };

// Serial and parallel are the stream links: a read waits a short fixed time and the line is
// read a byte at a time. USB and Ethernet are the packet links (every other kind): a reply
// comes in one packet, and their reads would wait until data comes.
constexpr bool IsStreamLink(InterfaceKind kind)
{
    return kind == Serial || kind == Parallel;
}

// Selects and parameterises a link; passed by value.
struct PortSettings {
    std::string portName;
    int32_t baudRate = 0;
    int32_t dataBits = 0;
    int32_t stopBits = 0;    // 0 = 1 bit, 1 = 1.5 bits, 2 = 2 bits
    int32_t parity = 0;      // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int32_t flowControl = 0; // 0 hardware only, otherwise hardware plus XON/XOFF
    CommTimeouts timeouts;
    int32_t tcpPort = 0;
};
