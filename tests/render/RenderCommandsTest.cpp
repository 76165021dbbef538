// The commands point-of-sale software sends, on the paper: what a command the paper does not show
// leaves (nothing), graphics, positions and tabs, the print area, user-defined characters,
// national characters and the barcode settings a printer ignores when out of range.
#include "PaperReader.h"
#include "render/CodeTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>

using paper::Bytes;
using paper::Join;
using paper::Render;

namespace {

constexpr uint8_t HT = 0x09, DLE = 0x10, ESC = 0x1B, GS = 0x1D, FS = 0x1C;

bool Ink(const QImage& page, int x, int y)
{
    return page.pixelColor(x, y).lightness() < 128;
}

// The first column holding ink in rows [top, bottom); -1 for none.
int FirstInkColumn(const QImage& page, int top = 0, int bottom = -1)
{
    if (bottom < 0)
        bottom = page.height();
    for (int x = 0; x < page.width(); ++x)
        for (int y = top; y < bottom; ++y)
            if (Ink(page, x, y))
                return x;
    return -1;
}

std::vector<uint8_t> Word(size_t value)
{
    return {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
}

struct Rendered {
    std::vector<paper::Page> pages;
    std::map<std::string, size_t, std::less<>> notShown;
    std::vector<std::string> consumed; // every command's name, in order
};

Rendered RenderCounting(const std::vector<uint8_t>& bytes)
{
    Rendered rendered;
    render::PageCollector collector([&](const QImage& image, render::PageCollector::End end) {
        rendered.pages.push_back({image, end});
    });
    render::ReceiptRenderer renderer(collector);
    renderer.SetObserver([&](const render::ConsumedCommand& command) { rendered.consumed.emplace_back(command.name); });
    renderer.Feed(bytes);
    renderer.Finish();
    collector.Finish();
    rendered.notShown = renderer.NotShown();
    return rendered;
}

struct Unshown {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* name; // as counted
};

void PrintTo(const Unshown& c, std::ostream* os)
{
    *os << c.what;
}

class UnshownCommand : public ::testing::TestWithParam<Unshown> {};

// Between "AB" and "CD", a command the paper does not show: the line is the same as without it,
// the bytes after it print, and the command is counted by its name.
TEST_P(UnshownCommand, LeavesNoMarkAndIsCounted)
{
    const Unshown& c = GetParam();
    const Rendered rendered = RenderCounting(Join({Bytes("AB"), c.bytes, Bytes("CD\n")}));
    ASSERT_EQ(rendered.pages.size(), 1u);
    EXPECT_EQ(rendered.pages[0].image, Render(Bytes("ABCD\n"))[0].image);
    const auto it = rendered.notShown.find(c.name);
    ASSERT_NE(it, rendered.notShown.end()) << c.name;
    EXPECT_EQ(it->second, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    SettingsStatusAndUnknown, UnshownCommand,
    ::testing::Values(
        Unshown{"a control byte", {0x01}, "SOH"}, Unshown{"NUL", {0x00}, "NUL"},
        Unshown{"an unknown ESC command of the status inquiry", {ESC, 0x06, 0x01}, "unknown ESC 06h"},
        Unshown{"automatic status back", {GS, 'a', 0xFF}, "GS a"}, Unshown{"a status request", {GS, 'r', 1}, "GS r"},
        Unshown{"a printer ID request", {GS, 'I', 0x42}, "GS I"},
        Unshown{"a real-time status request", {DLE, 0x04, 2}, "DLE EOT"},
        Unshown{"a real-time drawer pulse", {DLE, 0x14, 1, 0, 1}, "DLE DC4"},
        Unshown{"a drawer kick", {ESC, 'p', 0, 25, 250}, "ESC p"},
        Unshown{"a beeper of ESC ( A", {ESC, '(', 'A', 4, 0, 48, 'C', 3, 3}, "ESC ( A"},
        Unshown{"a setting of GS ( E", {GS, '(', 'E', 3, 0, 1, 'I', 'N'}, "GS ( E"},
        Unshown{"an unknown function of a known form", {GS, '(', 'Z', 2, 0, 'A', 'B'}, "GS ( Z"},
        Unshown{"a code page the printer has none for", {ESC, 't', 0x14}, "ESC t"},
        Unshown{"the barcode width out of range", {GS, 'w', 9}, "GS w"},
        Unshown{"graphics capacity query", {GS, '(', 'L', 2, 0, 48, 48}, "GS ( L"},
        Unshown{"a font image header", {FS, 'l', 'd', 's', 'X', 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "font image"}),
    [](const ::testing::TestParamInfo<Unshown>& info) { return std::to_string(info.index); });

TEST(UnshownCommand, ZerosByTheHundredKilobytePutNothingOnThePaper)
{
    // As a client waiting for status pads the line: 100 KB of NUL, then ESC @ GS a 255 again.
    std::vector<uint8_t> bytes(100 * 1024, 0);
    for (int i = 0; i < 3; ++i)
        bytes.insert(bytes.end(), {ESC, '@', GS, 'a', 0xFF});
    const Rendered rendered = RenderCounting(bytes);
    EXPECT_TRUE(rendered.pages.empty());
    EXPECT_EQ(rendered.notShown.at("NUL"), 100u * 1024);
    EXPECT_EQ(rendered.notShown.at("GS a"), 3u);
    EXPECT_EQ(rendered.notShown.count("ESC @"), 0u); // it sets what the paper uses
    EXPECT_EQ(rendered.consumed.size(), 100u * 1024 + 6);
}

TEST(UnshownCommand, ACommandInPiecesIsTakenWhole)
{
    // GS ( E with a data byte that would be text, fed a byte at a time.
    const std::vector<uint8_t> bytes = Join({Bytes("AB"), {GS, '(', 'E', 3, 0, 'X', 'Y', 'Z'}, Bytes("CD\n")});
    std::vector<paper::Page> pages;
    render::PageCollector collector([&](const QImage& image, render::PageCollector::End end) {
        pages.push_back({image, end});
    });
    render::ReceiptRenderer renderer(collector);
    for (const uint8_t byte : bytes)
        renderer.Feed(&byte, 1);
    renderer.Finish();
    collector.Finish();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].image, Render(Bytes("ABCD\n"))[0].image);
}

// ---- graphics -------------------------------------------------------------------------------

// A known picture: dot (x, y) is inked where this says, different in every row and column.
bool Dot(int x, int y)
{
    return ((x * 7 + y * 3) % 5 == 0) || (x + y) % 11 == 0;
}

std::vector<uint8_t> RasterBytes(int width, int height)
{
    const int rowBytes = (width + 7) / 8;
    std::vector<uint8_t> data(static_cast<size_t>(rowBytes * height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (Dot(x, y))
                data[static_cast<size_t>(y * rowBytes + x / 8)] |= 0x80 >> (x % 8);
    return data;
}

std::vector<uint8_t> ColumnBytes(int width, int height)
{
    const int columnBytes = (height + 7) / 8;
    std::vector<uint8_t> data(static_cast<size_t>(width * columnBytes), 0);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            if (Dot(x, y))
                data[static_cast<size_t>(x * columnBytes + y / 8)] |= 0x80 >> (y % 8);
    return data;
}

// Whether the picture, scaled wide x tall, is on the page at (x0, y0) dot for dot, with nothing
// beyond it to the right.
::testing::AssertionResult PictureAt(const QImage& page, int width, int height, int x0, int y0, int wide, int tall)
{
    for (int y = 0; y < height * tall; ++y)
        for (int x = 0; x < width * wide + 8; ++x) {
            const bool expected = x < width * wide && Dot(x / wide, y / tall);
            if (x0 + x < page.width() && Ink(page, x0 + x, y0 + y) != expected)
                return ::testing::AssertionFailure() << "dot " << x << "," << y << " differs";
        }
    return ::testing::AssertionSuccess();
}

std::vector<uint8_t> GsParenL(const std::vector<uint8_t>& body)
{
    return Join({{GS, '(', 'L'}, Word(body.size()), body});
}

std::vector<uint8_t> Gs8L(const std::vector<uint8_t>& body)
{
    return Join({{GS, '8', 'L'}, Word(body.size()), {0, 0}, body});
}

struct GraphicsCase {
    const char* what;
    std::vector<uint8_t> stream;
    int width, height, x, wide, tall;
};

void PrintTo(const GraphicsCase& c, std::ostream* os)
{
    *os << c.what;
}

class Graphics : public ::testing::TestWithParam<GraphicsCase> {};

TEST_P(Graphics, PrintEveryDotAtItsScale)
{
    const GraphicsCase& c = GetParam();
    const auto pages = Render(c.stream);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].image.height(), c.height * c.tall);
    EXPECT_TRUE(PictureAt(pages[0].image, c.width, c.height, c.x, 0, c.wide, c.tall));
}

constexpr int kW = 100, kH = 37; // neither a whole number of bytes

// GS ( L store (raster 112, column 113), then print (50); NV graphics (67, 68) by key (69), and
// the download graphics (83, 85); GS 8 L as GS ( L with a longer count.
INSTANTIATE_TEST_SUITE_P(
    StoreAndPrint, Graphics,
    ::testing::Values(
        GraphicsCase{"raster in the buffer",
                     Join({GsParenL(Join({{48, 112, 48, 1, 1, 49}, Word(kW), Word(kH), RasterBytes(kW, kH)})),
                           GsParenL({48, 50})}),
                     kW, kH, 0, 1, 1},
        GraphicsCase{"raster by GS 8 L, twice as wide, centred",
                     Join({{ESC, 'a', 1},
                           Gs8L(Join({{48, 112, 48, 2, 1, 49}, Word(kW), Word(kH), RasterBytes(kW, kH)})),
                           GsParenL({48, 2})}),
                     kW, kH, (576 - 2 * kW) / 2, 2, 1},
        GraphicsCase{"columns in the buffer, twice as tall",
                     Join({GsParenL(Join({{48, 113, 48, 1, 2, 49}, Word(kW), Word(kH), ColumnBytes(kW, kH)})),
                           GsParenL({48, 50})}),
                     kW, kH, 0, 1, 2},
        GraphicsCase{"NV raster by key, at double size",
                     Join({GsParenL(Join({{48, 67, 48, 'G', '1', 1}, Word(kW), Word(kH), {49}, RasterBytes(kW, kH)})),
                           GsParenL({48, 69, 'G', '1', 2, 2})}),
                     kW, kH, 0, 2, 2},
        GraphicsCase{"NV columns by GS 8 L",
                     Join({Gs8L(Join({{48, 68, 48, 'L', 'G', 1}, Word(kW), Word(kH), {49}, ColumnBytes(kW, kH)})),
                           GsParenL({48, 69, 'L', 'G', 1, 1})}),
                     kW, kH, 0, 1, 1},
        GraphicsCase{"download raster by key",
                     Join({GsParenL(Join({{48, 83, 48, 'D', 'L', 1}, Word(kW), Word(kH), {49}, RasterBytes(kW, kH)})),
                           GsParenL({48, 85, 'D', 'L', 1, 1})}),
                     kW, kH, 0, 1, 1},
        GraphicsCase{"downloaded bit image GS * at quadruple size",
                     Join({{GS, '*', kW / 8, 5}, ColumnBytes(kW / 8 * 8, 40), {GS, '/', 3}}), kW / 8 * 8, 40, 0, 2, 2},
        GraphicsCase{"GS L moves the picture",
                     Join({{GS, 'L', 40, 0, GS, '*', 4, 2}, ColumnBytes(32, 16), {GS, '/', 0}}), 32, 16, 40, 1, 1}),
    [](const ::testing::TestParamInfo<GraphicsCase>& info) { return std::to_string(info.index); });

TEST(Graphics, PrintingEmptiesTheBufferAndDeletedKeysPrintNothing)
{
    const auto store = GsParenL(Join({{48, 112, 48, 1, 1, 49}, Word(kW), Word(kH), RasterBytes(kW, kH)}));
    const auto define = GsParenL(Join({{48, 67, 48, 'A', 'B', 1}, Word(kW), Word(kH), {49}, RasterBytes(kW, kH)}));
    const Rendered rendered = RenderCounting(Join({store, GsParenL({48, 50}), GsParenL({48, 50}), define,
                                                   GsParenL({48, 66, 'A', 'B'}), GsParenL({48, 69, 'A', 'B', 1, 1})}));
    ASSERT_EQ(rendered.pages.size(), 1u);
    EXPECT_EQ(rendered.pages[0].image.height(), kH); // one picture: the second print had nothing
    // The second print and the print of the deleted key are consumed without drawing.
    EXPECT_EQ(rendered.notShown.at("GS ( L"), 2u);
}

TEST(Graphics, InitializeClearsWhatWaitsForItsLineFeed)
{
    const auto pages = Render(Join({Bytes("LOST WORDS"), {ESC, '@'}, Bytes("KEPT\n")}));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].image, Render(Bytes("KEPT\n"))[0].image);
}

// ---- positions, tabs and the print area -----------------------------------------------------

struct PositionCase {
    const char* what;
    std::vector<uint8_t> stream; // ends in "|" and a line feed; the bar is placed where expected
    int x;                       // where the bar's cell starts
};

void PrintTo(const PositionCase& c, std::ostream* os)
{
    *os << c.what;
}

class Positions : public ::testing::TestWithParam<PositionCase> {};

// Only the bar is inked, so where its ink begins says where its cell went: the bar of a 12-dot
// cell of font A stands in the cell's middle.
TEST_P(Positions, PutTheNextCharacterWhereTheySay)
{
    const PositionCase& c = GetParam();
    const auto pages = Render(c.stream);
    ASSERT_EQ(pages.size(), 1u);
    const int barOffset = FirstInkColumn(Render(Bytes("|\n"))[0].image);
    ASSERT_GE(barOffset, 0);
    EXPECT_EQ(FirstInkColumn(pages[0].image), c.x + barOffset);
}

INSTANTIATE_TEST_SUITE_P(
    AbsoluteRelativeTabsAndArea, Positions,
    ::testing::Values(
        PositionCase{"absolute", Join({{ESC, '$', 200, 0}, Bytes("|\n")}), 200},
        PositionCase{"relative after two spaces", Join({Bytes("  "), {ESC, '\\', 100, 0}, Bytes("|\n")}), 124},
        PositionCase{"relative backwards", Join({{ESC, '$', 0x2C, 0x01, ESC, '\\', 0x9C, 0xFF}, Bytes("|\n")}), 200},
        PositionCase{"absolute beyond the area is ignored", Join({{ESC, '$', 0x58, 0x02}, Bytes("|\n")}), 0},
        PositionCase{"relative before the line is ignored", Join({Bytes(" "), {ESC, '\\', 0x00, 0xFF}, Bytes("|\n")}),
                     12},
        PositionCase{"a tab stop every eight characters", Join({Bytes(" "), {HT}, Bytes("|\n")}), 96},
        PositionCase{"tab stops of ESC D", Join({{ESC, 'D', 4, 10, 0, HT, HT}, Bytes("|\n")}), 120},
        PositionCase{"a stop not past the one before ends the list",
                     Join({{ESC, 'D', 4, 3, 10, 0, HT, HT}, Bytes("|\n")}), 48},
        PositionCase{"no stops: HT is ignored", Join({{ESC, 'D', 0, HT}, Bytes("|\n")}), 0},
        PositionCase{"tabs count double-width characters",
                     Join({{ESC, 'D', 2, 0, GS, '!', 0x10, HT, GS, '!', 0}, Bytes("|\n")}), 48},
        PositionCase{"character spacing", Join({{ESC, ' ', 8}, Bytes(" |\n")}), 20},
        PositionCase{"left margin", Join({{GS, 'L', 100, 0}, Bytes("|\n")}), 100},
        PositionCase{"absolute from the left margin", Join({{GS, 'L', 100, 0, ESC, '$', 50, 0}, Bytes("|\n")}), 150},
        PositionCase{"centred in the print area", Join({{GS, 'L', 100, 0, GS, 'W', 200, 0, ESC, 'a', 1}, Bytes("|\n")}),
                     194},
        PositionCase{"right in the print area", Join({{GS, 'W', 200, 0, ESC, 'a', 2}, Bytes("|\n")}), 188},
        PositionCase{"the area is set at the start of a line only", Join({Bytes(" "), {GS, 'L', 100, 0}, Bytes("|\n")}),
                     12}),
    [](const ::testing::TestParamInfo<PositionCase>& info) { return std::to_string(info.index); });

TEST(Positions, TheAreaWidthWrapsTheLine)
{
    // 96 dots hold eight characters of font A: the ninth begins the next line.
    const auto narrow = Render(Join({{GS, 'W', 96, 0}, Bytes("ABCDEFGHI\n")}));
    const auto wide = Render(Bytes("ABCDEFGHI\n"));
    ASSERT_EQ(narrow.size(), 1u);
    EXPECT_EQ(narrow[0].image.height(), 2 * wide[0].image.height());
    EXPECT_EQ(FirstInkColumn(narrow[0].image, 0, 24), FirstInkColumn(wide[0].image));
}

// ---- characters -----------------------------------------------------------------------------

// Whether the block (a whole picture of a line) appears somewhere on the page, dot for dot.
bool ContainsBlock(const QImage& page, const QImage& block, int blockWidth, int blockHeight)
{
    for (int y = 0; y + blockHeight <= page.height(); ++y)
        for (int x = 0; x + blockWidth <= page.width(); ++x) {
            bool same = true;
            for (int row = 0; row < blockHeight && same; ++row)
                same = std::memcmp(page.constScanLine(y + row) + x, block.constScanLine(row),
                                   static_cast<size_t>(blockWidth)) == 0;
            if (same)
                return true;
        }
    return false;
}

TEST(Characters, NationalSetsReplaceTheirTwelveCharacters)
{
    // ESC R 3 (U.K.) prints 23h as a pound sign, as PC437 prints 9Ch; ESC R 2 (Germany) prints
    // 5Bh as A with diaeresis, as PC437 prints 8Eh. ESC R 0 brings the hash back.
    EXPECT_EQ(Render({ESC, 'R', 3, '#', '\n'})[0].image, Render({0x9C, '\n'})[0].image);
    EXPECT_EQ(Render({ESC, 'R', 2, '[', '\n'})[0].image, Render({0x8E, '\n'})[0].image);
    EXPECT_EQ(Render({ESC, 'R', 2, ESC, 'R', 0, '#', '\n'})[0].image, Render({'#', '\n'})[0].image);
    // An unknown set is ignored: the previous one stays.
    EXPECT_EQ(Render({ESC, 'R', 3, ESC, 'R', 99, '#', '\n'})[0].image, Render({0x9C, '\n'})[0].image);
}

TEST(Characters, TheKatakanaPageDrawsItsGraphicsEdgeToEdge)
{
    // Its bytes 80h-9Fh are graphics, the rest of its upper half half-width katakana.
    const render::CodeTable table = render::BuildCodeTable(render::CodePagePositionOf(1));
    const std::u32string graphics = U"\u2581\u2582\u2583\u2584\u2585\u2586\u2587\u2588\u258F\u258E\u258D\u258C"
                                    U"\u258B\u258A\u2589\u253C\u2534\u252C\u2524\u251C\u2594\u2500\u2502\u2595"
                                    U"\u250C\u2510\u2514\u2518\u256D\u256E\u2570\u256F";
    EXPECT_EQ(std::u32string(table.begin() + 0x80, table.begin() + 0xA0), graphics);
    EXPECT_EQ(table[0xB1], U'\uFF71');

    // A row of horizontal lines is one line across the paper, a few dots thick.
    const QImage rule = Render(Join({{ESC, 't', 1}, std::vector<uint8_t>(48, 0x95), {'\n'}}))[0].image;
    int across = 0, inked = 0;
    for (int y = 0; y < rule.height(); ++y) {
        int dots = 0;
        for (int x = 0; x < render::kPaperWidth; ++x)
            dots += Ink(rule, x, y);
        across += dots == render::kPaperWidth;
        inked += dots > 0;
    }
    EXPECT_GE(across, 1);
    EXPECT_EQ(inked, across) << "a rule with gaps or stray ink";
    EXPECT_LE(across, 3);

    // Full blocks fill their cells; vertical lines on lines 24 dots apart join into one.
    const QImage blocks = Render(Join({{ESC, 't', 1}, std::vector<uint8_t>(4, 0x87), {'\n'}}))[0].image;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 48; ++x)
            ASSERT_TRUE(Ink(blocks, x, y)) << "dot " << x << "," << y;
    const QImage bars = Render({ESC, 't', 1, ESC, '3', 24, 0x96, '\n', 0x96, '\n'})[0].image;
    const int column = FirstInkColumn(bars);
    ASSERT_GE(column, 0);
    for (int y = 0; y < 48; ++y)
        EXPECT_TRUE(Ink(bars, column, y)) << "row " << y;
}

TEST(Characters, UserDefinedCharactersPrintWhileSelected)
{
    // 'A' defined as a 12 x 24 pattern of font A: columns of three bytes, the highest bit on top.
    std::vector<uint8_t> define{ESC, '&', 3, 'A', 'A', 12};
    for (int x = 0; x < 12; ++x)
        for (int b = 0; b < 3; ++b)
            define.push_back(static_cast<uint8_t>(x % 3 == 0 ? 0xFF : (0x81 >> b)));
    const QImage user = Render(Join({define, {ESC, '%', 1}, Bytes("A\n")}))[0].image;
    for (int x = 0; x < 12; ++x)
        for (int y = 0; y < 24; ++y)
            ASSERT_EQ(Ink(user, x, y), x % 3 == 0 || (((0x81 >> (y / 8)) & (0x80 >> (y % 8))) != 0))
                << "dot " << x << "," << y;
    const QImage plain = Render(Bytes("A\n"))[0].image;
    EXPECT_NE(user, plain);
    EXPECT_EQ(Render(Join({define, {ESC, '%', 1, ESC, '%', 0}, Bytes("A\n")}))[0].image, plain);
    EXPECT_EQ(Render(Join({define, {ESC, '%', 1, ESC, '?', 'A'}, Bytes("A\n")}))[0].image, plain);
    EXPECT_EQ(Render(Join({define, {ESC, '%', 1, ESC, '@'}, Bytes("A\n")}))[0].image, plain);
    // Undefined characters print as ever while the set is selected.
    EXPECT_EQ(Render(Join({define, {ESC, '%', 1}, Bytes("B\n")}))[0].image, Render(Bytes("B\n"))[0].image);
}

TEST(Characters, UnderlineTwoIsTwoDotsThick)
{
    // Underlined spaces: the only ink is the underline, a full row of the cells per dot.
    for (const uint8_t n : {uint8_t{1}, uint8_t{2}, uint8_t{'1'}, uint8_t{'2'}}) {
        SCOPED_TRACE(n);
        const QImage page = Render(Join({{ESC, '-', n}, Bytes("    \n")}))[0].image;
        int rows = 0;
        for (int y = 0; y < page.height(); ++y)
            rows += Ink(page, 0, y) && Ink(page, 47, y);
        EXPECT_EQ(rows, (n & 0x0F) == 2 ? 2 : 1);
    }
}

// ---- barcodes -------------------------------------------------------------------------------

// The readable line under EAN and UPC has the check digit the printer prints: the digits as a
// line of text in font A, dot for dot, are below the bars.
TEST(Barcodes, TheReadableLineShowsTheCheckDigit)
{
    struct Case {
        uint8_t m;
        const char* data;
        const char* printed;
        const char* zbar;
    };
    for (const Case& c :
         {Case{2, "400638133393", "4006381333931", "EAN-13:4006381333931"},
          // zbar reads UPC-A as the EAN-13 it is a part of.
          Case{0, "01234567890", "012345678905", "EAN-13:0012345678905"},
          Case{3, "9031101", "90311017", "EAN-8:90311017"}, Case{3, "90311017", "90311017", "EAN-8:90311017"}}) {
        SCOPED_TRACE(c.data);
        const auto pages = Render(Join({{GS, 'H', 2, GS, 'h', 60}, {GS, 'k', c.m}, Bytes(c.data), {0}}));
        ASSERT_EQ(pages.size(), 1u);
        const QImage line = Render(Join({Bytes(c.printed), Bytes("\n")}))[0].image;
        const int width = static_cast<int>(std::strlen(c.printed)) * 12;
        EXPECT_TRUE(ContainsBlock(pages[0].image, line, width, 24));
        EXPECT_EQ(paper::ReadCodes(pages[0].image), QString::fromLatin1(c.zbar));
    }
}

struct SettingCase {
    const char* what;
    std::vector<uint8_t> valid;
    std::vector<uint8_t> outOfRange;
};

void PrintTo(const SettingCase& c, std::ostream* os)
{
    *os << c.what;
}

class BarcodeSetting : public ::testing::TestWithParam<SettingCase> {};

// The setting changes the barcode; the value out of range after it changes nothing.
TEST_P(BarcodeSetting, OutOfRangeIsIgnoredAndThePreviousValueStays)
{
    const SettingCase& c = GetParam();
    const std::vector<uint8_t> code = Join({{GS, 'k', 73, 6}, Bytes("{BTALO")});
    const QImage set = Render(Join({c.valid, code}))[0].image;
    EXPECT_NE(set, Render(code)[0].image);
    EXPECT_EQ(Render(Join({c.valid, c.outOfRange, code}))[0].image, set);
}

INSTANTIATE_TEST_SUITE_P(GsWhHf, BarcodeSetting,
                         ::testing::Values(SettingCase{"GS h 0", {GS, 'h', 50}, {GS, 'h', 0}},
                                           SettingCase{"GS w 7", {GS, 'w', 2}, {GS, 'w', 7}},
                                           SettingCase{"GS w 0", {GS, 'w', 2}, {GS, 'w', 0}},
                                           SettingCase{"GS H 4", {GS, 'H', 2}, {GS, 'H', 4}},
                                           SettingCase{"GS H 52", {GS, 'H', '1'}, {GS, 'H', '4'}},
                                           SettingCase{"GS f 2", {GS, 'H', 2, GS, 'f', 1}, {GS, 'f', 2}}),
                         [](const ::testing::TestParamInfo<SettingCase>& info) { return std::to_string(info.index); });

} // namespace
