/*
 * Drives one blocking TCP connection to a network printer and puts its failures into words.
 * Configure only stores the address and port. Open creates the socket through the platform and
 * connects, keeping the failure text for OpenError. Write sends data in pieces with pauses through
 * SendPiece, and the reads pass straight to the socket. Close drops the socket, so a later Open
 * builds a new one.
 */
#include "link/CNetworkPort.h"

#include "platform/Clock.h"
#include "platform/MessageTitles.h"
#include "platform/Notifier.h"
#include "platform/Platform.h"
#include "platform/Tcp.h"

#include <QString>

#include <cerrno>
#include <netdb.h>
#include <system_error>

namespace {

std::string ConnectWords(int error)
{
    // Common connect errors get plain words; any other errno falls back to the system's generic
    // message.
    switch (error) {
    case ECONNREFUSED:
        return "connection refused (nothing listens on that port)";
    case EHOSTUNREACH:
        return "no route to host";
    case ENETUNREACH:
        return "the network is unreachable";
    case ETIMEDOUT:
        // Whole seconds, by integer division of the socket's connect bound.
        return "timed out after " + std::to_string(TcpSocket::kConnectTimeoutMs / 1000) + " s";
    case ECONNRESET:
        return "the connection was reset";
    default:
        return std::generic_category().message(error);
    }
}

std::string LookupWords(int code)
{
    switch (code) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    // Only where the platform defines it; it reads the same as an unknown name.
    case EAI_NODATA:
#endif
        return "the name does not resolve";
    case EAI_AGAIN:
        return "the name server could not be reached";
    default:
        return std::string("the name look-up failed: ") + ::gai_strerror(code);
    }
}

} // namespace

std::string NetworkOpenErrorText(const std::string& address, uint32_t tcpPort, const ConnectFailure& failure)
{
    // Any colon marks an IPv6 literal, which is bracketed before the port: "::1" and 9100 give
    // "[::1]:9100".
    const bool ipv6 = address.find(':') != std::string::npos;
    const std::string where = (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(tcpPort);
    switch (failure.step) {
    // No failure step gives an empty text, through the return after the switch.
    case ConnectFailure::Step::None:
        break;
    case ConnectFailure::Step::Address:
        return "\"" + address + "\": not an address";
    case ConnectFailure::Step::Lookup:
        return where + ": " + LookupWords(failure.code);
    case ConnectFailure::Step::LookupTimedOut:
        return where + ": the name look-up timed out after " + std::to_string(TcpSocket::kConnectTimeoutMs / 1000) +
               " s";
    case ConnectFailure::Step::Connect:
        return where + ": " + ConnectWords(failure.code);
    }
    return {};
}

CNetworkPort::CNetworkPort(const Platform& platform) : m_platform(platform) {}

CNetworkPort::~CNetworkPort() = default;

int CNetworkPort::Configure(const PortSettings& settings)
{
    // Nothing is checked here; a bad name or port shows up only when Open connects.
    m_address = settings.portName;
    m_tcpPort = static_cast<uint32_t>(settings.tcpPort);
    return 1;
}

int CNetworkPort::Open()
{
    m_openError.clear();
    // Each Open builds a fresh socket and clears the previous failure text.
    m_socket = m_platform.net.NewSocket();
    if (!m_socket || !m_socket->Create()) {
        m_socket.reset();
        m_platform.notifier.MessageBox(nullptr, QStringLiteral("Error : Failed to Create socket!"), titles::kError,
                                       MsgIcon::Error);
        return 0;
    }
    // Blocks until connected, refused or given up.
    if (m_tcpPort > 0xFFFF || !m_socket->Connect(m_address, static_cast<uint16_t>(m_tcpPort))) {
        m_openError = m_tcpPort > 0xFFFF ? "port " + std::to_string(m_tcpPort) + " is not a TCP port (1 to 65535)"
                                         : NetworkOpenErrorText(m_address, m_tcpPort, m_socket->LastConnectFailure());
        m_socket->Close();
        m_socket.reset();
        // The message box comes in addition to m_openError, which callers read through OpenError.
        m_platform.notifier.MessageBox(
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
        // A short or failed piece ends the write with the count that went out.
        if (!SendPiece(data + sent, kPieceSize, sent))
            return sent;
        if (progress && !progress(sent, length))
            return sent;
        m_platform.clock.Sleep(kPiecePauseMs);
        // A stop asked for during the pause holds the next piece back.
        if (progress && !progress(sent, length))
            return sent;
    }
    // Progress for the last piece is reported whatever its outcome; the result is the byte count
    // SendPiece built up.
    SendPiece(data + sent, length - sent, sent);
    if (progress)
        progress(sent, length);
    return sent;
}

bool CNetworkPort::SendPiece(const uint8_t* piece, int size, int& sent)
{
    // A printer that stops taking data fails the write after the links' write bound rather
    // than holding the program for ever; what went out until then is counted. A piece is at
    // most kPieceSize bytes, so its bound fits an int.
    const int n = m_socket->SendWithin(piece, size, static_cast<int>(WriteBoundMs(size)));
    // Only a positive count is added, so a failed send leaves sent unchanged.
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
