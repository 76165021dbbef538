#include "link/CSerialPort.h"

#include "link/OpenCause.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>

namespace {

// The refused setting as the user picked it.
std::string SettingWords(CommSetting setting, const Dcb& dcb)
{
    static const char* const kParities[] = {"no", "odd", "even", "mark", "space"};
    switch (setting) {
    case CommSetting::BaudRate:
        return std::to_string(dcb.BaudRate) + " bit/s";
    case CommSetting::ByteSize:
        return std::to_string(dcb.ByteSize) + " data bits";
    case CommSetting::Parity:
        if (dcb.Parity < std::size(kParities))
            return std::string(kParities[dcb.Parity]) + " parity";
        return "parity code " + std::to_string(dcb.Parity);
    case CommSetting::StopBits:
        if (dcb.StopBits == 0)
            return "1 stop bit";
        if (dcb.StopBits == 2)
            return "2 stop bits";
        return "stop bit code " + std::to_string(dcb.StopBits);
    case CommSetting::Handshake:
        return "the handshake";
    case CommSetting::None:
        break;
    }
    return {};
}

} // namespace

std::string SerialOpenErrorText(const SerialOpenFailure& failure)
{
    switch (failure.step) {
    case SerialOpenStep::CreateFile:
        return OpenCauseWords(DeviceKind::SerialPort, failure.error, failure.portName, failure.deviceNode);
    case SerialOpenStep::GetCommState:
        return "The port's settings cannot be read: " + SystemErrorWords(failure.error);
    case SerialOpenStep::SetCommState:
        if (failure.refused == CommSetting::StopBits && failure.requested.StopBits == 1)
            return "1.5 stop bits are not supported by this port";
        if (failure.refused == CommSetting::None)
            return "The port refused the settings: " + SystemErrorWords(failure.error);
        return "The port refused the settings: " + SettingWords(failure.refused, failure.requested);
    case SerialOpenStep::ModemStatus:
        return "The port's modem lines cannot be read: " + SystemErrorWords(failure.error);
    case SerialOpenStep::DsrOff:
        return "The printer does not hold DSR on: it is switched off or the cable is loose";
    case SerialOpenStep::SetCommTimeouts:
        return "The port refused the time-outs: " + SystemErrorWords(failure.error);
    }
    return {};
}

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

uint32_t TwiceTheByteTimeMs(int32_t baudRate, int32_t dataBits, int32_t parity, int32_t stopBits)
{
    if (baudRate <= 0)
        return 0;
    // A start bit, the data bits, a parity bit, and one or two stop bits (1.5 counts as two).
    const int64_t bits = 1 + std::max(dataBits, 0) + (parity != 0 ? 1 : 0) + (stopBits == 0 ? 1 : 2);
    return static_cast<uint32_t>((2 * bits * 1000 + baudRate - 1) / baudRate);
}

int CSerialPort::Open()
{
    // A device already held is not opened again.
    if (m_handle)
        return m_isOpen ? 1 : 0;
    m_openError.clear();

    // Exclusive read/write open of the named device.
    int error = 0;
    std::unique_ptr<SerialDevice> device = m_platform.serial.CreateFile(m_portName, error);

    // The pause comes whether or not the open succeeded.
    m_platform.clock.Sleep(kOpenPauseMs);

    if (!device)
        return OpenFailed(SerialOpenStep::CreateFile, error);

    // Start from the port's current state. On each failure below, dropping the device closes it.
    Dcb dcb{};
    dcb.DCBlength = 28; // the size of the system's record
    if (!device->GetCommState(dcb))
        return OpenFailed(SerialOpenStep::GetCommState, errno);

    // Line settings and handshake flags; the rest keeps the port's values.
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

    if (!device->SetCommState(dcb)) {
        const int refusal = errno;
        return OpenFailed(SerialOpenStep::SetCommState, refusal, device->RefusedSetting(), dcb);
    }

    // A printer that does not hold DSR on is not there.
    uint32_t modem = 0;
    if (!device->GetCommModemStatus(modem))
        return OpenFailed(SerialOpenStep::ModemStatus, errno);
    if ((modem & MS_DSR_ON) == 0)
        return OpenFailed(SerialOpenStep::DsrOff, 0);

    // Fixed time-outs in place of the caller's, the write's share per byte never below what
    // the line needs.
    m_timeouts = kOpenTimeouts;
    m_timeouts.WriteTotalTimeoutMultiplier =
        SerialWritePerByteMs(TwiceTheByteTimeMs(m_baudRate, m_dataBits, m_parity, m_stopBits));
    if (!device->SetCommTimeouts(m_timeouts))
        return OpenFailed(SerialOpenStep::SetCommTimeouts, errno);

    // Drop anything pending in either direction.
    device->PurgeComm(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);

    m_handle = std::move(device);
    m_isOpen = true;
    return 1;
}

int CSerialPort::OpenFailed(SerialOpenStep step, int error, CommSetting refused, const Dcb& requested)
{
    const SerialOpenFailure failure{step,    error,    m_portName, m_platform.serial.DeviceNode(m_portName),
                                    refused, requested};
    m_openError = SerialOpenErrorText(failure);
    return 0;
}

void CSerialPort::Close()
{
    m_handle.reset();
    m_isOpen = false;
    m_lost = false;
}

int CSerialPort::Write(const uint8_t* data, int32_t length)
{
    if (!m_isOpen || !m_handle || !data || length <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_ioLock);
    uint32_t written = 0;
    if (!m_handle->WriteFile(data, static_cast<uint32_t>(length), written))
        m_lost = true;
    return static_cast<int>(written);
}

int CSerialPort::Read(uint8_t* buffer, int32_t length)
{
    if (!m_isOpen || !m_handle || !buffer || length <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_ioLock);
    uint32_t read = 0;
    if (!m_handle->ReadFile(buffer, static_cast<uint32_t>(length), read))
        m_lost = true;
    return static_cast<int>(read);
}
