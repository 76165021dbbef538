#include "render/PageMode.h"

#include "render/PaperSink.h"

#include <algorithm>

namespace render {

namespace {

// Positions far outside the page print nothing; keeping them within this bound keeps any number
// of feeds and moves from overflowing.
constexpr int kFarOut = 1 << 20;

int Bounded(long long position)
{
    return static_cast<int>(std::clamp<long long>(position, -kFarOut, kFarOut));
}

} // namespace

QImage TurnedClockwise(const QImage& image, int quarters)
{
    quarters = ((quarters % 4) + 4) % 4;
    if (quarters == 0 || image.isNull())
        return image;
    const int w = image.width(), h = image.height();
    const bool sideways = quarters % 2 == 1;
    QImage out(sideways ? h : w, sideways ? w : h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        const uchar* in = image.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            int ox = x, oy = y;
            if (quarters == 1) {
                ox = h - 1 - y;
                oy = x;
            } else if (quarters == 2) {
                ox = w - 1 - x;
                oy = h - 1 - y;
            } else {
                ox = y;
                oy = w - 1 - x;
            }
            out.scanLine(oy)[ox] = in[x];
        }
    }
    return out;
}

PageMode::PageMode()
{
    Reset();
}

void PageMode::Reset()
{
    m_active = false;
    m_area = QRect(0, 0, kPaperWidth, kMaxHeight);
    m_direction = 0;
    Clear();
}

void PageMode::Clear()
{
    m_page = QImage();
    m_bottom = 0;
    m_top = 0;
    m_baseline.reset();
}

void PageMode::Enter()
{
    if (m_active)
        return;
    m_active = true;
    Clear();
}

void PageMode::Leave()
{
    m_active = false;
    Clear();
}

void PageMode::SetArea(int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0 || x >= kPaperWidth || y >= kMaxHeight)
        return;
    m_area = QRect(x, y, std::min(width, kPaperWidth - x), std::min(height, kMaxHeight - y));
    m_top = 0;
    m_baseline.reset();
}

void PageMode::SetDirection(int direction)
{
    if (direction < 0 || direction > 3)
        return;
    m_direction = direction;
    m_top = 0;
    m_baseline.reset();
}

void PageMode::SetVertical(int dots)
{
    m_baseline = dots;
}

void PageMode::MoveVertical(int dots)
{
    // Without a position set yet the base line is that of a line of 24-dot characters at the top.
    m_baseline = Bounded(static_cast<long long>(m_baseline.value_or(m_top + 24)) + dots);
}

int PageMode::LineLength() const
{
    return (m_direction % 2 == 0) ? m_area.width() : m_area.height();
}

int PageMode::Across() const
{
    return (m_direction % 2 == 0) ? m_area.height() : m_area.width();
}

void PageMode::PutLine(const QImage& line, int used, int content, int advance)
{
    const int top = m_baseline ? *m_baseline - content : m_top;
    m_baseline.reset();
    m_top = Bounded(static_cast<long long>(top) + advance);
    const int length = std::min(used, LineLength());
    if (length <= 0 || content <= 0 || line.isNull())
        return;
    // The line as laid out along the area, then turned to the direction and placed in the page.
    QImage piece = line.copy(0, 0, length, content).convertToFormat(QImage::Format_Grayscale8);
    const int x0 = m_area.x(), y0 = m_area.y(), w = m_area.width(), h = m_area.height();
    QPoint at;
    switch (m_direction) {
    case 1: // the line's start at the bottom, its top to the left
        piece = TurnedClockwise(piece, 3);
        at = QPoint(x0 + top, y0 + h - length);
        break;
    case 2:
        piece = TurnedClockwise(piece, 2);
        at = QPoint(x0 + w - length, y0 + h - top - content);
        break;
    case 3: // the line's start at the top, its top to the right
        piece = TurnedClockwise(piece, 1);
        at = QPoint(x0 + w - top - content, y0);
        break;
    default:
        at = QPoint(x0 + 0, y0 + top);
        break;
    }
    if (m_page.isNull()) {
        m_page = QImage(kPaperWidth, kMaxHeight, QImage::Format_Grayscale8);
        m_page.fill(255);
    }
    // Only what falls in the area is printed; darker dots win where lines overlap.
    const QRect target = QRect(at, piece.size()).intersected(m_area);
    for (int y = target.top(); y <= target.bottom(); ++y) {
        const uchar* in = piece.constScanLine(y - at.y());
        uchar* out = m_page.scanLine(y);
        for (int x = target.left(); x <= target.right(); ++x) {
            const uchar dot = in[x - at.x()];
            if (dot < out[x])
                out[x] = dot;
        }
    }
    m_bottom = std::max(m_bottom, m_area.bottom() + 1);
}

void PageMode::Feed(int dots)
{
    if (m_baseline)
        *m_baseline = Bounded(static_cast<long long>(*m_baseline) + dots);
    else
        m_top = Bounded(static_cast<long long>(m_top) + dots);
}

void PageMode::ClearArea()
{
    if (!m_page.isNull())
        for (int y = m_area.top(); y <= m_area.bottom(); ++y)
            std::fill_n(m_page.scanLine(y) + m_area.left(), m_area.width(), 255);
    m_top = 0;
    m_baseline.reset();
}

QImage PageMode::Print(bool keep)
{
    QImage printed;
    // A page erased by CAN since prints nothing, as one never written on.
    bool inked = false;
    for (int y = 0; y < m_bottom && !m_page.isNull() && !inked; ++y) {
        const uchar* row = m_page.constScanLine(y);
        inked = std::any_of(row, row + kPaperWidth, [](uchar dot) { return dot < 255; });
    }
    if (inked)
        printed = m_page.copy(0, 0, kPaperWidth, m_bottom);
    if (!keep)
        Clear();
    return printed;
}

} // namespace render
