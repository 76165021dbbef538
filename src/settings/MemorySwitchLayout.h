#pragma once
#include <array>
#include <string>

// What each pin of the memory switches means, as the memory switch page shows it: the label, the
// list of choices and whether the pin is edited there or carries a named setting of the printer
// setting page. Plain data, so a command line can name pins the way the window does.

// The lists a pin can have. Whatever the texts, index 0 keeps the printer's bit, index 1 is On
// and index 2 Off, because the index itself is stored as the pin's setting.
enum class PinList { Standard, Destination, FontB, BuzzerCount, Reversed };

struct PinLayout {
    // Empty: the pin's own "[PIN k] Reserved".
    const char* label = "";
    PinList list = PinList::Standard;
    // Edited on the printer setting page; the memory switch page shows it read-only.
    bool fixed = false;
};

struct SwitchLayout {
    int switchNumber = 0;
    // Pin k is pins[k - 1].
    std::array<PinLayout, 8> pins{};
};

// Positions 1 to 7 of the page show switches 1 to 6 and 11 (record rows 0 to 6). Switch 12 has
// no position: its pins are the double-byte font code, set only by the printer setting page.
inline constexpr int kFirstSwitchPosition = 1;
inline constexpr int kLastSwitchPosition = 7;

// The layout of a position, or null outside 1 to 7.
const SwitchLayout* LayoutOfPosition(int position);
// The position that shows a switch number, or 0 for a switch the page never shows.
int PositionOfSwitch(int switchNumber);

std::string ReservedPinLabel(int pin);
// The label shown for pin 1 to 8 at a position; the reserved label where the printer defines
// nothing or the position has no layout.
std::string PinLabel(int position, int pin);
// The three entries of a list, by index.
const std::array<const char*, 3>& PinListEntries(PinList list);
