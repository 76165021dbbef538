#include "render/CodePages.h"

#include "exchange/PrinterSettings.h"

#include <cerrno>
#include <iconv.h>

namespace render {

namespace {

// The system's converters are glibc's iconv tables. Where the printer's table has no exact
// counterpart there, the nearest one stands in: the Thai tables read as TIS-620, PC928 as
// ISO-8859-7 (of which it is the Greek standard's form), Katakana as the single-byte half of
// Shift_JIS. Farsi, the old Hebrew table and Khmer have none and show boxes.
constexpr std::array<const char*, kCodePageCount> kCharsets{
    "CP437",     "SHIFT_JIS", "CP850",  "CP860",  "CP863",  "CP865",  "CP1252", "CP866",
    "CP852",     "CP858",     "CP862",  "CP864",  "TIS-620", "CP1253", "CP1254", "CP1257",
    nullptr,     "CP1251",    "CP737",  "CP775",  "TIS-620", nullptr, "CP1255", "TIS-620",
    "TIS-620",   "CP855",     "CP857",  "ISO-8859-7", "TIS-620", "CP1256", "CP1258", nullptr,
    "CP852",     "CP864",     "CP865",  "CP866",  "CP1250"};

static_assert(printersettings::kCodePages.size() == kCodePageCount + 1,
              "the setting page lists one entry before the code pages");

} // namespace

uint8_t EscTArgument(int position)
{
    if (position < 6)
        return static_cast<uint8_t>(position);
    if (position < 10)
        return static_cast<uint8_t>(position + 10);
    return static_cast<uint8_t>(position + 11);
}

int CodePagePositionOf(uint8_t escT)
{
    for (int p = 0; p < kCodePageCount; ++p)
        if (EscTArgument(p) == escT)
            return p;
    return -1;
}

const char* CodePageName(int position)
{
    if (position < 0 || position >= kCodePageCount)
        return "";
    return printersettings::kCodePages[static_cast<size_t>(position) + 1];
}

const char* CodePageCharset(int position)
{
    if (position < 0 || position >= kCodePageCount)
        return nullptr;
    return kCharsets[static_cast<size_t>(position)];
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
