#include "link/CSerialPort.h"

#include "platform/Clock.h"
#include "platform/Platform.h"

CSerialPort::CSerialPort(const Platform& platform) : m_platform(platform) {}

// Releases the name and the lock only; the facade closes an open device first.
CSerialPort::~CSerialPort() = default;

int CSerialPort::Configure(const PortSettings& settings)
{
    m_baudRate = settings.baudRate;
    m_dataBits = settings.dataBits;
    m_stopBits = settings.stopBits;
    m_parity = settings.parity;
    m_flowControl = settings.flowControl;
    m_timeouts = settings.timeouts; // replaced in Open
    if (settings.portName.empty()) {
        m_portName.clear();
        return 0;
    }
    m_portName = settings.portName;
    return 1;
}

int CSerialPort::Open()
{
    // 1. Already holding the device.
    if (m_handle)
        return m_isOpen ? 1 : 0;

    // 2. Exclusive read/write open of the named device.
    int error = 0;
    std::unique_ptr<SerialDevice> device = m_platform.serial.CreateFile(m_portName, error);

    // 3. The pause comes whether or not the open succeeded.
    m_platform.clock.Sleep(kOpenPauseMs);

    // 4.
    if (!device)
        return 0;

    // 5. Start from the port's current state.
    Dcb dcb{};
    dcb.DCBlength = 28; // the size of the system's record
    if (!device->GetCommState(dcb))
        return 0; // closing is dropping the device

    // 6. Line settings and handshake flags; the rest keeps the port's values.
    dcb.BaudRate = static_cast<uint32_t>(m_baudRate);
    dcb.ByteSize = static_cast<uint8_t>(m_dataBits);
    dcb.Parity = static_cast<uint8_t>(m_parity);
    dcb.StopBits = static_cast<uint8_t>(m_stopBits);
    dcb.fParity = m_parity != 0;
    dcb.fOutxCtsFlow = true;
    dcb.fOutxDsrFlow = true;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = false;
    dcb.fTXContinueOnXoff = false;
    dcb.fOutX = m_flowControl != 0;
    dcb.fInX = m_flowControl != 0;
    dcb.fNull = false;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;

    // 7.
    if (!device->SetCommState(dcb))
        return 0;

    // 8. A printer that does not hold DSR on is not there.
    uint32_t modem = 0;
    if (!device->GetCommModemStatus(modem) || (modem & MS_DSR_ON) == 0)
        return 0;

    // 9. Fixed time-outs in place of the caller's.
    m_timeouts = kOpenTimeouts;
    if (!device->SetCommTimeouts(m_timeouts))
        return 0;

    // 10. Drop anything pending in either direction.
    device->PurgeComm(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);

    // 11.
    m_handle = std::move(device);
    m_isOpen = true;
    return 1;
}

void CSerialPort::Close()
{
    m_handle.reset();
    m_isOpen = false;
}

int CSerialPort::Write(const uint8_t* data, int32_t length)
{
    if (!m_isOpen || !m_handle || !data || length <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_ioLock);
    uint32_t written = 0;
    m_handle->WriteFile(data, static_cast<uint32_t>(length), written);
    return static_cast<int>(written);
}

int CSerialPort::Read(uint8_t* buffer, int32_t length)
{
    if (!m_isOpen || !m_handle || !buffer || length <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_ioLock);
    uint32_t read = 0;
    m_handle->ReadFile(buffer, static_cast<uint32_t>(length), read);
    return static_cast<int>(read);
}
