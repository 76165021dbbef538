#include "render/CodeTables.h"

#include <cerrno>
#include <iconv.h>

namespace render {

namespace {

bool InTable(int position)
{
    return position >= 0 && position < kCodePageCount;
}

// The Katakana page holds graphics where Shift_JIS has its lead bytes: 0x80-0x87 the lower
// blocks, 0x88-0x8F the left blocks and a cross, 0x90-0x9F lines, corners and arcs (receipt
// software draws its rules with 0x95).
constexpr uint8_t kKatakanaEscT = 0x01;
constexpr char32_t kKatakanaGraphics[32] = {
    U'\u2581', U'\u2582', U'\u2583', U'\u2584', U'\u2585', U'\u2586', U'\u2587', U'\u2588',
    U'\u258F', U'\u258E', U'\u258D', U'\u258C', U'\u258B', U'\u258A', U'\u2589', U'\u253C',
    U'\u2534', U'\u252C', U'\u2524', U'\u251C', U'\u2594', U'\u2500', U'\u2502', U'\u2595',
    U'\u250C', U'\u2510', U'\u2514', U'\u2518', U'\u256D', U'\u256E', U'\u2570', U'\u256F',
};

// The upper half from the system's converter; a byte it has no single character for stays 0.
void FillUpperHalf(CodeTable& table, const char* charset)
{
    iconv_t cd = ::iconv_open("UTF-32LE", charset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return;
    for (int byte = 0x80; byte < 0x100; ++byte) {
        char in = static_cast<char>(byte);
        unsigned char out[8] = {};
        char* inPtr = &in;
        char* outPtr = reinterpret_cast<char*>(out);
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr); // a fresh state for every byte
        const size_t done = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // A lead byte of a two-byte character, or a byte the table leaves empty, has no
        // character of its own.
        if (done == static_cast<size_t>(-1) || inLeft != 0 || sizeof out - outLeft != 4)
            continue;
        const char32_t c = static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (out[3] << 24));
        if (c >= 0x20 && !(c >= 0x7F && c < 0xA0))
            table[static_cast<size_t>(byte)] = c;
    }
    ::iconv_close(cd);
}

} // namespace

uint8_t EscTArgument(int position)
{
    return InTable(position) ? kCodePageTable[static_cast<size_t>(position)].escT : 0;
}

int CodePagePositionOf(uint8_t escT)
{
    const std::optional<size_t> position = CodePageOfEscT(escT);
    return position ? static_cast<int>(*position) : -1;
}

const char* CodePageName(int position)
{
    return InTable(position) ? kCodePageTable[static_cast<size_t>(position)].name : "";
}

const char* CodePageCharset(int position)
{
    return InTable(position) ? kCodePageTable[static_cast<size_t>(position)].charset : nullptr;
}

CodeTable BuildCodeTable(int position)
{
    CodeTable table{};
    for (char32_t c = 0x20; c < 0x7F; ++c)
        table[c] = c;
    if (const char* charset = CodePageCharset(position))
        FillUpperHalf(table, charset);
    if (EscTArgument(position) == kKatakanaEscT)
        for (int byte = 0x80; byte < 0xA0; ++byte)
            table[static_cast<size_t>(byte)] = kKatakanaGraphics[byte - 0x80];
    return table;
}

} // namespace render
