#pragma once
#include "sim/PrinterSim.h"
#include "sim/SharedPrinter.h"
#include "sim/WakePipe.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace sim {

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(const std::string& host);

// A network printer: listens on one address, serves one connection at a time on its own
// thread and feeds what arrives to a PrinterSim. Each connection starts with a fresh command
// parser and no automatic status (a client that wants it asks with GS a); the printer's settings
// and logs carry over. The log sink also hears
// "connection opened" and "connection closed".
class TcpPrinterServer : public SharedPrinter {
public:
    explicit TcpPrinterServer(PrinterSim printer = PrinterSim());
    ~TcpPrinterServer();
    TcpPrinterServer(const TcpPrinterServer&) = delete;
    TcpPrinterServer& operator=(const TcpPrinterServer&) = delete;

    // Listens on host (a numeric address or "localhost") and port (0: the system chooses) and
    // starts serving. False, with the reason in error, when the address cannot be used.
    bool Start(const std::string& host, uint16_t port, std::string* error = nullptr);
    // Closes the connection and the listening socket and joins the thread. Bounded: the
    // thread waits only in poll, which the stop request wakes.
    void Stop();

    uint16_t Port() const { return m_port; }

    int Connections() const;    // accepted so far
    bool HasConnection() const; // one is being served now

    bool WaitForConnected(int timeoutMs) const;        // a connection is being served
    bool WaitForConnectionClosed(int timeoutMs) const; // one was served and none is now

    // Closes the connection being served, as a printer that goes away.
    void DropConnection();

    // The connection being served: the client's port, the bytes taken from it and the bytes of
    // the replies made to them (sent or still held back). A client on this machine whose counts
    // agree has nothing more coming until it sends again.
    struct Served {
        uint16_t peerPort = 0;
        uint64_t taken = 0;
        uint64_t answered = 0;
    };
    // Empty while no connection is served.
    std::optional<Served> Serving() const;

protected:
    void SendUnasked(std::vector<uint8_t> bytes) override;

private:
    void Run();
    void Serve(int fd);
    // Waits up to ms, less when woken.
    void PauseUnlessWoken(int ms);

    int m_connections = 0;
    bool m_connected = false;
    Served m_served;

    // What the printer sends by itself, for the serving thread to send; guarded by its mutex.
    std::mutex m_unaskedMutex;
    std::vector<uint8_t> m_unasked;

    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_dropRequested{false};
    int m_listenFd = -1;
    WakePipe m_wake;
    uint16_t m_port = 0;
    std::thread m_thread;
};

} // namespace sim
