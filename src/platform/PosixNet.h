#pragma once
#include "platform/Tcp.h"

#include <chrono>
#include <optional>

class Clock;

// A blocking TCP stream socket over POSIX sockets. Every failing call leaves errno as the
// system set it, for the caller to report.
class PosixTcpSocket : public TcpSocket {
public:
    // Upper bound of one Connect, all addresses of the host together.
    static constexpr int kConnectTimeoutMs = 20000;

    // Every wait calls the clock's idle hook while it lasts, when a clock is given.
    explicit PosixTcpSocket(const Clock* clock = nullptr) : m_clock(clock) {}
    ~PosixTcpSocket() override;
    PosixTcpSocket(const PosixTcpSocket&) = delete;
    PosixTcpSocket& operator=(const PosixTcpSocket&) = delete;

    bool Create() override;
    bool Connect(const std::string& host, uint16_t port) override;
    int Send(const uint8_t* data, int length) override;
    int SendWithin(const uint8_t* data, int length, int timeoutMs) override;
    int Receive(uint8_t* buffer, int length) override;
    int ReceiveWithin(uint8_t* buffer, int length, int timeoutMs) override;
    void Close() override;
    bool Broken() const override;

    int Handle() const { return m_fd; }

private:
    int SendUntil(const uint8_t* data, int length, std::optional<std::chrono::steady_clock::time_point> deadline);
    // False, with errno set, when no transfer can start: no socket, or a bad buffer.
    bool CanTransfer(const void* bytes, int length) const;

    const Clock* m_clock = nullptr;
    int m_fd = -1;
    int m_family = 0;
    bool m_used = false; // a connect was tried on m_fd; a new attempt needs a new socket
    mutable bool m_broken = false;
};

// Blocking TCP sockets of this machine.
class PosixNetSystem : public NetSystem {
public:
    explicit PosixNetSystem(const Clock* clock = nullptr) : m_clock(clock) {}
    std::unique_ptr<TcpSocket> NewSocket() override;

private:
    const Clock* m_clock;
};
