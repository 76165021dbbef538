#pragma once
#include <string_view>

// The serial settings of a port as the system's port list keeps them, for example
// "9600,n,8,1" or "115200,e,7,1.5,x": baud rate, parity letter, data bits, stop bits and an
// optional flow letter. The fields hold the main window's encoding: parity 0 to 4 (None, Odd,
// Even, Mark, Space), stop bits 0 to 2 (1, 1.5, 2), flow 0 to 2 (Hardware, Xon/Xoff, None).
struct SerialPortFields {
    int baudRate = 0;
    int parity = 0;
    int dataBits = 0;
    int stopBits = 0;
    int flowControl = 0;
};

// Takes what the text says into the fields and leaves the rest as they were. Each field is
// judged on its own, so a value that is partly malformed still gives the fields it spells
// soundly:
//   baud rate  the first field, decimal digits only (at most 9), else unchanged
//   parity     the second field, one of n o e m s (either case), else unchanged
//   data bits  the third field, one decimal digit, else unchanged
//   stop bits  the fourth field, "1", "1.5" or "2", else unchanged
//   flow       the fifth field, "x" or "p" (either case); with exactly four fields there is no
//              flow control (2); any other fifth field, or fewer than four fields, leaves it
// Blanks around a field are ignored; fields after the fifth are not looked at. Nothing beyond
// the text's end is read.
void ApplySerialPortsValue(std::string_view value, SerialPortFields& fields);
