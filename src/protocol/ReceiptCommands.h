#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The receipt-printer command set by its shape: for each command, the bytes that name it and how
// long it is (fixed, counted by nL nH, pL pH or p1 to p4, up to a terminating NUL, or by its own
// rule), so that a reader of print data can pass over any command whole, one it draws or not.
namespace protocol {

enum class CommandForm {
    Fixed,    // `size` bytes in all
    Count16,  // `size` bytes, the last two a count (low byte first) of the bytes that follow
    Count32,  // `size` bytes, the last four a count (low byte first) of the bytes that follow
    UntilNul, // `size` bytes, then data up to and including a NUL (at most `limit` bytes of it)
    OwnRule,  // a length of its own, from its parameters (bit images, barcodes, character sets)
};

struct ReceiptCommand {
    uint8_t prefix[3];  // the bytes that name it
    uint8_t prefixSize; // 1 to 3
    const char* name;   // "ESC !", "GS ( L"
    CommandForm form;
    uint16_t size;
    uint16_t limit; // UntilNul only
};

// What the bytes at the start of print data are.
struct CommandMeasure {
    enum Result {
        Complete, // a command of `length` bytes, all there
        NeedMore, // a command whose end has not arrived yet
        Unknown,  // a command byte (ESC, GS, FS, DLE, BS) followed by nothing the table names
        Data,     // not a command: a printable byte or one of the control bytes of no command
    } result;
    size_t length = 0;
    const ReceiptCommand* command = nullptr;
};

// Measures the command at p (n bytes, n > 0).
CommandMeasure MeasureCommand(const uint8_t* p, size_t n);

// The command's name with its function byte where the table names a family ("GS ( L", "ESC c 4"
// stays "ESC c"): for logs and reports.
std::string CommandName(const CommandMeasure& measure, const uint8_t* p);

// Every command of the table, for tests and reports.
const ReceiptCommand* ReceiptCommandsBegin();
const ReceiptCommand* ReceiptCommandsEnd();

} // namespace protocol
