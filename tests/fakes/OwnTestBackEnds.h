#pragma once
#include "fakes/TestPlatform.h"
#include "fleet/BackEnds.h"

// Each printer with a test platform of its own (virtual time, fake ports, real sockets on
// loopback), as each printer has its own back ends in the program.
class OwnTestBackEnds : public BackEnds {
public:
    explicit OwnTestBackEnds(Notifier& notifier)
        : m_platform{m_tp.clock, notifier, m_tp.serial, m_tp.parallel, m_tp.net, m_tp.spooler, m_tp.usb}
    {}
    const Platform& Get() const override { return m_platform; }

private:
    TestPlatform m_tp;
    Platform m_platform;
};
