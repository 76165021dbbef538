#pragma once
#include "platform/Clock.h"
#include "platform/Parallel.h"
#include "sim/PrinterSim.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// Parallel ports in memory, each optionally with a simulated printer attached and a status
// byte the test sets (ready, PARALLEL_SELECTED, by default). Time passes on the virtual clock:
// reads and writes follow the same time-out rules as the real ports, and a wait advances the
// clock to the moment it ends. A printer's replies reach the port after its replyDelayMs.
class FakeParallelSystem : public ParallelSystem {
public:
    struct PortFaults {
        bool busy = false;       // another program holds the port (EBUSY)
        int openError = 0;       // the open fails with this errno (EACCES, ENOSPC, ...)
        bool failStatus = false; // the status query fails (EIO)
        int writeError = 0;      // every write fails with this errno (ENOSPC, ENXIO, ...)
    };

    explicit FakeParallelSystem(VirtualClock& clock);
    ~FakeParallelSystem() override;

    std::unique_ptr<ParallelDevice> CreateFile(const std::string& portName, int& error) override;
    // The default node of the name, so messages read the same on every machine.
    std::string DeviceNode(const std::string& portName) const override;

    // Makes the port exist and puts a printer on it; gives that printer.
    sim::PrinterSim& Attach(const std::string& portName);
    sim::PrinterSim* PrinterOn(const std::string& portName);
    // The status byte the port reports; the port is made if it does not exist.
    uint8_t& Status(const std::string& portName);
    PortFaults& Faults(const std::string& portName);

    // What happened, in order: "CreateFile LPT1", "QueryStatus", "SetCommTimeouts",
    // "PurgeComm 15", "FlushFileBuffers", "ReadFile 1", "WriteFile 2", "CancelIo", "Close".
    std::vector<std::string> calls;
    CommTimeouts lastTimeouts{};
    int openDevices = 0;

    struct Port;

private:
    Port& PortNamed(const std::string& portName);

    VirtualClock& m_clock;
    std::map<std::string, std::unique_ptr<Port>> m_ports;
};
