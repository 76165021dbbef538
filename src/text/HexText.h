#pragma once
// Conversion between hexadecimal command text and command bytes: the Command Test Editor's text
// and talo-cli's send --hex read it by the same rules. Standard library only, so that the fuzz
// target can build it on its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hextext {

// Space, carriage return, line feed, tab and backspace; nothing else separates pairs.
bool IsSeparator(char c);
// 0-9, a-f and A-F.
bool IsHexDigit(char c);
// The value of a hexadecimal digit, or -1.
int DigitValue(char c);

// The bytes that the text stands for: pairs of hexadecimal digits, with or without separators
// between them; a digit followed by a separator or by the end is a byte of its own. Gives at most
// (length + 1) / 2 bytes. Text that is not hexadecimal is not rejected (see HexText.cpp).
std::vector<uint8_t> ParseHexText(const char* text, size_t length);

// How many bytes ParseHexText gives for the text, and how many of them come from a pair that
// takes in a character that is neither a hexadecimal digit nor a separator ("0x", "5g", ", "):
// bytes the user most likely did not mean.
struct HexTextCount {
    size_t bytes = 0;
    size_t fromOtherCharacters = 0;
};
HexTextCount CountHexText(const char* text, size_t length);

// Each byte as two lowercase hexadecimal digits and one space: "1b 40 ".
std::string FormatHexBytes(const uint8_t* data, size_t length);
// One byte the same way.
std::string FormatHexByte(uint8_t value);

} // namespace hextext
