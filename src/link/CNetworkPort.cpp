#include "link/CNetworkPort.h"

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/Prompter.h"

#include <QString>

CNetworkPort::CNetworkPort(const Platform& platform) : m_platform(platform) {}

CNetworkPort::~CNetworkPort() = default;

int CNetworkPort::Configure(const PortSettings& settings)
{
    m_address = settings.portName;
    m_tcpPort = static_cast<uint32_t>(settings.tcpPort);
    return 1;
}

int CNetworkPort::Open()
{
    // 1. Create the socket.
    m_socket = m_platform.net.NewSocket();
    if (!m_socket || !m_socket->Create()) {
        m_socket.reset();
        m_platform.prompter.MessageBox(nullptr, QStringLiteral("Error : Failed to Create socket!"),
                                       QStringLiteral("Error"), MsgIcon::Error);
        return 0;
    }
    // 2. Connect; blocks until connected, refused or given up.
    if (m_tcpPort > 0xFFFF || !m_socket->Connect(m_address, static_cast<uint16_t>(m_tcpPort))) {
        m_socket->Close();
        m_socket.reset();
        m_platform.prompter.MessageBox(
            nullptr,
            QStringLiteral("Error : Failed to connected \r\nPlease, check IP port configuration in "
                           "printer control pannel \"PORT\""),
            QStringLiteral("Error"), MsgIcon::Error);
        return 0;
    }
    // 3.
    return 1;
}

void CNetworkPort::Close()
{
    if (m_socket) {
        m_socket->Close();
        m_socket.reset();
    }
}

int CNetworkPort::Write(const uint8_t* data, int32_t length)
{
    if (!data || length <= 0 || !m_socket)
        return 0;
    int sent = 0;
    // 1. Full pieces, each followed by a pause while more remains.
    while (length - sent > kPieceSize) {
        if (m_socket->Send(data + sent, kPieceSize) < 1)
            return sent;
        sent += kPieceSize;
        m_platform.clock.Sleep(kPiecePauseMs);
    }
    // 2. The rest.
    const int rest = length - sent;
    if (m_socket->Send(data + sent, rest) < 1)
        return sent;
    sent += rest;
    // 3.
    return sent;
}

int CNetworkPort::Read(uint8_t* buffer, int32_t length)
{
    if (!buffer || length <= 0 || !m_socket)
        return 0;
    return m_socket->Receive(buffer, length);
}

int CNetworkPort::ReadWithin(uint8_t* buffer, int32_t length, int32_t timeoutMs)
{
    if (!buffer || length <= 0 || !m_socket)
        return 0;
    return m_socket->ReceiveWithin(buffer, length, timeoutMs);
}
