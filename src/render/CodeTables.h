#pragma once
#include "protocol/CodePages.h"

#include <array>
#include <cstdint>
#include <string>

// The printer's character code tables as Unicode, by their position in the code page table
// (protocol/CodePages.h), which gives each one's ESC t argument and system converter.
namespace render {

inline constexpr int kCodePageCount = static_cast<int>(kCodePageTable.size());

// The ESC t argument of a table position (0 to 36).
uint8_t EscTArgument(int position);
// The table position ESC t n selects; -1 for an argument the printer has no table for.
int CodePagePositionOf(uint8_t escT);
// The table's name as the setting page lists it ("PC437 (USA: Standard Europe)", ...).
const char* CodePageName(int position);
// The iconv name of the system table used for the upper half, or nullptr where the system has
// none (those bytes are drawn as marked boxes).
const char* CodePageCharset(int position);

// Unicode of each byte of a table: 0x20-0x7E are ASCII in every table; 0 marks a byte the table
// has no character for (control bytes, and the upper half without a converter).
using CodeTable = std::array<char32_t, 256>;
CodeTable BuildCodeTable(int position);

} // namespace render
