#pragma once
#include "platform/Serial.h" // CommTimeouts and the PURGE_* flags

#include <cstdint>
#include <memory>
#include <string>

// The parallel port status byte, in the layout the port status query of the Windows parallel
// driver gives. A printer ready to take data reports exactly PARALLEL_SELECTED.
constexpr uint8_t PARALLEL_INIT = 0x01;
constexpr uint8_t PARALLEL_AUTOFEED = 0x02;
constexpr uint8_t PARALLEL_PAPER_EMPTY = 0x04;
constexpr uint8_t PARALLEL_OFF_LINE = 0x08;
constexpr uint8_t PARALLEL_POWER_OFF = 0x10;
constexpr uint8_t PARALLEL_NOT_CONNECTED = 0x20;
constexpr uint8_t PARALLEL_BUSY = 0x40;
constexpr uint8_t PARALLEL_SELECTED = 0x80;

// An open parallel port. Closing is destroying it. A call that fails gives false with errno set.
class ParallelDevice {
public:
    virtual ~ParallelDevice() = default;
    // The printer's status as the status byte above.
    virtual bool QueryStatus(uint8_t& status) = 0;
    virtual bool SetCommTimeouts(const CommTimeouts& timeouts) = 0;
    virtual bool PurgeComm(uint32_t flags) = 0;
    // Waits until what was written has gone to the printer, within the write time-outs.
    virtual bool FlushFileBuffers() = 0;
    // Synchronous transfers bounded by the time-outs in force; the count is what went through.
    // A write the printer stops taking fails with ENOSPC (out of paper) or ENXIO/EIO (off-line).
    virtual bool ReadFile(uint8_t* buffer, uint32_t length, uint32_t& read) = 0;
    virtual bool WriteFile(const uint8_t* data, uint32_t length, uint32_t& written) = 0;
    // Drops what has been handed over but has not reached the printer.
    virtual void CancelIo() = 0;
};

class ParallelSystem {
public:
    virtual ~ParallelSystem() = default;
    // Opens the port by its user-visible name ("LPT1") for exclusive read and write.
    // On failure gives null and sets error to an errno value.
    virtual std::unique_ptr<ParallelDevice> CreateFile(const std::string& portName, int& error) = 0;
    // The device node that CreateFile opens for a name, to name it in messages; empty when the
    // name stands for none.
    virtual std::string DeviceNode(const std::string& portName) const = 0;
};
