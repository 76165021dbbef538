#include "SymbolReader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using paper::Bytes;
using paper::Join;
using paper::Render;

namespace {

constexpr uint8_t GS = 0x1D, ESC = 0x1B;

// GS ( k pL pH cn fn, then the function's bytes.
std::vector<uint8_t> GsK(uint8_t cn, uint8_t fn, const std::vector<uint8_t>& rest = {})
{
    const size_t length = 2 + rest.size();
    std::vector<uint8_t> bytes{GS, '(', 'k', static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8),
                               cn, fn};
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// Store (fn 80, m 48) and print (fn 81, m 48) as a point-of-sale program sends them.
std::vector<uint8_t> StoreAndPrint(uint8_t cn, const std::string& data, std::vector<uint8_t> before = {})
{
    std::vector<uint8_t> store{48};
    store.insert(store.end(), data.begin(), data.end());
    return Join({std::move(before), GsK(cn, 80, store), GsK(cn, 81, {48})});
}

QImage OnePage(const std::vector<uint8_t>& stream)
{
    const auto pages = Render(stream);
    return pages.size() == 1 ? pages[0].image : QImage();
}

struct SymbolCase {
    const char* what;
    std::vector<uint8_t> stream;
    const char* expected; // FORMAT:text as zxing reports it
};

void PrintTo(const SymbolCase& c, std::ostream* os)
{
    *os << c.what;
}

class TwoDCodeReadsBack : public ::testing::TestWithParam<SymbolCase> {};

// Each symbol, with its settings, is read back by a reader that no one here wrote.
TEST_P(TwoDCodeReadsBack, AsStored)
{
    const SymbolCase& c = GetParam();
    const QImage page = OnePage(c.stream);
    ASSERT_FALSE(page.isNull());
    const QString read = paper::ReadSymbols(page);
    EXPECT_TRUE(read.split(QLatin1Char('\n')).contains(QString::fromUtf8(c.expected)))
        << c.what << ": read \"" << read.toStdString() << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Symbols, TwoDCodeReadsBack,
    ::testing::Values(
        SymbolCase{"PDF417 with the printer's defaults", StoreAndPrint(48, "RECEIPT 1042 TOTAL 19.99"),
                   "PDF417:RECEIPT 1042 TOTAL 19.99"},
        SymbolCase{"PDF417 of 4 columns, level 5, narrow modules, tall rows",
                   StoreAndPrint(48, "https://example.com/r/1042",
                                 Join({GsK(48, 65, {4}), GsK(48, 69, {48, '5'}), GsK(48, 67, {2}), GsK(48, 68, {4})})),
                   "PDF417:https://example.com/r/1042"},
        SymbolCase{"truncated PDF417", StoreAndPrint(48, "TRUNCATED 77", GsK(48, 70, {1})), "PDF417:TRUNCATED 77"},
        SymbolCase{"DataMatrix, square as the data needs", StoreAndPrint(54, "ORDER-55501"), "DataMatrix:ORDER-55501"},
        SymbolCase{"DataMatrix 16 x 48, module 4",
                   StoreAndPrint(54, "RECT 48", Join({GsK(54, 66, {49, 48, 16}), GsK(54, 67, {4})})),
                   "DataMatrix:RECT 48"},
        SymbolCase{"Aztec, full range", StoreAndPrint(53, "AZTEC TICKET 9"), "Aztec:AZTEC TICKET 9"},
        SymbolCase{"Aztec, compact, module 5, 50 percent",
                   StoreAndPrint(53, "COMPACT", Join({GsK(53, 48, {49, 0}), GsK(53, 49, {5}), GsK(53, 50, {50})})),
                   "Aztec:COMPACT"},
        SymbolCase{"MaxiCode, mode 4", StoreAndPrint(50, "MAXICODE PARCEL 7", GsK(50, 65, {52})),
                   "MaxiCode:MAXICODE PARCEL 7"},
        // Mode 2, the printer's default: postal code, country and service first.
        SymbolCase{"MaxiCode, mode 2", StoreAndPrint(50, "152382802840001PARCEL 7"),
                   "MaxiCode:152382802\x1d"
                   "840\x1d"
                   "001\x1dPARCEL 7"},
        SymbolCase{"GS1 DataBar omnidirectional",
                   Join({GsK(51, 80, Join({{48, 72}, Bytes("0950110153000")})), GsK(51, 81, {48})}),
                   "DataBar:09501101530003"},
        SymbolCase{"GS1 DataBar expanded",
                   Join({GsK(51, 80, Join({{48, 77}, Bytes("(01)09501101530003(3103)000123")})), GsK(51, 81, {48})}),
                   "DataBarExpanded:(01)09501101530003(3103)000123"}),
    [](const ::testing::TestParamInfo<SymbolCase>& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name.push_back(*c);
        return name;
    });

TEST(TwoDCodes, MaxiCodeIsItsFixedSize)
{
    const QImage page = OnePage(StoreAndPrint(50, "MAXICODE PARCEL 7", GsK(50, 65, {52})));
    ASSERT_FALSE(page.isNull());
    const QRect ink = paper::InkBounds(page);
    // 1.11 x 1.05 inches at 203 dots an inch, within the steps zint draws it in.
    EXPECT_NEAR(ink.width(), 225, 16);
    EXPECT_NEAR(ink.height(), 213, 20);
}

// A MaxiCode on a receipt of its own, cut: the reader sees the whole picture, the mark where the
// knife went included, and still finds the symbol (this reader frames a MaxiCode by the ink
// around it, so the mark must not read as ink).
TEST(TwoDCodes, AMaxiCodeReceiptReadsBackWithItsCut)
{
    for (const uint8_t align : {0, 1}) {
        SCOPED_TRACE(align);
        const auto pages = Render(Join({{ESC, 'a', align},
                                        StoreAndPrint(50, "TALO MAXICODE 42", GsK(50, 65, {52})),
                                        {'\n', ESC, 'd', 4, GS, 'V', 0}}));
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(paper::ReadSymbols(pages[0].image, false), QStringLiteral("MaxiCode:TALO MAXICODE 42"));
    }
}

// The module width is the printer's: a PDF417 of 2-dot modules is two thirds as wide as one of
// 3 dots, and a value out of range leaves the width as it was.
TEST(TwoDCodes, ModuleSettingsKeepTheirValuesAndIgnoreOutOfRange)
{
    const std::string data = "WIDTH CHECK";
    const int standard = paper::InkBounds(OnePage(StoreAndPrint(48, data))).width();
    const int narrow = paper::InkBounds(OnePage(StoreAndPrint(48, data, GsK(48, 67, {2})))).width();
    const int outOfRange = paper::InkBounds(OnePage(StoreAndPrint(48, data, GsK(48, 67, {9})))).width();
    EXPECT_NEAR(narrow * 3, standard * 2, 6);
    EXPECT_EQ(outOfRange, standard);
    const int square = paper::InkBounds(OnePage(StoreAndPrint(54, data))).width();
    const int big = paper::InkBounds(OnePage(StoreAndPrint(54, data, GsK(54, 67, {6})))).width();
    EXPECT_EQ(big, square * 2);
}

// ESC @ forgets the stored data and settings, as power-on does.
TEST(TwoDCodes, InitializeForgetsTheStoredData)
{
    const auto stream =
        Join({GsK(53, 80, Join({{48}, Bytes("FORGOTTEN")})), {ESC, '@'}, GsK(53, 81, {48}), Bytes("AFTER\n")});
    const auto pages = Render(stream);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(paper::ReadSymbols(pages[0].image), QString());
    const QString text = paper::ReadText(pages[0].image);
    EXPECT_TRUE(text.contains(QStringLiteral("aztec"))) << text.toStdString(); // the note: no data stored
    EXPECT_TRUE(text.contains(QStringLiteral("nodatastored"))) << text.toStdString();
}

// GS k of the second form: m, a count, the data.
std::vector<uint8_t> GsSmallK(uint8_t m, const std::string& data)
{
    return Join({{GS, 'k', m, static_cast<uint8_t>(data.size())}, Bytes(data)});
}

// The GS1 symbols and automatic CODE128 of GS k are drawn, not only consumed: each reads back.
TEST(LinearCodes, TheGs1SymbolsOfGsKReadBack)
{
    const struct {
        const char* what;
        uint8_t m;
        std::string data;
        const char* expected; // FORMAT:text as zxing reports it
        uint8_t module = 3;   // GS w
    } cases[] = {
        {"GS1-128", 74, "(01)09501101530003", "Code128:0109501101530003"},
        {"GS1 DataBar omnidirectional", 75, "0950110153000", "DataBar:09501101530003"},
        {"GS1 DataBar truncated", 76, "0950110153000", "DataBar:09501101530003"},
        {"GS1 DataBar expanded", 78, "(01)09501101530003(3103)000123", "DataBarExpanded:(01)09501101530003(3103)000123",
         2},
        {"CODE128, code sets chosen by the printer", 79, "TALO-2024", "Code128:TALO-2024"},
    };
    for (const auto& c : cases) {
        const QImage page = OnePage(Join({{GS, 'w', c.module}, GsSmallK(c.m, c.data)}));
        ASSERT_FALSE(page.isNull()) << c.what;
        const QString read = paper::ReadSymbols(page);
        EXPECT_TRUE(read.split(QLatin1Char('\n')).contains(QString::fromUtf8(c.expected)))
            << c.what << ": read \"" << read.toStdString() << "\"";
    }
    // This reader has no GS1 DataBar Limited: its bars are there in black and white (a note would
    // be grey), from its first bar to its last 73 modules of 3 dots (the 74th is a space).
    const QImage limited = OnePage(GsSmallK(77, "0950110153000"));
    ASSERT_FALSE(limited.isNull());
    const QRect bars = paper::InkBounds(limited);
    EXPECT_EQ(bars.width(), 73 * 3);
    for (int y = 0; y < limited.height(); ++y)
        for (int x = 0; x < limited.width(); ++x)
            ASSERT_TRUE(qGray(limited.pixel(x, y)) == 0 || qGray(limited.pixel(x, y)) == 255) << x << "," << y;
}

struct FailureCase {
    const char* what;
    std::vector<uint8_t> stream;
    const char* note; // what the note on the paper says, as OCR reads it
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.what;
}

class TwoDCodeFailure : public ::testing::TestWithParam<FailureCase> {};

// A print that cannot be drawn is a note in words on the paper, never a silent blank.
TEST_P(TwoDCodeFailure, IsANoteOnThePaper)
{
    const FailureCase& c = GetParam();
    const QImage page = OnePage(c.stream);
    ASSERT_FALSE(page.isNull());
    const QString read = paper::ReadText(page);
    EXPECT_TRUE(read.contains(paper::Squeeze(QString::fromUtf8(c.note)))) << c.what << ": read " << read.toStdString();
    EXPECT_EQ(paper::ReadSymbols(page), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, TwoDCodeFailure,
    ::testing::Values(FailureCase{"print before store", GsK(48, 81, {48}), "PDF417: no data stored"},
                      FailureCase{"DataMatrix wider than the paper",
                                  StoreAndPrint(54, std::string(600, '7'), GsK(54, 67, {16})), "1216 dots wide"},
                      FailureCase{"DataBar of letters",
                                  Join({GsK(51, 80, Join({{48, 72}, Bytes("ABC")})), GsK(51, 81, {48})}),
                                  "DataBar: error"},
                      FailureCase{"composite symbol", GsK(52, 81, {48}), "composite symbol: not drawn"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::to_string(info.index); });

} // namespace
