#include "render/GlyphPainter.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace render {

namespace {

constexpr size_t kMaxCachedGlyphs = 4096;
// The monospace outlines of fonts-dejavu-core; the system's fixed font when they are missing.
constexpr const char* kRegularFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char* kBoldFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";

QFont LoadFont(const char* file, bool bold)
{
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (id >= 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty())
            font = QFont(families.first());
    }
    font.setBold(bold);
    font.setPixelSize(40);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

uint64_t Key(uint32_t what, Font font, bool bold, bool reverse, bool box)
{
    return (static_cast<uint64_t>(what) << 8) | (static_cast<uint64_t>(font) << 3) | (bold ? 4u : 0u) |
           (reverse ? 2u : 0u) | (box ? 1u : 0u);
}

// Block elements and box-drawing lines are drawn by their geometry, not from the outline font,
// so that they fill the cell to its edges and a row of them joins up as one line or bar. False
// for a character that is not one of them.
bool DrawGraphic(QPainter& painter, char32_t c, int w, int h, const QColor& ink)
{
    const auto eighths = [](int size, int n) { return (size * n + 4) / 8; };
    if (c >= 0x2581 && c <= 0x2588) { // lower one to eight eighths
        const int tall = eighths(h, static_cast<int>(c - 0x2580));
        painter.fillRect(0, h - tall, w, tall, ink);
        return true;
    }
    if (c >= 0x2589 && c <= 0x258F) { // left seven eighths to one eighth
        painter.fillRect(0, 0, eighths(w, static_cast<int>(0x2590 - c)), h, ink);
        return true;
    }
    if (c == 0x2594) { // upper one eighth
        painter.fillRect(0, 0, w, eighths(h, 1), ink);
        return true;
    }
    if (c == 0x2595) { // right one eighth
        const int wide = eighths(w, 1);
        painter.fillRect(w - wide, 0, wide, h, ink);
        return true;
    }
    // Lines: which of the four arms from the middle of the cell each character has.
    enum : unsigned { Left = 1, Right = 2, Up = 4, Down = 8 };
    unsigned arms = 0;
    bool arc = false;
    switch (c) {
    case 0x2500:
        arms = Left | Right;
        break;
    case 0x2502:
        arms = Up | Down;
        break;
    case 0x250C:
        arms = Right | Down;
        break;
    case 0x2510:
        arms = Left | Down;
        break;
    case 0x2514:
        arms = Right | Up;
        break;
    case 0x2518:
        arms = Left | Up;
        break;
    case 0x251C:
        arms = Up | Down | Right;
        break;
    case 0x2524:
        arms = Up | Down | Left;
        break;
    case 0x252C:
        arms = Left | Right | Down;
        break;
    case 0x2534:
        arms = Left | Right | Up;
        break;
    case 0x253C:
        arms = Left | Right | Up | Down;
        break;
    case 0x256D:
        arms = Right | Down;
        arc = true;
        break;
    case 0x256E:
        arms = Left | Down;
        arc = true;
        break;
    case 0x256F:
        arms = Left | Up;
        arc = true;
        break;
    case 0x2570:
        arms = Right | Up;
        arc = true;
        break;
    default:
        return false;
    }
    // The same thickness and middle in every cell of a font, so neighbours meet exactly.
    const int thick = std::max(1, (h + 6) / 12);
    const int top = (h - thick) / 2;
    const int left = (w - thick) / 2;
    if (arc) {
        // A quarter circle between the two arms, whose ends meet the straight lines of the
        // neighbouring cells.
        const qreal cx = left + thick / 2.0, cy = top + thick / 2.0;
        const qreal ex = (arms & Left) ? 0 : w, ey = (arms & Up) ? 0 : h;
        QPainterPath path(QPointF(ex, cy));
        path.quadTo(QPointF(cx, cy), QPointF(cx, ey));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ink, thick, Qt::SolidLine, Qt::FlatCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        return true;
    }
    if (arms & Left)
        painter.fillRect(0, top, left + thick, thick, ink);
    if (arms & Right)
        painter.fillRect(left, top, w - left, thick, ink);
    if (arms & Up)
        painter.fillRect(left, 0, thick, top + thick, ink);
    if (arms & Down)
        painter.fillRect(left, top, thick, h - top, ink);
    return true;
}

} // namespace

CellSize CellOf(Font font)
{
    switch (font) {
    case Font::B:
        return {9, 17};
    case Font::C:
        return {9, 24};
    case Font::A:
    default:
        return {12, 24};
    }
}

GlyphPainter::GlyphPainter()
{
    // The outlines are registered once for the process, however many renderers there are. The
    // two fonts are kept to the end of the process: a static QFont would be destroyed after the
    // application object whose font cache it refers to.
    static const QFont* const regular = new QFont(LoadFont(kRegularFile, false));
    static const QFont* const bold = new QFont(LoadFont(kBoldFile, true));
    m_regular = *regular;
    m_bold = *bold;
}

QImage GlyphPainter::Draw(const QString& text, Font font, bool bold, bool reverse) const
{
    const CellSize cell = CellOf(font);
    QImage image(cell.width, cell.height, QImage::Format_RGB32);
    image.fill(reverse ? Qt::black : Qt::white);
    QPainter painter(&image);
    const QColor ink = reverse ? Qt::white : Qt::black;
    if (text.size() <= 2 && DrawGraphic(painter, text.toUcs4().value(0), cell.width, cell.height, ink)) {
        painter.end();
        return image.convertToFormat(QImage::Format_Grayscale8);
    }
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont& f = bold ? m_bold : m_regular;
    const QFontMetricsF metrics(f);
    // The outline is stretched so that its advance fills the cell's width and its ascent and
    // descent its height, as the printer's own dot fonts fill theirs.
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('M'));
    const qreal sx = cell.width / advance;
    const qreal sy = cell.height / (metrics.ascent() + metrics.descent());
    painter.scale(sx, sy);
    painter.setFont(f);
    painter.setPen(reverse ? Qt::white : Qt::black);
    painter.drawText(QPointF(0, metrics.ascent()), text);
    painter.end();
    return image.convertToFormat(QImage::Format_Grayscale8);
}

const QImage& GlyphPainter::Glyph(char32_t c, Font font, bool bold, bool reverse)
{
    const uint64_t key = Key(static_cast<uint32_t>(c), font, bold, reverse, false);
    auto it = m_cache.find(key);
    if (it != m_cache.end())
        return it->second;
    if (m_cache.size() >= kMaxCachedGlyphs)
        m_cache.clear();
    return m_cache.emplace(key, Draw(QString::fromUcs4(&c, 1), font, bold, reverse)).first->second;
}

const QImage& GlyphPainter::ByteBox(uint8_t byte, Font font, bool reverse)
{
    const uint64_t key = Key(byte, font, false, reverse, true);
    auto it = m_cache.find(key);
    if (it != m_cache.end())
        return it->second;
    if (m_cache.size() >= kMaxCachedGlyphs)
        m_cache.clear();
    const CellSize cell = CellOf(font);
    QImage image(cell.width, cell.height, QImage::Format_RGB32);
    const QColor ink = reverse ? Qt::white : Qt::black;
    image.fill(reverse ? Qt::black : Qt::white);
    QPainter painter(&image);
    painter.setPen(ink);
    painter.drawRect(0, 1, cell.width - 1, cell.height - 3);
    QFont small = m_regular;
    small.setPixelSize(cell.height / 2 - 3);
    painter.setFont(small);
    const QString digits = QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    const int half = (cell.height - 2) / 2;
    painter.drawText(QRect(1, 2, cell.width - 2, half - 1), Qt::AlignCenter, digits.left(1));
    painter.drawText(QRect(1, 1 + half, cell.width - 2, half - 1), Qt::AlignCenter, digits.right(1));
    painter.end();
    return m_cache.emplace(key, image.convertToFormat(QImage::Format_Grayscale8)).first->second;
}

QImage GlyphPainter::Note(const QString& text, int width) const
{
    // A light band with a bar at its left: plainly not printed text, and still easy to read.
    QImage image(width, 36, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 2, width, 32, QColor(230, 230, 230));
    painter.fillRect(0, 2, 6, 32, Qt::black);
    QFont small = m_regular;
    small.setPixelSize(20);
    painter.setFont(small);
    painter.setPen(Qt::black);
    painter.drawText(QRect(14, 2, width - 20, 32), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(small).elidedText(text, Qt::ElideRight, width - 20));
    painter.end();
    return image.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace render
