#pragma once
#include "platform/Clock.h"
#include "platform/Serial.h"
#include "sim/PrinterSim.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Serial ports in memory, each optionally with a simulated printer attached. Time passes on the
// virtual clock: reads and writes follow the same time-out rules as the real ports, and a wait
// advances the clock to the moment it ends. A printer's replies reach the port after its
// replyDelayMs; a printer holding CTS off takes no bytes. A wait that nothing could ever end
// (time-outs all 0 on a silent line) fails with EDEADLK instead of hanging the test.
// A device wait on virtual time: an event due at `when` (-1: never) within timeoutMs (negative:
// without limit) moves the clock to it and gives 1; otherwise the clock moves by the time-out
// and it gives 0. A wait that nothing can end gives -1 with EDEADLK instead of hanging the test.
int WaitOnVirtualClock(VirtualClock& clock, int64_t when, int64_t timeoutMs);

class FakeSerialSystem : public SerialSystem {
public:
    struct PortFaults {
        bool busy = false; // another program holds the port
        bool failGetState = false;
        bool refuseSetState = false;   // refuse every state
        bool refuseStopBits15 = false; // refuse 1.5 stop bits only, as termios ports do
        bool failModemStatus = false;  // the modem lines cannot be read (EIO)
        bool failTimeouts = false;
        // Bytes the printer still takes before its buffer is full and it holds CTS off
        // (-1: no limit); a write then goes out in part.
        int64_t room = -1;
    };

    explicit FakeSerialSystem(VirtualClock& clock);
    ~FakeSerialSystem() override;

    std::unique_ptr<SerialDevice> CreateFile(const std::string& portName, int& error) override;
    // The default node of the name, so messages read the same on every machine.
    std::string DeviceNode(const std::string& portName) const override;

    // Makes the port exist and puts a printer on it; gives that printer.
    sim::PrinterSim& Attach(const std::string& portName);
    // Makes the port exist with nothing attached (a silent line with DSR off).
    void AddEmptyPort(const std::string& portName);
    sim::PrinterSim* PrinterOn(const std::string& portName);
    PortFaults& Faults(const std::string& portName);
    // The settings the port holds; GetCommState gives them, SetCommState replaces them.
    Dcb& State(const std::string& portName);

    // What happened, in order: "CreateFile COM1", "GetCommState", "SetCommState",
    // "GetCommModemStatus", "SetCommTimeouts", "PurgeComm 15", "ReadFile 1", "WriteFile 2", "Close".
    std::vector<std::string> calls;
    // Called before each write of any port with the length asked for, so a test can fail one
    // write in the middle of an exchange.
    std::function<void(uint32_t length)> beforeWrite;
    Dcb lastDcb{};
    CommTimeouts lastTimeouts{};
    int openDevices = 0;

    struct Port;

private:
    VirtualClock& m_clock;
    std::map<std::string, std::unique_ptr<Port>> m_ports;
};
