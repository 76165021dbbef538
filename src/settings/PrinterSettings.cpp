/*
 * Translates the printer setting page's choices, given as 1-based list positions, into On, Off or
 * NoChange on the pins of memory switches 1 to 4 and 12 in a PrinterStatus. The Select functions
 * write pins, and the Derive functions read positions back, keeping the caller's current value
 * where pins are NoChange. A double-byte font code of 1 to 3 turns on switch 2's destination pin
 * and removes the code page selection. SelectDoubleByteFont and DeriveSettings both report that
 * case as false.
 */
#include "settings/PrinterSettings.h"

#include "protocol/SwitchPins.h"

namespace printersettings {

namespace {

// Rows of the record by switch number.
constexpr size_t kMsw1 = 0;
constexpr size_t kMsw2 = 1;
constexpr size_t kMsw3 = 2;
constexpr size_t kMsw4 = 3;
// Switch 12 is row 7, after the seven rows the memory switch page shows.
constexpr size_t kMsw12 = 7;

int32_t& Pin(PrinterStatus& status, size_t row, int pin)
{
    // The pin number is used as the array index as given, so callers pass pins 1 to 8.
    return status.switches[row].pin[static_cast<size_t>(pin)];
}

int32_t Pin(const PrinterStatus& status, size_t row, int pin)
{
    return status.switches[row].pin[static_cast<size_t>(pin)];
}

using protocol::kCodePagePins;

// One list's pin table: the pins it writes and, per position from 1, their settings.
template <size_t PinCount, size_t Rows>
void WriteTable(PrinterStatus& status, size_t row, const protocol::PinGroup& pins,
                const std::array<std::array<int32_t, PinCount>, Rows>& table, int32_t position)
{
    static_assert(PinCount <= 8);
    // Position 0, or one past the table, writes NoChange to every pin the group lists.
    const bool known = position >= 1 && static_cast<size_t>(position) <= Rows;
    // Writes only as many pins as both the table row and the group hold.
    for (size_t i = 0; i < PinCount && i < pins.count; ++i)
        Pin(status, row, pins.pins[i]) = known ? table[static_cast<size_t>(position - 1)][i] : NoChange;
}

} // namespace

void SelectPrintSpeed(PrinterStatus& status, int32_t position)
{
    // Position 2 writes On to the first print speed pin and Off to the second.
    static constexpr std::array<std::array<int32_t, 2>, 3> kTable{{{Off, Off}, {On, Off}, {Off, On}}};
    WriteTable(status, kMsw1, protocol::kPrintSpeedPins, kTable, position);
}

void SelectEmulation(PrinterStatus& status, int32_t position)
{
    static constexpr std::array<std::array<int32_t, 3>, 5> kTable{
        {{Off, Off, Off}, {On, Off, Off}, {Off, On, Off}, {On, On, Off}, {Off, Off, On}}};
    WriteTable(status, kMsw3, protocol::kEmulationPins, kTable, position);
}

void SelectSingleByteFont(PrinterStatus& status, int32_t position)
{
    static constexpr std::array<std::array<int32_t, 2>, 3> kTable{{{Off, Off}, {On, Off}, {Off, On}}};
    WriteTable(status, kMsw4, protocol::kSingleByteFontPins, kTable, position);
}

void SelectCodePage(PrinterStatus& status, int32_t position)
{
    // Position 0 leaves every code page pin to the printer.
    if (position == 0) {
        for (int pin : kCodePagePins)
            Pin(status, kMsw2, pin) = NoChange;
        return;
    }
    // Cleared first, so an out-of-range position still leaves all pins Off rather than stale.
    for (int pin : kCodePagePins)
        Pin(status, kMsw2, pin) = Off;
    // A number the list does not have would light pins of a code page nobody chose.
    if (position < 1 || position >= static_cast<int32_t>(kCodePages.size()))
        return;
    // The switch number is written in binary: for 5, bits 0 and 2 turn on the first and third code
    // page pins.
    const int number = kCodePageTable[static_cast<size_t>(position - 1)].switchNumber;
    for (size_t bit = 0; bit < kCodePagePins.count; ++bit)
        if (number & (1 << bit))
            Pin(status, kMsw2, kCodePagePins.pins[bit]) = On;
}

int32_t CodePagePosition(int number)
{
    for (size_t i = 0; i < kCodePageTable.size(); ++i)
        if (kCodePageTable[i].switchNumber == number)
            return static_cast<int32_t>(i + 1);
    // Positions are 1-based; -1 means no entry carries that number.
    return -1;
}

std::optional<int> DoubleByteFontCode(int32_t position)
{
    if (position < 0 || static_cast<size_t>(position) >= kDoubleByteFontTable.size())
        return std::nullopt;
    const int code = kDoubleByteFontTable[static_cast<size_t>(position)].code;
    // A negative code in the list marks a choice that writes no font code.
    return code >= 0 ? std::optional<int>(code) : std::nullopt;
}

bool IsDoubleByteCode(int code)
{
    return code >= 1 && code <= 3;
}

bool SelectDoubleByteFont(PrinterStatus& status, int32_t position, const FontPins& savedFontPins,
                          int32_t& codePageIndex)
{
    status.doubleByteFont = position;
    const std::optional<int> code = DoubleByteFontCode(position);
    // Pin k takes bit k - 1 of the code, so code 2 sets pin 2 On and the rest Off; without a code,
    // the saved pins are restored.
    for (int pin = 1; pin <= 8; ++pin)
        Pin(status, kMsw12, pin) =
            code ? ((*code >> (pin - 1)) & 1 ? On : Off) : savedFontPins[static_cast<size_t>(pin - 1)];
    if (!code) {
        // Single-byte country again: no double-byte destination, and the code page from scratch,
        // which is code page 0; the list shows it, so it shows what will be written.
        Pin(status, kMsw2, 1) = Off;
        for (int pin : kCodePagePins)
            Pin(status, kMsw2, pin) = Off;
        // Reads back the number just cleared, 0, so the index is code page 0's position, or -1 if
        // the table has none.
        codePageIndex = CodePagePosition(CodePageNumberOf(status));
        return true;
    }
    if (IsDoubleByteCode(*code)) {
        // A code of 1 to 3 turns the double-byte destination on and sets the code page index to 0.
        Pin(status, kMsw2, 1) = On;
        codePageIndex = 0;
        return false;
    }
    // Any other code leaves the destination pin to the printer.
    Pin(status, kMsw2, 1) = NoChange;
    return true;
}

int32_t DerivePrintSpeed(const PrinterStatus& status, int32_t current)
{
    // All three Off is position 1; otherwise the On pins form a number n and the position is n +
    // 1, so pin 1 alone On gives 2.
    if (Pin(status, kMsw1, 1) == Off && Pin(status, kMsw1, 2) == Off && Pin(status, kMsw1, 3) == Off)
        return 1;
    const int n = (Pin(status, kMsw1, 1) == On ? 1 : 0) + (Pin(status, kMsw1, 2) == On ? 2 : 0) +
                  (Pin(status, kMsw1, 3) == On ? 4 : 0);
    // No pin On but not all Off means some pin is NoChange, so the current position stays.
    return n != 0 ? n + 1 : current;
}

int32_t DeriveSingleByteFont(const PrinterStatus& status)
{
    const int32_t pin3 = Pin(status, kMsw4, 3);
    const int32_t pin4 = Pin(status, kMsw4, 4);
    if (pin3 == Off && pin4 == Off)
        return 1;
    if (pin3 == On && pin4 == Off)
        return 2;
    if (pin3 == Off && pin4 == On)
        return 3;
    // Both pins On, or any NoChange, has no position and gives 0.
    return 0;
}

int32_t DeriveEmulation(const PrinterStatus& status)
{
    const int32_t pin1 = Pin(status, kMsw3, 1);
    const int32_t pin2 = Pin(status, kMsw3, 2);
    const int32_t pin3 = Pin(status, kMsw3, 3);
    if (pin1 == Off && pin2 == Off && pin3 == Off)
        return 1;
    // Pin 1 On is checked first, so pin 3 is then ignored: pins 1 and 2 On give 4.
    if (pin1 == On)
        return pin2 == On ? 4 : 2;
    if (pin2 == On)
        return 3;
    // With no pin On and some pin NoChange, this also gives 1.
    return pin3 == On ? 5 : 1;
}

FontPins FontPinsOf(const PrinterStatus& status)
{
    FontPins pins{};
    for (int pin = 1; pin <= 8; ++pin)
        pins[static_cast<size_t>(pin - 1)] = Pin(status, kMsw12, pin);
    return pins;
}

int DoubleByteCodeOf(const PrinterStatus& status)
{
    int code = 0;
    for (int pin = 1; pin <= 8; ++pin)
        if (Pin(status, kMsw12, pin) == On)
            code |= 1 << (pin - 1);
    return code;
}

int CodePageNumberOf(const PrinterStatus& status)
{
    int number = 0;
    for (size_t bit = 0; bit < kCodePagePins.count; ++bit)
        if (Pin(status, kMsw2, kCodePagePins.pins[bit]) == On)
            number |= 1 << bit;
    return number;
}

int32_t DeriveCodePage(const PrinterStatus& status, int32_t current)
{
    // With a double-byte code, the code page list has no selection.
    if (IsDoubleByteCode(DoubleByteCodeOf(status)))
        return 0;
    // Pin 2 of switch 2 at NoChange means the code page pins were left to the printer, so the
    // current position stays.
    if (Pin(status, kMsw2, 2) == NoChange)
        return current;
    // A number no code page has is a position past the list's end: no selection.
    const int number = CodePageNumberOf(status);
    const int32_t position = CodePagePosition(number);
    // A number n with no entry gives n + 1, a position past the list's end.
    return position >= 0 ? position : number + 1;
}

bool DeriveSettings(const PrinterStatus& status, SettingIndexes& indexes)
{
    // Print speed and code page fall back to the previous indexes; the result is false exactly
    // when switch 12 holds a code from 1 to 3.
    indexes.printSpeed = DerivePrintSpeed(status, indexes.printSpeed);
    indexes.singleByteFont = DeriveSingleByteFont(status);
    indexes.codePage = DeriveCodePage(status, indexes.codePage);
    indexes.emulation = DeriveEmulation(status);
    return !IsDoubleByteCode(DoubleByteCodeOf(status));
}

} // namespace printersettings
