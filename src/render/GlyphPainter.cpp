#include "render/GlyphPainter.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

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
