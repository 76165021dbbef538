#pragma once
#include "protocol/Models.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The pages the printer prints of itself: the self-test page, the status sheet and the code page
// sheet. Each is made as the printer's own command bytes, so it prints through the same renderer
// as anything the program sends.
namespace render {

// What the printer holds, as the sheets show it.
struct SheetInfo {
    std::string maker = "QUELDOR";
    std::string model = protocol::ModelsByName().front()->name;
    std::string firmware = "1.00";
    std::string language = "ENGLISH";
    // Memory switches by number; bit k (1..8) of a switch is (1 << (k - 1)).
    std::map<int, uint8_t> switches{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {11, 0}, {12, 0}};
    bool powerSaveOn = false;
    int powerSaveSeconds = 20;
};

// The code page the switches choose (memory switch 2, pins 3 to 8), as a position in the code
// page list; 0 (PC437) for a number the list does not have.
int CodePageOfSwitches(const std::map<int, uint8_t>& switches);

std::vector<uint8_t> SelfTestSheet(const SheetInfo& info);
std::vector<uint8_t> StatusSheet(const SheetInfo& info);
// A table of the 224 characters 20h to FFh of the chosen code page, under its name.
std::vector<uint8_t> CodePageSheet(const SheetInfo& info);

} // namespace render
