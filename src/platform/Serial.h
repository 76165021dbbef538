#pragma once
#include <cstdint>
#include <memory>
#include <string>

class Clock;

// The comm state fields the program works with, named as the serial driver interface names them.
struct Dcb {
    uint32_t DCBlength = 28;
    uint32_t BaudRate = 0;
    bool fBinary = true;
    bool fParity = false;
    bool fOutxCtsFlow = false;
    bool fOutxDsrFlow = false;
    uint8_t fDtrControl = 0; // DTR_CONTROL_*
    bool fDsrSensitivity = false;
    bool fTXContinueOnXoff = false;
    bool fOutX = false;
    bool fInX = false;
    bool fErrorChar = false;
    bool fNull = false;
    uint8_t fRtsControl = 0; // RTS_CONTROL_*
    bool fAbortOnError = false;
    uint8_t ByteSize = 8;
    uint8_t Parity = 0;   // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t StopBits = 0; // 0 one, 1 one and a half, 2 two
    bool operator==(const Dcb&) const = default;
};

constexpr uint8_t DTR_CONTROL_DISABLE = 0;
constexpr uint8_t DTR_CONTROL_ENABLE = 1;
constexpr uint8_t DTR_CONTROL_HANDSHAKE = 2;
constexpr uint8_t RTS_CONTROL_DISABLE = 0;
constexpr uint8_t RTS_CONTROL_ENABLE = 1;
constexpr uint8_t RTS_CONTROL_HANDSHAKE = 2;

constexpr uint32_t MS_CTS_ON = 0x10;
constexpr uint32_t MS_DSR_ON = 0x20;
constexpr uint32_t MS_RING_ON = 0x40;
constexpr uint32_t MS_RLSD_ON = 0x80;

constexpr uint32_t PURGE_TXABORT = 0x01;
constexpr uint32_t PURGE_RXABORT = 0x02;
constexpr uint32_t PURGE_TXCLEAR = 0x04;
constexpr uint32_t PURGE_RXCLEAR = 0x08;

// Milliseconds. A read of n bytes ends when n bytes have come, when ReadIntervalTimeout passes
// after a byte without another, or when Multiplier*n + Constant have passed in all.
struct CommTimeouts {
    uint32_t ReadIntervalTimeout = 0;
    uint32_t ReadTotalTimeoutMultiplier = 0;
    uint32_t ReadTotalTimeoutConstant = 0;
    uint32_t WriteTotalTimeoutMultiplier = 0;
    uint32_t WriteTotalTimeoutConstant = 0;
    // Ours, beyond the driver's: a write gives up once nothing has moved for this long (0: no
    // such limit), so that a long write to a printer that has stopped is not held for its
    // whole total.
    uint32_t WriteStallTimeout = 0;
    bool operator==(const CommTimeouts&) const = default;
};

// The part of a comm state that a port would not take, so the user can be told what to change.
enum class CommSetting : uint8_t { None, BaudRate, ByteSize, Parity, StopBits, Handshake };

// An open serial device. Closing is destroying it. A call that fails gives false with errno set.
class SerialDevice {
public:
    virtual ~SerialDevice() = default;
    virtual bool GetCommState(Dcb& dcb) = 0;
    // Fails with EINVAL for a value out of range and with ENOTSUP for one the port cannot
    // produce (1.5 stop bits through termios) or did not keep (a pseudo-terminal keeps 8 data
    // bits and no parity); the port then keeps the state it had.
    virtual bool SetCommState(const Dcb& dcb) = 0;
    // After a failed SetCommState: the setting the port would not take; None when it did not say.
    virtual CommSetting RefusedSetting() const = 0;
    // A line without modem lines (a pseudo-terminal) reports them all on.
    virtual bool GetCommModemStatus(uint32_t& status) = 0;
    virtual bool SetCommTimeouts(const CommTimeouts& timeouts) = 0;
    virtual bool PurgeComm(uint32_t flags) = 0;
    // Synchronous transfers bounded by the time-outs in force; the count is what went through.
    virtual bool ReadFile(uint8_t* buffer, uint32_t length, uint32_t& read) = 0;
    virtual bool WriteFile(const uint8_t* data, uint32_t length, uint32_t& written) = 0;
};

class SerialSystem {
public:
    virtual ~SerialSystem() = default;
    // Opens the port by its user-visible name ("COM3", "\\.\COM12") for exclusive read and write.
    // On failure gives null and sets error to an errno value.
    virtual std::unique_ptr<SerialDevice> CreateFile(const std::string& portName, int& error) = 0;
    // The device node that CreateFile opens for a name, to name it in messages; empty when the
    // name stands for none.
    virtual std::string DeviceNode(const std::string& portName) const = 0;
};
