#pragma once
#include "platform/Usb.h"

class CUsbPort;

// Receives the device notifications of a USB link on the user-interface thread and keeps the
// link following its printer: a printer that goes away is let go of, and the same printer
// plugged in again is opened again.
class CUsbNotifyWnd : public UsbNotifySink {
public:
    intptr_t OnDeviceChange(uint32_t wParam, const DevBroadcast* lParam) override;

    CUsbPort* m_owner = nullptr;
};
