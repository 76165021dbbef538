/*
 * Picks one link per configuration from the port name and forwards each call to it. Configure
 * drops any earlier link, chooses the kind and builds the link through MakeLink. Open, Write, Read
 * and OpenError then act on that link. Close closes and drops it, so another Configure is needed
 * before the next Open succeeds.
 */
#include "link/CPrinterPort.h"

#include "link/CNetworkPort.h"
#include "link/CParallelPort.h"
#include "link/CSerialPort.h"
#include "link/CUsbPort.h"
#include "platform/DeviceNames.h"
#include "protocol/Models.h"

CPrinterPort::CPrinterPort(const Platform& platform) : m_platform(platform) {}

CPrinterPort::~CPrinterPort() = default;

std::unique_ptr<PrinterLink> CPrinterPort::MakeLink(InterfaceKind kind) const
{
    switch (kind) {
    case Serial:
        return std::make_unique<CSerialPort>(m_platform);
    case Ethernet:
        return std::make_unique<CNetworkPort>(m_platform);
    case Parallel:
        return std::make_unique<CParallelPort>(m_platform);
    case Usb:
        return std::make_unique<CUsbPort>(m_platform);
    }
    // A kind outside the four cases gets no link, and Configure then fails.
    return nullptr;
}

int CPrinterPort::Configure(PortSettings settings)
{
    // The previous link is dropped here without Close.
    m_link.reset();
    const std::string& name = settings.portName;

    // First matching rule wins; comparisons are exact and case-sensitive. A USB entry carries
    // its model prefix ("610RX:"), which the link does not get.
    std::string linkName = name;
    if (IsSerialName(name)) {
        m_kind = Serial;
    } else if (IsParallelName(name)) {
        m_kind = Parallel;
    } else if (const protocol::PrinterModel* model = protocol::UsbModelNamedIn(name)) {
        m_kind = Usb;
        const size_t prefixLength = std::char_traits<char>::length(model->prefix);
        // "610RX:" followed by a device path leaves just the path; a name that is only the prefix
        // leaves an empty name.
        linkName = name.size() > prefixLength ? name.substr(prefixLength) : std::string();
    } else if (settings.tcpPort != 0) {
        m_kind = Ethernet;
    } else {
        return 0;
    }
    m_link = MakeLink(m_kind);
    if (!m_link)
        return 0;
    // Only this copy of the settings is rewritten, so the caller's value keeps the full name.
    settings.portName = linkName;
    return m_link->Configure(settings);
}

int CPrinterPort::Open()
{
    return m_link ? m_link->Open() : 0;
}

void CPrinterPort::Close()
{
    if (!m_link)
        return;
    m_link->Close();
    m_link.reset();
}

int CPrinterPort::Write(const uint8_t* data, int32_t length)
{
    if (!m_link || !data || length <= 0)
        return 0;
    return m_link->Write(data, length);
}

int CPrinterPort::Write(const uint8_t* data, int32_t length, const WriteProgress& progress)
{
    if (!m_link || !data || length <= 0)
        return 0;
    return m_link->Write(data, length, progress);
}

int CPrinterPort::Read(uint8_t* buffer, int32_t length, int32_t /*timeoutMs*/)
{
    if (!m_link || !buffer || length <= 0)
        return 0;
    return m_link->Read(buffer, length);
}

int CPrinterPort::ReadWithin(uint8_t* buffer, int32_t length, int32_t timeoutMs)
{
    if (!m_link || !buffer || length <= 0)
        return 0;
    return m_link->ReadWithin(buffer, length, timeoutMs);
}

std::string CPrinterPort::OpenError() const
{
    return m_link ? m_link->OpenError() : std::string();
}
