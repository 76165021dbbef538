/*
 * Simulates serial ports for tests. FakeSerialSystem keeps one Port per name, created by Attach,
 * AddEmptyPort, Faults or State, and CreateFile lends it to a FakeSerialDevice while no other
 * device holds it. The Port keeps its settings, faults, printer and reply line across opens. The
 * device logs each call to the system's calls list and runs reads and writes through TimedRead and
 * TimedWrite, which call back into its CommChannel waits and transfers. WaitOnVirtualClock, which
 * the other fakes share, turns those waits into jumps of the virtual clock.
 */
#include "fakes/FakeSerial.h"

#include "fakes/PrinterLine.h"
#include "platform/CommTimeoutLogic.h"
#include "platform/DeviceNames.h"

#include <algorithm>
#include <cerrno>
#include <utility>

struct FakeSerialSystem::Port {
    std::string name;
    PortFaults faults;
    std::unique_ptr<sim::PrinterSim> printer;
    bool held = false;
    Dcb state{}; // the port keeps its settings from one open to the next
    // The printer's replies on their way to the port; made with the port.
    std::unique_ptr<PrinterLine> line;
};

namespace {

// A port on virtual time. Reads and writes go through the same time-out rules as the real
// back end; a wait advances the clock to the moment it ends.
class FakeSerialDevice : public SerialDevice, private CommChannel {
public:
    FakeSerialDevice(FakeSerialSystem& system, FakeSerialSystem::Port& port, VirtualClock& clock)
        : m_system(system), m_port(port), m_clock(clock)
    {
        // Marks the port taken so a second CreateFile on the name gives EBUSY until this device is
        // destroyed.
        m_port.held = true;
        ++m_system.openDevices;
    }

    ~FakeSerialDevice() override
    {
        m_port.held = false;
        --m_system.openDevices;
        m_system.calls.push_back("Close");
    }

    bool GetCommState(Dcb& dcb) override
    {
        m_system.calls.push_back("GetCommState");
        if (m_port.faults.failGetState) {
            errno = EIO;
            return false;
        }
        // Gives the settings left by the last accepted SetCommState, or the ones a test put in
        // through State.
        dcb = m_port.state;
        return true;
    }

    bool SetCommState(const Dcb& dcb) override
    {
        m_system.calls.push_back("SetCommState");
        // Cleared first so RefusedSetting describes only the latest call.
        m_refused = CommSetting::None;
        // The blanket refusal is checked first and names no setting, so RefusedSetting stays None.
        if (m_port.faults.refuseSetState) {
            errno = EINVAL;
            return false;
        }
        // As the termios ports refuse them.
        if (m_port.faults.refuseStopBits15 && dcb.StopBits == 1) {
            m_refused = CommSetting::StopBits;
            errno = ENOTSUP;
            return false;
        }
        // Stored in the Port, not the device, so the next open reads the same settings back.
        m_port.state = dcb;
        m_system.lastDcb = dcb;
        return true;
    }

    CommSetting RefusedSetting() const override { return m_refused; }

    bool GetCommModemStatus(uint32_t& status) override
    {
        m_system.calls.push_back("GetCommModemStatus");
        if (m_port.faults.failModemStatus) {
            errno = EIO;
            return false;
        }
        // With no printer attached both lines stay off, as on an empty port.
        status = 0;
        if (m_port.printer && !m_port.printer->faults.dsrOff)
            status |= MS_DSR_ON;
        if (m_port.printer && !m_port.printer->faults.ctsOff)
            status |= MS_CTS_ON;
        return true;
    }

    bool SetCommTimeouts(const CommTimeouts& timeouts) override
    {
        m_system.calls.push_back("SetCommTimeouts");
        if (m_port.faults.failTimeouts) {
            errno = EINVAL;
            return false;
        }
        m_timeouts = timeouts;
        m_system.lastTimeouts = timeouts;
        return true;
    }

    bool PurgeComm(uint32_t flags) override
    {
        m_system.calls.push_back("PurgeComm " + std::to_string(flags));
        // Only what has arrived can be dropped; a reply still on its way comes later.
        if (flags & (PURGE_RXCLEAR | PURGE_RXABORT))
            m_port.line->DropArrived();
        return true;
    }

    bool ReadFile(uint8_t* buffer, uint32_t length, uint32_t& read) override
    {
        m_system.calls.push_back("ReadFile " + std::to_string(length));
        return TimedRead(*this, m_clock, m_timeouts, buffer, length, read);
    }

    bool WriteFile(const uint8_t* data, uint32_t length, uint32_t& written) override
    {
        m_system.calls.push_back("WriteFile " + std::to_string(length));
        // Runs before the transfer, so a hook that changes faults or room affects this very write.
        if (m_system.beforeWrite)
            m_system.beforeWrite(length);
        return TimedWrite(*this, m_clock, m_timeouts, data, length, written);
    }

private:
    // Writable needs a printer, CTS on and room left; room -1 counts as unlimited, since only 0
    // blocks.
    bool CanWrite() const { return m_port.printer && !m_port.printer->faults.ctsOff && m_port.faults.room != 0; }

    int WaitUntil(int64_t when, int64_t timeoutMs) { return WaitOnVirtualClock(m_clock, when, timeoutMs); }

    int WaitReadable(int64_t timeoutMs) override { return WaitUntil(m_port.line->NextArrival(), timeoutMs); }

    int WaitWritable(int64_t timeoutMs) override { return WaitUntil(CanWrite() ? m_clock.NowMs() : -1, timeoutMs); }

    long ReadAvailable(uint8_t* buffer, size_t length) override
    {
        return static_cast<long>(m_port.line->Take(buffer, length));
    }

    long WriteAvailable(const uint8_t* data, size_t length) override
    {
        if (!CanWrite())
            return 0;
        // Room caps and uses up what is taken: with room 3 and 8 bytes asked, 3 go to the printer
        // and room drops to 0. The next CanWrite is then false, so TimedWrite waits out its
        // time-out for the rest.
        if (m_port.faults.room >= 0) {
            length = std::min<size_t>(length, static_cast<size_t>(m_port.faults.room));
            m_port.faults.room -= static_cast<int64_t>(length);
        }
        m_port.line->Send(*m_port.printer, data, length);
        return static_cast<long>(length);
    }

    // The printer takes bytes as they are written.
    int WaitDrained(int64_t) override { return 1; }
    long OutputPending() override { return 0; }
    void DiscardOutput() override {}

    FakeSerialSystem& m_system;
    FakeSerialSystem::Port& m_port;
    VirtualClock& m_clock;
    CommTimeouts m_timeouts{};
    CommSetting m_refused = CommSetting::None;
};

} // namespace

// Example with the clock at 100 and a time-out of 100: an event at 150 moves the clock to 150 and
// gives 1. With no event (-1) the clock moves to 200 and it gives 0. With a negative time-out and
// no event it gives -1 with EDEADLK and leaves the clock alone.
int WaitOnVirtualClock(VirtualClock& clock, int64_t when, int64_t timeoutMs)
{
    const int64_t now = clock.NowMs();
    if (when >= 0 && (timeoutMs < 0 || when <= now + timeoutMs)) {
        clock.Advance(when - now);
        return 1;
    }
    if (timeoutMs < 0) {
        errno = EDEADLK;
        return -1;
    }
    clock.Advance(timeoutMs);
    return 0;
}

FakeSerialSystem::FakeSerialSystem(VirtualClock& clock) : m_clock(clock) {}

FakeSerialSystem::~FakeSerialSystem() = default;

std::unique_ptr<SerialDevice> FakeSerialSystem::CreateFile(const std::string& portName, int& error)
{
    calls.push_back("CreateFile " + portName);
    auto it = m_ports.find(portName);
    if (it == m_ports.end()) {
        error = ENOENT;
        return nullptr;
    }
    Port& port = *it->second;
    // The only open failures here are an unknown name and a busy or held port; there is no
    // open-error fault.
    if (port.faults.busy || port.held) {
        error = EBUSY;
        return nullptr;
    }
    error = 0;
    return std::make_unique<FakeSerialDevice>(*this, port, m_clock);
}

std::string FakeSerialSystem::DeviceNode(const std::string& portName) const
{
    return DefaultDeviceNode(portName);
}

sim::PrinterSim& FakeSerialSystem::Attach(const std::string& portName)
{
    AddEmptyPort(portName);
    // AddEmptyPort ensures the slot is filled, so this lookup finds an existing Port; a printer
    // already on it is replaced.
    Port& port = *m_ports[portName];
    port.printer = std::make_unique<sim::PrinterSim>();
    return *port.printer;
}

void FakeSerialSystem::AddEmptyPort(const std::string& portName)
{
    auto& slot = m_ports[portName];
    if (!slot) {
        // The line shares the system's clock, so reply arrivals are measured on the same virtual
        // time as the waits.
        slot = std::make_unique<Port>();
        slot->name = portName;
        slot->line = std::make_unique<PrinterLine>(m_clock);
    }
}

sim::PrinterSim* FakeSerialSystem::PrinterOn(const std::string& portName)
{
    auto it = m_ports.find(portName);
    return it == m_ports.end() ? nullptr : it->second->printer.get();
}

FakeSerialSystem::PortFaults& FakeSerialSystem::Faults(const std::string& portName)
{
    AddEmptyPort(portName);
    // Creating the port here means setting a fault alone makes the name openable.
    return m_ports[portName]->faults;
}

Dcb& FakeSerialSystem::State(const std::string& portName)
{
    AddEmptyPort(portName);
    return m_ports[portName]->state;
}
