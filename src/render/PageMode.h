#pragma once
#include <QImage>
#include <QRect>

#include <optional>

// Page mode: lines and images are laid out in a page held in memory, in the print area (ESC W)
// and the direction (ESC T) set, at the vertical positions GS $ and GS \ set, and the page is
// printed at once (FF, ESC FF). Also the quarter turn of 90-degree rotated characters (ESC V).
namespace render {

// The image turned a quarter clockwise (8-bit grey).
QImage TurnedClockwise(const QImage& image, int quarters = 1);

class PageMode {
public:
    PageMode();

    bool Active() const { return m_active; }
    // ESC L: from standard mode into page mode, with an empty page and the position at the
    // start of the area. Ignored in page mode.
    void Enter();
    // ESC S: back to standard mode; what the page held is dropped.
    void Leave();
    // Power-on and ESC @: standard mode, the whole printable area, left to right.
    void Reset();

    // ESC W: the area, in dots from the page's top left. A width or height of 0 leaves the area
    // as it was; an area past the paper's edge or the page's foot is cut to them.
    void SetArea(int x, int y, int width, int height);
    // ESC T: 0 left to right from the top left, 1 bottom to top from the bottom left, 2 right
    // to left from the bottom right, 3 top to bottom from the top right.
    void SetDirection(int direction);
    // GS $ and GS \: where the base line of the next line is, from the area's start across the
    // lines; relative moves add to it.
    void SetVertical(int dots);
    void MoveVertical(int dots);
    // The length of a line in the area's direction.
    int LineLength() const;

    // A line of text, or an image, `line` holding it from its left (at least `used` dots wide):
    // `content` rows of it printed, `advance` the distance to the next line's top.
    void PutLine(const QImage& line, int used, int content, int advance);
    // A feed with nothing printed: the position moves on across the lines.
    void Feed(int dots);
    // CAN: the area's part of the page is erased.
    void ClearArea();
    // FF and ESC FF: the page as printed (kPaperWidth wide, down to the lowest area used), and a
    // new empty page unless keep; a null image when nothing was put on the page.
    QImage Print(bool keep);

    static constexpr int kMaxHeight = 1662; // the page's longest, in dots

private:
    int Across() const; // the area's extent across the lines
    void Clear();

    bool m_active = false;
    QRect m_area;
    int m_direction = 0;
    int m_top = 0;                 // where the next line's top is, across the lines
    std::optional<int> m_baseline; // set by GS $ and GS \, for the next line
    int m_bottom = 0;              // the lowest row of any area used on this page
    QImage m_page;
};

} // namespace render
