#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// What the printer is: its identity and its settings.
struct PrinterState {
    std::string maker = "QUELDOR";
    std::string model = "KVT-610RX";
    std::string firmware = "1.00";
    std::string language = "ENGLISH";
    bool selected = false;        // ESC = 1
    bool autoStatus = true;       // GS a
    int selfTestPrints = 0;       // GS ( A
    int initCount = 0;            // ESC @
};

// Ways the printer can misbehave; all off by default.
struct Faults {
    bool silent = false;          // answers nothing
    bool strayByteBeforeReply = false; // one stray byte (0x11) before each reply
    bool noIdByte = false;        // GS I 3 answered with nothing
    bool errorOnId = false;       // GS I 3 answered with 'E'
    bool dsrOff = false;          // the serial printer does not hold DSR on
    bool ctsOff = false;          // the serial printer holds CTS off: nothing can be written
    int silentAfterReplyBytes = -1; // stops answering after this many reply bytes (-1: never)
};

// A printer that speaks the program's commands. Replies are a function of state and input;
// bytes may arrive in any pieces.
class PrinterSim {
public:
    // Takes bytes sent to the printer and gives what it answers to them.
    std::vector<uint8_t> Receive(const uint8_t* data, size_t length);

    PrinterState state;
    Faults faults;
    std::vector<uint8_t> received;     // every byte sent to the printer, in order
    std::vector<std::string> log;      // one line per decoded command
    size_t replyBytesSent = 0;

private:
    // Decodes one command at the front of m_pending; gives the bytes it used, 0 if incomplete.
    size_t Decode(std::vector<uint8_t>& reply);
    void Reply(std::vector<uint8_t>& out, std::vector<uint8_t> bytes);

    std::vector<uint8_t> m_pending;
};

} // namespace sim
