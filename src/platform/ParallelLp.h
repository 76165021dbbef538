#pragma once
#include "platform/Parallel.h"

class Clock;

// Parallel ports of this machine through the printer driver's /dev/lpN nodes, by the device
// names of MapDeviceName.
//
// A port is opened non-blocking, without becoming the controlling terminal, and held
// exclusively (an flock besides the driver's own one-open rule; a port held elsewhere fails
// with EBUSY). Every wait runs against a monotonic deadline in short steps that call the
// clock's idle hook.
class LpParallelSystem : public ParallelSystem {
public:
    explicit LpParallelSystem(const Clock* idle = nullptr) : m_idle(idle) {}

    std::unique_ptr<ParallelDevice> CreateFile(const std::string& portName, int& error) override;
    std::string DeviceNode(const std::string& portName) const override;
    // Opens a device node directly (tests use pseudo-terminals and emulated nodes this way).
    static std::unique_ptr<ParallelDevice> OpenPath(const std::string& path, int& error, const Clock* idle = nullptr);

private:
    const Clock* m_idle;
};

// The status byte for the status register that the driver's LPGETSTATUS gives.
uint8_t StatusByteFromLp(int lpStatus);
