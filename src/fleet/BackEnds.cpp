#include "fleet/BackEnds.h"

#include "platform/Clock.h"
#include "platform/ParallelLp.h"
#include "platform/PosixNet.h"
#include "platform/Spooler.h"
#include "platform/TermiosSerial.h"
#include "platform/UsbLibusb.h"

namespace {

class SystemBackEnds : public BackEnds {
public:
    explicit SystemBackEnds(Notifier& notifier)
        : m_platform{m_clock, notifier, m_serial, m_parallel, m_net, m_spooler, m_usb}
    {}
    const Platform& Get() const override { return m_platform; }

private:
    RealClock m_clock;
    TermiosSerialSystem m_serial{&m_clock};
    LpParallelSystem m_parallel{&m_clock};
    PosixNetSystem m_net{&m_clock};
    // A printer's job redirects no print queues: it holds a port for that job only.
    NoQueuesSpooler m_spooler;
    // Device notifications are not followed: the printer is held for one job only, and a
    // printer pulled out during it fails that job's transfers.
    LibusbUsbSystem m_usb{&m_clock};
    Platform m_platform;
};

} // namespace

std::unique_ptr<BackEnds> MakeSystemBackEnds(Notifier& notifier)
{
    return std::make_unique<SystemBackEnds>(notifier);
}
