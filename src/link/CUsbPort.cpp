#include "link/CUsbPort.h"

#include "link/OpenCause.h"
#include "platform/Platform.h"

CUsbPort::CUsbPort(const Platform& platform) : m_platform(platform) {}

// The facade closes an open device first; nothing is left registered by then.
CUsbPort::~CUsbPort() = default;

int CUsbPort::Configure(const PortSettings& settings)
{
    m_devicePath = settings.portName;
    return m_devicePath.empty() ? 0 : 1;
}

int CUsbPort::Open()
{
    if (m_handle)
        return m_isOpen ? 1 : 0;
    m_openError.clear();
    // The notifications reach m_notifyWnd through the registrations; it needs no window of
    // its own to receive them.
    auto undo = [this] {
        m_handleNotify.reset();
        m_handle.reset();
        return 0;
    };
    if (!OpenDevice())
        return undo();
    if (m_firstOpen) {
        m_firstOpen = false;
        m_interfaceNotify = m_platform.usb.RegisterInterfaceNotification(m_notifyWnd);
        if (!m_interfaceNotify) {
            m_openError = "Device arrival and removal cannot be followed";
            return undo();
        }
    }
    m_isOpen = true;
    m_deviceState = kReady;
    return 1;
}

bool CUsbPort::OpenDevice()
{
    // The registration watches the handle, so it goes first.
    m_handleNotify.reset();
    m_handle.reset();
    int error = 0;
    m_handle = m_platform.usb.CreateFile(m_devicePath, UsbSystem::Share::Exclusive, error);
    if (!m_handle) {
        m_openError = OpenCauseWords(DeviceKind::UsbPrinter, error, m_devicePath, m_devicePath);
        return false;
    }
    m_notifyWnd.m_owner = this;
    // Without it the link would not see the printer go; that does not stop the link working.
    m_handleNotify = m_platform.usb.RegisterHandleNotification(m_notifyWnd, *m_handle);
    return true;
}

void CUsbPort::DeviceRemoved()
{
    m_handleNotify.reset();
    if (m_isOpen)
        m_handle.reset();
    m_deviceState = kRemoved;
}

void CUsbPort::Close()
{
    if (m_handle)
        m_handle->CancelIo();
    m_handleNotify.reset();
    m_interfaceNotify.reset();
    m_handle.reset();
    m_isOpen = false;
}

int CUsbPort::Transfer(bool write, uint8_t* buffer, int32_t length, int64_t timeoutMs)
{
    if (!m_isOpen || !buffer || length <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_ioLock);
    // While the printer is unplugged there is no device to call.
    if (!m_handle)
        return 0;
    uint32_t count = 0;
    if (write)
        m_handle->WriteFile(buffer, static_cast<uint32_t>(length), count, timeoutMs);
    else
        m_handle->ReadFile(buffer, static_cast<uint32_t>(length), count, timeoutMs);
    return static_cast<int>(count);
}

int CUsbPort::Write(const uint8_t* data, int32_t length)
{
    // A printer that stops taking data ends the write with what went out by then rather than
    // holding the program.
    return Transfer(true, const_cast<uint8_t*>(data), length, WriteBoundMs(length));
}

int CUsbPort::Read(uint8_t* buffer, int32_t length)
{
    return Transfer(false, buffer, length, -1);
}

int CUsbPort::ReadWithin(uint8_t* buffer, int32_t length, int32_t timeoutMs)
{
    return Transfer(false, buffer, length, timeoutMs < 0 ? 0 : timeoutMs);
}
