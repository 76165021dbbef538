/*
 * Builds the printer's own sheets as command bytes. The Sheet builder collects bytes and text
 * through chained calls. Identity and Switches add the lines that the self-test and status sheets
 * share. Each sheet function ends with Cut, which appends the closing bytes and returns the whole
 * vector. CodePageOfSwitches turns the code page pins into a list position, and two of the sheets
 * select that page before printing raw character bytes.
 */
#include "render/Sheets.h"

#include "protocol/SwitchPins.h"
#include "render/CodeTables.h"

#include <cstdio>

namespace render {

namespace {

// Each appending method returns the builder, so calls chain. Cut returns the collected bytes, so
// one Sheet makes one sheet.
class Sheet {
public:
    Sheet& Bytes(std::initializer_list<uint8_t> bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes);
        return *this;
    }
    Sheet& Text(const std::string& text)
    {
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        return *this;
    }
    Sheet& Line(const std::string& text) { return Text(text).Bytes({0x0A}); }
    Sheet& Center() { return Bytes({0x1B, 0x61, 0x01}); }
    Sheet& Left() { return Bytes({0x1B, 0x61, 0x00}); }
    Sheet& Title(const std::string& text)
    {
        return Center().Bytes({0x1D, 0x21, 0x11}).Line(text).Bytes({0x1D, 0x21, 0x00}).Left();
    }
    Sheet& Bold(bool on) { return Bytes({0x1B, 0x45, static_cast<uint8_t>(on ? 1 : 0)}); }
    std::vector<uint8_t> Cut() { return Bytes({0x1B, 0x64, 0x03, 0x1D, 0x56, 0x42, 0x00}).m_bytes; }

private:
    // Every sheet starts with these two bytes, before anything appended.
    std::vector<uint8_t> m_bytes{0x1B, 0x40};
};

// Writes bit 8 first, down to bit 1, to match the 87654321 heading in Switches; 05h gives
// "00000101".
std::string Bits(uint8_t value)
{
    std::string chars;
    for (int bit = 8; bit >= 1; --bit)
        chars += (value & (1u << (bit - 1))) ? '1' : '0';
    return chars;
}

void Identity(Sheet& sheet, const SheetInfo& info)
{
    sheet.Line("Maker     : " + info.maker)
        .Line("Model     : " + info.model)
        .Line("Firmware  : " + info.firmware)
        .Line("Language  : " + info.language);
}

void Switches(Sheet& sheet, const SheetInfo& info)
{
    sheet.Bold(true).Line("Memory switches   bit 87654321").Bold(false);
    for (const auto& [number, value] : info.switches) {
        char label[32];
        // %-2d pads the number to two columns so each bit string lines up under the heading.
        std::snprintf(label, sizeof label, "  MSW%-2d             ", number);
        sheet.Line(label + Bits(value));
    }
    sheet.Line("Code page : " + std::string(CodePageName(CodePageOfSwitches(info.switches))));
    sheet.Line("Power save: " + std::string(info.powerSaveOn ? "on, " : "off, ") +
               std::to_string(info.powerSaveSeconds) + " s");
}

} // namespace

int CodePageOfSwitches(const std::map<int, uint8_t>& switches)
{
    const auto sw = switches.find(protocol::kCodePagePins.switchNumber);
    // A missing switch reads as position 0.
    if (sw == switches.end())
        return 0;
    int number = 0;
    // The i-th listed pin sets bit i of the number, so only the second listed pin set gives 2.
    for (size_t bit = 0; bit < protocol::kCodePagePins.count; ++bit)
        if (sw->second & (1u << (protocol::kCodePagePins.pins[bit] - 1)))
            number |= 1 << bit;
    // Switch numbers follow the list's order, which starts at PC437.
    return number < kCodePageCount ? number : 0;
}

std::vector<uint8_t> SelfTestSheet(const SheetInfo& info)
{
    Sheet sheet;
    sheet.Title("SELF TEST");
    sheet.Line("");
    Identity(sheet, info);
    sheet.Line("");
    Switches(sheet, info);
    sheet.Line("");
    // The print sample: every printable character of the chosen code page's lower half, in
    // each font, as a printer checks its head.
    std::string ascii;
    // Codes 20h to 7Eh: 95 printable characters per font line.
    for (int c = 0x20; c < 0x7F; ++c)
        ascii += static_cast<char>(c);
    sheet.Bytes({0x1B, 0x74, EscTArgument(CodePageOfSwitches(info.switches))});
    sheet.Bytes({0x1B, 0x4D, 0x00}).Line(ascii);
    sheet.Bytes({0x1B, 0x4D, 0x01}).Line(ascii);
    sheet.Bytes({0x1B, 0x4D, 0x02}).Line(ascii).Bytes({0x1B, 0x4D, 0x00});
    sheet.Line("").Center().Line("*** COMPLETED ***");
    return sheet.Cut();
}

std::vector<uint8_t> StatusSheet(const SheetInfo& info)
{
    Sheet sheet;
    sheet.Title("PRINTER STATUS");
    sheet.Line("");
    Identity(sheet, info);
    sheet.Line("");
    Switches(sheet, info);
    return sheet.Cut();
}

std::vector<uint8_t> CodePageSheet(const SheetInfo& info)
{
    const int position = CodePageOfSwitches(info.switches);
    Sheet sheet;
    sheet.Title("CODE PAGE");
    sheet.Center().Line(CodePageName(position)).Left().Line("");
    // The page is selected before the rows, so their raw bytes print in it.
    sheet.Bytes({0x1B, 0x74, EscTArgument(position)});
    sheet.Bold(true).Line("   0 1 2 3 4 5 6 7 8 9 A B C D E F").Bold(false);
    static const char kHex[] = "0123456789ABCDEF";
    // Rows 2 to F cover 20h to FFh. Each cell is a space, then the code itself, so row 4, column 1
    // prints byte 41h.
    for (int row = 2; row < 16; ++row) {
        sheet.Bold(true).Text({' ', kHex[row], 'x'}).Bold(false);
        for (int column = 0; column < 16; ++column)
            sheet.Bytes({0x20, static_cast<uint8_t>(row * 16 + column)});
        sheet.Line("");
    }
    return sheet.Cut();
}

} // namespace render
