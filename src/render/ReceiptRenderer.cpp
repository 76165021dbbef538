#include "render/ReceiptRenderer.h"

#include "protocol/CommandBytes.h"
#include "protocol/ReceiptCommands.h"
#include "render/Barcodes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

namespace render {

namespace {

constexpr uint8_t ESC = 0x1B, FS = 0x1C, GS = 0x1D;
constexpr int kCutLineHeight = 12;
constexpr uchar kCutLineGrey = 192;
// The longest command kept while it arrives: the biggest image allowed, with its header. A
// longer one is passed over as it comes.
constexpr size_t kMaxCommandBytes = ReceiptRenderer::kMaxRasterBytes + 64;
// Dots the graphics stored by key may hold in all, in each of the two memories.
constexpr qsizetype kMaxKeptGraphicsDots = 16 << 20;
constexpr size_t kMostTabs = 32;

// The bytes ESC R changes, and what each national set puts there.
constexpr uint8_t kNationalBytes[12] = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};
constexpr const char32_t* kNationalSets[] = {
    U"#$@[\\]^`{|}~", // U.S.A.
    U"#$à°ç§^`éùè¨",  // France
    U"#$§ÄÖÜ^`äöüß",  // Germany
    U"£$@[\\]^`{|}~", // U.K.
    U"#$@ÆØÅ^`æøå~",  // Denmark I
    U"#¤ÉÄÖÅÜéäöåü",  // Sweden
    U"#$@°\\é^ùàòèì", // Italy
    U"₧$@¡Ñ¿^`¨ñ}~",  // Spain I
    U"#$@[¥]^`{|}~",  // Japan
    U"#¤ÉÆØÅÜéæøåü",  // Norway
    U"#$ÉÆØÅÜéæøåü",  // Denmark II
    U"#$á¡Ñ¿é`íñóú",  // Spain II
    U"#$á¡Ñ¿éüíñóú",  // Latin America
    U"#$@[₩]^`{|}~",  // Korea
    U"#$ŽŠĐĆČžšđćč",  // Slovenia / Croatia
    U"#¥@[\\]^`{|}~", // China
    U"#₫@[\\]^`{|}~", // Vietnam
    U"#$@[\\]^`{|}~", // Arabia
};

constexpr bool NationalSetsWhole()
{
    for (const char32_t* set : kNationalSets)
        if (std::char_traits<char32_t>::length(set) != std::size(kNationalBytes))
            return false;
    return true;
}
static_assert(NationalSetsWhole());

QImage Blank(int width, int height, bool black = false)
{
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_Grayscale8);
    image.fill(black ? 0 : 255);
    return image;
}

// Copies src (8-bit grey) into dst at (x, y), each dot made wm x hm dots, clipped to dst.
void Blit(QImage& dst, const QImage& src, int x, int y, int wm = 1, int hm = 1)
{
    const int w = src.width() * wm;
    const int h = src.height() * hm;
    for (int row = 0; row < h; ++row) {
        const int dy = y + row;
        if (dy < 0 || dy >= dst.height())
            continue;
        const uchar* in = src.constScanLine(row / hm);
        uchar* out = dst.scanLine(dy);
        for (int col = 0; col < w; ++col) {
            const int dx = x + col;
            if (dx >= 0 && dx < dst.width())
                out[dx] = in[col / wm];
        }
    }
}

int Clamp(int value, int low, int high)
{
    return std::min(std::max(value, low), high);
}

size_t Word(const uint8_t* p)
{
    return p[0] | (static_cast<size_t>(p[1]) << 8);
}

// Dots given as rows of bytes (the highest bit left) or as columns of bytes (the highest bit on
// top), inked into image, which is at least width x height.
void InkRaster(QImage& image, const uint8_t* data, int width, int height)
{
    const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
    for (int row = 0; row < height; ++row) {
        uchar* line = image.scanLine(row);
        const uint8_t* in = data + static_cast<size_t>(row) * rowBytes;
        for (int col = 0; col < width; ++col)
            if (in[col / 8] & (0x80 >> (col % 8)))
                line[col] = 0;
    }
}

void InkColumns(QImage& image, const uint8_t* data, int width, int height)
{
    const size_t columnBytes = (static_cast<size_t>(height) + 7) / 8;
    for (int col = 0; col < width; ++col) {
        const uint8_t* in = data + static_cast<size_t>(col) * columnBytes;
        for (int row = 0; row < height; ++row)
            if (in[row / 8] & (0x80 >> (row % 8)))
                image.scanLine(row)[col] = 0;
    }
}

size_t DotBytes(int width, int height, bool columns)
{
    const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    return columns ? w * ((h + 7) / 8) : ((w + 7) / 8) * h;
}

QImage Scaled(const QImage& image, int wide, int tall)
{
    if (wide == 1 && tall == 1)
        return image;
    QImage scaled = Blank(image.width() * wide, image.height() * tall);
    Blit(scaled, image, 0, 0, wide, tall);
    return scaled;
}

// A scale of GS ( L and GS /: 1 or 2 (and the digits), 0 for a value out of range.
int ScaleOf(uint8_t value)
{
    return (value == 1 || value == 2) ? value : (value == '1' || value == '2') ? value - '0' : 0;
}

const char* ControlName(uint8_t byte)
{
    static constexpr const char* kNames[32] = {
        "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT", "LF",  "VT",  "FF", "CR", "SO", "SI",
        "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"};
    return kNames[byte & 0x1F];
}

QString Hex(const uint8_t* p, size_t n)
{
    QString text;
    for (size_t i = 0; i < n; ++i)
        text += QStringLiteral("%1 ").arg(p[i], 2, 16, QLatin1Char('0')).toUpper();
    return text.trimmed();
}

} // namespace

ReceiptRenderer::ReceiptRenderer(PaperSink& sink, RenderOptions options)
    : m_sink(sink), m_options(std::move(options)), m_doubleByte(m_options.doubleByteFont)
{
    m_options.codePage = Clamp(m_options.codePage, 0, kCodePageCount - 1);
    Reset();
}

void ReceiptRenderer::SetDefaults(const RenderOptions& options)
{
    m_options = options;
    m_options.codePage = Clamp(m_options.codePage, 0, kCodePageCount - 1);
}

void ReceiptRenderer::Reset()
{
    m_modes = Modes{};
    m_modes.font = m_options.font;
    m_modes.codePage = m_options.codePage;
    // A tab stop every eight characters.
    for (int stop = 8; m_modes.tabs.size() < kMostTabs; stop += 8)
        m_modes.tabs.push_back(stop);
}

int ReceiptRenderer::AreaWidth() const
{
    if (m_page.Active())
        return m_page.LineLength(); // page mode's area, along the direction set
    return std::max(1, std::min(m_modes.areaWidth, kPaperWidth - m_modes.leftMargin));
}

const CodeTable& ReceiptRenderer::Table()
{
    auto& table = m_tables[static_cast<size_t>(m_modes.codePage)];
    if (!table)
        table = BuildCodeTable(m_modes.codePage);
    return *table;
}

void ReceiptRenderer::Feed(const uint8_t* data, size_t length)
{
    if (!data)
        return;
    while (length > 0 && m_skip > 0) {
        const size_t take = std::min(length, m_skip);
        m_skip -= take;
        data += take;
        length -= take;
    }
    m_pending.insert(m_pending.end(), data, data + length);
    size_t pos = 0;
    while (pos < m_pending.size()) {
        if (m_skip > 0) {
            const size_t take = std::min(m_pending.size() - pos, m_skip);
            m_skip -= take;
            pos += take;
            continue;
        }
        const size_t used = Decode(m_pending.data() + pos, m_pending.size() - pos);
        if (used == 0)
            break;
        pos += used;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(pos));
}

void ReceiptRenderer::Finish()
{
    if (!m_pending.empty()) {
        const size_t shown = std::min<size_t>(m_pending.size(), 8);
        Note(QStringLiteral("incomplete command: %1%2 (%3 bytes)")
                 .arg(Hex(m_pending.data(), shown), m_pending.size() > shown ? QStringLiteral(" ...") : QString())
                 .arg(m_pending.size()));
        m_pending.clear();
    }
    if (m_storedImagesLeft > 0) {
        Note(QStringLiteral("stored image definition ended early"));
        m_storedImagesLeft = 0;
    }
    m_skip = 0;
    if (m_page.Active()) {
        // A page never printed by FF is not paper; say so rather than lose it unseen.
        FlushLine();
        const bool held = !m_page.Print(false).isNull();
        m_page.Leave();
        if (held)
            Note(QStringLiteral("page mode data not printed: no FF or ESC FF came"));
    }
    FlushLine();
}

void ReceiptRenderer::Cut()
{
    FlushLine();
    // A dashed line where the knife went, then the cut itself. The printer prints no such line:
    // it is drawn light, so that a scanner or OCR reading the picture takes it for paper, not ink
    // (a reader that frames a symbol by the ink around it would take it in).
    QImage line = Blank(kPaperWidth, kCutLineHeight);
    for (int x = 0; x < kPaperWidth; ++x)
        if ((x / 8) % 2 == 0)
            for (int y = kCutLineHeight / 2 - 1; y <= kCutLineHeight / 2; ++y)
                line.scanLine(y)[x] = kCutLineGrey;
    m_sink.Strip(line, kCutLineHeight);
    m_sink.Cut();
}

void ReceiptRenderer::PrintSheet(const std::vector<uint8_t>& sheet)
{
    if (m_inSheet)
        return; // a sheet asking for a sheet would never end
    FlushLine();
    const Modes modes = m_modes;
    std::vector<uint8_t> pending;
    pending.swap(m_pending);
    const size_t skip = m_skip;
    const int storedLeft = m_storedImagesLeft;
    m_skip = 0;
    m_storedImagesLeft = 0;
    m_inSheet = true;
    Reset();
    Feed(sheet);
    Finish();
    m_inSheet = false;
    m_modes = modes;
    m_pending.swap(pending);
    m_skip = skip;
    m_storedImagesLeft = storedLeft;
}

// ---- the line ---------------------------------------------------------------------------------

void ReceiptRenderer::PutItem(Item item)
{
    if (m_linePos > 0 && m_linePos + item.Width() > AreaWidth())
        PrintLine(); // the line is full: the printer prints it and goes on in the next
    item.x = m_linePos;
    m_linePos += item.Width();
    m_line.push_back(std::move(item));
}

void ReceiptRenderer::PutByte(uint8_t byte)
{
    if (m_modes.userCharacters) {
        auto it = m_userCharacters.find(static_cast<int>(m_modes.font) << 8 | byte);
        if (it != m_userCharacters.end()) {
            QImage cell = it->second;
            if (m_modes.reverse)
                cell.invertPixels();
            PutItem(CharacterItem(cell));
            return;
        }
    }
    char32_t c = Table()[byte];
    if (m_modes.international > 0) {
        const auto* at = std::find(std::begin(kNationalBytes), std::end(kNationalBytes), byte);
        if (at != std::end(kNationalBytes))
            c = kNationalSets[m_modes.international][at - std::begin(kNationalBytes)];
    }
    if (c == 0) {
        PutBox(byte);
        return;
    }
    PutItem(CharacterItem(m_glyphs.Glyph(c, m_modes.font, m_modes.bold, m_modes.reverse)));
}

ReceiptRenderer::Item ReceiptRenderer::CharacterItem(const QImage& cell) const
{
    // ESC V turns the character in its place: its enlargements turn with it, and it has no
    // underline.
    if (m_modes.rotated)
        return {Turned(cell), m_modes.heightMul, m_modes.widthMul, m_modes.charSpacing, 0, m_modes.reverse};
    return {cell, m_modes.widthMul, m_modes.heightMul, m_modes.charSpacing, m_modes.underline, m_modes.reverse};
}

void ReceiptRenderer::PutBox(uint8_t byte)
{
    PutItem({m_glyphs.ByteBox(byte, m_modes.font, m_modes.reverse), 1, 1, 0, 0, m_modes.reverse});
}

void ReceiptRenderer::FlushLine()
{
    if (!m_line.empty())
        PrintLine();
    m_linePos = 0;
}

void ReceiptRenderer::PrintLine()
{
    if (m_line.empty()) {
        m_linePos = 0;
        FeedDots(m_modes.lineSpacing);
        return;
    }
    int content = 0;
    int extent = 0;
    for (const Item& item : m_line) {
        content = std::max(content, item.cell.height() * item.heightMul);
        extent = std::max(extent, item.x + item.Width());
    }
    const int height = std::max(content, m_modes.lineSpacing);
    const int stripWidth = std::max(kPaperWidth, AreaWidth());
    QImage strip = Blank(stripWidth, height);
    // Alignment places the line within the print area; page mode lays it out from its area's start.
    int left = m_modes.leftMargin;
    if (m_page.Active())
        left = 0;
    else if (m_modes.align == 1)
        left += std::max(0, (AreaWidth() - extent) / 2);
    else if (m_modes.align == 2)
        left += std::max(0, AreaWidth() - extent);
    for (const Item& item : m_line) {
        // Characters of different sizes stand on one base line.
        const int top = content - item.cell.height() * item.heightMul;
        const int width = item.Width();
        const int x = left + item.x;
        if (item.reverse) {
            QImage back = Blank(width, item.cell.height() * item.heightMul, true);
            Blit(strip, back, x, top);
        }
        Blit(strip, item.cell, x, top, item.widthMul, item.heightMul);
        // Reverse printing has no underline.
        if (item.underline > 0 && !item.reverse)
            for (int row = content - item.underline; row < content; ++row)
                for (int col = std::max(x, 0); col < std::min(x + width, stripWidth); ++col)
                    strip.scanLine(row)[col] = 0;
    }
    if (m_page.Active())
        m_page.PutLine(strip, extent, content, height);
    else if (m_modes.upsideDown)
        m_sink.Strip(strip.mirrored(true, true), height);
    else
        m_sink.Strip(strip, height);
    m_line.clear();
    m_linePos = 0;
}

void ReceiptRenderer::FeedDots(int dots)
{
    if (m_page.Active())
        m_page.Feed(dots);
    else if (dots > 0)
        m_sink.Strip(QImage(), dots);
}

void ReceiptRenderer::PrintImage(const QImage& image)
{
    FlushLine();
    if (m_page.Active()) {
        m_page.PutLine(image, image.width(), image.height(), image.height());
        return;
    }
    QImage strip = Blank(kPaperWidth, image.height());
    int x = m_modes.leftMargin;
    if (m_modes.align == 1)
        x += std::max(0, (AreaWidth() - image.width()) / 2);
    else if (m_modes.align == 2)
        x += std::max(0, AreaWidth() - image.width());
    Blit(strip, image, x, 0);
    m_sink.Strip(strip, strip.height());
}

void ReceiptRenderer::Note(const QString& text)
{
    FlushLine();
    const QImage note = m_glyphs.Note(text, kPaperWidth);
    m_sink.Strip(note, note.height());
}

QImage ReceiptRenderer::TextImage(const std::string& text, Font font)
{
    const CellSize cell = CellOf(font);
    const int width = std::min<int>(static_cast<int>(text.size()) * cell.width, kPaperWidth);
    QImage image = Blank(width, cell.height);
    int x = 0;
    for (unsigned char c : text) {
        if (x + cell.width > width)
            break;
        const QImage& glyph =
            (c >= 0x20 && c < 0x7F) ? m_glyphs.Glyph(c, font, false, false) : m_glyphs.ByteBox(c, font, false);
        Blit(image, glyph, x, 0);
        x += cell.width;
    }
    return image;
}

// ---- the commands -----------------------------------------------------------------------------

ReceiptRenderer::Handler ReceiptRenderer::HandlerOf(std::string_view name)
{
    // The one place where a command, by its name in the command table, leads to what it does on
    // the paper. A command not named here is consumed without a mark.
    using R = ReceiptRenderer;
    static constexpr std::pair<std::string_view, Handler> kHandlers[] = {
        {"LF", &R::OnLineFeed},
        {"FF", &R::OnFormFeed},
        {"HT", &R::OnTab},
        {"ESC @", &R::OnInitialize},
        {"ESC !", &R::OnPrintModes},
        {"ESC E", &R::OnEmphasis},
        {"ESC G", &R::OnEmphasis},
        {"ESC -", &R::OnUnderline},
        {"ESC M", &R::OnFont},
        {"ESC a", &R::OnAlign},
        {"ESC {", &R::OnUpsideDown},
        {"ESC 2", &R::OnLineSpacing},
        {"ESC 3", &R::OnLineSpacing},
        {"ESC d", &R::OnFeed},
        {"ESC J", &R::OnFeed},
        {"ESC t", &R::OnCodePage},
        {"ESC R", &R::OnInternational},
        {"ESC SP", &R::OnCharSpacing},
        {"ESC $", &R::OnAbsolutePosition},
        {"ESC \\", &R::OnRelativePosition},
        {"ESC D", &R::OnTabStops},
        {"ESC i", &R::OnCutNow},
        {"ESC m", &R::OnCutNow},
        {"ESC *", &R::OnBitImage},
        {"ESC &", &R::OnDefineCharacters},
        {"ESC %", &R::OnSelectCharacters},
        {"ESC ?", &R::OnDeleteCharacter},
        {"GS !", &R::OnSize},
        {"GS B", &R::OnReverse},
        {"GS h", &R::OnBarcodeHeight},
        {"GS w", &R::OnBarcodeModule},
        {"GS H", &R::OnHriPosition},
        {"GS f", &R::OnHriFont},
        {"GS L", &R::OnLeftMargin},
        {"GS W", &R::OnAreaWidth},
        {"GS V", &R::OnCut},
        {"GS v 0", &R::OnRasterImage},
        {"GS k", &R::OnBarcode},
        {"GS ( A", &R::OnSelfTest},
        {"GS ( k", &R::OnTwoDimensionalCode},
        {"GS ( L", &R::OnGraphics},
        {"GS 8 L", &R::OnGraphics},
        {"GS *", &R::OnDefineDownloadImage},
        {"GS /", &R::OnPrintDownloadImage},
        {"FS p", &R::OnPrintStoredImage},
        {"BS 9", &R::OnSheet},
        {"ESC V", &R::OnRotation},
        {"ESC L", &R::OnPageMode},
        {"ESC S", &R::OnPageMode},
        {"ESC W", &R::OnPageMode},
        {"ESC T", &R::OnPageMode},
        {"ESC FF", &R::OnPageMode},
        {"GS $", &R::OnPageMode},
        {"GS \\", &R::OnPageMode},
        {"CAN", &R::OnPageMode},
        {"FS &", &R::OnDoubleByteMode},
        {"FS .", &R::OnDoubleByteMode},
        {"FS !", &R::OnDoubleByteMode},
        {"FS -", &R::OnDoubleByteMode},
        {"FS S", &R::OnDoubleByteMode},
        {"FS W", &R::OnDoubleByteMode},
        {"FS C", &R::OnDoubleByteMode},
    };
    for (const auto& [named, handler] : kHandlers)
        if (named == name)
            return handler;
    return nullptr;
}

void ReceiptRenderer::Consumed(std::string_view name, const uint8_t* p, size_t n, bool shown)
{
    if (m_inSheet)
        return; // the printer's own sheets are not the stream's commands
    if (!shown) {
        auto it = m_notShown.find(name);
        if (it == m_notShown.end())
            it = m_notShown.emplace(std::string(name), 0).first;
        ++it->second;
    }
    if (m_observer)
        m_observer({name, p, n, shown});
}

size_t ReceiptRenderer::Decode(const uint8_t* p, size_t n)
{
    using protocol::CommandMeasure;
    if (m_storedImagesLeft > 0)
        return DecodeStoredImage(p, n);
    // Most bytes are text or padding: only a byte that begins a command of the table is measured.
    static const std::array<bool, 256> kBegins = [] {
        std::array<bool, 256> begins{};
        for (auto* command = protocol::ReceiptCommandsBegin(); command != protocol::ReceiptCommandsEnd(); ++command)
            begins[command->prefix[0]] = true;
        return begins;
    }();
    const CommandMeasure measure =
        kBegins[p[0]] ? protocol::MeasureCommand(p, n) : CommandMeasure{CommandMeasure::Data};
    if (measure.result == CommandMeasure::Data) {
        if (m_doubleByte.IsLead(p[0]))
            return PutDoubleByte(p, n);
        // Control bytes of no command are ignored as the printer ignores them.
        if (p[0] < 0x20)
            Consumed(ControlName(p[0]), p, 1, false);
        else
            PutByte(p[0]);
        return 1;
    }
    if (measure.result == CommandMeasure::Unknown) {
        // ESC, GS and FS name a command by the byte after them, and the printer passes over both;
        // DLE and BS before a byte they name nothing with are passed over alone.
        const size_t length = (p[0] == ESC || p[0] == GS || p[0] == FS) ? 2 : 1;
        char name[32];
        std::snprintf(name, sizeof name, "unknown %s %02Xh", ControlName(p[0]), p[1]);
        Consumed(name, p, length, false);
        return length;
    }
    // FS q defines its images one by one as they come, however many bytes they take.
    if (measure.command && measure.command->prefix[0] == FS && measure.command->prefix[1] == 'q') {
        if (n < 3)
            return 0;
        m_storedImages.clear(); // defining images replaces all that were stored
        m_storedImagesLeft = p[2];
        m_nextStoredImage = 1;
        Consumed(measure.command->name, p, 3, true);
        return 3;
    }
    if (measure.result == CommandMeasure::NeedMore)
        return Oversized(measure, p, n);
    const std::string name = protocol::CommandName(measure, p);
    const Handler handler = HandlerOf(name);
    const bool shown = handler && (this->*handler)(p, measure.length);
    Consumed(name, p, measure.length, shown);
    return measure.length;
}

size_t ReceiptRenderer::Oversized(const protocol::CommandMeasure& measure, const uint8_t* p, size_t n)
{
    if (measure.length > kMaxCommandBytes) {
        // Its length is known: the bytes are passed over as they come.
        protocol::CommandMeasure named = measure;
        named.result = protocol::CommandMeasure::Complete;
        const std::string name = protocol::CommandName(named, p);
        if (HandlerOf(name))
            Note(QStringLiteral("%1 of %2 bytes is too large to print")
                     .arg(QString::fromStdString(name))
                     .arg(measure.length));
        Consumed(name, p, n, false);
        m_skip = measure.length - n;
        return n;
    }
    if (measure.length == 0 && n > kMaxCommandBytes) {
        // Parameters that never end within the bound: what came is passed over.
        const std::string name = measure.command ? measure.command->name : "?";
        Note(QStringLiteral("%1 is too long to take; %2 bytes passed over").arg(QString::fromStdString(name)).arg(n));
        Consumed(name, p, n, false);
        return n;
    }
    return 0;
}

bool ReceiptRenderer::OnLineFeed(const uint8_t*, size_t)
{
    PrintLine();
    return true;
}

bool ReceiptRenderer::OnTab(const uint8_t*, size_t)
{
    // A stop is counted in characters of the font, spacing and width in use.
    const int unit = (CellOf(m_modes.font).width + m_modes.charSpacing) * m_modes.widthMul;
    for (const int stop : m_modes.tabs) {
        const int x = stop * unit;
        if (x <= m_linePos)
            continue;
        if (x > AreaWidth())
            return false;
        m_linePos = x;
        return true;
    }
    return false; // past the last stop: ignored
}

bool ReceiptRenderer::OnInitialize(const uint8_t*, size_t)
{
    // What waits for its line feed goes unprinted, with the downloaded characters and images.
    m_line.clear();
    m_linePos = 0;
    Reset();
    if (!m_inSheet) {
        m_userCharacters.clear();
        m_downloadImage = QImage();
        m_graphicsBuffer.reset();
        m_page.Reset();
        m_doubleByte.SetFont(m_options.doubleByteFont);
        m_twoDCodes.Reset();
    }
    return true;
}

bool ReceiptRenderer::OnPrintModes(const uint8_t* p, size_t)
{
    const uint8_t a = p[2];
    m_modes.font = (a & 0x01) ? Font::B : Font::A;
    m_modes.bold = (a & 0x08) != 0;
    m_modes.heightMul = (a & 0x10) ? 2 : 1;
    m_modes.widthMul = (a & 0x20) ? 2 : 1;
    m_modes.underline = (a & 0x80) ? 1 : 0;
    return true;
}

bool ReceiptRenderer::OnEmphasis(const uint8_t* p, size_t)
{
    m_modes.bold = (p[2] & 1) != 0;
    return true;
}

bool ReceiptRenderer::OnUnderline(const uint8_t* p, size_t)
{
    const int thickness = p[2] >= '0' ? p[2] - '0' : p[2];
    m_modes.underline = (thickness == 1 || thickness == 2) ? thickness : 0;
    return true;
}

bool ReceiptRenderer::OnFont(const uint8_t* p, size_t)
{
    const int font = p[2] >= '0' ? p[2] - '0' : p[2];
    m_modes.font = font == 1 ? Font::B : font == 2 ? Font::C : Font::A;
    return true;
}

bool ReceiptRenderer::OnAlign(const uint8_t* p, size_t)
{
    const int align = p[2] >= '0' ? p[2] - '0' : p[2];
    m_modes.align = (align >= 0 && align <= 2) ? align : 0;
    return true;
}

bool ReceiptRenderer::OnUpsideDown(const uint8_t* p, size_t)
{
    m_modes.upsideDown = (p[2] & 1) != 0;
    return true;
}

bool ReceiptRenderer::OnLineSpacing(const uint8_t* p, size_t)
{
    m_modes.lineSpacing = p[1] == '2' ? 30 : p[2];
    return true;
}

bool ReceiptRenderer::OnFeed(const uint8_t* p, size_t)
{
    FlushLine();
    FeedDots(p[1] == 'd' ? p[2] * m_modes.lineSpacing : p[2]);
    return true;
}

bool ReceiptRenderer::OnCodePage(const uint8_t* p, size_t)
{
    const int position = CodePagePositionOf(p[2]);
    if (position < 0)
        return false;
    m_modes.codePage = position;
    return true;
}

bool ReceiptRenderer::OnInternational(const uint8_t* p, size_t)
{
    if (p[2] >= std::size(kNationalSets))
        return false;
    m_modes.international = p[2];
    return true;
}

bool ReceiptRenderer::OnCharSpacing(const uint8_t* p, size_t)
{
    m_modes.charSpacing = p[2];
    return true;
}

bool ReceiptRenderer::OnAbsolutePosition(const uint8_t* p, size_t)
{
    // From the start of the print area; a position beyond it is ignored.
    const int position = static_cast<int>(Word(p + 2));
    if (position > AreaWidth())
        return false;
    m_linePos = position;
    return true;
}

bool ReceiptRenderer::OnRelativePosition(const uint8_t* p, size_t)
{
    // A signed count of dots from where the next character would go.
    const int position = m_linePos + static_cast<int16_t>(Word(p + 2));
    if (position < 0 || position > AreaWidth())
        return false;
    m_linePos = position;
    return true;
}

bool ReceiptRenderer::OnTabStops(const uint8_t* p, size_t n)
{
    // Ascending stops up to NUL; a stop not past the one before ends the list. None: no stops.
    std::vector<int> tabs;
    for (size_t i = 2; i < n && p[i] != 0 && tabs.size() < kMostTabs; ++i) {
        if (!tabs.empty() && p[i] <= tabs.back())
            break;
        tabs.push_back(p[i]);
    }
    m_modes.tabs = std::move(tabs);
    return true;
}

bool ReceiptRenderer::OnCutNow(const uint8_t*, size_t)
{
    if (m_page.Active())
        return false; // the cutter waits for the page to be printed
    Cut();
    return true;
}

bool ReceiptRenderer::OnBitImage(const uint8_t* p, size_t)
{
    const int m = p[2];
    const int columns = static_cast<int>(Word(p + 3));
    if (m != 0 && m != 1 && m != 32 && m != 33)
        return false;
    if (columns > kMaxBitImageColumns) {
        Note(QStringLiteral("bit image of %1 columns, wider than the paper").arg(columns));
        return true;
    }
    if (columns == 0)
        return false;
    const size_t bytesPerColumn = m >= 32 ? 3 : 1;
    // Single density doubles each column; 8-dot images have dots three times as tall.
    const int wide = (m == 0 || m == 32) ? 2 : 1;
    const int tall = m >= 32 ? 1 : 3;
    QImage dots = Blank(columns, static_cast<int>(bytesPerColumn) * 8);
    InkColumns(dots, p + 5, columns, dots.height());
    PutItem({Scaled(dots, wide, tall), 1, 1, 0, 0, false});
    return true;
}

bool ReceiptRenderer::OnDefineCharacters(const uint8_t* p, size_t)
{
    // ESC & y c1 c2, then for each character its width x and x columns of y bytes.
    const int y = p[2], first = p[3], last = p[4];
    if (y < 1 || y > 3 || first < 0x20 || last > 0x7E || first > last)
        return false;
    const CellSize cell = CellOf(m_modes.font);
    size_t at = 5;
    for (int c = first; c <= last; ++c) {
        const int x = p[at];
        const uint8_t* data = p + at + 1;
        QImage image = Blank(cell.width, cell.height);
        for (int col = 0; col < std::min(x, cell.width); ++col)
            for (int row = 0; row < std::min(y * 8, cell.height); ++row)
                if (data[col * y + row / 8] & (0x80 >> (row % 8)))
                    image.scanLine(row)[col] = 0;
        m_userCharacters[static_cast<int>(m_modes.font) << 8 | c] = image;
        at += 1 + static_cast<size_t>(x) * y;
    }
    return true;
}

bool ReceiptRenderer::OnSelectCharacters(const uint8_t* p, size_t)
{
    m_modes.userCharacters = (p[2] & 1) != 0;
    return true;
}

bool ReceiptRenderer::OnDeleteCharacter(const uint8_t* p, size_t)
{
    if (p[2] < 0x20 || p[2] > 0x7E)
        return false;
    for (const Font font : {Font::A, Font::B, Font::C})
        m_userCharacters.erase(static_cast<int>(font) << 8 | p[2]);
    return true;
}

bool ReceiptRenderer::OnSize(const uint8_t* p, size_t)
{
    m_modes.widthMul = Clamp((p[2] >> 4) + 1, 1, 8);
    m_modes.heightMul = Clamp((p[2] & 0x0F) + 1, 1, 8);
    return true;
}

bool ReceiptRenderer::OnReverse(const uint8_t* p, size_t)
{
    m_modes.reverse = (p[2] & 1) != 0;
    return true;
}

// The barcode settings: a value out of range is ignored and the previous one stays.
bool ReceiptRenderer::OnBarcodeHeight(const uint8_t* p, size_t)
{
    if (p[2] == 0)
        return false;
    m_modes.barcodeHeight = p[2];
    return true;
}

bool ReceiptRenderer::OnBarcodeModule(const uint8_t* p, size_t)
{
    if (p[2] < 1 || p[2] > 6)
        return false;
    m_modes.barcodeModule = p[2];
    return true;
}

bool ReceiptRenderer::OnHriPosition(const uint8_t* p, size_t)
{
    const int position = p[2] >= '0' ? p[2] - '0' : p[2];
    if (position < 0 || position > 3)
        return false;
    m_modes.hriPosition = position;
    return true;
}

bool ReceiptRenderer::OnHriFont(const uint8_t* p, size_t)
{
    const int font = p[2] >= '0' ? p[2] - '0' : p[2];
    if (font != 0 && font != 1)
        return false;
    m_modes.hriFont = font == 1 ? Font::B : Font::A;
    return true;
}

// The print area is set at the start of a line only.
bool ReceiptRenderer::OnLeftMargin(const uint8_t* p, size_t)
{
    if (!m_line.empty())
        return false;
    m_modes.leftMargin = std::min(static_cast<int>(Word(p + 2)), kPaperWidth - 1);
    m_linePos = 0;
    return true;
}

bool ReceiptRenderer::OnAreaWidth(const uint8_t* p, size_t)
{
    const int width = static_cast<int>(Word(p + 2));
    if (!m_line.empty() || width == 0)
        return false;
    m_modes.areaWidth = width;
    return true;
}

bool ReceiptRenderer::OnCut(const uint8_t* p, size_t)
{
    if (m_page.Active())
        return false; // the cutter waits for the page to be printed
    const uint8_t m = p[2];
    if (m == 0 || m == 1 || m == 48 || m == 49) {
        Cut();
        return true;
    }
    if (m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104) {
        // Feed and cut: first the paper moves on n dots.
        FlushLine();
        if (m == 65 || m == 66)
            FeedDots(p[3]);
        Cut();
        return true;
    }
    return false;
}

bool ReceiptRenderer::OnRasterImage(const uint8_t* p, size_t)
{
    const int mode = p[3] & 3;
    const size_t widthBytes = Word(p + 4);
    const size_t rows = Word(p + 6);
    if (widthBytes * 8 > static_cast<size_t>(kMaxBitImageColumns)) {
        Note(QStringLiteral("raster image %1 x %2 dots is too large to print").arg(widthBytes * 8).arg(rows));
        return true;
    }
    if (widthBytes == 0 || rows == 0)
        return false;
    QImage dots = Blank(static_cast<int>(widthBytes) * 8, static_cast<int>(rows));
    InkRaster(dots, p + 8, dots.width(), dots.height());
    PrintImage(Scaled(dots, (mode & 1) ? 2 : 1, (mode & 2) ? 2 : 1));
    return true;
}

bool ReceiptRenderer::OnBarcode(const uint8_t* p, size_t n)
{
    const uint8_t m = p[2];
    std::vector<uint8_t> data;
    BarcodeSystem system;
    if (m <= 6) {
        if (p[n - 1] != 0) {
            Note(QStringLiteral("barcode data without its closing NUL"));
            return true;
        }
        data.assign(p + 3, p + n - 1);
        system = static_cast<BarcodeSystem>(m + 65);
    } else if (m >= 65 && m <= 79) {
        data.assign(p + 4, p + n);
        system = static_cast<BarcodeSystem>(m);
    } else {
        return false;
    }
    FlushLine();
    const BarcodeResult code = DrawBarcode(system, data, m_modes.barcodeModule, m_modes.barcodeHeight);
    if (code.image.isNull()) {
        Note(QStringLiteral("barcode: %1").arg(QString::fromStdString(code.error)));
        return true;
    }
    if (code.image.width() > kPaperWidth) {
        Note(QStringLiteral("barcode wider than the paper (%1 dots)").arg(code.image.width()));
        return true;
    }
    // The human-readable characters above, below or both, centred on the bars.
    const QImage text = TextImage(code.text, m_modes.hriFont);
    const bool above = m_modes.hriPosition & 1;
    const bool below = m_modes.hriPosition & 2;
    const int gap = 4;
    const int width = std::max(code.image.width(), text.width());
    const int height = code.image.height() + (above ? text.height() + gap : 0) + (below ? text.height() + gap : 0);
    QImage image = Blank(width, height);
    int y = 0;
    if (above) {
        Blit(image, text, (width - text.width()) / 2, 0);
        y += text.height() + gap;
    }
    Blit(image, code.image, (width - code.image.width()) / 2, y);
    if (below)
        Blit(image, text, (width - text.width()) / 2, y + code.image.height() + gap);
    PrintImage(image);
    return true;
}

bool ReceiptRenderer::OnSelfTest(const uint8_t*, size_t)
{
    PrintSheet(SelfTestSheet(m_options.printer));
    return true;
}

bool ReceiptRenderer::OnTwoDimensionalCode(const uint8_t* p, size_t n)
{
    const uint8_t* params = p + 5;
    const size_t length = n - 5;
    if (length < 3)
        return false;
    const uint8_t symbol = params[0];
    const uint8_t fn = params[1];
    if (symbol != 49)
        return OnOtherTwoDCode(params, length);
    switch (fn) {
    case 67:
        m_modes.qrModule = Clamp(params[2], 1, 16);
        return true;
    case 69:
        m_modes.qrLevel = Clamp(params[2] - 48, 0, 3);
        return true;
    case 80:
        m_qrData.assign(params + 3, params + length);
        return true;
    case 81: {
        const BarcodeResult qr = DrawQrCode(m_qrData, m_modes.qrModule, m_modes.qrLevel);
        if (qr.image.isNull())
            Note(QStringLiteral("QR code: %1").arg(QString::fromStdString(qr.error)));
        else if (qr.image.width() > kPaperWidth)
            Note(QStringLiteral("QR code wider than the paper"));
        else
            PrintImage(qr.image);
        return true;
    }
    default:
        return false; // the model and the size query print nothing
    }
}

bool ReceiptRenderer::OnGraphics(const uint8_t* p, size_t n)
{
    // GS ( L pL pH m fn ... and GS 8 L p1 p2 p3 p4 m fn ...: the same functions.
    const size_t header = p[1] == '8' ? 7 : 5;
    if (n < header + 2 || p[header] != 48)
        return false;
    int fn = p[header + 1];
    if (fn <= 4)
        fn += 48; // the printing and query functions are also numbered from 0
    const uint8_t* params = p + header + 2;
    const size_t length = n - header - 2;
    auto key = [&] { return length >= 2 ? (params[0] << 8 | params[1]) : -1; };
    switch (fn) {
    case 50: { // print what the buffer holds, then empty it
        if (!m_graphicsBuffer)
            return false;
        PrintImage(Scaled(m_graphicsBuffer->image, m_graphicsBuffer->wide, m_graphicsBuffer->tall));
        m_graphicsBuffer.reset();
        return true;
    }
    case 65:
        m_nvGraphics.clear();
        return true;
    case 66:
        return m_nvGraphics.erase(key()) > 0;
    case 67:
    case 68:
        return DefineGraphic(m_nvGraphics, params, length, fn == 68);
    case 69:
        return PrintGraphic(m_nvGraphics, params, length);
    case 81:
        m_downloadGraphics.clear();
        return true;
    case 82:
        return m_downloadGraphics.erase(key()) > 0;
    case 83:
    case 84:
        return DefineGraphic(m_downloadGraphics, params, length, fn == 84);
    case 85:
        return PrintGraphic(m_downloadGraphics, params, length);
    case 112:
    case 113: { // store in the buffer: a bx by c xL xH yL yH, then the dots of one colour
        if (length < 8 || params[0] != 48)
            return false;
        const int wide = ScaleOf(params[1]), tall = ScaleOf(params[2]);
        const int width = static_cast<int>(Word(params + 4)), height = static_cast<int>(Word(params + 6));
        const bool columns = fn == 113;
        if (!wide || !tall || width == 0 || height == 0 || DotBytes(width, height, columns) > length - 8)
            return false;
        // A second colour of the same size joins the first; the paper has one ink for both.
        if (!m_graphicsBuffer || m_graphicsBuffer->image.size() != QSize(width, height))
            m_graphicsBuffer = Graphic{Blank(width, height), wide, tall};
        m_graphicsBuffer->wide = wide;
        m_graphicsBuffer->tall = tall;
        if (columns)
            InkColumns(m_graphicsBuffer->image, params + 8, width, height);
        else
            InkRaster(m_graphicsBuffer->image, params + 8, width, height);
        return true;
    }
    default:
        return false; // capacities, key lists, the dot density: nothing on paper
    }
}

bool ReceiptRenderer::DefineGraphic(std::map<int, Graphic>& store, const uint8_t* params, size_t length, bool columns)
{
    // a kc1 kc2 b xL xH yL yH, then b colours, each c and its dots.
    if (length < 9 || params[0] != 48)
        return false;
    const int key = params[1] << 8 | params[2];
    const int colours = params[3];
    const int width = static_cast<int>(Word(params + 4)), height = static_cast<int>(Word(params + 6));
    const size_t bytes = DotBytes(width, height, columns);
    if (width == 0 || height == 0 || colours < 1 || colours > 4)
        return false;
    QImage image = Blank(width, height);
    size_t at = 8;
    int inked = 0;
    for (; inked < colours && at + 1 + bytes <= length; ++inked, at += 1 + bytes) {
        if (columns)
            InkColumns(image, params + at + 1, width, height);
        else
            InkRaster(image, params + at + 1, width, height);
    }
    if (inked == 0)
        return false;
    // The memory is bounded as the printer's is: a definition that does not fit is refused.
    store.erase(key);
    qsizetype kept = 0;
    for (const auto& entry : store)
        kept += entry.second.image.sizeInBytes();
    if (kept + image.sizeInBytes() > kMaxKeptGraphicsDots)
        return false;
    store[key] = Graphic{image, 1, 1};
    return true;
}

bool ReceiptRenderer::PrintGraphic(const std::map<int, Graphic>& store, const uint8_t* params, size_t length)
{
    // kc1 kc2 x y: the key and the scale across and down.
    if (length < 4)
        return false;
    const auto it = store.find(params[0] << 8 | params[1]);
    const int wide = ScaleOf(params[2]), tall = ScaleOf(params[3]);
    if (it == store.end() || !wide || !tall)
        return false;
    PrintImage(Scaled(it->second.image, wide, tall));
    return true;
}

bool ReceiptRenderer::OnDefineDownloadImage(const uint8_t* p, size_t)
{
    // GS * x y: x * 8 columns of y bytes each, the highest bit on top.
    const int x = p[2], y = p[3];
    if (x == 0 || y == 0 || y > 48 || x * y > 1536)
        return false;
    m_downloadImage = Blank(x * 8, y * 8);
    InkColumns(m_downloadImage, p + 4, x * 8, y * 8);
    return true;
}

bool ReceiptRenderer::OnPrintDownloadImage(const uint8_t* p, size_t)
{
    const int m = p[2] >= '0' ? p[2] - '0' : p[2];
    if (m_downloadImage.isNull() || m < 0 || m > 3)
        return false;
    PrintImage(Scaled(m_downloadImage, (m & 1) ? 2 : 1, (m & 2) ? 2 : 1));
    return true;
}

bool ReceiptRenderer::OnPrintStoredImage(const uint8_t* p, size_t)
{
    const int address = p[2];
    const int mode = p[3] & 3;
    auto it = m_storedImages.find(address);
    if (it == m_storedImages.end()) {
        Note(QStringLiteral("no stored image at address %1").arg(address, 2, 16, QLatin1Char('0')));
        return true;
    }
    PrintImage(Scaled(it->second, (mode & 1) ? 2 : 1, (mode & 2) ? 2 : 1));
    return true;
}

bool ReceiptRenderer::OnSheet(const uint8_t* p, size_t)
{
    using protocol::kPrintCodePageSheet, protocol::kPrintStatusSheet;
    if (std::memcmp(p, kPrintStatusSheet, sizeof kPrintStatusSheet) == 0)
        PrintSheet(StatusSheet(m_options.printer));
    else if (std::memcmp(p, kPrintCodePageSheet, sizeof kPrintCodePageSheet) == 0)
        PrintSheet(CodePageSheet(m_options.printer));
    else
        return false;
    return true;
}

size_t ReceiptRenderer::DecodeStoredImage(const uint8_t* p, size_t n)
{
    // Each image: width in bytes (xL xH), height in bytes (yL yH), then the dots column by
    // column, each column top to bottom with the highest bit on top.
    if (n < 4)
        return 0;
    const size_t widthBytes = Word(p);
    const size_t heightBytes = Word(p + 2);
    const size_t size = widthBytes * heightBytes * 8;
    --m_storedImagesLeft;
    const int address = m_nextStoredImage++;
    if (size > kMaxStoredImageBytes || widthBytes * 8 > static_cast<size_t>(kMaxBitImageColumns)) {
        Note(QStringLiteral("stored image %1 (%2 x %3 dots) is too large")
                 .arg(address)
                 .arg(widthBytes * 8)
                 .arg(heightBytes * 8));
        m_skip = size;
        return 4;
    }
    if (n < 4 + size) {
        ++m_storedImagesLeft;
        --m_nextStoredImage;
        return 0;
    }
    if (size > 0) {
        QImage image = Blank(static_cast<int>(widthBytes) * 8, static_cast<int>(heightBytes) * 8);
        InkColumns(image, p + 4, image.width(), image.height());
        m_storedImages[address] = image;
    }
    return 4 + size;
}

} // namespace render
