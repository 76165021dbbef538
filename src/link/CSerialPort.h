#pragma once
#include "link/PrinterLink.h"
#include "link/WriteBound.h"
#include "platform/Serial.h"

#include <memory>
#include <mutex>
#include <string>

struct Platform;

// Where an Open of the serial link gave up.
enum class SerialOpenStep { CreateFile, GetCommState, SetCommState, ModemStatus, DsrOff, SetCommTimeouts };

struct SerialOpenFailure {
    SerialOpenStep step = SerialOpenStep::CreateFile;
    int error = 0;                           // errno of the call that failed
    std::string portName;                    // as the user chose it
    std::string deviceNode;                  // the node it stands for; empty when it stands for none
    CommSetting refused = CommSetting::None; // what SetCommState would not take
    Dcb requested{};                         // what SetCommState was asked for
};

// Why an Open failed, in words a user of this machine can act on.
std::string SerialOpenErrorText(const SerialOpenFailure& failure);

// The link for a printer on a serial port. Opening also tests that the printer holds DSR on.
// Twice the time one byte takes on a line of these settings, in whole milliseconds.
uint32_t TwiceTheByteTimeMs(int32_t baudRate, int32_t dataBits, int32_t parity, int32_t stopBits);

class CSerialPort : public PrinterLink {
public:
    explicit CSerialPort(const Platform& platform);
    ~CSerialPort() override;

    int Configure(const PortSettings& settings) override;
    int Open() override;
    void Close() override;
    using PrinterLink::Write;
    int Write(const uint8_t* data, int32_t length) override;
    int Read(uint8_t* buffer, int32_t length) override;
    bool Lost() const override { return m_lost; }
    std::string OpenError() const override { return m_openError; }

    // The fixed time-outs that replace the caller's when the port opens; writes are bounded as
    // on every link.
    static constexpr CommTimeouts kOpenTimeouts{
        10, 10, 100, kWriteBoundPerByteMs, kWriteBoundConstantMs, kWriteBoundConstantMs};
    static constexpr int kOpenPauseMs = 100;

private:
    // Keeps the words for a failed Open and gives its result, 0.
    int OpenFailed(SerialOpenStep step, int error, CommSetting refused = CommSetting::None, const Dcb& requested = {});

    const Platform& m_platform;
    std::unique_ptr<SerialDevice> m_handle;
    std::string m_portName;
    int32_t m_baudRate = 0;
    int32_t m_dataBits = 0;
    int32_t m_stopBits = 0;
    int32_t m_parity = 0;
    int32_t m_flowControl = 0;
    CommTimeouts m_timeouts;
    bool m_isOpen = false;
    bool m_lost = false; // a transfer failed: the line hung up or the device went away
    std::mutex m_ioLock;
    std::string m_openError; // why the last Open failed; empty after one that succeeded
};
