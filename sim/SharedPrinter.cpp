/*
 * Wraps a PrinterSim behind one mutex so a transport thread and its callers can share it. The
 * accessors copy state out under the lock, and Notify passes new log lines to the sink and wakes
 * WaitFor after each change.
 */
#include "sim/SharedPrinter.h"

#include <chrono>

namespace sim {

SharedPrinter::SharedPrinter(PrinterSim printer) : m_printer(std::move(printer)) {}

void SharedPrinter::SetLogSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = std::move(sink);
    // Starting again from zero lets the next Notify pass the whole log so far to the new sink.
    m_logShown = 0;
}

void SharedPrinter::Notify(const char* event)
{
    std::vector<std::string> lines;
    if (event)
        lines.emplace_back(event);
    std::function<void(const std::string&)> sink;
    {
        // The lines and the sink are copied under the lock and used after it is released, so a
        // sink may call the accessors without deadlocking.
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto& log = m_printer.log;
        if (m_sink && m_logShown < log.size())
            lines.insert(lines.end(), log.begin() + static_cast<std::ptrdiff_t>(m_logShown), log.end());
        m_logShown = log.size();
        sink = m_sink;
    }
    if (sink) {
        for (const auto& line : lines)
            sink(line);
    }
    m_changed.notify_all();
}

std::optional<std::string> SharedPrinter::ChangeSensors(const std::string& change, std::string& error)
{
    std::vector<uint8_t> unasked;
    std::string words;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Sensors health = m_printer.state.health;
        // A rejected change returns before SetSensors, leaving the printer as it was.
        if (!ApplyHealthChange(health, change, error))
            return std::nullopt;
        unasked = m_printer.SetSensors(health);
        words = DescribeHealth(health);
    }
    // Sent after the lock is released, as SendUnasked requires.
    if (!unasked.empty())
        SendUnasked(std::move(unasked));
    Notify();
    return words;
}

std::vector<uint8_t> SharedPrinter::Received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_printer.received;
}

std::vector<std::string> SharedPrinter::Log() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_printer.log;
}

PrinterState SharedPrinter::State() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_printer.state;
}

bool SharedPrinter::WaitFor(const std::function<bool(const PrinterSim&)>& pred, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is checked under the lock on every notify and once more at the timeout, so its
    // value at the deadline is what is returned.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(m_printer); });
}

bool SharedPrinter::WaitForReceived(size_t count, int timeoutMs) const
{
    return WaitFor([count](const PrinterSim& p) { return p.received.size() >= count; }, timeoutMs);
}

} // namespace sim
