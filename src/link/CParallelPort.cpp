/*
 * Drives a printer on a parallel port and turns its failures into words a user can act on.
 * Configure keeps the name and time-outs. Open creates the device through the platform, asks for
 * its status and takes it only when the printer reports itself selected alone; each failing step
 * goes through OpenFailed into m_openError. Write and Read set m_transferError from errno or a
 * short write. The status texts come from ParallelStatusWords, whose order of checks picks one
 * cause.
 */
#include "link/CParallelPort.h"

#include "link/OpenCause.h"
#include "platform/DeviceNames.h"
#include "platform/Platform.h"

#include <cerrno>
#include <cstdio>

namespace {

std::string Hex(uint8_t byte)
{
    char text[8];
    // Two uppercase hex digits after a prefix: 10 gives "0x0A".
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

std::string CreateFileWords(const ParallelOpenFailure& f)
{
    switch (f.error) {
    // The printer driver may refuse the open itself when the printer is not ready.
    case ENOSPC:
        // The paper bit is combined with the selected bit so that the status is not taken as ready
        // and reads as out of paper.
        return ParallelStatusWords(PARALLEL_SELECTED | PARALLEL_PAPER_EMPTY);
    case EIO:
        return ParallelStatusWords(PARALLEL_OFF_LINE);
    default:
        return OpenCauseWords(DeviceKind::ParallelPort, f.error, f.portName, f.deviceNode);
    }
}

std::string TransferWords(int error)
{
    switch (error) {
    case ENOSPC:
        return ParallelStatusWords(PARALLEL_SELECTED | PARALLEL_PAPER_EMPTY);
    // ENXIO counts as off-line for transfers only; at open it goes to the general open-cause
    // words.
    case ENXIO:
    case EIO:
        return ParallelStatusWords(PARALLEL_OFF_LINE);
    default:
        return SystemErrorWords(error);
    }
}

} // namespace

std::string ParallelStatusWords(uint8_t status)
{
    // Only the selected bit alone means ready; any other bit set beside it falls to the checks
    // below.
    if (status == PARALLEL_SELECTED)
        return {};
    // One cause, the one a user sees first at the printer.
    if (status & PARALLEL_NOT_CONNECTED)
        return "The printer is not connected";
    if (status & PARALLEL_POWER_OFF)
        return "The printer is switched off";
    if (status & PARALLEL_PAPER_EMPTY)
        return "The printer is out of paper";
    if (status & PARALLEL_OFF_LINE)
        return "The printer is off-line";
    if (status & PARALLEL_BUSY)
        return "The printer is busy";
    // A status that is not exactly selected and has none of the five cause bits ends here, with
    // its byte shown in hex.
    return "The printer does not report itself ready (port status " + Hex(status) + ")";
}

std::string ParallelOpenErrorText(const ParallelOpenFailure& failure)
{
    switch (failure.step) {
    case ParallelOpenStep::CreateFile:
        return CreateFileWords(failure);
    case ParallelOpenStep::QueryStatus:
        // A device that rejects the status request with these errors is taken for something other
        // than a parallel port.
        if (failure.error == ENOTTY || failure.error == EINVAL)
            return NotAPortWords(DeviceKind::ParallelPort, failure.portName, failure.deviceNode);
        return "The printer's status cannot be read: " + SystemErrorWords(failure.error);
    case ParallelOpenStep::NotReady:
        return ParallelStatusWords(failure.status);
    }
    return {};
}

CParallelPort::CParallelPort(const Platform& platform) : m_platform(platform) {}

// Releases the name only; the facade closes an open device first.
CParallelPort::~CParallelPort() = default;

int CParallelPort::Configure(const PortSettings& settings)
{
    m_timeouts = settings.timeouts;
    // The write bound is replaced whatever the caller set; the short-write text in Write relies on
    // it.
    m_timeouts.WriteTotalTimeoutConstant = kWriteTotalTimeoutMs;
    if (!IsParallelName(settings.portName)) {
        // A name that is not a parallel port name leaves the link with no name and fails.
        m_portName.clear();
        return 0;
    }
    m_portName = settings.portName;
    return 1;
}

int CParallelPort::Open()
{
    // A device already held is not opened again.
    if (m_handle)
        return m_isOpen ? 1 : 0;
    m_openError.clear();

    int error = 0;
    std::unique_ptr<ParallelDevice> device = m_platform.parallel.CreateFile(m_portName, error);
    if (!device)
        return OpenFailed(ParallelOpenStep::CreateFile, error);

    // On each failure below, dropping the device closes it.
    uint8_t status = 0;
    if (!device->QueryStatus(status))
        return OpenFailed(ParallelOpenStep::QueryStatus, errno);
    // The NT-family check (Windows 9x read the port's status register instead).
    // Selected and nothing else: not busy, not off-line, paper present, powered, connected.
    if (status != PARALLEL_SELECTED)
        return OpenFailed(ParallelOpenStep::NotReady, 0, status);

    // The system's answers here change nothing: the printer has already said it is ready.
    device->SetCommTimeouts(m_timeouts);
    device->PurgeComm(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    device->FlushFileBuffers();

    m_handle = std::move(device);
    m_isOpen = true;
    return 1;
}

int CParallelPort::OpenFailed(ParallelOpenStep step, int error, uint8_t status)
{
    // The device node is looked up again from the name so that the text can name what the port
    // stands for.
    const ParallelOpenFailure failure{step, error, status, m_portName, m_platform.parallel.DeviceNode(m_portName)};
    m_openError = ParallelOpenErrorText(failure);
    return 0;
}

void CParallelPort::Close()
{
    // Pending I/O is cancelled before the device is dropped.
    if (m_handle)
        m_handle->CancelIo();
    m_handle.reset();
    m_isOpen = false;
}

int CParallelPort::Write(const uint8_t* data, int32_t length)
{
    if (!m_isOpen || !m_handle || !data || length <= 0)
        return 0;
    uint32_t written = 0;
    // Cleared on each call that reaches the device, so the text belongs to the latest transfer.
    m_transferError.clear();
    if (!m_handle->WriteFile(data, static_cast<uint32_t>(length), written))
        m_transferError = TransferWords(errno);
    else if (written < static_cast<uint32_t>(length))
        m_transferError = "The printer took no data for " + std::to_string(kWriteTotalTimeoutMs / 1000) + " seconds";
    return static_cast<int>(written);
}

int CParallelPort::Read(uint8_t* buffer, int32_t length)
{
    if (!m_isOpen || !m_handle || !buffer || length <= 0)
        return 0;
    uint32_t read = 0;
    m_transferError.clear();
    if (!m_handle->ReadFile(buffer, static_cast<uint32_t>(length), read)) {
        m_transferError = TransferWords(errno);
        // A failed read reports nothing read, whatever the device filled in.
        return 0;
    }
    return static_cast<int>(read);
}
