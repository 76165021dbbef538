#pragma once
#include "platform/Clock.h"
#include "sim/PrinterSim.h"

#include <cstdio>
#include <string>
#include <vector>

// What a simulated printer received and the program's waits between, in order: each byte as
// two hex digits ("1d"), each wait as "sleep N". Bytes and waits are told apart only by this
// order, so a test can compare whole conversations, schedule included.
class Transcript {
public:
    Transcript(VirtualClock& clock, sim::PrinterSim& printer) : m_clock(clock), m_printer(printer)
    {
        m_clock.onSleep = [this](int ms) {
            TakeBytes();
            m_events.push_back("sleep " + std::to_string(ms));
        };
    }
    ~Transcript() { m_clock.onSleep = nullptr; }
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;

    // Starts over from what the printer has received so far.
    void Restart()
    {
        m_events.clear();
        m_taken = m_printer.received.size();
    }
    std::vector<std::string> Events()
    {
        TakeBytes();
        return m_events;
    }

    // Events written the way Events gives them: bytes and "sleep N" entries, for expectations.
    static void Bytes(std::vector<std::string>& events, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t byte : bytes)
            events.push_back(Hex(byte));
    }
    static void Sleeps(std::vector<std::string>& events, int ms, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            events.push_back("sleep " + std::to_string(ms));
    }

private:
    static std::string Hex(uint8_t byte)
    {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        return hex;
    }
    void TakeBytes()
    {
        const std::vector<uint8_t>& received = m_printer.received;
        for (size_t i = m_taken; i < received.size(); ++i)
            m_events.push_back(Hex(received[i]));
        m_taken = received.size();
    }

    VirtualClock& m_clock;
    sim::PrinterSim& m_printer;
    size_t m_taken = 0;
    std::vector<std::string> m_events;
};
