#pragma once
#include <array>
#include <cstdint>
#include <optional>

// The printer's code pages, one row each, for every place that names or selects one: the
// Command Test Editor's picker (ESC t in print data), the printer setting page and talo-cli
// (the number the memory switches store), and the renderer (which system table gives its
// characters). The two numberings differ: ESC t leaves 06-0f and 14 unused, the switches count
// on without gaps.
//
// The system tables are glibc's iconv ones. Where the printer's table has no exact counterpart
// there, the nearest one stands in: the Thai tables read as TIS-620, PC928 as ISO-8859-7 (of
// which it is the Greek standard's form), Katakana as the single-byte half of Shift_JIS. Farsi,
// the old Hebrew table and Khmer have none, and the renderer draws their upper half as boxes.
struct CodePage {
    const char* name;     // as the lists show it, misspellings included
    uint8_t escT;         // the argument n of ESC t that selects it
    uint8_t switchNumber; // the number MSW2 pins 3 to 8 store for it
    const char* charset;  // the iconv name of its upper half; null for none
};

inline constexpr std::array<CodePage, 37> kCodePageTable{{
    {"PC437 (USA: Standard Europe)", 0x00, 0, "CP437"},
    {"Katakana", 0x01, 1, "SHIFT_JIS"},
    {"PC850 (Multilingual)", 0x02, 2, "CP850"},
    {"PC860 (Portugues)", 0x03, 3, "CP860"},
    {"PC863 (Canadian-French)", 0x04, 4, "CP863"},
    {"PC865 (Nordic)", 0x05, 5, "CP865"},
    {"WPC1252 (Lantin 1)", 0x10, 6, "CP1252"},
    {"PC866 (Cyrillic #2)", 0x11, 7, "CP866"},
    {"PC852 (Latin 2)", 0x12, 8, "CP852"},
    {"PC858 (Euro)", 0x13, 9, "CP858"},
    {"PC862 (Hebrew DOS code)", 0x15, 10, "CP862"},
    {"PC864 (Arabic)", 0x16, 11, "CP864"},
    {"Thai character code 42", 0x17, 12, "TIS-620"},
    {"WPC1253 (Greek)", 0x18, 13, "CP1253"},
    {"WPC1254 (Turkish)", 0x19, 14, "CP1254"},
    {"WPC1257 (Baltic)", 0x1A, 15, "CP1257"},
    {"Farsi", 0x1B, 16, nullptr},
    {"WPC1251 (Cyrillic)", 0x1C, 17, "CP1251"},
    {"PC737 (Greek)", 0x1D, 18, "CP737"},
    {"PC775 (Baltic)", 0x1E, 19, "CP775"},
    {"Thai character code 14", 0x1F, 20, "TIS-620"},
    {"Hebrew Old code", 0x20, 21, nullptr},
    {"WPC1255 (Hebrew)", 0x21, 22, "CP1255"},
    {"Thai character code 11", 0x22, 23, "TIS-620"},
    {"Thai character code 18", 0x23, 24, "TIS-620"},
    {"PC855 (Cyrillic)", 0x24, 25, "CP855"},
    {"PC857 (Turkish)", 0x25, 26, "CP857"},
    {"PC928 (Greek)", 0x26, 27, "ISO-8859-7"},
    {"Thai character code 16", 0x27, 28, "TIS-620"},
    {"WPC1256 (ARB)", 0x28, 29, "CP1256"},
    {"WPC1258 (Vietnam)", 0x29, 30, "CP1258"},
    {"Khmer (Cambodia)", 0x2A, 31, nullptr},
    {"PC852 (MSAN)", 0x2B, 32, "CP852"},
    {"PC864 (CASIO)", 0x2C, 33, "CP864"},
    {"PC865/PC1252 (ADC)", 0x2D, 34, "CP865"},
    {"PC866 (DTK)", 0x2E, 35, "CP866"},
    {"WPC1250 (Czech)", 0x2F, 36, "CP1250"},
}};

// The table's position of the code page ESC t n selects; none for an argument no code page has.
constexpr std::optional<size_t> CodePageOfEscT(uint8_t escT)
{
    for (size_t i = 0; i < kCodePageTable.size(); ++i)
        if (kCodePageTable[i].escT == escT)
            return i;
    return std::nullopt;
}
