#pragma once
#include "link/PrinterLink.h"
#include "link/WriteBound.h"
#include "platform/Tcp.h"

#include <memory>
#include <string>

struct Platform;

// Why a connection to address:port failed, in the user's words: the address, then the cause
// ("127.0.0.1:9100: connection refused").
std::string NetworkOpenErrorText(const std::string& address, uint32_t tcpPort, const ConnectFailure& failure);

// The link for a printer on the network: one TCP connection to its address and port.
class CNetworkPort : public PrinterLink {
public:
    explicit CNetworkPort(const Platform& platform);
    ~CNetworkPort() override;

    int Configure(const PortSettings& settings) override;
    int Open() override;
    void Close() override;
    int Write(const uint8_t* data, int32_t length) override;
    // Reports each piece before the pause that follows it, and asks again after the pause; a
    // refusal stops before the next piece.
    int Write(const uint8_t* data, int32_t length, const WriteProgress& progress) override;
    // Waits without limit until a byte comes or the printer closes the connection.
    int Read(uint8_t* buffer, int32_t length) override;
    // Read that gives up after timeoutMs and then counts as a read of nothing.
    int ReadWithin(uint8_t* buffer, int32_t length, int32_t timeoutMs) override;
    bool Lost() const override { return m_socket && m_socket->Broken(); }
    std::string OpenError() const override { return m_openError; }

    static constexpr int kPieceSize = 4096;
    static constexpr int kPiecePauseMs = 500;

private:
    // Sends one piece within its bound and adds what went out to sent; true when all of it did.
    bool SendPiece(const uint8_t* piece, int size, int& sent);

    const Platform& m_platform;
    std::unique_ptr<TcpSocket> m_socket; // blocking; none until Open has created it
    std::string m_address;
    uint32_t m_tcpPort = 0;
    std::string m_openError;
};
