#include "text/HexText.h"

namespace hextext {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

} // namespace

bool IsSeparator(char c)
{
    return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\b';
}

namespace {

// Neither a hexadecimal digit nor a separator: the characters the editor marks.
bool IsOther(char c)
{
    return DigitValue(c) < 0 && !IsSeparator(c);
}

// Walks the text pair by pair as the printer commands are read from it and calls
// emit(byte, clean) for each byte; clean is false when either character of the pair is neither a
// hexadecimal digit nor a separator. Conversion and counting share this walk, so the count shown
// to the user is always that of the bytes sent.
template <class Emit>
void ReadPairs(const char* text, size_t length, Emit&& emit)
{
    if (!text)
        return;
    // Trailing separators do not count; a text of separators only gives no bytes.
    size_t n = length;
    while (n > 0 && IsSeparator(text[n - 1]))
        --n;
    // Pairs from the front; text[n - 1] is not a separator, so skipping never passes it.
    size_t pos = 0;
    while (pos < n) {
        while (IsSeparator(text[pos]))
            ++pos;
        // A pair that does not begin with a hexadecimal digit (a sign, a comma, a 'g', ...)
        // gives the byte 00: it is still one byte and still uses two characters, but nothing
        // of it is read, so stray characters never produce arbitrary values. Otherwise the
        // second character counts only if it is a digit too; it may lie past the trimmed end
        // (then it is a separator or the end of the text and is not read).
        int value = 0;
        bool clean = false;
        const int first = DigitValue(text[pos]);
        if (first >= 0) {
            value = first;
            clean = true;
            if (pos + 1 < length) {
                const int second = DigitValue(text[pos + 1]);
                if (second >= 0)
                    value = value * 16 + second;
                else
                    clean = !IsOther(text[pos + 1]);
            }
        }
        emit(static_cast<uint8_t>(value & 0xFF), clean);
        pos += 2;
    }
}

} // namespace

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsHexDigit(char c)
{
    return DigitValue(c) >= 0;
}

std::vector<uint8_t> ParseHexText(const char* text, size_t length)
{
    std::vector<uint8_t> bytes;
    bytes.reserve((length + 1) / 2);
    ReadPairs(text, length, [&bytes](uint8_t byte, bool) { bytes.push_back(byte); });
    return bytes;
}

HexTextCount CountHexText(const char* text, size_t length)
{
    HexTextCount count;
    ReadPairs(text, length, [&count](uint8_t, bool clean) {
        ++count.bytes;
        if (!clean)
            ++count.fromOtherCharacters;
    });
    return count;
}

std::string FormatHexByte(uint8_t value)
{
    return std::string{kDigits[value >> 4], kDigits[value & 0x0F], ' '};
}

std::string FormatHexBytes(const uint8_t* data, size_t length)
{
    std::string out;
    if (!data)
        return out;
    out.reserve(length * 3);
    for (size_t i = 0; i < length; ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 0x0F]);
        out.push_back(' ');
    }
    return out;
}

} // namespace hextext
