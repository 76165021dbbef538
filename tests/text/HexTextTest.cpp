// The hexadecimal text rules on their own, as both the editor and talo-cli's send --hex read them.
#include "text/HexText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Parse(const std::string& text)
{
    return hextext::ParseHexText(text.data(), text.size());
}

hextext::HexTextCount Count(const std::string& text)
{
    return hextext::CountHexText(text.data(), text.size());
}

TEST(HexText, PairsSeparatorsAndStrayCharactersGiveTheirBytes)
{
    const struct {
        std::string text;
        std::vector<uint8_t> bytes;
        size_t fromOther;
    } cases[] = {
        {"1b 40", {0x1B, 0x40}, 0},
        {"1B40", {0x1B, 0x40}, 0},
        {"1b\n40\t0a", {0x1B, 0x40, 0x0A}, 0},
        {"1 2 3", {0x01, 0x02, 0x03}, 0},
        {"123", {0x12, 0x03}, 0},
        {"1b4", {0x1B, 0x04}, 0},
        {"5g", {0x05}, 1},
        {"  \r\n \t\b\n ", {}, 0},
        {"\n\n 1b \b7F\r\n", {0x1B, 0x7F}, 0},
        // A pair that does not begin with a hexadecimal digit is the byte 00.
        {"g5 -1 +f ,, zz", {0x00, 0x00, 0x00, 0x00, 0x00}, 5},
        // A comma or a form feed is no separator: it starts a pair of its own.
        {"1b,40", {0x1B, 0x00, 0x00}, 1},
        {"0x1b, 0x40", {0x00, 0x1B, 0x00, 0x00, 0x40}, 3},
        {"1b\f40", {0x1B, 0x00, 0x00}, 1},
        {"", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Parse(c.text), c.bytes);
        const hextext::HexTextCount count = Count(c.text);
        EXPECT_EQ(count.bytes, c.bytes.size()) << "the count is of the bytes sent";
        EXPECT_EQ(count.fromOtherCharacters, c.fromOther);
    }
    EXPECT_TRUE(hextext::ParseHexText(nullptr, 4).empty());
}

TEST(HexText, EveryByteIsWrittenAsTwoLowercaseDigitsAndReadsBack)
{
    std::vector<uint8_t> all;
    for (int value = 0; value < 256; ++value)
        all.push_back(static_cast<uint8_t>(value));
    const std::string text = hextext::FormatHexBytes(all.data(), all.size());
    ASSERT_EQ(text.size(), all.size() * 3);
    EXPECT_EQ(text.substr(0, 9), "00 01 02 ");
    EXPECT_EQ(text.substr(text.size() - 6), "fe ff ");
    EXPECT_EQ(hextext::FormatHexByte(0xAB), "ab ");
    EXPECT_EQ(Parse(text), all);
    EXPECT_EQ(Count(text).fromOtherCharacters, 0u);
}

} // namespace
