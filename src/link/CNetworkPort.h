#pragma once
#include "link/PortSettings.h"
#include "platform/Tcp.h"

#include <memory>
#include <string>

struct Platform;

// The link for a printer on the network: one TCP connection to its address and port.
class CNetworkPort {
public:
    explicit CNetworkPort(const Platform& platform);
    virtual ~CNetworkPort();

    int Configure(const PortSettings& settings);
    int Open();
    void Close();
    int Write(const uint8_t* data, int32_t length);
    int Read(uint8_t* buffer, int32_t length);
    // Read that gives up after timeoutMs and then counts as a read of nothing.
    int ReadWithin(uint8_t* buffer, int32_t length, int32_t timeoutMs);

    static constexpr int kPieceSize = 4096;
    static constexpr int kPiecePauseMs = 500;

private:
    const Platform& m_platform;
    std::unique_ptr<TcpSocket> m_socket; // CPrinterSocket: the platform's blocking socket
    std::string m_address;
    uint32_t m_tcpPort = 0;
};
