#pragma once
#include "platform/Tcp.h"

#include <chrono>
#include <functional>
#include <optional>

class Clock;
struct addrinfo;

// True for a text meant as a numeric address that is none: only digits and dots but not four
// fields of 0 to 255 written without leading zeros ("1.2.3", "999.1.1.1", "127.000.000.001"), or
// with a colon but no IPv6 address ("127.0.0.1:19800:1"). Host names and empty texts are not judged.
bool NotAnAddress(const std::string& host);

// Looks a host name up as getaddrinfo does; the socket calls the system's unless told otherwise.
using Resolver = std::function<int(const char* host, const char* service, const addrinfo* hints, addrinfo** found)>;

// A blocking TCP stream socket over POSIX sockets. Every failing call leaves errno as the
// system set it, for the caller to report.
class PosixTcpSocket : public TcpSocket {
public:
    // Every wait calls the clock's idle hook while it lasts, when a clock is given. A resolver
    // and a shorter bound are for tests of a name server that does not answer.
    explicit PosixTcpSocket(const Clock* clock = nullptr, Resolver resolver = {},
                            int connectTimeoutMs = kConnectTimeoutMs);
    ~PosixTcpSocket() override;
    PosixTcpSocket(const PosixTcpSocket&) = delete;
    PosixTcpSocket& operator=(const PosixTcpSocket&) = delete;

    bool Create() override;
    bool Connect(const std::string& host, uint16_t port) override;
    ConnectFailure LastConnectFailure() const override { return m_failure; }
    int Send(const uint8_t* data, int length) override;
    int SendWithin(const uint8_t* data, int length, int timeoutMs) override;
    int Receive(uint8_t* buffer, int length) override;
    int ReceiveWithin(uint8_t* buffer, int length, int timeoutMs) override;
    void Close() override;
    bool Broken() const override;

    int Handle() const { return m_fd; }

private:
    // Connect's work; on failure sets m_failure and gives false.
    bool TryConnect(const std::string& host, uint16_t port);
    bool Fail(ConnectFailure::Step step, int code);
    int SendUntil(const uint8_t* data, int length, std::optional<std::chrono::steady_clock::time_point> deadline);
    // False, with errno set, when no transfer can start: no socket, or a bad buffer.
    bool CanTransfer(const void* bytes, int length) const;

    const Clock* m_clock = nullptr;
    Resolver m_resolver;
    int m_connectTimeoutMs = kConnectTimeoutMs;
    ConnectFailure m_failure;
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
