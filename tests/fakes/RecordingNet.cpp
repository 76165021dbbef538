#include "fakes/RecordingNet.h"

#include "fakes/ServedPrinters.h"

#include <algorithm>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// How often a wait for a printer served here looks again whether anything can still come.
constexpr int kLookAgainMs = 5;

uint16_t LocalPort(int fd)
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
}

class RecordingSocket : public TcpSocket {
public:
    RecordingSocket(std::vector<RecordingNetSystem::Receive>& log, std::optional<ConnectFailure> failure)
        : m_log(log), m_failure(failure)
    {}

    bool Create() override { return m_socket.Create(); }
    bool Connect(const std::string& host, uint16_t port) override
    {
        if (m_failure)
            return false; // as the system would have failed it, without going anywhere
        if (!m_socket.Connect(host, port))
            return false;
        // Against any other peer the receives are the system's, as they are.
        m_clientPort = served::Knows(port) ? LocalPort(m_socket.Handle()) : 0;
        m_serverPort = port;
        m_sent = m_received = 0;
        return true;
    }
    ConnectFailure LastConnectFailure() const override
    {
        return m_failure ? *m_failure : m_socket.LastConnectFailure();
    }
    int Send(const uint8_t* data, int length) override { return Sent(m_socket.Send(data, length)); }
    int SendWithin(const uint8_t* data, int length, int timeoutMs) override
    {
        return Sent(m_socket.SendWithin(data, length, timeoutMs));
    }
    int Receive(uint8_t* buffer, int length) override { return Received(m_socket.Receive(buffer, length)); }
    int ReceiveWithin(uint8_t* buffer, int length, int timeoutMs) override
    {
        const int result = Received(ReceiveUnlessNothingComes(buffer, length, timeoutMs));
        m_log.push_back({timeoutMs, result});
        return result;
    }
    void Close() override
    {
        m_socket.Close();
        m_clientPort = 0;
    }
    bool Broken() const override { return m_socket.Broken(); }

private:
    int Sent(int result)
    {
        if (result > 0)
            m_sent += static_cast<uint64_t>(result);
        return result;
    }
    int Received(int result)
    {
        if (result > 0)
            m_received += static_cast<uint64_t>(result);
        return result;
    }

    // The bounded receive of the system, except that against a printer served here it ends, with
    // nothing, as soon as that printer has answered everything it was sent and all of it has come.
    int ReceiveUnlessNothingComes(uint8_t* buffer, int length, int timeoutMs)
    {
        if (m_clientPort == 0)
            return m_socket.ReceiveWithin(buffer, length, timeoutMs);
        using SteadyClock = std::chrono::steady_clock;
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
        for (int look = 0;; look = kLookAgainMs) {
            // Rounded up, so the whole bound is waited as the system's receive waits it.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            const int wait = static_cast<int>(std::clamp<int64_t>(left, 0, look));
            const int got = m_socket.ReceiveWithin(buffer, length, wait);
            if (got != 0 || wait >= left || m_socket.Broken())
                return got;
            if (served::NothingMoreComes(m_serverPort, m_clientPort, m_sent, m_received))
                return 0;
        }
    }

    PosixTcpSocket m_socket;
    std::vector<RecordingNetSystem::Receive>& m_log;
    std::optional<ConnectFailure> m_failure;
    uint16_t m_serverPort = 0;
    uint16_t m_clientPort = 0; // 0: not connected to a printer served here
    uint64_t m_sent = 0;
    uint64_t m_received = 0;
};

} // namespace

std::unique_ptr<TcpSocket> RecordingNetSystem::NewSocket()
{
    return std::make_unique<RecordingSocket>(receives, failConnect);
}
