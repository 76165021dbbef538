#pragma once
// How a print queue's device URI looks as a port, in the names the main window uses:
//   serial:/dev/ttyS0?baud=19200+bits=8+parity=none+flow=none   "COM1:", settings "19200,n,8,1"
//   parallel:/dev/lp1                                            "LPT2:"
//   socket://10.0.0.5:9100                                       "IP_10.0.0.5", TCP port 9100
//   usb://Maker/Model?serial=1                                   "USB001"
//   file:/dev/null                                               "FILE:"
// Device nodes map to names as the serial and parallel ports do (with their overrides). Any
// other URI gives its scheme in capitals and a colon ("IPP:"), which names no cable port.
#include "platform/MemoryRegistry.h"

#include <string>

struct QueuePort {
    std::string portName;
    std::string serialSettings; // for a serial port: "baud,parity,bits,stop[,flow]"
    int tcpPort = 0;            // for a network port
};

QueuePort PortFromDeviceUri(const std::string& uri);

// Enters a queue as a system printer: its "Port", and for a serial or network port the
// settings the port list and the TCP/IP port monitor keep.
void AddQueueToRegistry(const std::string& queue, const std::string& uri, MemoryRegistry& registry);
