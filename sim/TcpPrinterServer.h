#pragma once
#include "sim/PrinterSim.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(const std::string& host);

// A network printer: listens on one address, serves one connection at a time on its own
// thread and feeds what arrives to a PrinterSim. The printer is shared with the caller, so
// every access goes through the accessors below, which hold the lock.
class TcpPrinterServer {
public:
    explicit TcpPrinterServer(PrinterSim printer = PrinterSim());
    ~TcpPrinterServer();
    TcpPrinterServer(const TcpPrinterServer&) = delete;
    TcpPrinterServer& operator=(const TcpPrinterServer&) = delete;

    // Called on the server thread with every new log line of the printer, in order, and with
    // "connection opened" / "connection closed".
    // Set it before Start.
    void SetLogSink(std::function<void(const std::string&)> sink);

    // Listens on host (a numeric address or "localhost") and port (0: the system chooses) and
    // starts serving. False, with the reason in error, when the address cannot be used.
    bool Start(const std::string& host, uint16_t port, std::string* error = nullptr);
    // Closes the connection and the listening socket and joins the thread. Bounded: the
    // thread waits only in poll, which the stop request wakes.
    void Stop();

    uint16_t Port() const { return m_port; }

    // Runs f on the printer under the lock and gives its result.
    template <class F>
    auto WithPrinter(F&& f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f(m_printer);
    }
    std::vector<uint8_t> Received() const;
    std::vector<std::string> Log() const;
    PrinterState State() const;
    int Connections() const;      // accepted so far
    bool HasConnection() const;   // one is being served now

    // Waits up to timeoutMs of real time until pred holds, checking it on every change the
    // server makes (bytes taken, connection accepted or closed). Gives whether it held.
    bool WaitFor(const std::function<bool(const PrinterSim&)>& pred, int timeoutMs) const;
    bool WaitForReceived(size_t count, int timeoutMs) const;
    bool WaitForConnected(int timeoutMs) const;        // a connection is being served
    bool WaitForConnectionClosed(int timeoutMs) const; // one was served and none is now

    // Closes the connection being served, as a printer that goes away.
    void DropConnection();

private:
    void Run();
    void Serve(int fd);
    void Wake();
    void DrainWake();
    // Tells waiters and the log sink about a change (event: an extra line for the sink only);
    // call without the lock.
    void Notify(const char* event = nullptr);
    // Waits up to ms for a wake-up; true when the server should leave the connection.
    bool PauseUnlessWoken(int ms);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    PrinterSim m_printer;
    int m_connections = 0;
    bool m_connected = false;
    size_t m_logShown = 0;
    std::function<void(const std::string&)> m_sink;

    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_dropRequested{false};
    int m_listenFd = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

} // namespace sim
