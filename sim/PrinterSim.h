#pragma once
#include "sim/Paper.h"
#include "sim/Sensors.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace sim {

// A font image as the printer stored it: the 15-byte header and the N blocks of 256 bytes.
struct FontImage {
    std::vector<uint8_t> header;
    int blockCount = 0;
    std::vector<uint8_t> blocks;
    // The header is one the printer knows: five zero bytes after N, 40h or A0h, then FFh.
    bool headerKnown = false;
};

// What the printer is: its identity and its settings.
struct PrinterState {
    std::string maker = "QUELDOR";
    std::string model = "KVT-610RX";
    std::string firmware = "1.00";
    std::string language = "ENGLISH";
    bool selected = false; // ESC = 1
    // GS a n: the parts of the automatic status the printer sends by itself (0: none). A network
    // printer forgets it with each connection.
    uint8_t autoStatus = 0;
    int selfTestPrints = 0; // GS ( A
    int initCount = 0;      // ESC @

    // Memory switches by number; bit k (1..8) of a switch is (1 << (k - 1)).
    std::map<int, uint8_t> memorySwitches{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {11, 0}, {12, 0}};
    bool userSettingMode = false; // between GS ( E functions 1 and 2
    bool powerSaveOn = false;
    uint8_t powerSaveSeconds = 20;

    int statusSheets = 0;         // 08 39 01 00
    int codePageSheets = 0;       // 08 39 02 00
    std::vector<FontImage> fonts; // font images, in order; the last may still be arriving
    bool rebootNeeded = false;    // a font was stored; it takes effect after a reboot
    // The text printed and its one-byte print controls (LF, HT, CR, FF, CAN), in order.
    std::vector<uint8_t> printData;
    // What came out of the printer, one entry each: "self test", "status sheet",
    // "code page sheet"; print data is in printData.
    std::vector<std::string> printLog;
    Sensors health; // what DLE EOT reports
};

// Ways the printer can misbehave; all off by default.
struct Faults {
    bool silent = false;               // answers nothing
    bool strayByteBeforeReply = false; // one stray byte (0x11) before each reply
    bool noIdByte = false;             // GS I 3 answered with nothing
    bool errorOnId = false;            // GS I 3 answered with 'E'
    bool noPowerSaveReply = false;     // the power-save query answered with nothing
    bool dsrOff = false;               // the serial printer does not hold DSR on
    bool ctsOff = false;               // the serial printer holds CTS off: nothing can be written
    int silentAfterReplyBytes = -1;    // stops answering after this many reply bytes (-1: never)
    int replyDelayMs = 0;              // slow: a transport holds each reply back this long
    // Name and memory switch replies stop half-way through their text and never send
    // their closing 0x00.
    bool shortReply = false;
    // The text of every reply (name, switch characters, the 'c' byte, power-save bytes) is
    // replaced by '?' (0x3F); headers and closing 0x00 stay, so a reader still finds the end.
    bool garbledReply = false;
    // A network transport closes the connection once it has received this many bytes on it
    // (-1: never); the bytes beyond are not taken.
    int dropAfterReceivedBytes = -1;
    // Each reply goes out a byte at a time, this many milliseconds apart (0: a reply goes out
    // whole), as over a slow relay.
    int replyByteGapMs = 0;
    // The printer hangs once it has received this many bytes in all (-1: never): the connection
    // stays, every further byte is taken and dropped unread, and nothing more is answered. How a
    // printer switched off or cut off behind a relay, or hung, meets the program.
    int freezeAfterReceivedBytes = -1;
    // The real-time status requests (DLE EOT n) are answered with nothing, as a printer that
    // does not know them.
    bool noRealTimeStatus = false;
};

// A printer that speaks the program's commands. Replies are a function of state and input;
// bytes may arrive in any pieces.
class PrinterSim {
public:
    // Takes bytes sent to the printer and gives what it answers to them.
    std::vector<uint8_t> Receive(const uint8_t* data, size_t length);

    // Changes what the sensors say (logged as "sensors: " and their words), and gives what the
    // printer sends by itself on it: the automatic status where GS a asked for the part that
    // changed. Printing held while the paper was out or the cover open goes on once both are clear.
    std::vector<uint8_t> SetSensors(const Sensors& health);

    // Forgets a command half received (and a font image half received, which is dropped)
    // so the next byte starts a new command. The settings, identity, logs and completed
    // fonts stay: this is a new conversation with the same printer.
    void ResetParser();

    // Acknowledgement of GS ( E function 1 (user setting mode begins).
    static constexpr std::array<uint8_t, 3> kSettingModeAck{0x37, 0x20, 0x00};
    // Header byte of the power-save reply (its byte 0, which readers ignore).
    static constexpr uint8_t kPowerSaveReplyHeader = 0x50;
    // Header of a font image; the rest of the 15-byte header follows, N at offset 6.
    static constexpr std::array<uint8_t, 6> kFontMagic{0x1C, 0x6C, 0x64, 0x73, 0x58, 0x06};
    static constexpr size_t kFontHeaderSize = 15;
    static constexpr size_t kFontBlockSize = 256;

    PrinterState state;
    Faults faults;
    std::vector<uint8_t> received; // every byte sent to the printer, in order (frozen or not)
    std::vector<std::string> log;  // one line per decoded command
    size_t replyBytesSent = 0;
    // Also gets what is printed, when set (not owned).
    Paper* paper = nullptr;
    // Hears of every command, text and drawer kick, when set (not owned).
    Events* events = nullptr;

private:
    // Decodes one command at m_pending[pos]; gives the bytes it used, 0 if incomplete.
    size_t Decode(size_t pos, std::vector<uint8_t>& reply);
    // A reply in three parts so that the short and garbled faults know what the text is.
    void Reply(std::vector<uint8_t>& out, std::vector<uint8_t> head, std::vector<uint8_t> text,
               std::vector<uint8_t> tail);
    // A command measured whole by the command table; gives its length.
    size_t Execute(const uint8_t* p, size_t length, const std::string& name, size_t nameBytes,
                   std::vector<uint8_t>& reply);
    // GS ( E: the user setting mode and the memory switches.
    void ExecuteSetting(const uint8_t* params, size_t length, std::vector<uint8_t>& reply);
    void Kick(const std::string& command, int pin, int onMs, int offMs);
    void PrintByte(uint8_t byte);
    void ToPaper(const uint8_t* bytes, size_t count);
    // Hands the paper what waits for it, or holds it while the printer is off-line.
    void FlushPaper();
    void OnPaper(std::function<void(Paper&)> action);
    void Settings(bool restart);
    // Logs the print data not yet logged, and the passed-over bytes with passedOver.
    void EndDataRun(bool passedOver = true);
    // Hands the events the text printed since the last command.
    void EndText();
    void Log(std::string line);

    std::vector<uint8_t> m_pending;
    std::vector<uint8_t> m_dataRun; // print data not yet logged
    size_t m_fontRemaining = 0;     // body bytes still due of the font being received
    bool m_frozen = false;
    std::vector<uint8_t> m_paperRun; // bytes for the paper, handed over once a call
    std::vector<uint8_t> m_textRun;  // text for the events, handed over at the next command
    size_t m_passedOver = 0;         // control bytes of no command, not yet logged
    // What the paper gets once the printer is on-line again, in order.
    std::deque<std::function<void(Paper&)>> m_held;
};

} // namespace sim
