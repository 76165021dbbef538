// Any bytes as a port's serial settings text and as a print queue's device URI: the settings
// stay within their lists' ranges (or unchanged), and a URI always gives a port name.
#include "app/SerialPortsValue.h"
#include "platform/QueuePorts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    SerialPortFields fields{-1, -1, -1, -1, -1};
    ApplySerialPortsValue(text, fields);
    if (fields.baudRate < -1 || fields.parity < -1 || fields.parity > 4 || fields.dataBits < -1 ||
        fields.dataBits > 9 || fields.stopBits < -1 || fields.stopBits > 2 || fields.flowControl < -1 ||
        fields.flowControl > 2)
        std::abort();

    const QueuePort port = PortFromDeviceUri(text);
    if (port.portName.empty() || port.tcpPort < 0 || port.tcpPort > 65535)
        std::abort();
    if (!port.serialSettings.empty() && port.portName.rfind("COM", 0) != 0)
        std::abort();
    // Settings made from a URI read back the same way.
    if (!port.serialSettings.empty()) {
        SerialPortFields back{-1, -1, -1, -1, -1};
        ApplySerialPortsValue(port.serialSettings, back);
        if (back.baudRate < 0 || back.parity < 0 || back.dataBits < 0 || back.stopBits < 0 || back.flowControl < 0)
            std::abort();
    }
    return 0;
}
