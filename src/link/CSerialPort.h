#pragma once
#include "link/PrinterLink.h"
#include "platform/Serial.h"

#include <memory>
#include <mutex>
#include <string>

struct Platform;

// The link for a printer on a serial port. Opening also tests that the printer holds DSR on.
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

    // The fixed time-outs that replace the caller's when the port opens.
    static constexpr CommTimeouts kOpenTimeouts{10, 10, 100, 5, 3000};
    static constexpr int kOpenPauseMs = 100;

private:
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
    std::mutex m_ioLock;
};
