#pragma once
#include "platform/Clock.h"
#include "sim/PrinterSim.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

// The receiving side of a fake port with a simulated printer on it, on virtual time: bytes
// written reach the printer at once, and its replies reach the port after the printer's reply
// delay, in time order.
class PrinterLine {
public:
    explicit PrinterLine(const VirtualClock& clock) : m_clock(clock) {}

    // Hands bytes to the printer and schedules what it answers.
    void Send(sim::PrinterSim& printer, const uint8_t* data, size_t length);
    // The moment the next reply byte reaches the port, or -1 when none is on its way.
    int64_t NextArrival() const { return m_input.empty() ? -1 : m_input.front().first; }
    bool Arrived() const { return !m_input.empty() && m_input.front().first <= m_clock.NowMs(); }
    // Takes up to length bytes of what has arrived.
    size_t Take(uint8_t* buffer, size_t length);
    // Drops what has arrived; a reply still on its way comes later.
    void DropArrived();

private:
    const VirtualClock& m_clock;
    std::deque<std::pair<int64_t, uint8_t>> m_input;
};
