#include "fakes/PrinterLine.h"

#include <algorithm>
#include <iterator>
#include <vector>

void PrinterLine::Send(sim::PrinterSim& printer, const uint8_t* data, size_t length)
{
    const std::vector<uint8_t> reply = printer.Receive(data, length);
    const int64_t at = m_clock.NowMs() + std::max(0, printer.faults.replyDelayMs);
    // After every byte already due by then, so replies keep the order of their commands.
    auto pos = std::find_if(m_input.begin(), m_input.end(), [&](const auto& entry) { return entry.first > at; });
    for (uint8_t byte : reply)
        pos = std::next(m_input.insert(pos, {at, byte}));
}

size_t PrinterLine::Take(uint8_t* buffer, size_t length)
{
    size_t n = 0;
    while (n < length && Arrived()) {
        buffer[n++] = m_input.front().second;
        m_input.pop_front();
    }
    return n;
}

void PrinterLine::DropArrived()
{
    while (Arrived())
        m_input.pop_front();
}
