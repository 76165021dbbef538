#include "link/CUsbNotifyWnd.h"

#include "link/CUsbPort.h"

namespace {
// The answer to every event.
constexpr intptr_t kHandled = 1;
} // namespace

intptr_t CUsbNotifyWnd::OnDeviceChange(uint32_t wParam, const DevBroadcast* lParam)
{
    if (!lParam || !m_owner)
        return kHandled;
    CUsbPort& owner = *m_owner;

    // Any event that says something gives a removed printer a chance to be back.
    if (owner.m_deviceState == CUsbPort::kRemoved && owner.OpenDevice())
        owner.m_deviceState = CUsbPort::kReady;

    switch (lParam->devicetype) {
    case DBT_DEVTYP_DEVICEINTERFACE:
        // Which device arrived is not looked at: any arrival starts the attempt.
        if (wParam == DBT_DEVICEARRIVAL && owner.m_deviceState == CUsbPort::kRemoved && owner.OpenDevice())
            owner.m_deviceState = CUsbPort::kReady;
        return kHandled;
    case DBT_DEVTYP_HANDLE:
        if (!owner.m_handle || lParam->handle != owner.m_handle.get())
            return kHandled;
        // Linux takes a device away without asking first: there is no query-remove to refuse.
        switch (wParam) {
        case DBT_DEVICEREMOVEPENDING:
        case DBT_DEVICEREMOVECOMPLETE:
            owner.DeviceRemoved();
            return kHandled;
        default:
            return kHandled;
        }
    default:
        return kHandled;
    }
}
