#include "fakes/RecordingNet.h"

namespace {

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
        return m_socket.Connect(host, port);
    }
    ConnectFailure LastConnectFailure() const override
    {
        return m_failure ? *m_failure : m_socket.LastConnectFailure();
    }
    int Send(const uint8_t* data, int length) override { return m_socket.Send(data, length); }
    int SendWithin(const uint8_t* data, int length, int timeoutMs) override
    {
        return m_socket.SendWithin(data, length, timeoutMs);
    }
    int Receive(uint8_t* buffer, int length) override { return m_socket.Receive(buffer, length); }
    int ReceiveWithin(uint8_t* buffer, int length, int timeoutMs) override
    {
        const int result = m_socket.ReceiveWithin(buffer, length, timeoutMs);
        m_log.push_back({timeoutMs, result});
        return result;
    }
    void Close() override { m_socket.Close(); }
    bool Broken() const override { return m_socket.Broken(); }

private:
    PosixTcpSocket m_socket;
    std::vector<RecordingNetSystem::Receive>& m_log;
    std::optional<ConnectFailure> m_failure;
};

} // namespace

std::unique_ptr<TcpSocket> RecordingNetSystem::NewSocket()
{
    return std::make_unique<RecordingSocket>(receives, failConnect);
}
