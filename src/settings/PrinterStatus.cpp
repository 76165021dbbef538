/*
 * Converts one memory switch between its eight wire characters and a record row: character 0 pairs
 * with slot 8 and character 7 with slot 1. Slot 0 is never read or written.
 */
#include "settings/PrinterStatus.h"

void DecodeSwitchCharacters(const uint8_t* characters, MemorySwitchRow& row)
{
    for (int i = 0; i < kSwitchCharacters; ++i) {
        const uint8_t c = characters[i];
        row.pin[kSwitchCharacters - i] = c == '1' ? On : c == '0' ? Off : NoChange;
    }
}

std::array<uint8_t, kSwitchCharacters> EncodeSwitchCharacters(const MemorySwitchRow& row)
{
    std::array<uint8_t, kSwitchCharacters> characters;
    for (int i = 0; i < kSwitchCharacters; ++i) {
        const int32_t pin = row.pin[kSwitchCharacters - i];
        characters[i] = pin == On ? '1' : pin == Off ? '0' : '2';
    }
    return characters;
}
