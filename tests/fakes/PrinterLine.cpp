#include "fakes/PrinterLine.h"

#include <algorithm>
#include <iterator>
#include <vector>

void PrinterLine::Send(sim::PrinterSim& printer, const uint8_t* data, size_t length)
{
    const std::vector<uint8_t> reply = printer.Receive(data, length);
    int64_t at = m_clock.NowMs() + std::max(0, printer.faults.replyDelayMs);
    // After every byte already due by then, so replies keep the order of their commands; a
    // trickling printer's bytes each a gap after the one before.
    const int gap = std::max(0, printer.faults.replyByteGapMs);
    for (uint8_t byte : reply) {
        auto pos = std::find_if(m_input.begin(), m_input.end(), [&](const auto& entry) { return entry.first > at; });
        m_input.insert(pos, {at, byte});
        at += gap;
    }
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
