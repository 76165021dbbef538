#include "render/CodeTables.h"

#include <cerrno>
#include <iconv.h>

namespace render {

namespace {

bool InTable(int position)
{
    return position >= 0 && position < kCodePageCount;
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
    const char* charset = CodePageCharset(position);
    if (!charset)
        return table;
    iconv_t cd = ::iconv_open("UTF-32LE", charset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return table;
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
    return table;
}

} // namespace render
