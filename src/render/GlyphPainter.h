#pragma once
#include <QFont>
#include <QImage>
#include <QString>

#include <cstdint>
#include <unordered_map>

// Draws the printer's characters: each in a cell of the font's size (font A 12x24, font B 9x17,
// font C 9x24 dots), from a monospace outline font scaled to fill the cell, and the marked box
// that stands for a byte the printer has no meaning for. Needs a QGuiApplication.
namespace render {

enum class Font { A = 0, B = 1, C = 2 };

struct CellSize {
    int width;
    int height;
};
CellSize CellOf(Font font);

class GlyphPainter {
public:
    GlyphPainter();

    // The cell of character c at 1x, black on white (reverse: white on black), 8-bit grey.
    const QImage& Glyph(char32_t c, Font font, bool bold, bool reverse);
    // A cell-sized box holding the byte's two hexadecimal digits, one above the other.
    const QImage& ByteBox(uint8_t byte, Font font, bool reverse);
    // A framed note across the paper for something that could not be printed as asked
    // ("barcode: ..."), so it is seen rather than lost.
    QImage Note(const QString& text, int width) const;

private:
    QImage Draw(const QString& text, Font font, bool bold, bool reverse) const;

    QFont m_regular;
    QFont m_bold;
    // Glyphs already drawn; cleared when it grows past a bound, so any text costs bounded memory.
    std::unordered_map<uint64_t, QImage> m_cache;
};

} // namespace render
