#include "PaperReader.h"

#include "render/CodeTables.h"
#include "render/Sheets.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <string>

using paper::Bytes;
using paper::Join;
using paper::Render;
using render::PageCollector;

namespace {

constexpr uint8_t ESC = 0x1B, GS = 0x1D, FS = 0x1C;

// Where a dark dot is in a page: true for ink.
bool Ink(const QImage& page, int x, int y)
{
    return page.pixelColor(x, y).lightness() < 128;
}

struct TextCase {
    const char* what;
    int codePage; // list position given as the starting code page
    std::vector<uint8_t> stream;
    const char* expected; // as a reader sees it, compared without case and spaces
};

// A case's words as its name in the test's name ("plain text, PC437": PlainTextPC437), and as
// what a failure prints of it, in place of a dump of its bytes.
std::string CaseName(const char* words)
{
    std::string name;
    bool wordStart = true;
    for (const char* c = words; *c; ++c) {
        const unsigned char ch = static_cast<unsigned char>(*c);
        if (!std::isalnum(ch)) {
            wordStart = true;
            continue;
        }
        name.push_back(wordStart ? static_cast<char>(std::toupper(ch)) : static_cast<char>(ch));
        wordStart = false;
    }
    return name;
}

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.what;
}

class RenderedText : public ::testing::TestWithParam<TextCase> {};

// Text in two code pages, plain, emphasised and in double size, read back by OCR. Each line is
// printed double size or larger where its point is not the size, as OCR reads large type surely.
TEST_P(RenderedText, ReadsBackAsWritten)
{
    const TextCase& c = GetParam();
    render::RenderOptions options;
    options.codePage = c.codePage;
    const auto pages = Render(c.stream, options);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].end, PageCollector::End::Finished);
    const QString read = paper::ReadText(pages[0].image);
    EXPECT_TRUE(read.contains(paper::Squeeze(QString::fromUtf8(c.expected))))
        << c.what << ": read " << read.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    CodePagesAndModes, RenderedText,
    ::testing::Values(
        TextCase{"plain text, PC437", 0, Bytes("RECEIPT 1042\nTOTAL 19.99\n"), "RECEIPT 1042 TOTAL 19.99"},
        TextCase{"emphasis", 0, Join({{ESC, 'E', 1}, Bytes("BOLD WORDS\n"), {ESC, 'E', 0}}), "BOLD WORDS"},
        TextCase{"double width and height with GS !", 0, Join({{GS, '!', 0x11}, Bytes("DOUBLE\n")}), "DOUBLE"},
        TextCase{"double size with ESC !", 0, Join({{ESC, '!', 0x38}, Bytes("TWICE\n")}), "TWICE"},
        // The pound sign is 9Ch in PC437 and A3h in WPC1252 (where 9Ch is an oe ligature);
        // the euro sign is D5h in PC858.
        TextCase{"PC437 upper half", 0, Join({{GS, '!', 0x11}, Bytes("TOTAL "), {0x9C}, Bytes("5\n")}), "TOTAL £5"},
        TextCase{"ESC t selects WPC1252", 0,
                 Join({{ESC, 't', 0x10, GS, '!', 0x11}, Bytes("TOTAL "), {0xA3}, Bytes("5\n")}), "TOTAL £5"},
        TextCase{"PC858 as the starting code page", 9, Join({{GS, '!', 0x11}, Bytes("TOTAL "), {0xD5}, Bytes("5\n")}),
                 "TOTAL €5"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return CaseName(info.param.what); });

TEST(RenderedBarcodes, ZbarReadsWhatWasSent)
{
    const std::vector<uint8_t> stream = Join({
        {ESC, 'a', 1, GS, 'h', 80, GS, 'w', 2, GS, 'H', 2},
        {GS, 'k', 73, 11},
        Bytes("{BTALO-1234"),
        Bytes("\n"),
        {GS, 'k', 2},
        Bytes("4006381333931"),
        {0},
        Bytes("\n"),
    });
    const auto pages = Render(stream);
    ASSERT_EQ(pages.size(), 1u);
    const QString codes = paper::ReadCodes(pages[0].image);
    EXPECT_TRUE(codes.contains(QStringLiteral("CODE-128:TALO-1234"))) << codes.toStdString();
    EXPECT_TRUE(codes.contains(QStringLiteral("EAN-13:4006381333931"))) << codes.toStdString();
}

TEST(RenderedBarcodes, QrCodeDecodesToItsData)
{
    const std::string data = "https://example.org/receipt/42?total=19.99";
    const uint16_t length = static_cast<uint16_t>(data.size() + 3);
    const std::vector<uint8_t> stream = Join({
        {GS, '(', 'k', 4, 0, 49, 65, 50, 0}, // model 2
        {GS, '(', 'k', 3, 0, 49, 67, 6},     // six dots a module
        {GS, '(', 'k', 3, 0, 49, 69, 49},    // level M
        {GS, '(', 'k', static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8), 49, 80, 48},
        Bytes(data),
        {GS, '(', 'k', 3, 0, 49, 81, 48},
    });
    const auto pages = Render(stream);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(paper::ReadCodes(pages[0].image), QString::fromStdString("QR-Code:" + data));
}

TEST(RenderedBarcodes, BadDataPrintsANoteInsteadOfNothing)
{
    // EAN-13 takes digits only: the printer's paper shows the failure.
    const auto pages = Render(Join({{GS, 'k', 67, 4}, Bytes("ABCD")}));
    ASSERT_EQ(pages.size(), 1u);
    const QString read = paper::ReadText(pages[0].image);
    EXPECT_TRUE(read.contains(QStringLiteral("barcode"))) << read.toStdString();
    EXPECT_EQ(paper::ReadCodes(pages[0].image), QString());
}

// A known pattern: each row a different byte, so a shifted or mirrored copy does not match.
std::vector<uint8_t> Pattern(int widthBytes, int rows)
{
    std::vector<uint8_t> data;
    for (int r = 0; r < rows; ++r)
        for (int b = 0; b < widthBytes; ++b)
            data.push_back(static_cast<uint8_t>((r * 37 + b * 11) ^ 0xA5));
    return data;
}

bool PatternAt(const QImage& page, const std::vector<uint8_t>& data, int widthBytes, int rows, int x0, int y0,
               int wide = 1, int tall = 1)
{
    for (int r = 0; r < rows * tall; ++r)
        for (int c = 0; c < widthBytes * 8 * wide; ++c) {
            const int col = c / wide;
            const bool set = data[static_cast<size_t>((r / tall) * widthBytes + col / 8)] & (0x80 >> (col % 8));
            if (Ink(page, x0 + c, y0 + r) != set)
                return false;
        }
    return true;
}

struct RasterCase {
    const char* what;
    uint8_t align;
    uint8_t mode;
    int expectedX;
};

void PrintTo(const RasterCase& c, std::ostream* os)
{
    *os << c.what;
}

class RasterImage : public ::testing::TestWithParam<RasterCase> {};

TEST_P(RasterImage, EveryDotWhereTheDataPutsIt)
{
    const RasterCase c = GetParam();
    constexpr int kWidthBytes = 6, kRows = 40;
    const auto data = Pattern(kWidthBytes, kRows);
    const auto pages = Render(Join({{ESC, 'a', c.align, GS, 'v', '0', c.mode, kWidthBytes, 0, kRows, 0}, data}));
    ASSERT_EQ(pages.size(), 1u);
    const int wide = (c.mode & 1) ? 2 : 1, tall = (c.mode & 2) ? 2 : 1;
    EXPECT_EQ(pages[0].image.height(), kRows * tall);
    EXPECT_TRUE(PatternAt(pages[0].image, data, kWidthBytes, kRows, c.expectedX, 0, wide, tall));
}

INSTANTIATE_TEST_SUITE_P(AlignAndScale, RasterImage,
                         ::testing::Values(RasterCase{"left", 0, 0, 0}, RasterCase{"centred", 1, 0, (576 - 48) / 2},
                                           RasterCase{"right", 2, 0, 576 - 48},
                                           RasterCase{"left, double width and height", 0, 3, 0},
                                           RasterCase{"centred as the digit 1, double width", '1', 1, (576 - 96) / 2}),
                         [](const ::testing::TestParamInfo<RasterCase>& info) { return CaseName(info.param.what); });

TEST(StoredImage, PrintsByTheAddressThePickerInserts)
{
    // FS q defines two images (columns of bytes, top first); FS p 02 00 prints the second, as the
    // image picker's "02" inserts it.
    constexpr int kWidthBytes = 2, kHeightBytes = 3; // 16 x 24 dots
    std::vector<uint8_t> columns;
    for (int col = 0; col < kWidthBytes * 8; ++col)
        for (int b = 0; b < kHeightBytes; ++b)
            columns.push_back(static_cast<uint8_t>(col * 16 + b * 3 + 1));
    const auto pages = Render(Join({{FS, 'q', 2, 1, 0, 1, 0},
                                    std::vector<uint8_t>(8, 0xFF),
                                    {kWidthBytes, 0, kHeightBytes, 0},
                                    columns,
                                    {FS, 'p', 0x02, 0x00}}));
    ASSERT_EQ(pages.size(), 1u);
    const QImage& page = pages[0].image;
    ASSERT_EQ(page.height(), kHeightBytes * 8);
    for (int col = 0; col < kWidthBytes * 8; ++col)
        for (int row = 0; row < kHeightBytes * 8; ++row) {
            const bool set = columns[static_cast<size_t>(col * kHeightBytes + row / 8)] & (0x80 >> (row % 8));
            ASSERT_EQ(Ink(page, col, row), set) << "dot " << col << "," << row;
        }
}

TEST(StoredImage, AnEmptyAddressIsSaidOnPaper)
{
    const auto pages = Render({FS, 'p', 0x03, 0x00});
    ASSERT_EQ(pages.size(), 1u);
    const QString read = paper::ReadText(pages[0].image);
    EXPECT_TRUE(read.contains(QStringLiteral("nostoredimage"))) << read.toStdString();
}

TEST(Cut, EndsThePieceOfPaperWithADashedLine)
{
    const auto pages =
        Render(Join({{GS, '!', 0x11}, Bytes("FIRST\n"), {GS, 'V', 66, 0}, Bytes("SECOND\n"), {GS, 'V', 0}}));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].end, PageCollector::End::Cut);
    EXPECT_EQ(pages[1].end, PageCollector::End::Cut);
    EXPECT_TRUE(paper::ReadText(pages[0].image).contains(QStringLiteral("first")));
    EXPECT_FALSE(paper::ReadText(pages[0].image).contains(QStringLiteral("second")));
    EXPECT_TRUE(paper::ReadText(pages[1].image).contains(QStringLiteral("second")));
    // The last rows hold the dashes: ink and gaps alternating along the row.
    const QImage& first = pages[0].image;
    int changes = 0;
    const int row = first.height() - 6;
    for (int x = 1; x < first.width(); ++x)
        changes +=
            Ink(first, x, row) != Ink(first, x - 1, row) || (first.pixelColor(x, row) != first.pixelColor(x - 1, row));
    EXPECT_GT(changes, 40);
}

// Feed and cut (GS V 65 n, GS V 66 n) moves the paper on n dots before it cuts: the piece is
// longer by them than the same piece cut with n = 0.
TEST(Cut, FeedAndCutFeedsItsDotsFirst)
{
    for (const uint8_t m : {65, 66}) {
        SCOPED_TRACE(m);
        const auto fed = Render(Join({Bytes("A\n"), {GS, 'V', m, 40}}));
        const auto unfed = Render(Join({Bytes("A\n"), {GS, 'V', m, 0}}));
        ASSERT_EQ(fed.size(), 1u);
        ASSERT_EQ(unfed.size(), 1u);
        EXPECT_EQ(fed[0].end, PageCollector::End::Cut);
        EXPECT_EQ(fed[0].image.height(), unfed[0].image.height() + 40);
    }
}

TEST(UnknownBytes, OnlyATextByteWithoutACharacterShowsAsABox)
{
    // Farsi's upper half has no system table: C0h prints as a box in its cell, between "AB" and
    // "CD". A control byte and an unknown ESC command in the same place leave nothing there.
    render::RenderOptions farsi;
    farsi.codePage = 16;
    const QImage boxed = Render(Join({Bytes("AB"), {0xC0}, Bytes("CD\n")}), farsi)[0].image;
    const QImage unmarked = Render(Join({Bytes("AB"), {0x01, ESC, 'z'}, Bytes("CD\n")}))[0].image;
    // The box's left edge is a column of ink down most of its 12 x 24 cell.
    int inked = 0;
    for (int y = 0; y < 24; ++y)
        inked += Ink(boxed, 24, y);
    EXPECT_GE(inked, 20);
    EXPECT_EQ(unmarked, Render(Bytes("ABCD\n"))[0].image);
}

TEST(PrintModes, UpsideDownIsTheLineTurnedHalfRound)
{
    const QImage normal = Render(Bytes("ABC 123\n"))[0].image;
    const QImage turned = Render(Join({{ESC, '{', 1}, Bytes("ABC 123\n")}))[0].image;
    EXPECT_EQ(turned, normal.mirrored(true, true));
}

TEST(PrintModes, ReverseInksTheCellsAndFeedsFollowSpacing)
{
    const auto pages = Render(
        Join({{GS, 'B', 1}, Bytes("   \n"), {GS, 'B', 0, ESC, '3', 50}, Bytes("\n"), {ESC, 'd', 2, ESC, 'J', 7}}));
    ASSERT_EQ(pages.size(), 1u);
    // A reversed line of three spaces is three black cells; then 50 + 2 x 50 + 7 dots of feed.
    EXPECT_TRUE(Ink(pages[0].image, 0, 5));
    EXPECT_TRUE(Ink(pages[0].image, 35, 20));
    EXPECT_FALSE(Ink(pages[0].image, 36, 5));
    EXPECT_EQ(pages[0].image.height(), 30 + 50 + 100 + 7);
}

TEST(SelfTest, NamesTheModelItHolds)
{
    render::SheetInfo info;
    info.model = "KVT-612turboX";
    info.firmware = "2.07";
    info.switches[2] = 0x08; // pin 4: code page number 1, Katakana
    const auto pages = Render(render::SelfTestSheet(info));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].end, PageCollector::End::Cut);
    const QString read = paper::ReadText(pages[0].image);
    EXPECT_TRUE(read.contains(QStringLiteral("kvt-612turbox"))) << read.toStdString();
    EXPECT_TRUE(read.contains(QStringLiteral("2.07"))) << read.toStdString();
    EXPECT_TRUE(read.contains(QStringLiteral("katakana"))) << read.toStdString();
}

// Whether the 12 x 24 cell of glyph (the first cell of a one-character page) appears anywhere on page.
bool ContainsCell(const QImage& page, const QImage& glyphPage)
{
    for (int y = 0; y + 24 <= page.height(); ++y)
        for (int x = 0; x + 12 <= page.width(); ++x) {
            bool same = true;
            for (int row = 0; row < 24 && same; ++row)
                same = std::memcmp(page.constScanLine(y + row) + x, glyphPage.constScanLine(row), 12) == 0;
            if (same)
                return true;
        }
    return false;
}

TEST(Sheets, CodePageSheetIsATableOfTheChosenPage)
{
    render::SheetInfo info;
    info.switches[2] = 0x04 | 0x08 | 0x10; // pins 3, 4 and 5: number 35, PC866 (DTK)
    ASSERT_EQ(render::CodePageOfSwitches(info.switches), 35);
    const auto sheet = Render(render::CodePageSheet(info));
    ASSERT_EQ(sheet.size(), 1u);
    const QString read = paper::ReadText(sheet[0].image);
    EXPECT_TRUE(read.contains(QStringLiteral("pc866(dtk)"))) << read.toStdString();
    EXPECT_TRUE(read.contains(QStringLiteral("0123456789"))) << read.toStdString();
    // 9Fh of that page (Cyrillic YA) is on the sheet; 9Fh of PC437 (a hooked f) is not.
    const QImage cyrillic = Render({ESC, 't', 0x2E, 0x9F, '\n'})[0].image; // ESC t 2Eh: PC866 (DTK)
    const QImage latin = Render({0x9F, '\n'})[0].image;
    EXPECT_TRUE(ContainsCell(sheet[0].image, cyrillic));
    EXPECT_FALSE(ContainsCell(sheet[0].image, latin));
}

TEST(Bounds, OverLargeRequestsAreNotedAndPassedOver)
{
    // A raster image of 65535 x 65535 bytes is refused; its bytes, as they come, are passed over,
    // and the text after them prints.
    std::vector<uint8_t> head{GS, 'v', '0', 0, 0xFF, 0xFF, 0xFF, 0xFF};
    std::vector<render::PageCollector::End> ends;
    int height = 0;
    render::PageCollector collector(
        [&](const QImage& page, PageCollector::End end) {
            ends.push_back(end);
            height += page.height();
        },
        2000);
    render::ReceiptRenderer renderer(collector);
    renderer.Feed(head);
    const std::vector<uint8_t> zeros(1 << 20, 0);
    for (int i = 0; i < 16; ++i)
        renderer.Feed(zeros); // 16 MB: far less than the image, so all of it is passed over
    renderer.Finish();
    collector.Finish();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_LT(height, 100); // the note alone
}

TEST(Bounds, LongPaperBreaksIntoPagesOfTheLongestKept)
{
    std::vector<uint8_t> stream;
    for (int i = 0; i < 100; ++i)
        stream.insert(stream.end(), {ESC, 'J', 250});
    const auto pages = Render(stream, {}, 4000);
    ASSERT_EQ(pages.size(), 7u); // 25000 dots
    for (size_t i = 0; i + 1 < pages.size(); ++i) {
        EXPECT_EQ(pages[i].end, PageCollector::End::Full);
        EXPECT_EQ(pages[i].image.height(), 4000);
    }
    EXPECT_EQ(pages.back().image.height(), 1000);
}

TEST(CodePages, EscTArgumentsFollowThePickerAndTablesComeFromTheSystem)
{
    EXPECT_EQ(render::EscTArgument(6), 0x10);
    EXPECT_EQ(render::EscTArgument(36), 0x2F);
    EXPECT_EQ(render::CodePagePositionOf(0x14), -1);
    EXPECT_EQ(render::CodePagePositionOf(0x06), -1);
    EXPECT_STREQ(render::CodePageName(6), "WPC1252 (Lantin 1)");
    EXPECT_EQ(render::BuildCodeTable(9)[0xD5], U'€'); // PC858
    EXPECT_EQ(render::BuildCodeTable(1)[0xB1], U'ｱ'); // Katakana
    EXPECT_EQ(render::BuildCodeTable(16)[0xC0], 0u);  // Farsi: no system table, boxes
}

} // namespace
