/*
 * Tests the mapping between settings-page list positions and memory-switch pins in a PrinterStatus
 * record: the Select functions write a choice's pins, the Derive functions read a position back,
 * and the double-byte font choice saves and restores MSW12. Helpers fill every pin with one value,
 * reach a row by switch number through kSwitchNumbers, and read or write groups of pins, so each
 * case states pins as On, Off or N. Several tests compare whole records to show that a choice
 * touches only its own pins.
 */
#include "settings/PrinterSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace printersettings;

namespace {

// Short name so the case tables fit; N is NoChange, the third pin value beside On and Off.
constexpr int N = NoChange;

// Every pin of every switch set to one value, as after Initialize Status (Off) or when the window
// opens (NoChange).
PrinterStatus AllPins(int32_t value)
{
    PrinterStatus status;
    // Pins are indexed 1 to 8 directly, so slot 0 of each row is left as constructed.
    for (auto& row : status.switches)
        for (int pin = 1; pin <= 8; ++pin)
            row.pin[static_cast<size_t>(pin)] = value;
    return status;
}

// Row by switch number.
MemorySwitchRow& Msw(PrinterStatus& status, int number)
{
    // A linear search of kSwitchNumbers gives the row index; a number not listed throws instead of
    // yielding some other row.
    for (size_t row = 0; row < kSwitchNumbers.size(); ++row)
        if (kSwitchNumbers[row] == number)
            return status.switches[row];
    throw std::invalid_argument("no such switch");
}

std::vector<int32_t> Pins(PrinterStatus& status, int number, std::vector<int> pins)
{
    std::vector<int32_t> values;
    for (int pin : pins)
        values.push_back(Msw(status, number).pin[static_cast<size_t>(pin)]);
    return values;
}

// Pins 1 to 8 of a switch from a byte: bit k-1 is pin k.
void SetByte(PrinterStatus& status, int number, int value)
{
    // Example: 0x40 sets only pin 7 On and the other seven Off; every pin is written, so no
    // NoChange survives.
    for (int pin = 1; pin <= 8; ++pin)
        Msw(status, number).pin[static_cast<size_t>(pin)] = (value >> (pin - 1)) & 1 ? On : Off;
}

TEST(PrinterSettings, ListsHoldTheirEntriesInOrder)
{
    EXPECT_EQ(kCodePages.size(), 38u) << "No Change and the 37 code pages";
    // Position, entry, and the number its pins carry.
    const struct {
        int position;
        std::string entry;
    } pages[] = {{1, "PC437 (USA: Standard Europe)"},
                 {2, "Katakana"},
                 {7, "WPC1252 (Lantin 1)"},
                 {17, "Farsi"},
                 {33, "PC852 (MSAN)"},
                 {37, "WPC1250 (Czech)"}};
    // Position p of kCodePages is the entry whose code-page number is p - 1, as the code page
    // tests below check.
    for (const auto& p : pages)
        EXPECT_EQ(kCodePages[static_cast<size_t>(p.position)], p.entry) << p.position;
    EXPECT_STREQ(kSingleByteFonts[0], "No Chnage");
    for (auto* first : {kCodePages[0], kPrintSpeeds[0], kEmulations[0], kDoubleByteFonts[0]})
        EXPECT_STREQ(first, "No Change");
    EXPECT_STREQ(kDoubleByteFonts[6], "SHIFT-JIS(Japanese)");
}

using Select = std::function<void(PrinterStatus&, int32_t)>;

// Print speed and emulation store position - 1 with pin 1 as the lowest bit: emulation 4 gives 3,
// so pins 1 and 2 are On and pin 3 is Off. The code page number is position - 1, spread over MSW2
// with bit 0 on pin 4 up to bit 4 on pin 8, and bit 5 on pin 3: WPC1250 at position 37 is 36, bits
// 5 and 2, so pins 3 and 6 are On.
TEST(PrinterSettings, SelectionsWriteTheirPinsOnly)
{
    const struct {
        const char* name;
        Select select;
        int position;
        int msw;
        std::vector<int> pins;
        std::vector<int32_t> expected;
    } cases[] = {
        {"speed 3", SelectPrintSpeed, 1, 1, {1, 2}, {Off, Off}},
        {"speed 2", SelectPrintSpeed, 2, 1, {1, 2}, {On, Off}},
        {"speed 1", SelectPrintSpeed, 3, 1, {1, 2}, {Off, On}},
        {"speed no change", SelectPrintSpeed, 0, 1, {1, 2}, {N, N}},
        {"speed past the end", SelectPrintSpeed, 4, 1, {1, 2}, {N, N}},
        {"speed no selection", SelectPrintSpeed, -1, 1, {1, 2}, {N, N}},
        {"emulation 1", SelectEmulation, 1, 3, {1, 2, 3}, {Off, Off, Off}},
        {"emulation 2", SelectEmulation, 2, 3, {1, 2, 3}, {On, Off, Off}},
        {"emulation 3", SelectEmulation, 3, 3, {1, 2, 3}, {Off, On, Off}},
        {"emulation 4", SelectEmulation, 4, 3, {1, 2, 3}, {On, On, Off}},
        {"emulation 5", SelectEmulation, 5, 3, {1, 2, 3}, {Off, Off, On}},
        {"emulation no change", SelectEmulation, 0, 3, {1, 2, 3}, {N, N, N}},
        {"emulation past the end", SelectEmulation, 6, 3, {1, 2, 3}, {N, N, N}},
        {"font A", SelectSingleByteFont, 1, 4, {3, 4}, {Off, Off}},
        {"font B", SelectSingleByteFont, 2, 4, {3, 4}, {On, Off}},
        {"font C", SelectSingleByteFont, 3, 4, {3, 4}, {Off, On}},
        {"font no change", SelectSingleByteFont, 0, 4, {3, 4}, {N, N}},
        {"font past the end", SelectSingleByteFont, 4, 4, {3, 4}, {N, N}},
        // MSW2 pins 3 to 8; pin 3 is the highest bit of the number.
        {"PC437, number 0", SelectCodePage, 1, 2, {3, 4, 5, 6, 7, 8}, {Off, Off, Off, Off, Off, Off}},
        {"Katakana, number 1", SelectCodePage, 2, 2, {3, 4, 5, 6, 7, 8}, {Off, On, Off, Off, Off, Off}},
        {"PC863, number 4", SelectCodePage, 5, 2, {3, 4, 5, 6, 7, 8}, {Off, Off, Off, On, Off, Off}},
        {"Farsi, number 16", SelectCodePage, 17, 2, {3, 4, 5, 6, 7, 8}, {Off, Off, Off, Off, Off, On}},
        {"WPC1258, number 30", SelectCodePage, 31, 2, {3, 4, 5, 6, 7, 8}, {Off, Off, On, On, On, On}},
        {"PC852 (MSAN), number 32", SelectCodePage, 33, 2, {3, 4, 5, 6, 7, 8}, {On, Off, Off, Off, Off, Off}},
        {"WPC1250, number 36", SelectCodePage, 37, 2, {3, 4, 5, 6, 7, 8}, {On, Off, Off, On, Off, Off}},
        {"code page no change", SelectCodePage, 0, 2, {3, 4, 5, 6, 7, 8}, {N, N, N, N, N, N}},
        {"code page past the end", SelectCodePage, 38, 2, {3, 4, 5, 6, 7, 8}, {Off, Off, Off, Off, Off, Off}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Start from pins that none of the choices writes, so a stray write shows.
        PrinterStatus status = AllPins(On);
        // -7 is none of On, Off or N, so a no-change case that expects N shows the selection wrote
        // NoChange into its pins rather than leaving them.
        Msw(status, 1).pin[1] = Msw(status, 1).pin[2] = -7;
        Msw(status, 3).pin[1] = Msw(status, 3).pin[2] = Msw(status, 3).pin[3] = -7;
        Msw(status, 4).pin[3] = Msw(status, 4).pin[4] = -7;
        for (int pin = 3; pin <= 8; ++pin)
            Msw(status, 2).pin[static_cast<size_t>(pin)] = -7;
        // Only the case's own pins change in the copy, so comparing whole records catches a write
        // to any other pin or switch.
        PrinterStatus expected = status;
        for (size_t i = 0; i < c.pins.size(); ++i)
            Msw(expected, c.msw).pin[static_cast<size_t>(c.pins[i])] = c.expected[i];

        c.select(status, c.position);
        EXPECT_EQ(Pins(status, c.msw, c.pins), c.expected);
        EXPECT_EQ(status, expected) << "a pin outside the setting changed";
    }
}

// With every other pin Off, MSW12 holds code 0 and MSW2 pin 2 is Off, the state in which
// DeriveCodePage reads the page from the pins instead of keeping the current index, -1 here.
TEST(PrinterSettings, EveryCodePageReadsBackAsChosen)
{
    for (int position = 1; position <= 37; ++position) {
        PrinterStatus status = AllPins(Off);
        SelectCodePage(status, position);
        EXPECT_EQ(CodePageNumberOf(status), position - 1);
        EXPECT_EQ(DeriveCodePage(status, -1), position) << kCodePages[static_cast<size_t>(position)];
    }
}

// doubleByteFont takes the given position, even one past the list. Positions 1 to 5 write a code
// into MSW12 with every pin On or Off; 0, 6 and past the end put the saved pins back, clear MSW2
// pins 3 to 8, turn pin 1 Off and report index 1 as usable. The Korean and Chinese fonts turn pin
// 1 On and give index 0 unusable, while the single-byte font writes NoChange to pin 1 and leaves
// the page alone.
TEST(PrinterSettings, DoubleByteFontChoices)
{
    // The printer's MSW12 as last read: a pattern no code gives.
    const FontPins saved{On, N, Off, On, Off, N, On, Off};
    const struct {
        const char* name;
        int position;
        int code;              // -1: the saved pins come back
        int32_t destination;   // MSW2 pin 1
        bool codePagesCleared; // MSW2 pins 3 to 8 all Off
        int32_t codePageIndex;
        bool codePageUsable;
    } cases[] = {
        // No code writes code page 0 (PC437): the list then shows it, position 1.
        {"no change", 0, -1, Off, true, 1, true},
        {"single byte font", 1, 0, N, false, 9, true},
        {"KS5601", 2, 1, On, false, 0, false},
        {"GB2312", 3, 2, On, false, 0, false},
        {"BIG5, the same code as GB2312", 4, 2, On, false, 0, false},
        {"BIG5 serif", 5, 3, On, false, 0, false},
        {"SHIFT-JIS", 6, -1, Off, true, 1, true},
        {"past the end", 7, -1, Off, true, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterStatus status = AllPins(On);
        PrinterStatus before = status;
        // 9 is no value any choice writes, so the single-byte case, which expects 9, shows the
        // index is left as passed.
        int32_t codePageIndex = 9;

        const bool usable = SelectDoubleByteFont(status, c.position, saved, codePageIndex);

        EXPECT_EQ(status.doubleByteFont, c.position);
        if (c.code < 0) {
            EXPECT_EQ(FontPinsOf(status), saved);
        } else {
            EXPECT_EQ(DoubleByteCodeOf(status), c.code);
            for (int pin = 1; pin <= 8; ++pin)
                EXPECT_NE(Msw(status, 12).pin[static_cast<size_t>(pin)], N) << "pin " << pin;
        }
        EXPECT_EQ(Msw(status, 2).pin[1], c.destination);
        EXPECT_EQ(Pins(status, 2, {3, 4, 5, 6, 7, 8}),
                  c.codePagesCleared ? std::vector<int32_t>(6, Off) : std::vector<int32_t>(6, On));
        EXPECT_EQ(Msw(status, 2).pin[2], On) << "pin 2 is not the page's";
        EXPECT_EQ(codePageIndex, c.codePageIndex);
        EXPECT_EQ(usable, c.codePageUsable);
        for (int number : {1, 3, 4, 5, 6, 11})
            EXPECT_EQ(Msw(status, number), Msw(before, number)) << "MSW" << number;
    }
}

// Pins 1 to 3 of MSW1 form a number with pin 1 as bit 0, and the position is that number plus 1
// with no upper clamp: all three On give 7, position 8. If any of the three is NoChange, the
// current position comes back unchanged, even -1.
TEST(PrinterSettings, PrintSpeedFromPins)
{
    const struct {
        std::vector<int32_t> pins; // MSW1 pins 1, 2, 3
        int32_t current;
        int32_t expected;
    } cases[] = {
        {{Off, Off, Off}, 3, 1}, {{On, Off, Off}, 0, 2},
        {{Off, On, Off}, 0, 3},  {{On, On, Off}, 0, 4}, // past the list's end: no selection
        {{Off, Off, On}, 0, 5},  {{On, On, On}, 0, 8},
        {{N, N, N}, 3, 3}, // nothing known: the list keeps its position
        {{N, Off, Off}, -1, -1}, {{Off, N, N}, 2, 2},
    };
    for (const auto& c : cases) {
        // Every other pin is NoChange, so only the three pins under test can decide the result.
        PrinterStatus status = AllPins(N);
        for (int pin = 1; pin <= 3; ++pin)
            Msw(status, 1).pin[static_cast<size_t>(pin)] = c.pins[static_cast<size_t>(pin - 1)];
        EXPECT_EQ(DerivePrintSpeed(status, c.current), c.expected)
            << c.pins[0] << c.pins[1] << c.pins[2] << " current " << c.current;
    }
}

// Single-byte font: MSW4 pin 3 is bit 0 and pin 4 is bit 1, giving positions 1 to 3; both On, or
// either NoChange, gives 0. Emulation: with MSW3 pin 1 On the result is 2, or 4 if pin 2 is On;
// otherwise pin 2 On gives 3, then pin 3 On gives 5, else 1, with a NoChange pin counting as off.
TEST(PrinterSettings, SingleByteFontAndEmulationFromPins)
{
    const struct {
        int32_t pin3, pin4, expected;
    } fonts[] = {{N, N, 0}, {Off, Off, 1}, {On, Off, 2}, {Off, On, 3}, {On, On, 0}, {N, Off, 0}, {Off, N, 0}};
    for (const auto& f : fonts) {
        PrinterStatus status = AllPins(Off);
        Msw(status, 4).pin[3] = f.pin3;
        Msw(status, 4).pin[4] = f.pin4;
        EXPECT_EQ(DeriveSingleByteFont(status), f.expected) << f.pin3 << f.pin4;
    }

    const struct {
        int32_t pin1, pin2, pin3, expected;
    } emulations[] = {
        {Off, Off, Off, 1}, {On, Off, Off, 2}, {Off, On, Off, 3}, {On, On, Off, 4}, {Off, Off, On, 5},
        {On, Off, On, 2}, // pin 3 does not count once pin 1 is on
        {On, On, On, 4},    {Off, On, On, 3},  {N, N, N, 1},      {N, N, On, 5},    {N, Off, Off, 1},
    };
    for (const auto& e : emulations) {
        PrinterStatus status = AllPins(Off);
        Msw(status, 3).pin[1] = e.pin1;
        Msw(status, 3).pin[2] = e.pin2;
        Msw(status, 3).pin[3] = e.pin3;
        EXPECT_EQ(DeriveEmulation(status), e.expected) << e.pin1 << e.pin2 << e.pin3;
    }
}

// MSW12 codes 1 to 3 make the code page 0 and unusable whatever MSW2 pin 2 says; with code 0 or 4,
// pin 2 On or Off alike selects number + 1, and a NoChange pin 2 keeps the current index.
// DeriveSettings returns the usable flag and writes the same code page into the indexes.
TEST(PrinterSettings, CodePageFromPins)
{
    const struct {
        const char* name;
        int msw12;
        int32_t msw2pin2;
        int number; // carried on MSW2 pins 3 to 8
        int32_t current;
        int32_t expected;
        bool usable;
    } cases[] = {
        {"KS5601 font", 1, Off, 5, 9, 0, false},
        {"Chinese font", 2, On, 5, 9, 0, false},
        {"Chinese serif font", 3, Off, 5, 9, 0, false},
        {"single byte font", 0, Off, 5, 9, 6, true},
        {"code 4 is no double-byte font", 4, Off, 32, 9, 33, true},
        {"pin 2 on", 0, On, 36, 9, 37, true},
        {"pin 2 says nothing: keep", 0, N, 5, 9, 9, true},
        {"a number past the list", 0, Off, 63, 9, 64, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterStatus status = AllPins(Off);
        SetByte(status, 12, c.msw12);
        Msw(status, 2).pin[2] = c.msw2pin2;
        // bitPins[b] is the pin that carries bit b: 32 lands on pin 3, and 5 on pins 4 and 6.
        const std::array<int, 6> bitPins{4, 5, 6, 7, 8, 3};
        for (size_t bit = 0; bit < 6; ++bit)
            Msw(status, 2).pin[static_cast<size_t>(bitPins[bit])] = (c.number >> bit) & 1 ? On : Off;
        EXPECT_EQ(DeriveCodePage(status, c.current), c.expected);
        SettingIndexes indexes;
        indexes.codePage = c.current;
        EXPECT_EQ(DeriveSettings(status, indexes), c.usable);
        EXPECT_EQ(indexes.codePage, c.expected);
    }
    // A NoChange code page pin counts as a clear bit.
    PrinterStatus status = AllPins(N);
    Msw(status, 2).pin[2] = Off;
    Msw(status, 2).pin[5] = On;
    // Only pin 5, bit 1, is On, so the number is 2 and the position is 3; the all-NoChange MSW12
    // does not take the page away either.
    EXPECT_EQ(DeriveCodePage(status, 9), 3);
}

// The braces list code page, print speed, emulation, single-byte font and double-byte position, as
// the derived values show: with every pin NoChange the first two keep 7 and 2, while emulation
// falls to 1 and the single-byte font to 0.
TEST(PrinterSettings, WholeStatusDerivations)
{
    // As after Initialize Status: the defaults of every list.
    SettingIndexes indexes{-1, -1, -1, -1, 4};
    EXPECT_TRUE(DeriveSettings(AllPins(Off), indexes));
    EXPECT_EQ(indexes, (SettingIndexes{1, 1, 1, 1, 4})) << "the double-byte position is not derived";
    EXPECT_STREQ(kCodePages[static_cast<size_t>(indexes.codePage)], "PC437 (USA: Standard Europe)");

    // As when the window opens: nothing known.
    indexes = {7, 2, 3, 3, 6};
    EXPECT_TRUE(DeriveSettings(AllPins(N), indexes));
    EXPECT_EQ(indexes, (SettingIndexes{7, 2, 1, 0, 6}));

    // The Korean font: MSW12 code 1 takes the code page away whatever MSW2 says.
    PrinterStatus korean = AllPins(On);
    SetByte(korean, 12, 1);
    // Value-initialised, so the double-byte position, which is never derived, is expected to stay
    // 0.
    indexes = {};
    EXPECT_FALSE(DeriveSettings(korean, indexes));
    // All pins On give print speed 8, emulation 4 and single-byte font 0, as in the tables above.
    EXPECT_EQ(indexes, (SettingIndexes{0, 8, 4, 0, 0}));
}

TEST(PrinterSettings, ChoosingAFontAndBackRestoresThePrintersPins)
{
    PrinterStatus status = AllPins(Off);
    // 0x40 turns on only MSW12 pin 7, a pattern kept in saved so that switching to position 3 and
    // back to 0 can be checked against it.
    SetByte(status, 12, 0x40);
    const FontPins saved = FontPinsOf(status);
    int32_t codePage = 5;
    EXPECT_FALSE(SelectDoubleByteFont(status, 3, saved, codePage));
    EXPECT_EQ(DoubleByteCodeOf(status), 2);
    EXPECT_TRUE(SelectDoubleByteFont(status, 0, saved, codePage));
    EXPECT_EQ(FontPinsOf(status), saved);
    EXPECT_EQ(status.doubleByteFont, 0);
    EXPECT_EQ(codePage, 1) << "No Change writes code page 0, and the list shows PC437";
}

} // namespace
