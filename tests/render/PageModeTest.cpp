#include "SymbolReader.h"

#include "render/PageMode.h"

#include <gtest/gtest.h>

using paper::Bytes;
using paper::Join;
using paper::Render;

namespace {

constexpr uint8_t ESC = 0x1B, GS = 0x1D, FF = 0x0C, CAN = 0x18, LF = 0x0A;

std::vector<uint8_t> Word(int value)
{
    return {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF)};
}

// ESC W x y dx dy.
std::vector<uint8_t> Area(int x, int y, int width, int height)
{
    return Join({{ESC, 'W'}, Word(x), Word(y), Word(width), Word(height)});
}

struct DirectionCase {
    int direction;
    int turnBack; // quarter turns clockwise that bring the text upright again
};

class PageDirection : public ::testing::TestWithParam<DirectionCase> {};

// Text laid out in the area and the direction set reads back there, and nothing falls outside it.
TEST_P(PageDirection, TextReadsBackInTheAreaAndDirection)
{
    const DirectionCase c = GetParam();
    const QRect area(96, 40, 420, 360);
    const auto stream = Join({Bytes("BEFORE\n"),
                              {ESC, 'L'},
                              Area(area.x(), area.y(), area.width(), area.height()),
                              {ESC, 'T', static_cast<uint8_t>(c.direction)},
                              {GS, '!', 0x11},
                              Bytes("PAGE MODE\nLINE TWO\n"),
                              {FF},
                              Bytes("AFTER\n")});
    const auto pages = Render(stream);
    ASSERT_EQ(pages.size(), 1u);
    const QImage& paper = pages[0].image;
    // The standard-mode line first, then the page as tall as its area reaches, then the last line.
    const int pageTop = 30;
    ASSERT_GE(paper.height(), pageTop + area.bottom() + 1 + 30);
    const QImage page = paper.copy(0, pageTop, render::kPaperWidth, area.bottom() + 1);
    const QRect ink = paper::InkBounds(page);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(area.contains(ink)) << "ink at " << ink.x() << "," << ink.y() << " " << ink.width() << "x"
                                    << ink.height();
    // Where the direction starts: the first line lies along the area's start edge.
    switch (c.direction) {
    case 0:
        EXPECT_LT(ink.top() - area.top(), 10);
        EXPECT_LT(ink.left() - area.left(), 10);
        break;
    case 1:
        EXPECT_LT(area.bottom() - ink.bottom(), 10);
        EXPECT_LT(ink.left() - area.left(), 10);
        break;
    case 2:
        EXPECT_LT(area.bottom() - ink.bottom(), 10);
        EXPECT_LT(area.right() - ink.right(), 10);
        break;
    case 3:
        EXPECT_LT(ink.top() - area.top(), 10);
        EXPECT_LT(area.right() - ink.right(), 10);
        break;
    }
    const QImage upright = render::TurnedClockwise(page.copy(area), c.turnBack);
    const QString read = paper::ReadText(upright);
    EXPECT_TRUE(read.contains(QStringLiteral("pagemode"))) << read.toStdString();
    EXPECT_TRUE(read.contains(QStringLiteral("linetwo"))) << read.toStdString();
    EXPECT_LT(read.indexOf(QStringLiteral("pagemode")), read.indexOf(QStringLiteral("linetwo")));
    const QString whole = paper::ReadText(paper);
    EXPECT_TRUE(whole.startsWith(QStringLiteral("before"))) << whole.toStdString();
    EXPECT_TRUE(whole.endsWith(QStringLiteral("after"))) << whole.toStdString();
}

INSTANTIATE_TEST_SUITE_P(FourDirections, PageDirection,
                         ::testing::Values(DirectionCase{0, 0}, DirectionCase{1, 1}, DirectionCase{2, 2},
                                           DirectionCase{3, 3}),
                         [](const ::testing::TestParamInfo<DirectionCase>& info) {
                             return "Direction" + std::to_string(info.param.direction);
                         });

int InkRowsBetween(const QImage& image, int from, int to)
{
    int rows = 0;
    for (int y = from; y < std::min(to, image.height()); ++y) {
        const QImage row = image.copy(0, y, image.width(), 1);
        if (!paper::InkBounds(row).isEmpty())
            ++rows;
    }
    return rows;
}

// GS $ puts a line's base line where it says, whatever came before; GS \ moves on from the line
// that would come next.
TEST(PageMode, VerticalPositionsPlaceTheLines)
{
    const auto stream = Join({{ESC, 'L'},
                              Area(0, 0, 576, 300),
                              {GS, '$'},
                              Word(200),
                              Bytes("LOW"),
                              {LF},
                              {GS, '$'},
                              Word(60),
                              Bytes("HIGH"),
                              {LF},
                              {GS, '\\'},
                              Word(40),
                              Bytes("MIDDLE"),
                              {LF},
                              {FF}});
    const auto pages = Render(stream);
    ASSERT_EQ(pages.size(), 1u);
    const QImage& page = pages[0].image;
    ASSERT_EQ(page.height(), 300);
    // Characters are 24 dots tall and stand on their base line: HIGH's is 60, MIDDLE's 40 below
    // where the line after HIGH's would stand (36 + 30 + 24), LOW's 200.
    EXPECT_GT(InkRowsBetween(page, 36, 60), 12);
    EXPECT_GT(InkRowsBetween(page, 106, 130), 12);
    EXPECT_GT(InkRowsBetween(page, 176, 200), 12);
    EXPECT_EQ(InkRowsBetween(page, 0, 34), 0);
    EXPECT_EQ(InkRowsBetween(page, 62, 104), 0);
    EXPECT_EQ(InkRowsBetween(page, 132, 174), 0);
    EXPECT_EQ(InkRowsBetween(page, 202, 300), 0);
    EXPECT_TRUE(paper::ReadText(page.copy(0, 30, 576, 36)).contains(QStringLiteral("high")));
    EXPECT_TRUE(paper::ReadText(page.copy(0, 100, 576, 36)).contains(QStringLiteral("middle")));
    EXPECT_TRUE(paper::ReadText(page.copy(0, 170, 576, 36)).contains(QStringLiteral("low")));
}

// CAN erases what the area holds; ESC FF prints the page and keeps it; ESC S drops it.
TEST(PageMode, CancelPrintAndKeepAndLeave)
{
    const auto cancelled =
        Render(Join({{ESC, 'L'}, Area(0, 0, 576, 100), Bytes("ERASED\n"), {CAN}, Bytes("KEPT\n"), {FF}}));
    ASSERT_EQ(cancelled.size(), 1u);
    const QString read = paper::ReadText(cancelled[0].image);
    EXPECT_TRUE(read.contains(QStringLiteral("kept"))) << read.toStdString();
    EXPECT_FALSE(read.contains(QStringLiteral("erased"))) << read.toStdString();

    const auto twice = Render(Join({{ESC, 'L'}, Area(0, 0, 576, 60), Bytes("TWICE\n"), {ESC, FF}, {FF}}));
    ASSERT_EQ(twice.size(), 1u);
    EXPECT_EQ(twice[0].image.height(), 120);
    EXPECT_EQ(twice[0].image.copy(0, 0, 576, 60), twice[0].image.copy(0, 60, 576, 60));
    EXPECT_TRUE(paper::ReadText(twice[0].image.copy(0, 60, 576, 60)).contains(QStringLiteral("twice")));

    const auto left = Render(Join({{ESC, 'L'}, Bytes("DROPPED\n"), {ESC, 'S'}, Bytes("STANDARD\n")}));
    ASSERT_EQ(left.size(), 1u);
    const QString standard = paper::ReadText(left[0].image);
    EXPECT_EQ(standard, QStringLiteral("standard"));
}

// A page the stream never printed is said on the paper; an empty one prints nothing.
TEST(PageMode, UnprintedPageIsANoteAndEmptyPageIsNoPaper)
{
    const auto unprinted = Render(Join({{ESC, 'L'}, Bytes("NEVER PRINTED\n")}));
    ASSERT_EQ(unprinted.size(), 1u);
    const QString read = paper::ReadText(unprinted[0].image);
    EXPECT_TRUE(read.contains(QStringLiteral("pagemodedatanotprinted"))) << read.toStdString();
    EXPECT_FALSE(read.contains(QStringLiteral("never"))) << read.toStdString();

    EXPECT_TRUE(Render(Join({{ESC, 'L'}, Area(0, 0, 576, 400), {FF}})).empty());
}

// ESC V turns each character a quarter clockwise in its place; ESC V 0 ends it.
TEST(Rotation, CharactersTurnAQuarterClockwise)
{
    const auto pages =
        Render(Join({{ESC, 'V', 1}, {GS, '!', 0x11}, Bytes("TURNED\n"), {ESC, 'V', 0}, Bytes("UPRIGHT\n")}));
    ASSERT_EQ(pages.size(), 1u);
    const QImage& paper = pages[0].image;
    // A double-size 12 x 24 character, turned: 48 dots along the line and 24 across.
    const QRect ink = paper::InkBounds(paper.copy(0, 0, 576, 30));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LE(ink.bottom(), 24);
    EXPECT_GT(ink.right(), 5 * 48);
    // Each character turned back, side by side, reads as the word.
    QImage upright(6 * 24, 48, QImage::Format_Grayscale8);
    upright.fill(255);
    for (int i = 0; i < 6; ++i) {
        const QImage cell = render::TurnedClockwise(paper.copy(i * 48, 0, 48, 24), 3);
        for (int y = 0; y < cell.height(); ++y)
            std::copy(cell.constScanLine(y), cell.constScanLine(y) + cell.width(), upright.scanLine(y) + i * 24);
    }
    EXPECT_EQ(paper::ReadText(upright), QStringLiteral("turned"));
    EXPECT_TRUE(paper::ReadText(paper.copy(0, 30, 576, paper.height() - 30)).contains(QStringLiteral("upright")));
}

} // namespace
