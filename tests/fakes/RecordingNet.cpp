#include "fakes/RecordingNet.h"

namespace {

class RecordingSocket : public TcpSocket {
public:
    explicit RecordingSocket(std::vector<RecordingNetSystem::Receive>& log) : m_log(log) {}

    bool Create() override { return m_socket.Create(); }
    bool Connect(const std::string& host, uint16_t port) override { return m_socket.Connect(host, port); }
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
};

} // namespace

std::unique_ptr<TcpSocket> RecordingNetSystem::NewSocket()
{
    return std::make_unique<RecordingSocket>(receives);
}
