#include "fakes/FakeSerial.h"

#include <algorithm>
#include <cerrno>
#include <deque>

struct FakeSerialSystem::Port {
    std::string name;
    PortFaults faults;
    std::unique_ptr<sim::PrinterSim> printer;
    bool held = false;
    std::deque<uint8_t> input; // bytes the printer sent that were not read yet
};

namespace {

class FakeSerialDevice : public SerialDevice {
public:
    FakeSerialDevice(FakeSerialSystem& system, FakeSerialSystem::Port& port, VirtualClock& clock)
        : m_system(system), m_port(port), m_clock(clock)
    {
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
        if (m_port.faults.failGetState)
            return false;
        dcb = m_state;
        return true;
    }

    bool SetCommState(const Dcb& dcb) override
    {
        m_system.calls.push_back("SetCommState");
        if (m_port.faults.refuseSetState || (m_port.faults.refuseStopBits15 && dcb.StopBits == 1))
            return false;
        m_state = dcb;
        m_system.lastDcb = dcb;
        return true;
    }

    bool GetCommModemStatus(uint32_t& status) override
    {
        m_system.calls.push_back("GetCommModemStatus");
        if (m_port.faults.failModemStatus)
            return false;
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
        if (m_port.faults.failTimeouts)
            return false;
        m_timeouts = timeouts;
        m_system.lastTimeouts = timeouts;
        return true;
    }

    bool PurgeComm(uint32_t flags) override
    {
        m_system.calls.push_back("PurgeComm " + std::to_string(flags));
        if (flags & PURGE_RXCLEAR)
            m_port.input.clear();
        return true;
    }

    bool ReadFile(uint8_t* buffer, uint32_t length, uint32_t& read) override
    {
        m_system.calls.push_back("ReadFile " + std::to_string(length));
        read = 0;
        while (read < length && !m_port.input.empty()) {
            buffer[read++] = m_port.input.front();
            m_port.input.pop_front();
        }
        if (read == length)
            return true;
        // Nothing more will come: a read that got bytes ends after the interval time-out,
        // one that got none after the total time-out.
        if (read > 0)
            m_clock.Advance(m_timeouts.ReadIntervalTimeout);
        else
            m_clock.Advance(int64_t(m_timeouts.ReadTotalTimeoutMultiplier) * length +
                            m_timeouts.ReadTotalTimeoutConstant);
        return true;
    }

    bool WriteFile(const uint8_t* data, uint32_t length, uint32_t& written) override
    {
        m_system.calls.push_back("WriteFile " + std::to_string(length));
        written = 0;
        if (!m_port.printer || m_port.printer->faults.ctsOff) {
            // The printer never lets the bytes go out: the write gives up at its time-out.
            m_clock.Advance(int64_t(m_timeouts.WriteTotalTimeoutMultiplier) * length +
                            m_timeouts.WriteTotalTimeoutConstant);
            return true;
        }
        const std::vector<uint8_t> reply = m_port.printer->Receive(data, length);
        m_port.input.insert(m_port.input.end(), reply.begin(), reply.end());
        written = length;
        return true;
    }

private:
    FakeSerialSystem& m_system;
    FakeSerialSystem::Port& m_port;
    VirtualClock& m_clock;
    Dcb m_state{};
    CommTimeouts m_timeouts{};
};

} // namespace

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
    if (port.faults.busy || port.held) {
        error = EBUSY;
        return nullptr;
    }
    error = 0;
    return std::make_unique<FakeSerialDevice>(*this, port, m_clock);
}

sim::PrinterSim& FakeSerialSystem::Attach(const std::string& portName)
{
    AddEmptyPort(portName);
    Port& port = *m_ports[portName];
    port.printer = std::make_unique<sim::PrinterSim>();
    return *port.printer;
}

void FakeSerialSystem::AddEmptyPort(const std::string& portName)
{
    auto& slot = m_ports[portName];
    if (!slot) {
        slot = std::make_unique<Port>();
        slot->name = portName;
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
    return m_ports[portName]->faults;
}
