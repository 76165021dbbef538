/*
 * Draws double-byte CJK text for the receipt renderer: it maps a setting name, list position or
 * memory switch byte to a font, keeps the state that FS commands set, and turns byte pairs into
 * glyph images through the system's iconv converters and Noto CJK faces. A caller passes FS data
 * to Command, asks IsLead whether a byte opens a pair, then calls Decode on the pair and Glyph on
 * the character it gives. Decoded characters and drawn glyphs are cached by keys that leave out
 * the font, so SetFont clears both caches before Reset restores the command state.
 */
#include "render/DoubleByteText.h"

#include "protocol/SwitchPins.h"

#include <QFontDatabase>
#include <QPainter>
#include <QRegularExpression>

#include <array>
#include <iconv.h>

namespace render {

namespace {

// Every command that Command handles begins with this byte.
constexpr uint8_t FS = 0x1C;
// Each cache is emptied whole when it reaches this size; there is no eviction of single entries.
constexpr size_t kMaxCached = 4096;
// fonts-noto-cjk: one collection holds the Korean, simplified and traditional Chinese and
// Japanese faces; each font draws in its own, as the glyph shapes differ by country.
constexpr const char* kCjkFile = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// Shift-JIS and None both draw with the Japanese face.
const char* FamilyOf(DoubleByteFont font)
{
    switch (font) {
    case DoubleByteFont::Ks5601:
        return "Noto Sans CJK KR";
    case DoubleByteFont::Gb2312:
        return "Noto Sans CJK SC";
    case DoubleByteFont::Big5:
        return "Noto Sans CJK TC";
    case DoubleByteFont::ShiftJis:
    case DoubleByteFont::None:
    default:
        return "Noto Sans CJK JP";
    }
}

// The system converter of each font's encoding; the wider code page of each, so that what a
// point-of-sale program encodes with the usual converter comes out.
const char* CharsetOf(DoubleByteFont font, bool jis)
{
    // The EUC-JP converter is used for JIS because Decode sets the high bits of a JIS pair to form
    // the EUC-JP pair; None gives nullptr, so Decode yields 0.
    switch (font) {
    case DoubleByteFont::Ks5601:
        return "CP949";
    case DoubleByteFont::Gb2312:
        return "GBK";
    case DoubleByteFont::Big5:
        return "CP950";
    case DoubleByteFont::ShiftJis:
        return jis ? "EUC-JP" : "CP932";
    case DoubleByteFont::None:
    default:
        return nullptr;
    }
}

QFont LoadOutline(DoubleByteFont font)
{
    // The static local registers the file once, on the first call, and no later call retries it.
    static const bool loaded = QFontDatabase::addApplicationFont(QString::fromLatin1(kCjkFile)) >= 0;
    (void)loaded; // when the file is missing the system's own copy of the family is used, if any
    QFont outline(QString::fromLatin1(FamilyOf(font)));
    // One pixel size per cell, so the em square fills the kCell-square image that Glyph paints.
    outline.setPixelSize(DoubleByteText::kCell);
    outline.setStyleStrategy(QFont::PreferAntialias);
    outline.setHintingPreference(QFont::PreferNoHinting);
    return outline;
}

int Flag(uint8_t value)
{
    // Takes a digit character or the raw value alike: '1' (0x31) and 1 both give 1.
    return value >= '0' ? value - '0' : value;
}

} // namespace

const char* DoubleByteFontName(DoubleByteFont font)
{
    switch (font) {
    case DoubleByteFont::Ks5601:
        return "KS5601";
    case DoubleByteFont::Gb2312:
        return "GB2312";
    case DoubleByteFont::Big5:
        return "BIG5";
    case DoubleByteFont::ShiftJis:
        return "SHIFT-JIS";
    case DoubleByteFont::None:
    default:
        return "none";
    }
}

std::optional<DoubleByteFont> ParseDoubleByteFont(const QString& text)
{
    QString word = text.trimmed().toUpper();
    // "Shift-JIS", "shift_jis" and "Shift JIS" all become "SHIFTJIS".
    word.remove(QRegularExpression(QStringLiteral("[-_ ]")));
    // The setting page's entries carry their language after the name: "BIG5_Serif[Chinese ]".
    const qsizetype language = word.indexOf(QRegularExpression(QStringLiteral("[(\\[]")));
    // A bracket at index 0 leaves the word whole, so nothing matches. For "BIG5_Serif[Chinese ]"
    // the word becomes "BIG5SERIF[CHINESE]", is cut to "BIG5SERIF" and gives Big5.
    if (language > 0)
        word.truncate(language);
    static const std::array<std::pair<const char*, DoubleByteFont>, 7> kNames{{
        {"NONE", DoubleByteFont::None},
        {"KS5601", DoubleByteFont::Ks5601},
        {"GB2312", DoubleByteFont::Gb2312},
        {"BIG5", DoubleByteFont::Big5},
        {"BIG5SERIF", DoubleByteFont::Big5},
        {"SHIFTJIS", DoubleByteFont::ShiftJis},
        {"SJIS", DoubleByteFont::ShiftJis},
    }};
    for (const auto& [name, font] : kNames)
        if (word == QLatin1String(name))
            return font;
    return std::nullopt;
}

DoubleByteFont DoubleByteFontOfListPosition(int position)
{
    // Positions 4 and 5 both give Big5; every position not listed gives None.
    switch (position) {
    case 2:
        return DoubleByteFont::Ks5601;
    case 3:
        return DoubleByteFont::Gb2312;
    case 4:
    case 5:
        return DoubleByteFont::Big5;
    case 6:
        return DoubleByteFont::ShiftJis;
    default:
        return DoubleByteFont::None;
    }
}

DoubleByteFont DoubleByteFontOfSwitches(const std::map<int, uint8_t>& switches)
{
    const auto sw = switches.find(protocol::kDoubleByteFontPins.switchNumber);
    if (sw == switches.end())
        return DoubleByteFont::None;
    // Pin p of the switch is bit p-1 of its byte, and the pins are listed lowest bit first. A
    // switch byte of 0x03 gives code 3, which is Big5. No code gives Shift-JIS.
    int code = 0;
    for (size_t bit = 0; bit < protocol::kDoubleByteFontPins.count; ++bit)
        if (sw->second & (1u << (protocol::kDoubleByteFontPins.pins[bit] - 1)))
            code |= 1 << bit;
    switch (code) {
    case 1:
        return DoubleByteFont::Ks5601;
    case 2:
        return DoubleByteFont::Gb2312;
    case 3:
        return DoubleByteFont::Big5;
    default:
        return DoubleByteFont::None;
    }
}

DoubleByteText::DoubleByteText(DoubleByteFont font) : m_font(font)
{
    if (m_font != DoubleByteFont::None)
        m_outline = LoadOutline(m_font);
    // The constructor and SetFont both finish here, so each begins with the same command state.
    Reset();
}

void DoubleByteText::SetFont(DoubleByteFont font)
{
    if (font != m_font) {
        m_font = font;
        // The cache keys carry no font, so entries decoded under the old font would be wrong.
        m_decoded.clear();
        m_glyphs.clear();
        if (m_font != DoubleByteFont::None)
            m_outline = LoadOutline(m_font);
    }
    Reset();
}

void DoubleByteText::Reset()
{
    // KS5601, GB2312 and Big5 start on; Shift-JIS stays off until FS & turns it on.
    m_on = m_font == DoubleByteFont::Ks5601 || m_font == DoubleByteFont::Gb2312 || m_font == DoubleByteFont::Big5;
    m_jis = false;
    m_doubleWidth = m_doubleHeight = m_quadruple = false;
    m_underline = 0;
    m_left = m_right = 0;
}

std::optional<size_t> DoubleByteText::Command(const uint8_t* p, size_t n)
{
    // 0 means more bytes are needed, and n < 2 gives 0 whatever the byte. nullopt means this is
    // not a command handled here; any other value is the length consumed.
    if (n < 2 || p[0] != FS)
        return n < 2 ? std::optional<size_t>(0) : std::nullopt;
    switch (p[1]) {
    case '&':
        // With no font set, FS & leaves the mode off.
        m_on = m_font != DoubleByteFont::None;
        return 2;
    case '.':
        m_on = false;
        return 2;
    case '!':
        if (n < 3)
            return 0;
        // Only bits 0x04, 0x08 and 0x80 count: 0x8C sets double width, double height and a one-dot
        // underline.
        m_doubleWidth = (p[2] & 0x04) != 0;
        m_doubleHeight = (p[2] & 0x08) != 0;
        m_underline = (p[2] & 0x80) ? 1 : 0;
        return 3;
    case '-': {
        if (n < 3)
            return 0;
        const int thickness = Flag(p[2]);
        // A thickness above 2 is ignored and the previous underline is kept.
        if (thickness <= 2)
            m_underline = thickness;
        return 3;
    }
    case 'S':
        if (n < 4)
            return 0;
        // These are spacings in dots; Glyph widens its image by the left one.
        m_left = p[2];
        m_right = p[3];
        return 4;
    case 'W':
        if (n < 3)
            return 0;
        m_quadruple = (p[2] & 1) != 0;
        return 3;
    case 'C': {
        if (n < 3)
            return 0;
        const int system = Flag(p[2]);
        // 0 or '0' selects JIS and 1 or '1' selects Shift-JIS; any other value changes nothing.
        if (system <= 1)
            m_jis = system == 0;
        return 3;
    }
    default:
        return std::nullopt;
    }
}

bool DoubleByteText::IsLead(uint8_t byte) const
{
    if (!m_on)
        return false;
    // In JIS every printable ASCII byte counts as a lead byte.
    if (m_font == DoubleByteFont::ShiftJis) {
        if (m_jis)
            return byte >= 0x21 && byte <= 0x7E;
        // 0xA1 to 0xDF are the single-byte katakana.
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    }
    return byte >= 0x81 && byte <= 0xFE;
}

char32_t DoubleByteText::Decode(uint8_t first, uint8_t second)
{
    const bool jis = m_font == DoubleByteFont::ShiftJis && m_jis;
    // Bit 16 keeps a JIS pair apart from the Shift-JIS pair of the same bytes: JIS 0x30 0x21 has
    // key 0x13021.
    const uint32_t key = (jis ? 0x10000u : 0u) | (static_cast<uint32_t>(first) << 8) | second;
    if (auto it = m_decoded.find(key); it != m_decoded.end())
        return it->second;
    const char* charset = CharsetOf(m_font, jis);
    char32_t result = 0;
    // A failed conversion still caches 0, so the same pair is not converted again.
    if (charset) {
        iconv_t cd = ::iconv_open("UTF-32LE", charset);
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            // A JIS pair is the EUC-JP pair without its high bits.
            char in[2] = {static_cast<char>(jis ? first | 0x80 : first),
                          static_cast<char>(jis ? second | 0x80 : second)};
            unsigned char out[8] = {};
            char* inPtr = in;
            char* outPtr = reinterpret_cast<char*>(out);
            size_t inLeft = 2, outLeft = sizeof out;
            // Only input that gives exactly one UTF-32 character, which is four bytes, is
            // accepted.
            if (::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) && inLeft == 0 &&
                outLeft == sizeof out - 4)
                result = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<char32_t>(out[3]) << 24);
            ::iconv_close(cd);
        }
    }
    if (m_decoded.size() >= kMaxCached)
        m_decoded.clear();
    m_decoded.emplace(key, result);
    return result;
}

QImage DoubleByteText::Glyph(char32_t c, bool bold, bool reverse)
{
    // The character goes above bit 16, the left spacing (0 to 255) in bits 2 to 9, bold in bit 1
    // and reverse in bit 0.
    const uint64_t key = (static_cast<uint64_t>(c) << 16) | (static_cast<uint64_t>(m_left) << 2) | (bold ? 2u : 0u) |
                         (reverse ? 1u : 0u);
    if (auto it = m_glyphs.find(key); it != m_glyphs.end())
        return it->second;
    // The left spacing comes out as blank columns before the glyph; the right spacing is not in
    // the image.
    QImage image(m_left + kCell, kCell, QImage::Format_RGB32);
    image.fill(reverse ? Qt::black : Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = m_outline;
    font.setBold(bold);
    painter.setFont(font);
    painter.setPen(reverse ? Qt::white : Qt::black);
    // The ideographs fill the em square, 0.88 of it above the base line.
    painter.drawText(QPointF(m_left, kCell * 0.88), QString::fromUcs4(&c, 1));
    painter.end();
    if (m_glyphs.size() >= kMaxCached)
        m_glyphs.clear();
    // The grey copy is the one cached and returned.
    return m_glyphs.emplace(key, image.convertToFormat(QImage::Format_Grayscale8)).first->second;
}

} // namespace render
