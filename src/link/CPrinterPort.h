#pragma once
#include "link/PortSettings.h"

#include <memory>

struct Platform;
class CSerialPort;
class CNetworkPort;

// The one door to the printer: holds at most one link, chosen from the port name,
// and forwards open, close, write and read to it.
class CPrinterPort {
public:
    explicit CPrinterPort(const Platform& platform);
    virtual ~CPrinterPort();
    CPrinterPort(const CPrinterPort&) = delete;
    CPrinterPort& operator=(const CPrinterPort&) = delete;

    int Configure(PortSettings settings);
    int Open();
    void Close();
    int Write(const uint8_t* data, int32_t length);
    // timeoutMs is accepted for the callers' sake; each link has its own fixed waits.
    int Read(uint8_t* buffer, int32_t length, int32_t timeoutMs);
    // A read that ends after at most timeoutMs on links whose Read may wait without limit
    // (USB, Ethernet) and then counts as a read of nothing; on the others it is Read.
    int ReadWithin(uint8_t* buffer, int32_t length, int32_t timeoutMs);

    bool HasLink() const { return m_serial || m_network; }
    InterfaceKind Kind() const { return m_kind; }

private:
    // Destroys the link without closing it (callers close an open link first).
    void DestroyLink();

    const Platform& m_platform;
    InterfaceKind m_kind = Serial;
    // The owned link: at most one is set, the one m_kind names.
    std::unique_ptr<CSerialPort> m_serial;
    std::unique_ptr<CNetworkPort> m_network;
};
