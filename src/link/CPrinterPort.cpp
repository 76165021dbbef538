#include "link/CPrinterPort.h"

#include "link/CNetworkPort.h"
#include "link/CSerialPort.h"

CPrinterPort::CPrinterPort(const Platform& platform) : m_platform(platform) {}

CPrinterPort::~CPrinterPort() = default;

void CPrinterPort::DestroyLink()
{
    m_serial.reset();
    m_network.reset();
}

int CPrinterPort::Configure(PortSettings settings)
{
    DestroyLink();
    const std::string& name = settings.portName;
    auto contains = [&](const char* text) { return name.find(text) != std::string::npos; };

    // First matching rule wins; comparisons are exact and case-sensitive.
    if (name.compare(0, 3, "COM") == 0 || name.compare(0, 7, "\\\\.\\COM") == 0) {
        m_kind = Serial;
        m_serial = std::make_unique<CSerialPort>(m_platform);
        return m_serial->Configure(settings);
    }
    if (name.compare(0, 3, "LPT") == 0) {
        // The parallel link does not exist yet: such names match nothing.
        return 0;
    }
    if (contains("610turboX") || contains("612turboX") || contains("610RX")) {
        // The USB link does not exist yet: such names match nothing.
        return 0;
    }
    if (settings.tcpPort != 0) {
        m_kind = Ethernet;
        m_network = std::make_unique<CNetworkPort>(m_platform);
        return m_network->Configure(settings);
    }
    return 0;
}

int CPrinterPort::Open()
{
    switch (m_kind) {
    case Serial:
        return m_serial ? m_serial->Open() : 0;
    case Ethernet:
        return m_network ? m_network->Open() : 0;
    default:
        return 0;
    }
}

void CPrinterPort::Close()
{
    if (m_serial)
        m_serial->Close();
    if (m_network)
        m_network->Close();
    DestroyLink();
}

int CPrinterPort::Write(const uint8_t* data, int32_t length)
{
    if (!data || length <= 0)
        return 0;
    if (m_serial)
        return m_serial->Write(data, length);
    if (m_network)
        return m_network->Write(data, length);
    return 0;
}

int CPrinterPort::Read(uint8_t* buffer, int32_t length, int32_t /*timeoutMs*/)
{
    if (!buffer || length <= 0)
        return 0;
    if (m_serial)
        return m_serial->Read(buffer, length);
    if (m_network)
        return m_network->Read(buffer, length);
    return 0;
}

int CPrinterPort::ReadWithin(uint8_t* buffer, int32_t length, int32_t timeoutMs)
{
    if (!buffer || length <= 0)
        return 0;
    if (m_network)
        return m_network->ReadWithin(buffer, length, timeoutMs);
    return Read(buffer, length, timeoutMs);
}

bool IsLegacyWindows(uint32_t version)
{
    const uint32_t high = version >> 16;
    if ((version & 0x80000000u) == 0)
        return high == 0;
    if ((version & 0xFFu) >= 4)
        return true;
    return (high & 0x7FFFu) == 0;
}
