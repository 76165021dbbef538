#include "protocol/ReceiptCommands.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace protocol {

namespace {

constexpr uint8_t BS = 0x08, HT = 0x09, LF = 0x0A, FF = 0x0C, CR = 0x0D, DLE = 0x10, CAN = 0x18;
constexpr uint8_t ESC = 0x1B, FS = 0x1C, GS = 0x1D;
constexpr uint8_t EOT = 0x04, ENQ = 0x05, DC4 = 0x14;

using F = CommandForm;

// Longer prefixes before the shorter ones they begin with, so the first match is the closest.
constexpr ReceiptCommand kCommands[] = {
    // Print and paper control by one byte.
    {{HT}, 1, "HT", F::Fixed, 1, 0},
    {{LF}, 1, "LF", F::Fixed, 1, 0},
    {{FF}, 1, "FF", F::Fixed, 1, 0},
    {{CR}, 1, "CR", F::Fixed, 1, 0},
    {{CAN}, 1, "CAN", F::Fixed, 1, 0},
    // Real-time requests.
    {{DLE, EOT}, 2, "DLE EOT", F::Fixed, 3, 0},
    {{DLE, ENQ}, 2, "DLE ENQ", F::Fixed, 3, 0},
    {{DLE, DC4}, 2, "DLE DC4", F::OwnRule, 3, 0},
    // ESC: characters, lines, positions, page mode, the peripherals.
    {{ESC, FF}, 2, "ESC FF", F::Fixed, 2, 0},
    {{ESC, ' '}, 2, "ESC SP", F::Fixed, 3, 0},
    {{ESC, '!'}, 2, "ESC !", F::Fixed, 3, 0},
    {{ESC, '$'}, 2, "ESC $", F::Fixed, 4, 0},
    {{ESC, '%'}, 2, "ESC %", F::Fixed, 3, 0},
    {{ESC, '&'}, 2, "ESC &", F::OwnRule, 5, 0},
    {{ESC, '('}, 2, "ESC (", F::Count16, 5, 0},
    {{ESC, '*'}, 2, "ESC *", F::OwnRule, 5, 0},
    {{ESC, '-'}, 2, "ESC -", F::Fixed, 3, 0},
    {{ESC, '2'}, 2, "ESC 2", F::Fixed, 2, 0},
    {{ESC, '3'}, 2, "ESC 3", F::Fixed, 3, 0},
    {{ESC, '<'}, 2, "ESC <", F::Fixed, 2, 0},
    {{ESC, '='}, 2, "ESC =", F::Fixed, 3, 0},
    {{ESC, '?'}, 2, "ESC ?", F::Fixed, 3, 0},
    {{ESC, '@'}, 2, "ESC @", F::Fixed, 2, 0},
    {{ESC, 'D'}, 2, "ESC D", F::UntilNul, 2, 33},
    {{ESC, 'E'}, 2, "ESC E", F::Fixed, 3, 0},
    {{ESC, 'G'}, 2, "ESC G", F::Fixed, 3, 0},
    {{ESC, 'J'}, 2, "ESC J", F::Fixed, 3, 0},
    {{ESC, 'K'}, 2, "ESC K", F::Fixed, 3, 0},
    {{ESC, 'L'}, 2, "ESC L", F::Fixed, 2, 0},
    {{ESC, 'M'}, 2, "ESC M", F::Fixed, 3, 0},
    {{ESC, 'R'}, 2, "ESC R", F::Fixed, 3, 0},
    {{ESC, 'S'}, 2, "ESC S", F::Fixed, 2, 0},
    {{ESC, 'T'}, 2, "ESC T", F::Fixed, 3, 0},
    {{ESC, 'U'}, 2, "ESC U", F::Fixed, 3, 0},
    {{ESC, 'V'}, 2, "ESC V", F::Fixed, 3, 0},
    {{ESC, 'W'}, 2, "ESC W", F::Fixed, 10, 0},
    {{ESC, '\\'}, 2, "ESC \\", F::Fixed, 4, 0},
    {{ESC, 'a'}, 2, "ESC a", F::Fixed, 3, 0},
    {{ESC, 'c'}, 2, "ESC c", F::Fixed, 4, 0},
    {{ESC, 'd'}, 2, "ESC d", F::Fixed, 3, 0},
    {{ESC, 'e'}, 2, "ESC e", F::Fixed, 3, 0},
    {{ESC, 'i'}, 2, "ESC i", F::Fixed, 2, 0},
    {{ESC, 'm'}, 2, "ESC m", F::Fixed, 2, 0},
    {{ESC, 'p'}, 2, "ESC p", F::Fixed, 5, 0},
    {{ESC, 'r'}, 2, "ESC r", F::Fixed, 3, 0},
    {{ESC, 't'}, 2, "ESC t", F::Fixed, 3, 0},
    {{ESC, 'u'}, 2, "ESC u", F::Fixed, 3, 0},
    {{ESC, 'v'}, 2, "ESC v", F::Fixed, 2, 0},
    {{ESC, '{'}, 2, "ESC {", F::Fixed, 3, 0},
    // FS: double-byte characters and stored images.
    {{FS, '!'}, 2, "FS !", F::Fixed, 3, 0},
    {{FS, '&'}, 2, "FS &", F::Fixed, 2, 0},
    {{FS, '('}, 2, "FS (", F::Count16, 5, 0},
    {{FS, '-'}, 2, "FS -", F::Fixed, 3, 0},
    {{FS, '.'}, 2, "FS .", F::Fixed, 2, 0},
    {{FS, '2'}, 2, "FS 2", F::Fixed, 76, 0}, // c1 c2 and a 24 x 24 character
    {{FS, '?'}, 2, "FS ?", F::Fixed, 4, 0},
    {{FS, 'C'}, 2, "FS C", F::Fixed, 3, 0},
    {{FS, 'S'}, 2, "FS S", F::Fixed, 4, 0},
    {{FS, 'W'}, 2, "FS W", F::Fixed, 3, 0},
    {{FS, 'g', '1'}, 3, "FS g 1", F::Count16, 10, 0},
    {{FS, 'g', '2'}, 3, "FS g 2", F::Fixed, 10, 0},
    {{FS, 'l'}, 2, "font image", F::OwnRule, 15, 0},
    {{FS, 'p'}, 2, "FS p", F::Fixed, 4, 0},
    {{FS, 'q'}, 2, "FS q", F::OwnRule, 3, 0},
    // GS: sizes, barcodes, graphics, status, cutting.
    {{GS, '!'}, 2, "GS !", F::Fixed, 3, 0},
    {{GS, '$'}, 2, "GS $", F::Fixed, 4, 0},
    {{GS, '('}, 2, "GS (", F::Count16, 5, 0},
    {{GS, '*'}, 2, "GS *", F::OwnRule, 4, 0},
    {{GS, '/'}, 2, "GS /", F::Fixed, 3, 0},
    {{GS, ':'}, 2, "GS :", F::Fixed, 2, 0},
    {{GS, '8'}, 2, "GS 8", F::Count32, 7, 0},
    {{GS, 'B'}, 2, "GS B", F::Fixed, 3, 0},
    {{GS, 'E'}, 2, "GS E", F::Fixed, 3, 0},
    {{GS, 'H'}, 2, "GS H", F::Fixed, 3, 0},
    {{GS, 'I'}, 2, "GS I", F::Fixed, 3, 0},
    {{GS, 'L'}, 2, "GS L", F::Fixed, 4, 0},
    {{GS, 'P'}, 2, "GS P", F::Fixed, 4, 0},
    {{GS, 'Q', '0'}, 3, "GS Q 0", F::OwnRule, 8, 0},
    {{GS, 'T'}, 2, "GS T", F::Fixed, 3, 0},
    {{GS, 'V'}, 2, "GS V", F::OwnRule, 3, 0},
    {{GS, 'W'}, 2, "GS W", F::Fixed, 4, 0},
    {{GS, '\\'}, 2, "GS \\", F::Fixed, 4, 0},
    {{GS, '^'}, 2, "GS ^", F::Fixed, 5, 0},
    {{GS, 'a'}, 2, "GS a", F::Fixed, 3, 0},
    {{GS, 'b'}, 2, "GS b", F::Fixed, 3, 0},
    {{GS, 'c'}, 2, "GS c", F::Fixed, 2, 0},
    {{GS, 'f'}, 2, "GS f", F::Fixed, 3, 0},
    {{GS, 'g'}, 2, "GS g", F::Fixed, 6, 0},
    {{GS, 'h'}, 2, "GS h", F::Fixed, 3, 0},
    {{GS, 'j'}, 2, "GS j", F::Fixed, 3, 0},
    {{GS, 'k'}, 2, "GS k", F::OwnRule, 4, 0},
    {{GS, 'r'}, 2, "GS r", F::Fixed, 3, 0},
    {{GS, 'v', '0'}, 3, "GS v 0", F::OwnRule, 8, 0},
    {{GS, 'w'}, 2, "GS w", F::Fixed, 3, 0},
    // The printer's own: the status and code page sheets, and the power save.
    {{BS, '9'}, 2, "BS 9", F::Fixed, 4, 0},
    {{BS, '^', 'P'}, 3, "BS ^ P", F::OwnRule, 4, 0},
};

size_t Word(const uint8_t* p)
{
    return p[0] | (static_cast<size_t>(p[1]) << 8);
}

// A length from the parameters; 0 while they have not all arrived.
size_t OwnLength(const ReceiptCommand& command, const uint8_t* p, size_t n)
{
    const uint8_t first = command.prefix[0];
    const uint8_t second = command.prefix[1];
    if (first == DLE) { // DLE DC4 fn: pulse (1), power off (2), clear buffers (8), other functions
        if (n < 3)
            return 0;
        switch (p[2]) {
        case 1:
        case 2:
            return 5;
        case 7:
            return 4;
        case 8:
            return 10;
        default:
            return 3;
        }
    }
    if (first == BS) { // BS ^ P 1 asks the power save; BS ^ P 0 n t sets it
        if (n < 4)
            return 0;
        return p[3] == '0' ? 6 : 4;
    }
    if (first == ESC && second == '*') { // ESC * m nL nH: one or three bytes a column
        if (n < 5)
            return 0;
        return 5 + Word(p + 3) * (p[2] >= 32 ? 3 : 1);
    }
    if (first == ESC && second == '&') { // ESC & y c1 c2, then x and y * x bytes for each character
        if (n < 5)
            return 0;
        size_t at = 5;
        for (int c = p[3]; c <= p[4]; ++c) {
            if (n <= at)
                return 0;
            at += 1 + static_cast<size_t>(p[at]) * p[2];
        }
        return at;
    }
    if (first == FS && second == 'l') { // a font image: header, then N blocks of 256 bytes
        if (n < 15)
            return 0;
        return 15 + Word(p + 6) * 256;
    }
    if (first == FS && second == 'q') { // FS q n, then n images of xL xH yL yH and their bytes
        if (n < 3)
            return 0;
        size_t at = 3;
        for (int image = 0; image < p[2]; ++image) {
            if (n < at + 4)
                return 0;
            at += 4 + Word(p + at) * Word(p + at + 2) * 8;
        }
        return at;
    }
    if (first == GS && second == '*') { // GS * x y: x * y * 8 bytes
        if (n < 4)
            return 0;
        return 4 + static_cast<size_t>(p[2]) * p[3] * 8;
    }
    if (first == GS && (second == 'v' || second == 'Q')) { // GS v 0 m xL xH yL yH: x * y bytes
        if (n < 8)
            return 0;
        return 8 + Word(p + 4) * Word(p + 6);
    }
    if (first == GS && second == 'V') { // GS V m, with a feed n after the cutting modes that feed
        if (n < 3)
            return 0;
        const uint8_t m = p[2];
        return (m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104) ? 4 : 3;
    }
    if (first == GS && second == 'k') { // GS k m: data up to NUL (m 0 to 6), or n then n bytes
        if (n < 3)
            return 0;
        if (p[2] <= 6) {
            // At most 255 characters: without a NUL by then, the printer takes what came.
            constexpr size_t kMostData = 255;
            const size_t look = std::min(n - 3, kMostData + 1);
            const uint8_t* end = static_cast<const uint8_t*>(std::memchr(p + 3, 0, look));
            if (end)
                return static_cast<size_t>(end - p) + 1;
            return look == kMostData + 1 ? 3 + look : 0;
        }
        if (n < 4)
            return 0;
        return 4 + p[3];
    }
    return command.size;
}

bool Matches(const ReceiptCommand& command, const uint8_t* p, size_t n)
{
    const size_t have = std::min<size_t>(n, command.prefixSize);
    return std::memcmp(p, command.prefix, have) == 0;
}

bool IsCommandByte(uint8_t byte)
{
    return byte == ESC || byte == GS || byte == FS || byte == DLE || byte == BS;
}

} // namespace

CommandMeasure MeasureCommand(const uint8_t* p, size_t n)
{
    const ReceiptCommand* found = nullptr;
    bool partial = false;
    for (const ReceiptCommand& command : kCommands) {
        if (!Matches(command, p, n))
            continue;
        if (n < command.prefixSize) {
            partial = true; // the bytes so far begin this command; more may name it
            continue;
        }
        found = &command;
        break;
    }
    if (!found) {
        if (partial)
            return {CommandMeasure::NeedMore};
        if (IsCommandByte(p[0]))
            return {n < 2 ? CommandMeasure::NeedMore : CommandMeasure::Unknown};
        return {CommandMeasure::Data};
    }
    size_t length = 0;
    switch (found->form) {
    case F::Fixed:
        length = found->size;
        break;
    case F::Count16:
        length = n < found->size ? 0 : found->size + Word(p + found->size - 2);
        break;
    case F::Count32:
        if (n >= found->size) {
            const uint8_t* c = p + found->size - 4;
            length = found->size + (c[0] | (static_cast<size_t>(c[1]) << 8) | (static_cast<size_t>(c[2]) << 16) |
                                    (static_cast<size_t>(c[3]) << 24));
        }
        break;
    case F::UntilNul: {
        if (n <= found->size)
            break;
        const size_t look = std::min<size_t>(n - found->size, found->limit);
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(p + found->size, 0, look));
        if (end)
            length = static_cast<size_t>(end - p) + 1;
        else if (look == found->limit)
            length = found->size + found->limit; // no terminator within the limit: the printer stops there
        break;
    }
    case F::OwnRule:
        length = OwnLength(*found, p, n);
        break;
    }
    if (length == 0 || n < length)
        return {CommandMeasure::NeedMore, length, found};
    return {CommandMeasure::Complete, length, found};
}

std::string CommandName(const CommandMeasure& measure, const uint8_t* p)
{
    if (!measure.command || measure.result != CommandMeasure::Complete)
        return measure.command ? measure.command->name : std::string();
    std::string name = measure.command->name;
    // The families of functions: GS ( L, ESC ( A, FS ( A, GS 8 L.
    const uint8_t* prefix = measure.command->prefix;
    if ((prefix[1] == '(' || (prefix[0] == GS && prefix[1] == '8')) && measure.length > 2 && p[2] >= 0x21 &&
        p[2] < 0x7F)
        name += std::string(" ") + static_cast<char>(p[2]);
    return name;
}

const ReceiptCommand* ReceiptCommandsBegin()
{
    return std::begin(kCommands);
}
const ReceiptCommand* ReceiptCommandsEnd()
{
    return std::end(kCommands);
}

} // namespace protocol
