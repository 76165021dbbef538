#pragma once
#include "sim/PrinterSim.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// A printer that a transport's thread serves while the caller looks on: every access goes
// through the accessors below, which hold the lock, and waiters and the log sink hear of every
// change the transport reports.
class SharedPrinter {
public:
    explicit SharedPrinter(PrinterSim printer);

    // Called on the transport's thread with every new log line of the printer, in order, and
    // with the transport's own events (such as "connection opened"). Set it before starting.
    void SetLogSink(std::function<void(const std::string&)> sink);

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

    // Changes the sensors as a control line words it ("paper out", see ApplyHealthChange) and
    // sends what the printer says by itself on it (the automatic status) to the connection
    // that asked for it. Gives the sensors in words, or nothing with the reason in error.
    std::optional<std::string> ChangeSensors(const std::string& change, std::string& error);

    // Waits up to timeoutMs of real time until pred holds, checking it on every change the
    // transport reports (bytes taken, connection accepted or closed). Gives whether it held.
    bool WaitFor(const std::function<bool(const PrinterSim&)>& pred, int timeoutMs) const;
    bool WaitForReceived(size_t count, int timeoutMs) const;

protected:
    // Tells waiters and the log sink about a change (event: an extra line for the sink only);
    // call without the lock.
    void Notify(const char* event = nullptr);
    // Sends bytes the printer sends by itself, not in reply to a command (called without the
    // lock). A transport that serves no peer drops them.
    virtual void SendUnasked(std::vector<uint8_t> bytes) { (void)bytes; }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    PrinterSim m_printer;

private:
    size_t m_logShown = 0;
    std::function<void(const std::string&)> m_sink;
};

} // namespace sim
