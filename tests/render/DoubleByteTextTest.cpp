#include "SymbolReader.h"

#include "render/DoubleByteText.h"

#include <gtest/gtest.h>

#include <ostream>

using paper::Bytes;
using paper::Join;
using paper::Render;
using render::DoubleByteFont;

namespace {

constexpr uint8_t FS = 0x1C, GS = 0x1D, ESC = 0x1B, LF = 0x0A;

// Bytes of each font's encoding for words a reader knows: the same texts as their Unicode.
const std::vector<uint8_t> kKorean{0xBF, 0xB5, 0xBC, 0xF6, 0xC1, 0xF5, 0xC7, 0xD5, 0xB0, 0xE8}; // 영수증합계
const std::vector<uint8_t> kSimplified{0xCA, 0xD5, 0xBE, 0xDD, 0xBA, 0xCF, 0xBC, 0xC6};         // 收据合计
const std::vector<uint8_t> kTraditional{0xA4, 0xA4, 0xA4, 0xE5, 0xA4, 0x6A, 0xA4, 0x70};        // 中文大小
const std::vector<uint8_t> kShiftJis{0x93, 0xFA, 0x96, 0x7B, 0x90, 0x6C};                       // 日本人
const std::vector<uint8_t> kJis{0x46, 0x7C, 0x4B, 0x5C, 0x3F, 0x4D};                            // 日本人

struct TextCase {
    const char* what;
    DoubleByteFont font;
    std::vector<uint8_t> stream;
    const char* language; // tesseract's
    const char* expected;
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.what;
}

class DoubleByteReadsBack : public ::testing::TestWithParam<TextCase> {};

// Double-byte text in the font the switches select reads back with tesseract's data for its
// language, and the single-byte text around it as well.
TEST_P(DoubleByteReadsBack, InItsLanguage)
{
    const TextCase& c = GetParam();
    render::RenderOptions options;
    options.doubleByteFont = c.font;
    const auto pages = Render(c.stream, options);
    ASSERT_EQ(pages.size(), 1u);
    const QString read = paper::ReadTextIn(pages[0].image, QString::fromLatin1(c.language));
    EXPECT_TRUE(read.contains(QString::fromUtf8(c.expected))) << c.what << ": read " << read.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, DoubleByteReadsBack,
    ::testing::Values(
        // Korean and Chinese printers start in double-byte mode; FS ! makes the characters large.
        TextCase{"KS5601", DoubleByteFont::Ks5601, Join({{FS, '!', 0x0C}, kKorean, {LF}}), "kor", "영수증합계"},
        TextCase{"GB2312", DoubleByteFont::Gb2312, Join({{FS, '!', 0x0C}, kSimplified, {LF}}), "chi_sim", "收据合计"},
        TextCase{"BIG5, with trail bytes of the ASCII range", DoubleByteFont::Big5,
                 Join({{FS, 'W', 1}, kTraditional, {LF}}), "chi_sim", "中文大小"},
        // Japanese printers start in single-byte mode: FS & first.
        TextCase{"SHIFT-JIS", DoubleByteFont::ShiftJis, Join({{FS, '&'}, {GS, '!', 0x11}, kShiftJis, {LF}}), "chi_sim",
                 "日本人"},
        TextCase{"JIS pairs after FS C 0", DoubleByteFont::ShiftJis,
                 Join({{FS, 'C', 0}, {FS, '&'}, {GS, '!', 0x11}, kJis, {LF}}), "chi_sim", "日本人"},
        TextCase{"ASCII between double-byte words", DoubleByteFont::Gb2312,
                 Join({{GS, '!', 0x11}, kSimplified, Bytes(" 42 "), kSimplified, {LF}}), "chi_sim",
                 "收据合计42收据合计"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::to_string(info.index); });

// FS . ends double-byte mode: the same bytes are single-byte characters again, which no
// double-byte reading finds; FS & brings it back.
TEST(DoubleByteText, ModeOffPrintsTheBytesAsSingleByteCharacters)
{
    render::RenderOptions options;
    options.doubleByteFont = DoubleByteFont::Ks5601;
    const auto pages = Render(Join({{FS, '!', 0x0C}, {FS, '.'}, kKorean, {LF}, {FS, '&'}, kKorean, {LF}}), options);
    ASSERT_EQ(pages.size(), 1u);
    const QImage& paper = pages[0].image;
    // Single-byte: ten cells of 12 dots on a 30-dot line; double-byte: five of 48 on a 48-dot one.
    EXPECT_EQ(paper.height(), 30 + 48);
    EXPECT_FALSE(
        paper::ReadTextIn(paper.copy(0, 0, 576, 30), QStringLiteral("kor")).contains(QStringLiteral("영수증")));
    EXPECT_EQ(paper::InkBounds(paper.copy(0, 30, 576, 48)).right() / 48, 4);
    EXPECT_TRUE(
        paper::ReadTextIn(paper.copy(0, 30, 576, 48), QStringLiteral("kor")).contains(QStringLiteral("영수증합계")));
}

// Without a double-byte font (the switches hold the single-byte one) FS & changes nothing.
TEST(DoubleByteText, WithoutAFontTheBytesStaySingleByte)
{
    const auto plain = Render(Join({kKorean, {LF}}));
    const auto asked = Render(Join({{FS, '&'}, kKorean, {LF}}));
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(plain[0].image, asked[0].image);
}

// The sizes and spacing of FS !, FS W, FS S and GS !, measured in the ink of two characters.
TEST(DoubleByteText, SizesAndSpacing)
{
    struct Case {
        std::vector<uint8_t> modes;
        int pitch; // dots from one character's start to the next
        int height;
    };
    const Case cases[] = {
        {{}, 24, 24},           {{FS, '!', 0x04}, 48, 24}, {{FS, '!', 0x08}, 24, 48},
        {{FS, 'W', 1}, 48, 48}, {{GS, '!', 0x22}, 72, 72}, {{FS, 'S', 6, 10}, 40, 24},
    };
    render::RenderOptions options;
    options.doubleByteFont = DoubleByteFont::Gb2312;
    // "一一": the character is one bar across its middle, so its ink shows each cell's place.
    const std::vector<uint8_t> twoBars{0xD2, 0xBB, 0xD2, 0xBB};
    for (const Case& c : cases) {
        const auto pages = Render(Join({c.modes, twoBars, {LF}}), options);
        ASSERT_EQ(pages.size(), 1u);
        const QImage& paper = pages[0].image;
        EXPECT_EQ(paper.height(), std::max(c.height, 30)) << "pitch " << c.pitch;
        const QRect first = paper::InkBounds(paper.copy(0, 0, c.pitch, paper.height()));
        const QRect second = paper::InkBounds(paper.copy(c.pitch, 0, c.pitch, paper.height()));
        ASSERT_FALSE(first.isEmpty());
        ASSERT_FALSE(second.isEmpty()) << "pitch " << c.pitch;
        EXPECT_EQ(first.left(), second.left()) << "pitch " << c.pitch;
        EXPECT_EQ(first.width(), second.width()) << "pitch " << c.pitch;
        EXPECT_TRUE(paper::InkBounds(paper.copy(2 * c.pitch, 0, 576 - 2 * c.pitch, paper.height())).isEmpty());
    }
}

struct DecodeCase {
    DoubleByteFont font;
    std::vector<uint8_t> modes; // FS commands before
    uint8_t first, second;
    char32_t expected;
};

// Each encoding's pairs, including those a font does not have.
TEST(DoubleByteText, PairsDecodeInTheFontsEncoding)
{
    const DecodeCase cases[] = {
        {DoubleByteFont::Ks5601, {}, 0xB0, 0xA1, U'가'},
        {DoubleByteFont::Gb2312, {}, 0xD6, 0xD0, U'中'},
        {DoubleByteFont::Big5, {}, 0xA4, 0xA4, U'中'},
        {DoubleByteFont::ShiftJis, {}, 0x93, 0xFA, U'日'},
        {DoubleByteFont::ShiftJis, {FS, 'C', '0'}, 0x46, 0x7C, U'日'},
        {DoubleByteFont::Ks5601, {}, 0xFF, 0xFF, 0},
        {DoubleByteFont::ShiftJis, {}, 0x85, 0x40, 0}, // an unassigned row
    };
    for (const DecodeCase& c : cases) {
        render::DoubleByteText text(c.font);
        if (!c.modes.empty())
            ASSERT_EQ(text.Command(c.modes.data(), c.modes.size()), c.modes.size());
        EXPECT_EQ(text.Decode(c.first, c.second), c.expected)
            << render::DoubleByteFontName(c.font) << " " << int(c.first) << " " << int(c.second);
    }
}

TEST(DoubleByteText, LeadBytesByFontAndMode)
{
    render::DoubleByteText korean(DoubleByteFont::Ks5601);
    EXPECT_TRUE(korean.IsLead(0xB0));
    EXPECT_FALSE(korean.IsLead('A'));
    render::DoubleByteText japanese(DoubleByteFont::ShiftJis);
    EXPECT_FALSE(japanese.IsLead(0x93)); // single-byte mode until FS &
    const uint8_t on[] = {FS, '&'};
    ASSERT_EQ(japanese.Command(on, 2), 2u);
    EXPECT_TRUE(japanese.IsLead(0x93));
    EXPECT_FALSE(japanese.IsLead(0xB1)); // a single-byte katakana
    japanese.Reset();
    EXPECT_FALSE(japanese.IsLead(0x93));
    const uint8_t partial[] = {FS, 'S', 1};
    EXPECT_EQ(japanese.Command(partial, 3), 0u);
    const uint8_t other[] = {FS, 'p', 1, 0};
    EXPECT_EQ(japanese.Command(other, 4), std::nullopt);
}

TEST(DoubleByteText, FontNames)
{
    const std::pair<const char*, std::optional<DoubleByteFont>> cases[] = {
        {"KS5601", DoubleByteFont::Ks5601},
        {"ks5601(Korean)", DoubleByteFont::Ks5601},
        {"GB2312(Simplified Chinese)", DoubleByteFont::Gb2312},
        {"big5", DoubleByteFont::Big5},
        {"BIG5_Serif[Chinese ]", DoubleByteFont::Big5},
        {"SHIFT-JIS", DoubleByteFont::ShiftJis},
        {"shift_jis", DoubleByteFont::ShiftJis},
        {"none", DoubleByteFont::None},
        {"KS", std::nullopt},
        {"", std::nullopt},
        {"GB2312X", std::nullopt},
    };
    for (const auto& [name, font] : cases)
        EXPECT_EQ(render::ParseDoubleByteFont(QString::fromUtf8(name)), font) << name;
    for (DoubleByteFont font : {DoubleByteFont::None, DoubleByteFont::Ks5601, DoubleByteFont::Gb2312,
                                DoubleByteFont::Big5, DoubleByteFont::ShiftJis})
        EXPECT_EQ(render::ParseDoubleByteFont(QString::fromLatin1(render::DoubleByteFontName(font))), font);
    EXPECT_EQ(render::DoubleByteFontOfListPosition(2), DoubleByteFont::Ks5601);
    EXPECT_EQ(render::DoubleByteFontOfListPosition(4), DoubleByteFont::Big5);
    EXPECT_EQ(render::DoubleByteFontOfListPosition(6), DoubleByteFont::ShiftJis);
    EXPECT_EQ(render::DoubleByteFontOfListPosition(1), DoubleByteFont::None);
}

// ESC @ starts again from the switches' font and its modes.
TEST(DoubleByteText, InitializeRestoresThePowerOnModes)
{
    render::RenderOptions options;
    options.doubleByteFont = DoubleByteFont::Ks5601;
    const auto reset = Render(Join({{FS, '.'}, {FS, 'W', 1}, {ESC, '@'}, kKorean, {LF}}), options);
    const auto fresh = Render(Join({kKorean, {LF}}), options);
    ASSERT_EQ(reset.size(), 1u);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(reset[0].image, fresh[0].image);
}

} // namespace
