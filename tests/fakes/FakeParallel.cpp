/*
 * Simulates parallel ports for tests. FakeParallelSystem keeps one Port per name, which the
 * test-side accessors create on first use. CreateFile hands out a FakeParallelDevice bound to that
 * Port while no other device holds it. The device logs every call into the system's calls list and
 * answers status queries from the Port's status byte. Its reads and writes go through TimedRead
 * and TimedWrite, which call back into its CommChannel methods; replies travel on the Port's
 * PrinterLine, so a read finds bytes only once the virtual clock reaches their arrival.
 */
#include "fakes/FakeParallel.h"

#include "fakes/FakeSerial.h" // WaitOnVirtualClock
#include "fakes/PrinterLine.h"
#include "platform/CommTimeoutLogic.h"
#include "platform/DeviceNames.h"

#include <algorithm>
#include <cerrno>
#include <utility>

// Per-name state that outlives any device opened on it, so the faults, status and printer a test
// sets apply to every later open.
struct FakeParallelSystem::Port {
    PortFaults faults;
    uint8_t status = PARALLEL_SELECTED;
    std::unique_ptr<sim::PrinterSim> printer;
    bool held = false;
    // The printer's replies on their way to the port; made with the port.
    std::unique_ptr<PrinterLine> line;
};

namespace {

class FakeParallelDevice : public ParallelDevice, private CommChannel {
public:
    FakeParallelDevice(FakeParallelSystem& system, FakeParallelSystem::Port& port, VirtualClock& clock)
        : m_system(system), m_port(port), m_clock(clock)
    {
        // Marks the port taken, so another CreateFile on the same name fails with EBUSY until this
        // device is destroyed.
        m_port.held = true;
        ++m_system.openDevices;
    }

    ~FakeParallelDevice() override
    {
        m_port.held = false;
        --m_system.openDevices;
        m_system.calls.push_back("Close");
    }

    bool QueryStatus(uint8_t& status) override
    {
        m_system.calls.push_back("QueryStatus");
        if (m_port.faults.failStatus) {
            errno = EIO;
            return false;
        }
        status = m_port.status;
        return true;
    }

    bool SetCommTimeouts(const CommTimeouts& timeouts) override
    {
        m_system.calls.push_back("SetCommTimeouts");
        // Kept per device for TimedRead and TimedWrite, and copied to the system so a test can
        // check what was set last.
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

    bool FlushFileBuffers() override
    {
        m_system.calls.push_back("FlushFileBuffers");
        return true; // the printer takes bytes as they are written
    }

    bool ReadFile(uint8_t* buffer, uint32_t length, uint32_t& read) override
    {
        m_system.calls.push_back("ReadFile " + std::to_string(length));
        return TimedRead(*this, m_clock, m_timeouts, buffer, length, read);
    }

    bool WriteFile(const uint8_t* data, uint32_t length, uint32_t& written) override
    {
        m_system.calls.push_back("WriteFile " + std::to_string(length));
        return TimedWrite(*this, m_clock, m_timeouts, data, length, written);
    }

    void CancelIo() override { m_system.calls.push_back("CancelIo"); }

private:
    // A printer takes data only while it reports itself ready.
    bool CanWrite() const { return m_port.printer && m_port.status == PARALLEL_SELECTED; }

    int WaitReadable(int64_t timeoutMs) override
    {
        // The line's next arrival time is the event to wait for; WaitOnVirtualClock treats a
        // negative time as one that never comes.
        return WaitOnVirtualClock(m_clock, m_port.line->NextArrival(), timeoutMs);
    }

    int WaitWritable(int64_t timeoutMs) override
    {
        // A ready port is writable at once; otherwise -1 makes the wait run out its time-out, or
        // fail with EDEADLK when there is none.
        return WaitOnVirtualClock(m_clock, CanWrite() ? m_clock.NowMs() : -1, timeoutMs);
    }

    long ReadAvailable(uint8_t* buffer, size_t length) override
    {
        return static_cast<long>(m_port.line->Take(buffer, length));
    }

    long WriteAvailable(const uint8_t* data, size_t length) override
    {
        // The write fault is checked before readiness, so it fails even a write to a port with no
        // printer.
        if (m_port.faults.writeError != 0) {
            errno = m_port.faults.writeError;
            return -1;
        }
        // Returning 0 rather than failing lets TimedWrite wait on WaitWritable and apply its
        // time-outs.
        if (!CanWrite())
            return 0;
        m_port.line->Send(*m_port.printer, data, length);
        return static_cast<long>(length);
    }

    int WaitDrained(int64_t) override { return 1; }
    long OutputPending() override { return 0; }
    void DiscardOutput() override {}

    FakeParallelSystem& m_system;
    FakeParallelSystem::Port& m_port;
    VirtualClock& m_clock;
    CommTimeouts m_timeouts{};
};

} // namespace

FakeParallelSystem::FakeParallelSystem(VirtualClock& clock) : m_clock(clock) {}

FakeParallelSystem::~FakeParallelSystem() = default;

std::unique_ptr<ParallelDevice> FakeParallelSystem::CreateFile(const std::string& portName, int& error)
{
    calls.push_back("CreateFile " + portName);
    auto it = m_ports.find(portName);
    if (it == m_ports.end()) {
        error = ENOENT;
        return nullptr;
    }
    Port& port = *it->second;
    // Checked in this order: an unknown name gives ENOENT, then a busy fault or an open device
    // gives EBUSY, and only then is openError reported.
    if (port.faults.busy || port.held) {
        error = EBUSY;
        return nullptr;
    }
    if (port.faults.openError != 0) {
        error = port.faults.openError;
        return nullptr;
    }
    error = 0;
    return std::make_unique<FakeParallelDevice>(*this, port, m_clock);
}

std::string FakeParallelSystem::DeviceNode(const std::string& portName) const
{
    return DefaultDeviceNode(portName);
}

FakeParallelSystem::Port& FakeParallelSystem::PortNamed(const std::string& portName)
{
    // operator[] inserts an empty slot for a new name, which is filled here with a Port and a line
    // on the same clock.
    auto& slot = m_ports[portName];
    if (!slot) {
        slot = std::make_unique<Port>();
        slot->line = std::make_unique<PrinterLine>(m_clock);
    }
    return *slot;
}

sim::PrinterSim& FakeParallelSystem::Attach(const std::string& portName)
{
    Port& port = PortNamed(portName);
    // Replaces any printer already on the port and destroys the earlier one.
    port.printer = std::make_unique<sim::PrinterSim>();
    return *port.printer;
}

sim::PrinterSim* FakeParallelSystem::PrinterOn(const std::string& portName)
{
    // Looks up without creating, so an unknown name gives null rather than a new port.
    auto it = m_ports.find(portName);
    return it == m_ports.end() ? nullptr : it->second->printer.get();
}

uint8_t& FakeParallelSystem::Status(const std::string& portName)
{
    // Because this creates the port, setting only a status or a fault is enough for CreateFile to
    // find the name.
    return PortNamed(portName).status;
}

FakeParallelSystem::PortFaults& FakeParallelSystem::Faults(const std::string& portName)
{
    return PortNamed(portName).faults;
}
