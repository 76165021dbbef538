#pragma once
#include <QFont>
#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>

// Double-byte text: the character mode FS & turns on and FS . off, its print modes (FS !, FS -,
// FS S, FS W, FS C), how bytes pair into characters in the encoding of the double-byte font the
// printer's switches select, and the characters drawn from a CJK outline font (Noto Sans CJK,
// fonts-noto-cjk) in 24 x 24 dot cells. Needs a QGuiApplication.
namespace render {

// The double-byte fonts the printer can hold (the font images TALO downloads).
enum class DoubleByteFont { None, Ks5601, Gb2312, Big5, ShiftJis };

// "KS5601", "GB2312", "BIG5", "SHIFT-JIS", or "none".
const char* DoubleByteFontName(DoubleByteFont font);
// A font by its name, in any case, with or without '-' or '_', or by the printer setting page's
// entry ("KS5601(Korean)"); "none" is None. Nothing for a word no font has.
std::optional<DoubleByteFont> ParseDoubleByteFont(const QString& text);
// The font of a position in the printer setting page's double-byte list: 2 KS5601, 3 GB2312,
// 4 and 5 BIG5, 6 SHIFT-JIS; None for the single-byte font and the positions without a font.
DoubleByteFont DoubleByteFontOfListPosition(int position);
// The font a printer's memory switches hold (switch 12's code, pin 1 the lowest bit; a switch
// bit k is pin k + 1): 1 KS5601, 2 GB2312, 3 BIG5. The two Chinese fonts of the list share
// code 2 and SHIFT-JIS writes none, so the switches alone give GB2312 for the one and leave the
// other single-byte.
DoubleByteFont DoubleByteFontOfSwitches(const std::map<int, uint8_t>& switches);

class DoubleByteText {
public:
    explicit DoubleByteText(DoubleByteFont font = DoubleByteFont::None);

    // The font the switches hold now, and its power-on modes.
    void SetFont(DoubleByteFont font);
    DoubleByteFont Font() const { return m_font; }
    // Power-on and ESC @: the Korean and Chinese fonts start in double-byte mode, Japanese in
    // single-byte mode, as the printers of those countries do.
    void Reset();

    // An FS command of double-byte text at p (p[0] is FS): the bytes it takes, 0 while it has not
    // all arrived; nothing for any other command.
    std::optional<size_t> Command(const uint8_t* p, size_t n);

    // Whether byte begins a double-byte character now.
    bool IsLead(uint8_t byte) const;
    // The Unicode character of a pair; 0 where the font has none.
    char32_t Decode(uint8_t first, uint8_t second);

    // The character's cell at 1x with the left spacing of FS S before it, black on white
    // (reverse: white on black), 8-bit grey.
    QImage Glyph(char32_t c, bool bold, bool reverse);
    int RightSpacing() const { return m_right; }
    int WidthMul() const { return (m_doubleWidth || m_quadruple) ? 2 : 1; }
    int HeightMul() const { return (m_doubleHeight || m_quadruple) ? 2 : 1; }
    int Underline() const { return m_underline; }

    static constexpr int kCell = 24;

private:
    DoubleByteFont m_font;
    bool m_on = false;
    bool m_jis = false; // FS C 0: JIS pairs (0x21 to 0x7E) instead of Shift-JIS
    bool m_doubleWidth = false;
    bool m_doubleHeight = false;
    bool m_quadruple = false;
    int m_underline = 0;
    int m_left = 0;
    int m_right = 0;
    QFont m_outline;
    std::unordered_map<uint32_t, char32_t> m_decoded;
    std::unordered_map<uint64_t, QImage> m_glyphs;
};

} // namespace render
