/*
 * Checks the protocol tables row by row against expected rows written out here: the code pages and
 * their lookup by ESC t argument, the printer models and their name and USB-path lookups, the
 * switch pin groups and the bit order of the code-page pins, and the bytes of each command
 * constant. Each table is walked with SCOPED_TRACE naming the row, so an edited or reordered entry
 * fails with its row named. The expected rows keep the tables' own order, because the lookups
 * answer with an index into, or the address of, a table entry.
 */
#include "protocol/CodePages.h"
#include "protocol/CommandBytes.h"
#include "protocol/Models.h"
#include "protocol/SwitchPins.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The code pages as the printer's manual lists them: name, ESC t argument, the number the
// switches store, and the system table the renderer reads them through.
struct CodePageRow {
    const char* name;
    // The ESC t argument skips values (0x05 is followed by 0x10), while the switch number runs 0
    // to 36 without gaps and so equals the row's index.
    int escT;
    int switchNumber;
    // Null where no system table is given; Text turns null into "(none)" so such rows still
    // compare.
    const char* charset;
};
// Each row's position is the index CodePageOfEscT must return for its escT, e.g. 0x10 gives 6.
const CodePageRow kExpectedCodePages[] = {
    {"PC437 (USA: Standard Europe)", 0x00, 0, "CP437"},
    {"Katakana", 0x01, 1, "SHIFT_JIS"},
    {"PC850 (Multilingual)", 0x02, 2, "CP850"},
    {"PC860 (Portugues)", 0x03, 3, "CP860"},
    {"PC863 (Canadian-French)", 0x04, 4, "CP863"},
    {"PC865 (Nordic)", 0x05, 5, "CP865"},
    {"WPC1252 (Lantin 1)", 0x10, 6, "CP1252"},
    {"PC866 (Cyrillic #2)", 0x11, 7, "CP866"},
    {"PC852 (Latin 2)", 0x12, 8, "CP852"},
    {"PC858 (Euro)", 0x13, 9, "CP858"},
    {"PC862 (Hebrew DOS code)", 0x15, 10, "CP862"},
    {"PC864 (Arabic)", 0x16, 11, "CP864"},
    {"Thai character code 42", 0x17, 12, "TIS-620"},
    {"WPC1253 (Greek)", 0x18, 13, "CP1253"},
    {"WPC1254 (Turkish)", 0x19, 14, "CP1254"},
    {"WPC1257 (Baltic)", 0x1A, 15, "CP1257"},
    {"Farsi", 0x1B, 16, nullptr},
    {"WPC1251 (Cyrillic)", 0x1C, 17, "CP1251"},
    {"PC737 (Greek)", 0x1D, 18, "CP737"},
    {"PC775 (Baltic)", 0x1E, 19, "CP775"},
    {"Thai character code 14", 0x1F, 20, "TIS-620"},
    {"Hebrew Old code", 0x20, 21, nullptr},
    {"WPC1255 (Hebrew)", 0x21, 22, "CP1255"},
    {"Thai character code 11", 0x22, 23, "TIS-620"},
    {"Thai character code 18", 0x23, 24, "TIS-620"},
    {"PC855 (Cyrillic)", 0x24, 25, "CP855"},
    {"PC857 (Turkish)", 0x25, 26, "CP857"},
    {"PC928 (Greek)", 0x26, 27, "ISO-8859-7"},
    {"Thai character code 16", 0x27, 28, "TIS-620"},
    {"WPC1256 (ARB)", 0x28, 29, "CP1256"},
    {"WPC1258 (Vietnam)", 0x29, 30, "CP1258"},
    {"Khmer (Cambodia)", 0x2A, 31, nullptr},
    {"PC852 (MSAN)", 0x2B, 32, "CP852"},
    {"PC864 (CASIO)", 0x2C, 33, "CP864"},
    {"PC865/PC1252 (ADC)", 0x2D, 34, "CP865"},
    {"PC866 (DTK)", 0x2E, 35, "CP866"},
    {"WPC1250 (Czech)", 0x2F, 36, "CP1250"},
};

// Comparing two char pointers with EXPECT_EQ would compare addresses, and a std::string cannot be
// built from null, so both sides go through this first.
std::string Text(const char* text)
{
    return text ? text : "(none)";
}

} // namespace

TEST(ProtocolTables, EveryCodePageRowIsAsListedAndItsEscTSelectsIt)
{
    // ASSERT rather than EXPECT, so that after a size mismatch the loop never indexes past either
    // array.
    ASSERT_EQ(kCodePageTable.size(), std::size(kExpectedCodePages));
    for (size_t i = 0; i < kCodePageTable.size(); ++i) {
        const CodePageRow& expected = kExpectedCodePages[i];
        const CodePage& row = kCodePageTable[i];
        SCOPED_TRACE(expected.name);
        EXPECT_STREQ(row.name, expected.name);
        EXPECT_EQ(row.escT, expected.escT);
        EXPECT_EQ(row.switchNumber, expected.switchNumber);
        EXPECT_EQ(Text(row.charset), Text(expected.charset));
        // The lookup runs from argument to position: CodePageOfEscT(0x2F) must yield 36, the last
        // row.
        EXPECT_EQ(CodePageOfEscT(static_cast<uint8_t>(expected.escT)), i);
    }
    // The arguments ESC t leaves unused select nothing.
    for (uint8_t unused : {0x06, 0x0F, 0x14, 0x30, 0xFF})
        EXPECT_FALSE(CodePageOfEscT(unused).has_value()) << int(unused);
}

TEST(ProtocolTables, EveryModelIsFoundByEachOfItsNames)
{
    struct ModelRow {
        const char* name;
        const char* productPart;
        const char* prefix;
        const char* driverName;
        const char* driverKey;
    };
    // In the order a USB path is matched in.
    const ModelRow expected[] = {
        {"KVT-610turboX", "pid_001d", "610turboX:", "Custom_KVT-610turboX",
         "SOFTWARE\\QUELDOR\\KVT-610turboX\\ZUX\\Custom"},
        {"KVT-612turboX", "pid_001e", "612turboX:", "Custom_KVT-612turboX",
         "SOFTWARE\\QUELDOR\\KVT-612turboX\\ZUX\\Custom"},
        {"KVT-610RX", "pid_001f", "610RX:", "Custom_KVT-610RX", "SOFTWARE\\QUELDOR\\KVT-610RX\\ZUX\\Custom"},
    };
    // ModelNamed and UsbModelNamedIn answer with pointers into kPrinterModels, so comparing with
    // &model checks that they find that very entry.
    ASSERT_EQ(std::size(protocol::kPrinterModels), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const protocol::PrinterModel& model = protocol::kPrinterModels[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(model.name, expected[i].name);
        EXPECT_STREQ(model.productPart, expected[i].productPart);
        EXPECT_STREQ(model.prefix, expected[i].prefix);
        EXPECT_STREQ(model.driverName, expected[i].driverName);
        EXPECT_STREQ(model.driverKey, expected[i].driverKey);
        EXPECT_EQ(protocol::ModelNamed(expected[i].name), &model);
        // A port entry is a model's prefix followed by a device path; the path is the same for
        // every model.
        const std::string portEntry = std::string(expected[i].prefix) + "/dev/bus/usb/001/004";
        EXPECT_EQ(protocol::UsbModelNamedIn(portEntry), &model);
    }
    EXPECT_EQ(protocol::ModelNamed("KVT-610rx"), nullptr); // the name is matched exactly
    // "610R:" begins like "610RX:" but is not any model's whole prefix, so it matches none.
    EXPECT_EQ(protocol::UsbModelNamedIn("610R:/dev/bus/usb/001/004"), nullptr);
    // The list is in ascending byte order rather than table order: 'R' sorts before 't', so
    // KVT-610RX leads although it is last in the table.
    EXPECT_EQ(protocol::ModelNameList(", "), "KVT-610RX, KVT-610turboX, KVT-612turboX");
    EXPECT_STREQ(protocol::kMakerName, "QUELDOR");
    EXPECT_STREQ(protocol::kUsbVendorPart, "vid_7e2a");
}

TEST(ProtocolTables, EachSettingOwnsItsPinsInBitOrder)
{
    struct PinRow {
        const char* setting;
        // A reference into the table's own group, so the check below reads the pins the code
        // actually uses.
        const protocol::PinGroup& group;
        int switchNumber;
        std::vector<int> pins;
    };
    const PinRow expected[] = {
        {"print speed", protocol::kPrintSpeedPins, 1, {1, 2}},
        {"print speed, also read", protocol::kPrintSpeedAlsoReadPins, 1, {3}},
        {"emulation", protocol::kEmulationPins, 3, {1, 2, 3}},
        {"single-byte font", protocol::kSingleByteFontPins, 4, {3, 4}},
        {"code page, lowest bit first", protocol::kCodePagePins, 2, {4, 5, 6, 7, 8, 3}},
        {"double-byte font", protocol::kDoubleByteFontPins, 12, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"double-byte destination", protocol::kDoubleByteDestinationPins, 2, {1}},
    };
    for (const PinRow& row : expected) {
        SCOPED_TRACE(row.setting);
        EXPECT_EQ(row.group.switchNumber, row.switchNumber);
        // The pins are compared as an ordered vector, so the same pins in another order fail.
        EXPECT_EQ(std::vector<int>(row.group.begin(), row.group.end()), row.pins);
    }
    // Code page 35 (PC866 DTK, 100011) lights pins 4 and 5 for its low bits and pin 3 for its top.
    const int number = 35;
    std::vector<int> lit;
    // Bit i of the number lights pins[i]; six pins give numbers 0 to 63, room for switch numbers 0
    // to 36. For 35 = 0b100011, bits 0, 1 and 5 are set, taking pins[0] = 4, pins[1] = 5 and
    // pins[5] = 3.
    for (size_t bit = 0; bit < protocol::kCodePagePins.count; ++bit)
        if (number & (1 << bit))
            lit.push_back(protocol::kCodePagePins.pins[bit]);
    EXPECT_EQ(lit, (std::vector<int>{4, 5, 3}));
}

TEST(ProtocolTables, CommandBytesAreTheWireBytes)
{
    struct CommandRow {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> expected;
    };
    // Copies a whole constant array, so a constant with an extra or a missing byte fails as surely
    // as one with a wrong byte.
    auto bytes = [](const auto& array) { return std::vector<uint8_t>(std::begin(array), std::end(array)); };
    const CommandRow rows[] = {
        {"ESC @", bytes(protocol::kEscInit), {0x1B, 0x40}},
        {"ESC = 1", bytes(protocol::kEscSelectPrinter), {0x1B, 0x3D, 0x01}},
        {"GS a 0", bytes(protocol::kGsNoAutoStatus), {0x1D, 0x61, 0x00}},
        {"GS I 3", bytes(protocol::kGsPrinterId), {0x1D, 0x49, 0x03}},
        {"GS I A", bytes(protocol::kGsFirmwareVersion), {0x1D, 0x49, 0x41}},
        {"GS I B", bytes(protocol::kGsMakerName), {0x1D, 0x49, 0x42}},
        {"GS I C", bytes(protocol::kGsModelName), {0x1D, 0x49, 0x43}},
        {"GS I E", bytes(protocol::kGsLanguage), {0x1D, 0x49, 0x45}},
        {"GS ( E 4", bytes(protocol::kGsTransmitSwitch), {0x1D, 0x28, 0x45, 0x02, 0x00, 0x04}},
        {"power-save query", bytes(protocol::kPowerSaveQuery), {0x08, 0x5E, 0x50, 0x31}},
        {"power-save set", bytes(protocol::kPowerSaveSet), {0x08, 0x5E, 0x50, 0x30}},
        {"GS ( E 1 IN", bytes(protocol::kGsBeginSetting), {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E}},
        {"GS ( E 2 OUT", bytes(protocol::kGsEndSetting), {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54}},
        {"IN acknowledged", bytes(protocol::kSettingModeAck), {0x37, 0x20, 0x00}},
        {"GS ( E 3", bytes(protocol::kGsSetSwitch), {0x1D, 0x28, 0x45, 0x0A, 0x00, 0x03}},
        {"status sheet", bytes(protocol::kPrintStatusSheet), {0x08, 0x39, 0x01, 0x00}},
        {"code page sheet", bytes(protocol::kPrintCodePageSheet), {0x08, 0x39, 0x02, 0x00}},
        {"GS ( A self test", bytes(protocol::kGsSelfTest), {0x1D, 0x28, 0x41, 0x02, 0x00, 0x01, 0x02}},
        {"ESC J 255", bytes(protocol::kEscPrintAndFeed), {0x1B, 0x4A, 0xFF}},
        {"DLE EOT", bytes(protocol::kDleRealTimeStatus), {0x10, 0x04}},
        {"font image header", bytes(protocol::kFontImageMagic), {0x1C, 0x6C, 0x64, 0x73, 0x58, 0x06}},
    };
    for (const CommandRow& row : rows)
        EXPECT_EQ(row.bytes, row.expected) << row.name;
    // The font-image measure in the receipt commands test relies on these: a 15-byte header, then
    // blocks of 256 bytes.
    EXPECT_EQ(protocol::kFontImageHeaderSize, 15u);
    EXPECT_EQ(protocol::kFontImageBlockSize, 256u);
    EXPECT_EQ(std::string(protocol::kTestString), "Command Test String Line1\r\nCommand Test String Line2");
}
