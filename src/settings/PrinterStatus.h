#pragma once
#include <array>
#include <cstdint>

// The status window's working copy of the printer's memory switches. Plain data: the pages
// edit it in place, the status reads and writes fill and send it, status files keep it.

// A memory switch bit as the program holds it; the same number is the item index of the bit's
// list on the memory switch page.
enum PinSetting : int32_t { NoChange = 0, On = 1, Off = 2 };

// Row of the record -> memory switch number on the wire. Switches 7 to 10 are not handled.
inline constexpr std::array<int, 8> kSwitchNumbers{1, 2, 3, 4, 5, 6, 11, 12};
inline constexpr int kSwitchCount = static_cast<int>(kSwitchNumbers.size());

// Slots 1 to 8 hold bits 1 to 8 of the switch; slot 0 is a spare that only status files carry.
struct MemorySwitchRow {
    std::array<int32_t, 9> pin{};
    bool operator==(const MemorySwitchRow&) const = default;
};

struct PrinterStatus {
    std::array<MemorySwitchRow, kSwitchCount> switches{};
    // The last double-byte font choice the printer setting page recorded: -1 none, 0 to 6 its
    // position in the page's list.
    int32_t doubleByteFont = -1;
    bool operator==(const PrinterStatus&) const = default;
};

// The power-save settings as the printer reports them.
struct PowerSaveSetting {
    int32_t enabled = 0;     // 1 when the printer's power save is on
    int32_t timeSeconds = 0; // entrance time, 0 to 255
};

// The power-save entrance times Set Status accepts, and what the window puts back after a
// time outside them.
inline constexpr int kLowestEntranceTime = 6;
inline constexpr int kHighestEntranceTime = 255;
inline constexpr int kDefaultEntranceTime = 20;
constexpr bool IsEntranceTime(int32_t seconds)
{
    return seconds >= kLowestEntranceTime && seconds <= kHighestEntranceTime;
}

// The eight data characters of a switch reply or set command run from bit 8 down to bit 1:
// character i (0-based) belongs to pin 8 - i.
inline constexpr int kSwitchCharacters = 8;

// '0' gives Off, '1' gives On, anything else NoChange.
void DecodeSwitchCharacters(const uint8_t* characters, MemorySwitchRow& row);
// On writes '1', Off writes '0', every other value (NoChange, -1 of a list without selection)
// the '2' that keeps the printer's bit.
std::array<uint8_t, kSwitchCharacters> EncodeSwitchCharacters(const MemorySwitchRow& row);
