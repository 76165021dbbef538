#pragma once
#include "platform/Serial.h"

class Clock;

#include <cstdint>
#include <termios.h>

// Serial ports of this machine through termios, by the device names of MapDeviceName.
//
// A port is opened non-blocking and without becoming the controlling terminal, held exclusively
// (TIOCEXCL and an flock; a port held elsewhere fails with EBUSY) and put in raw mode with
// VMIN = VTIME = 0: every wait is done by poll against a monotonic deadline.
class TermiosSerialSystem : public SerialSystem {
public:
    // Every wait of a port calls the clock's idle hook while it lasts, when a clock is given.
    explicit TermiosSerialSystem(const Clock* idle = nullptr) : m_idle(idle) {}

    std::unique_ptr<SerialDevice> CreateFile(const std::string& portName, int& error) override;
    std::string DeviceNode(const std::string& portName) const override;
    // Opens a device node directly (tests use pseudo-terminals this way).
    static std::unique_ptr<SerialDevice> OpenPath(const std::string& path, int& error, const Clock* idle = nullptr);

private:
    const Clock* m_idle;
};

// The termios speed constant for a bit rate, or 0 when there is none.
unsigned TermiosSpeedFor(uint32_t baudRate);
// The bit rate of a termios speed constant, or 0 when it is not one.
uint32_t BaudRateFor(unsigned speed);

// The first of the link's settings that a driver did not keep: got is what the port reads back
// after wanted was applied. None when all held.
CommSetting SettingNotKept(const termios& wanted, const termios& got);
