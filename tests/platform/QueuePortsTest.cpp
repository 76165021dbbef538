/*
 * Checks how queues become ports and registry entries. PortFromDeviceUri splits a device URI into
 * a port name, a serial settings string and a TCP port. PortNameForDevice gives the bare name for
 * a device node and follows environment overrides. AddQueueToRegistry writes a queue into a
 * MemoryRegistry as printer, port and TCP monitor values.
 */
#include "platform/QueuePorts.h"
#include "platform/DeviceNames.h"
#include "platform/MemoryRegistry.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(QueuePorts, DeviceUrisAsPorts)
{
    // Each row is one URI and the three fields expected from it; rows that are neither serial nor
    // socket expect empty settings and TCP port 0.
    const struct {
        const char* uri;
        const char* port;
        // Written as baud, parity letter, data bits, stop bits, then x for soft flow or p for
        // dtrdsr. Unsaid parts default to 9600, n, 8, 1, and unreadable values are dropped, as the
        // ttyS1 rows show.
        const char* settings;
        // 9100 where a socket URI gives no port, or gives one out of range as 99999 is.
        int tcpPort;
    } cases[] = {
        {"serial:/dev/ttyS0?baud=19200+bits=8+parity=none+flow=none", "COM1:", "19200,n,8,1", 0},
        {"serial:/dev/ttyS9?baud=115200+bits=7+parity=even+flow=soft+stop=2", "COM10:", "115200,e,7,2,x", 0},
        {"serial:/dev/ttyS1?flow=dtrdsr&parity=odd", "COM2:", "9600,o,8,1,p", 0}, // unsaid: 9600, 8, 1
        {"serial:/dev/ttyS2", "COM3:", "9600,n,8,1", 0},
        {"serial:/dev/ttyS1?baud=fast+bits=12", "COM2:", "9600,n,8,1", 0}, // nonsense is not taken
        {"serial:/dev/ttyUSB0?baud=9600", "SERIAL:", "", 0},               // no name maps to it
        {"parallel:/dev/lp1", "LPT2:", "", 0},
        {"parallel:/dev/ttyS0", "PARALLEL:", "", 0}, // a serial node is no parallel port
        {"socket://10.0.0.5:9100", "IP_10.0.0.5", "", 9100},
        {"socket://10.0.0.5", "IP_10.0.0.5", "", 9100},
        {"socket://printer.local:9101/queue", "IP_printer.local", "", 9101},
        {"socket://[::1]:9102", "IP_[::1]", "", 9102},
        {"socket://[::1]", "IP_[::1]", "", 9100},
        {"socket://10.0.0.5:99999", "IP_10.0.0.5", "", 9100}, // no such port number
        {"socket://", "SOCKET:", "", 0},
        {"usb://QUELDOR/KVT-610RX?serial=1", "USB001", "", 0},
        {"file:/dev/null", "FILE:", "", 0},
        {"ipp://host/printers/x", "IPP:", "", 0},
        {"", "NONE:", "", 0},
        {":nothing", "NONE:", "", 0},
    };
    for (const auto& c : cases) {
        const QueuePort port = PortFromDeviceUri(c.uri);
        EXPECT_EQ(port.portName, c.port) << c.uri;
        EXPECT_EQ(port.serialSettings, c.settings) << c.uri;
        EXPECT_EQ(port.tcpPort, c.tcpPort) << c.uri;
    }
}

TEST(QueuePorts, OverriddenDeviceNamesAreFollowed)
{
    ::setenv("TALO_COM1", "/dev/ttyUSB0", 1);
    // The bare name has no colon; PortFromDeviceUri adds one.
    EXPECT_EQ(PortNameForDevice("/dev/ttyUSB0"), "COM1");
    EXPECT_EQ(PortFromDeviceUri("serial:/dev/ttyUSB0").portName, "COM1:");
    // With the override set, ttyS0 has no name of its own and falls back to the generic serial
    // port.
    EXPECT_EQ(PortFromDeviceUri("serial:/dev/ttyS0").portName, "SERIAL:"); // COM1 is elsewhere now
    ::unsetenv("TALO_COM1");
    EXPECT_EQ(PortNameForDevice("/dev/lp2"), "LPT3");
    EXPECT_EQ(PortNameForDevice(""), "");
}

TEST(QueuePorts, AQueueEntersTheRegistryAsAPrinter)
{
    MemoryRegistry r;
    AddQueueToRegistry("Receipt", "serial:/dev/ttyS2?baud=38400", r);
    AddQueueToRegistry("Net", "socket://10.0.0.5:9100", r);
    // Returns "(missing)" when the key or value is absent, so a failing check shows that plainly
    // instead of an empty string.
    auto text = [&](const std::string& key, const std::string& name) {
        const int h = r.OpenKey(RegRoot::LocalMachine, key);
        size_t size = 0;
        std::string out = "(missing)";
        uint32_t type = 0;
        if (h && r.QueryValueSize(h, name, size)) {
            std::vector<uint8_t> data(size);
            if (r.QueryValue(h, name, type, data.data(), size))
                out.assign(data.begin(), data.end());
        }
        r.CloseKey(h);
        return out;
    };
    // The key is asked for in lower case though the queue was added as Receipt, so key lookup
    // ignores case. Text values come back with their terminating NUL.
    EXPECT_EQ(text("SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\receipt", "Port"), std::string("COM3:\0", 6));
    EXPECT_EQ(text("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", "COM3:"),
              std::string("38400,n,8,1\0", 12));
    EXPECT_EQ(text("SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Net", "Port"),
              std::string("IP_10.0.0.5\0", 12));
    // PortNumber is four little-endian bytes: 0x238C is 9100.
    EXPECT_EQ(text("SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\IP_10.0.0.5",
                   "PortNumber"),
              std::string("\x8c\x23\0\0", 4));
}
