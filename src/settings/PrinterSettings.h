#pragma once
#include "protocol/CodePages.h"
#include "settings/PrinterStatus.h"

#include <array>
#include <cstdint>
#include <optional>

// The named settings that some memory switch pins carry (code page, print speed, emulation,
// single-byte and double-byte font), and the rules between those pins and the positions of the
// printer setting page's lists. Plain functions over the record, so the page and a command line
// show and set the same choices.
namespace printersettings {

// The lists' entries in order; position 0 of every list means "leave the pins alone". The
// texts are the ones the printer's users know, misspellings included.
inline constexpr std::array<const char*, 4> kPrintSpeeds{"No Change", "Print speed 3 [Default]", "Print speed 2",
                                                         "Print speed 1"};
inline constexpr std::array<const char*, 6> kEmulations{"No Change",   "Emulation 1 [Default]", "Emulation 2",
                                                        "Emulation 3", "Emulation 4",           "Emulation 5"};
inline constexpr std::array<const char*, 4> kSingleByteFonts{"No Chnage", "Font A (12x24)", "Font B (9x17)",
                                                             "Font C (9x24)"};

// The double-byte font list, one row per position: what each choice writes to MSW12 and the font
// image it downloads afterwards. The font images are found from these rows, so the list and the
// images cannot name different fonts.
struct DoubleByteFont {
    const char* name; // the list's entry
    int code;         // the MSW12 code; -1 for none
    int imageId;      // the font image sent after the switches; 0 for none
};
inline constexpr std::array<DoubleByteFont, 7> kDoubleByteFontTable{{
    {"No Change", -1, 0},
    {"[Single Byte Font]", 0, 0}, // the single-byte font
    {"KS5601(Korean)", 1, 144},
    {"GB2312(Simplified Chinese)", 2, 142}, // both Chinese fonts share one code
    {"BIG5(Traditional Chinese)", 2, 141},
    {"BIG5_Serif[Chinese ]", 3, 143},
    {"SHIFT-JIS(Japanese)", -1, 161},
}};
inline constexpr std::array<const char*, kDoubleByteFontTable.size()> kDoubleByteFonts = [] {
    std::array<const char*, kDoubleByteFontTable.size()> names{};
    for (size_t i = 0; i < names.size(); ++i)
        names[i] = kDoubleByteFontTable[i].name;
    return names;
}();

// "No Change", then the code pages in the table's order.
inline constexpr std::array<const char*, kCodePageTable.size() + 1> kCodePages = [] {
    std::array<const char*, kCodePageTable.size() + 1> names{"No Change"};
    for (size_t i = 0; i < kCodePageTable.size(); ++i)
        names[i + 1] = kCodePageTable[i].name;
    return names;
}();

// Positions of the five lists. -1, or a position past a list's end, is no selection.
struct SettingIndexes {
    int32_t codePage = 0;
    int32_t printSpeed = 0;
    int32_t emulation = 0;
    int32_t singleByteFont = 0;
    int32_t doubleByteFont = 0;
    bool operator==(const SettingIndexes&) const = default;
};

// MSW12 pins 1 to 8 (index 0 is pin 1).
using FontPins = std::array<int32_t, 8>;

// Selections: each writes the pins its setting owns. Position 0, and any position the list does
// not have, gives NoChange (the code page list, past its end: every code page pin Off).
void SelectPrintSpeed(PrinterStatus& status, int32_t position);     // MSW1 pins 1, 2
void SelectEmulation(PrinterStatus& status, int32_t position);      // MSW3 pins 1 to 3
void SelectSingleByteFont(PrinterStatus& status, int32_t position); // MSW4 pins 3, 4
void SelectCodePage(PrinterStatus& status, int32_t position);       // MSW2 pins 3 to 8

// The code page list's position of the code page the switches store as number; -1 for a
// number no code page has.
int32_t CodePagePosition(int number);

// The MSW12 code of a double-byte list position; none for "No Change", "SHIFT-JIS(Japanese)"
// and positions the list does not have.
std::optional<int> DoubleByteFontCode(int32_t position);
// A code that names a double-byte font (rather than the single-byte one).
bool IsDoubleByteCode(int code);
// Records the choice in doubleByteFont and writes MSW12 and MSW2 pin 1 (and, without a code,
// MSW2 pins 3 to 8). A choice without a code puts savedFontPins (the printer's MSW12 as last
// read) back and sets codePageIndex to the code page it writes (PC437). A double-byte font sets
// codePageIndex to "No Change". Returns whether the code page may be chosen afterwards.
bool SelectDoubleByteFont(PrinterStatus& status, int32_t position, const FontPins& savedFontPins,
                          int32_t& codePageIndex);

// Derivations from the pins. Where the pins say nothing, `current` is kept.
int32_t DerivePrintSpeed(const PrinterStatus& status, int32_t current); // MSW1 pins 1 to 3
int32_t DeriveSingleByteFont(const PrinterStatus& status);              // MSW4 pins 3, 4
int32_t DeriveEmulation(const PrinterStatus& status);                   // MSW3 pins 1 to 3
FontPins FontPinsOf(const PrinterStatus& status);                       // MSW12
int DoubleByteCodeOf(const PrinterStatus& status);                      // MSW12, On pins as bits
// The code page number MSW2 pins 3 to 8 carry (pin 3 is the highest bit).
int CodePageNumberOf(const PrinterStatus& status);
// The code page position; "No Change" while MSW12 names a double-byte font, `current` while
// MSW2 pin 2 is NoChange.
int32_t DeriveCodePage(const PrinterStatus& status, int32_t current);

// Every list position the pins give, as the page shows them after a status arrives. The
// double-byte position is not derived: it keeps what was chosen. Returns whether the code page
// may be chosen.
bool DeriveSettings(const PrinterStatus& status, SettingIndexes& indexes);

} // namespace printersettings
