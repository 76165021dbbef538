#pragma once
#include "link/CUsbNotifyWnd.h"
#include "link/PrinterLink.h"
#include "link/WriteBound.h"
#include "platform/Usb.h"

#include <memory>
#include <mutex>
#include <string>

struct Platform;

// The link for a printer on USB, through its device interface path. The link follows its
// printer: unplugged, it lets the device go and its transfers give 0; plugged in again at the
// same place, it is opened again without the user doing anything.
class CUsbPort : public PrinterLink {
public:
    explicit CUsbPort(const Platform& platform);
    ~CUsbPort() override;

    int Configure(const PortSettings& settings) override;
    int Open() override;
    void Close() override;
    using PrinterLink::Write;
    // Bounded as every link's writes are (WriteBoundMs); gives what went out by then.
    int Write(const uint8_t* data, int32_t length) override;
    // Waits until the printer sends something.
    int Read(uint8_t* buffer, int32_t length) override;
    int ReadWithin(uint8_t* buffer, int32_t length, int32_t timeoutMs) override;
    std::string OpenError() const override { return m_openError; }

    // m_deviceState
    static constexpr int32_t kNeverOpened = 0;
    static constexpr int32_t kReady = 1;
    static constexpr int32_t kRemoved = -1;
    int32_t DeviceState() const { return m_deviceState; }

private:
    friend class CUsbNotifyWnd;
    // Opens the device path (again) exclusively and registers for its events.
    bool OpenDevice();
    // The printer went away: let go of it until it is back.
    void DeviceRemoved();
    int Transfer(bool write, uint8_t* buffer, int32_t length, int64_t timeoutMs);

    const Platform& m_platform;
    std::unique_ptr<UsbDevice> m_handle;
    std::string m_devicePath;
    bool m_isOpen = false;
    int32_t m_deviceState = kNeverOpened;
    bool m_firstOpen = true;
    std::mutex m_ioLock;
    CUsbNotifyWnd m_notifyWnd;
    std::unique_ptr<UsbNotification> m_interfaceNotify;
    std::unique_ptr<UsbNotification> m_handleNotify;
    std::string m_openError;
};
