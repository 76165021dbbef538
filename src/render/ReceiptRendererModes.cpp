// The renderer's handlers for page mode, 90-degree rotation, double-byte text and the 2D codes
// besides QR: each hands its command to PageMode, DoubleByteText or TwoDCodes, and the lines and
// images those make go to the paper as the renderer's others do.
#include "render/ReceiptRenderer.h"

#include <algorithm>

namespace render {

namespace {

constexpr uint8_t ESC = 0x1B, GS = 0x1D, FF = 0x0C, CAN = 0x18;

} // namespace

bool ReceiptRenderer::OnFormFeed(const uint8_t* p, size_t n)
{
    // In page mode FF prints the page; in standard mode it is a line feed.
    return m_page.Active() ? OnPageMode(p, n) : OnLineFeed(p, n);
}

void ReceiptRenderer::PrintPage(bool keep)
{
    const QImage page = m_page.Print(keep);
    if (!page.isNull())
        m_sink.Strip(page, page.height());
}

bool ReceiptRenderer::OnPageMode(const uint8_t* p, size_t n)
{
    auto word = [&](size_t at) { return p[at] | (p[at + 1] << 8); };
    if (p[0] == FF || p[0] == CAN) {
        if (!m_page.Active())
            return false;
        if (p[0] == CAN) {
            // What waits in the line and what the area holds are erased.
            m_line.clear();
            m_linePos = 0;
            m_page.ClearArea();
            return true;
        }
        FlushLine();
        PrintPage(false);
        m_page.Leave();
        return true;
    }
    if (p[0] == ESC) {
        switch (p[1]) {
        case 'L':
            if (m_page.Active())
                return false;
            FlushLine();
            m_page.Enter();
            return true;
        case 'S':
            if (!m_page.Active())
                return false;
            m_line.clear();
            m_linePos = 0;
            m_page.Leave();
            return true;
        case FF:
            if (!m_page.Active())
                return false;
            FlushLine();
            PrintPage(true);
            return true;
        case 'T': {
            const int direction = p[2] >= '0' ? p[2] - '0' : p[2];
            if (direction > 3)
                return false;
            FlushLine();
            m_page.SetDirection(direction);
            return true;
        }
        case 'W':
            FlushLine();
            m_page.SetArea(word(2), word(4), word(6), word(8));
            return true;
        default:
            return false;
        }
    }
    // GS $ and GS \ place the next line across the area, in page mode only.
    if (p[0] != GS || !m_page.Active() || n < 4)
        return false;
    if (p[1] == '$')
        m_page.SetVertical(word(2));
    else
        m_page.MoveVertical(static_cast<int16_t>(word(2)));
    return true;
}

bool ReceiptRenderer::OnRotation(const uint8_t* p, size_t)
{
    const int n = p[2] >= '0' ? p[2] - '0' : p[2];
    if (n > 2)
        return false;
    m_modes.rotated = n != 0; // 1 and 2 differ only in the dot spacing of the turned character
    return true;
}

QImage ReceiptRenderer::Turned(const QImage& cell) const
{
    return TurnedClockwise(cell, 1);
}

bool ReceiptRenderer::OnDoubleByteMode(const uint8_t* p, size_t n)
{
    // Without a double-byte font the printer has nothing these modes would change.
    return m_doubleByte.Command(p, n).has_value() && m_doubleByte.Font() != DoubleByteFont::None;
}

size_t ReceiptRenderer::PutDoubleByte(const uint8_t* p, size_t n)
{
    if (n < 2)
        return 0;
    const char32_t c = m_doubleByte.Decode(p[0], p[1]);
    if (c == 0) {
        PutBox(p[0]);
        PutBox(p[1]);
        return 2;
    }
    // Sizes from GS ! win over those of FS ! and FS W.
    int wide = m_modes.widthMul > 1 ? m_modes.widthMul : m_doubleByte.WidthMul();
    int tall = m_modes.heightMul > 1 ? m_modes.heightMul : m_doubleByte.HeightMul();
    QImage cell = m_doubleByte.Glyph(c, m_modes.bold, m_modes.reverse);
    int underline = std::max(m_doubleByte.Underline(), m_modes.underline);
    if (m_modes.rotated) {
        cell = Turned(cell);
        std::swap(wide, tall);
        underline = 0;
    }
    PutItem({cell, wide, tall, m_doubleByte.RightSpacing(), underline, m_modes.reverse});
    return 2;
}

bool ReceiptRenderer::OnOtherTwoDCode(const uint8_t* params, size_t length)
{
    const TwoDCodes::Result result = m_twoDCodes.Function(params, length);
    if (!result.image.isNull())
        PrintImage(result.image);
    else if (!result.error.isEmpty())
        Note(result.error);
    return !result.image.isNull() || !result.error.isEmpty();
}

} // namespace render
