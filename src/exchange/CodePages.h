#pragma once
#include <array>
#include <cstdint>

// The printer's code pages, one row each, for every place that names or selects one: the
// Command Test Editor's picker (ESC t in print data), the printer setting page and talo-cli
// (the number the memory switches store). The two numberings differ: ESC t leaves 06-0f and 14
// unused, the switches count on without gaps.
struct CodePage {
    const char* name;     // as the lists show it, misspellings included
    uint8_t escT;         // the argument n of ESC t that selects it
    uint8_t switchNumber; // the number MSW2 pins 3 to 8 store for it
};

inline constexpr std::array<CodePage, 37> kCodePageTable{{
    {"PC437 (USA: Standard Europe)", 0x00, 0},
    {"Katakana", 0x01, 1},
    {"PC850 (Multilingual)", 0x02, 2},
    {"PC860 (Portugues)", 0x03, 3},
    {"PC863 (Canadian-French)", 0x04, 4},
    {"PC865 (Nordic)", 0x05, 5},
    {"WPC1252 (Lantin 1)", 0x10, 6},
    {"PC866 (Cyrillic #2)", 0x11, 7},
    {"PC852 (Latin 2)", 0x12, 8},
    {"PC858 (Euro)", 0x13, 9},
    {"PC862 (Hebrew DOS code)", 0x15, 10},
    {"PC864 (Arabic)", 0x16, 11},
    {"Thai character code 42", 0x17, 12},
    {"WPC1253 (Greek)", 0x18, 13},
    {"WPC1254 (Turkish)", 0x19, 14},
    {"WPC1257 (Baltic)", 0x1A, 15},
    {"Farsi", 0x1B, 16},
    {"WPC1251 (Cyrillic)", 0x1C, 17},
    {"PC737 (Greek)", 0x1D, 18},
    {"PC775 (Baltic)", 0x1E, 19},
    {"Thai character code 14", 0x1F, 20},
    {"Hebrew Old code", 0x20, 21},
    {"WPC1255 (Hebrew)", 0x21, 22},
    {"Thai character code 11", 0x22, 23},
    {"Thai character code 18", 0x23, 24},
    {"PC855 (Cyrillic)", 0x24, 25},
    {"PC857 (Turkish)", 0x25, 26},
    {"PC928 (Greek)", 0x26, 27},
    {"Thai character code 16", 0x27, 28},
    {"WPC1256 (ARB)", 0x28, 29},
    {"WPC1258 (Vietnam)", 0x29, 30},
    {"Khmer (Cambodia)", 0x2A, 31},
    {"PC852 (MSAN)", 0x2B, 32},
    {"PC864 (CASIO)", 0x2C, 33},
    {"PC865/PC1252 (ADC)", 0x2D, 34},
    {"PC866 (DTK)", 0x2E, 35},
    {"WPC1250 (Czech)", 0x2F, 36},
}};
