#pragma once
#include <cstdint>
#include <memory>
#include <string>

// Why the last Connect failed: the step that failed and the code the system gave for it.
struct ConnectFailure {
    enum class Step {
        None,
        Address,        // a text meant as a numeric address that is none ("1.2.3", "999.1.1.1")
        Lookup,         // the name did not resolve; code is the resolver's (EAI_...)
        LookupTimedOut, // the name server did not answer within the connect bound
        Connect,        // code is an errno value (ECONNREFUSED, EHOSTUNREACH, ETIMEDOUT, ...)
    };
    Step step = Step::None;
    int code = 0;
    bool operator==(const ConnectFailure&) const = default;
};

// A blocking TCP stream socket.
class TcpSocket {
public:
    // Upper bound of one Connect, the name look-up and all addresses of the host together.
    static constexpr int kConnectTimeoutMs = 20000;

    virtual ~TcpSocket() = default;
    virtual bool Create() = 0;
    // Blocks until connected, refused, or the attempt is given up; true when connected.
    virtual bool Connect(const std::string& host, uint16_t port) = 0;
    // Why the last Connect failed; Step::None after a success.
    virtual ConnectFailure LastConnectFailure() const = 0;
    // Sends the whole piece; gives its length, or -1 on an error.
    virtual int Send(const uint8_t* data, int length) = 0;
    // As Send, but gives up once timeoutMs have passed without the whole piece gone, and then
    // gives the bytes that went out by then (-1 only when an error came before any byte).
    virtual int SendWithin(const uint8_t* data, int length, int timeoutMs) = 0;
    // Blocks until at least one byte has come; 0 when the peer closed, -1 on an error.
    virtual int Receive(uint8_t* buffer, int length) = 0;
    // As Receive, but gives up after timeoutMs and then gives 0 as if nothing came
    // (a closed peer also gives 0).
    virtual int ReceiveWithin(uint8_t* buffer, int length, int timeoutMs) = 0;
    virtual void Close() = 0;
    // True once the connection is known closed by the peer or broken: nothing more will come
    // over it.
    virtual bool Broken() const = 0;
};

class NetSystem {
public:
    virtual ~NetSystem() = default;
    virtual std::unique_ptr<TcpSocket> NewSocket() = 0;
};
