#include "link/CNetworkPort.h"

#include "platform/Clock.h"
#include "platform/MessageTitles.h"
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
    m_socket = m_platform.net.NewSocket();
    if (!m_socket || !m_socket->Create()) {
        m_socket.reset();
        m_platform.prompter.MessageBox(nullptr, QStringLiteral("Error : Failed to Create socket!"),
                                       titles::kError, MsgIcon::Error);
        return 0;
    }
    // Blocks until connected, refused or given up.
    if (m_tcpPort > 0xFFFF || !m_socket->Connect(m_address, static_cast<uint16_t>(m_tcpPort))) {
        m_socket->Close();
        m_socket.reset();
        m_platform.prompter.MessageBox(
            nullptr,
            QStringLiteral("Error : Failed to connected \r\nPlease, check IP port configuration in "
                           "printer control pannel \"PORT\""),
            titles::kError, MsgIcon::Error);
        return 0;
    }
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
    return Write(data, length, WriteProgress());
}

int CNetworkPort::Write(const uint8_t* data, int32_t length, const WriteProgress& progress)
{
    if (!data || length <= 0 || !m_socket)
        return 0;
    int sent = 0;
    // Full pieces first, each followed by a pause while more remains: the printer's buffer
    // takes a piece at a time.
    while (length - sent > kPieceSize) {
        if (!SendPiece(data + sent, kPieceSize, sent))
            return sent;
        if (progress && !progress(sent, length))
            return sent;
        m_platform.clock.Sleep(kPiecePauseMs);
        // A stop asked for during the pause holds the next piece back.
        if (progress && !progress(sent, length))
            return sent;
    }
    SendPiece(data + sent, length - sent, sent);
    if (progress)
        progress(sent, length);
    return sent;
}

bool CNetworkPort::SendPiece(const uint8_t* piece, int size, int& sent)
{
    // A printer that stops taking data fails the write after the serial link's bound rather
    // than holding the program for ever; what went out until then is counted.
    const int n = m_socket->SendWithin(piece, size, WriteBoundMs(size));
    if (n > 0)
        sent += n;
    return n == size;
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
