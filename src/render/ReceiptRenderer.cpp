#include "render/ReceiptRenderer.h"

#include "protocol/CommandBytes.h"
#include "render/Barcodes.h"

#include <algorithm>
#include <cstring>

namespace render {

namespace {

constexpr uint8_t HT = 0x09, LF = 0x0A, FF = 0x0C, CR = 0x0D, DLE = 0x10, CAN = 0x18;
constexpr uint8_t ESC = 0x1B, FS = 0x1C, GS = 0x1D, BS = 0x08;
// The longest unfinished command kept while it arrives: the biggest request allowed, with its
// header. Anything bigger is passed over as it comes.
constexpr size_t kBarcodeFormAMax = 255;
constexpr int kCutLineHeight = 12;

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

void ReceiptRenderer::Reset()
{
    m_modes = Modes{};
    m_modes.font = m_options.font;
    m_modes.codePage = m_options.codePage;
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
    // A dashed line where the knife went, then the cut itself.
    QImage line = Blank(kPaperWidth, kCutLineHeight);
    for (int x = 0; x < kPaperWidth; ++x)
        if ((x / 8) % 2 == 0)
            for (int y = kCutLineHeight / 2 - 1; y <= kCutLineHeight / 2; ++y)
                line.scanLine(y)[x] = 96;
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
    if (m_lineWidth > 0 && m_lineWidth + item.Width() > LineLimit())
        PrintLine(); // the line is full: the printer prints it and goes on in the next
    m_lineWidth += item.Width();
    m_line.push_back(std::move(item));
}

void ReceiptRenderer::PutByte(uint8_t byte)
{
    const char32_t c = Table()[byte];
    if (c == 0) {
        PutBox(byte);
        return;
    }
    if (m_modes.rotated) {
        PutItem({Turned(m_glyphs.Glyph(c, m_modes.font, m_modes.bold, m_modes.reverse)), m_modes.heightMul,
                 m_modes.widthMul, m_modes.charSpacing, 0, m_modes.reverse});
        return;
    }
    PutItem({m_glyphs.Glyph(c, m_modes.font, m_modes.bold, m_modes.reverse), m_modes.widthMul, m_modes.heightMul,
             m_modes.charSpacing, m_modes.underline, m_modes.reverse});
}

void ReceiptRenderer::PutBox(uint8_t byte)
{
    PutItem({m_glyphs.ByteBox(byte, m_modes.font, m_modes.reverse), 1, 1, 0, 0, m_modes.reverse});
}

void ReceiptRenderer::PutSpace(int dots)
{
    if (dots <= 0)
        return;
    dots = std::min(dots, kPaperWidth);
    PutItem({Blank(dots, CellOf(m_modes.font).height, m_modes.reverse), 1, 1, 0, m_modes.underline, m_modes.reverse});
}

void ReceiptRenderer::FlushLine()
{
    if (!m_line.empty())
        PrintLine();
}

void ReceiptRenderer::PrintLine()
{
    if (m_line.empty()) {
        FeedDots(m_modes.lineSpacing);
        return;
    }
    int content = 0;
    for (const Item& item : m_line)
        content = std::max(content, item.cell.height() * item.heightMul);
    const int height = std::max(content, m_modes.lineSpacing);
    QImage strip = Blank(std::max(kPaperWidth, LineLimit()), height);
    int x = 0;
    if (m_page.Active())
        ; // page mode lays lines out from the area's start
    else if (m_modes.align == 1)
        x = std::max(0, (kPaperWidth - m_lineWidth) / 2);
    else if (m_modes.align == 2)
        x = std::max(0, kPaperWidth - m_lineWidth);
    for (const Item& item : m_line) {
        // Characters of different sizes stand on one base line.
        const int top = content - item.cell.height() * item.heightMul;
        const int width = item.Width();
        if (item.reverse) {
            QImage back = Blank(width, item.cell.height() * item.heightMul, true);
            Blit(strip, back, x, top);
        }
        Blit(strip, item.cell, x, top, item.widthMul, item.heightMul);
        // Reverse printing has no underline.
        if (item.underline > 0 && !item.reverse)
            for (int row = content - item.underline; row < content; ++row)
                for (int col = x; col < std::min(x + width, kPaperWidth); ++col)
                    strip.scanLine(row)[col] = 0;
        x += width;
    }
    if (m_page.Active())
        m_page.PutLine(strip, m_lineWidth, content, height);
    else if (m_modes.upsideDown)
        m_sink.Strip(strip.mirrored(true, true), height);
    else
        m_sink.Strip(strip, height);
    m_line.clear();
    m_lineWidth = 0;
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
    int x = 0;
    if (m_modes.align == 1)
        x = std::max(0, (kPaperWidth - image.width()) / 2);
    else if (m_modes.align == 2)
        x = std::max(0, kPaperWidth - image.width());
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

size_t ReceiptRenderer::Decode(const uint8_t* p, size_t n)
{
    if (m_storedImagesLeft > 0)
        return DecodeStoredImage(p, n);
    switch (p[0]) {
    case FF:
        if (m_page.Active()) {
            OnPageMode(p, 1);
            return 1;
        }
        PrintLine();
        return 1;
    case CAN:
        OnPageMode(p, 1);
        return 1;
    case LF:
        PrintLine();
        return 1;
    case CR:
        // The printer feeds on LF alone; CAN cancels page-mode data, which is not drawn.
        return 1;
    case HT: {
        const int column = CellOf(m_modes.font).width * m_modes.widthMul * 8;
        PutSpace(column - m_lineWidth % column);
        return 1;
    }
    case DLE:
        // Real-time requests: the printer answers them and prints nothing.
        if (n < 2)
            return 0;
        if (p[1] == 0x04 || p[1] == 0x05)
            return n < 3 ? 0 : 3;
        if (p[1] == 0x14)
            return n < 5 ? 0 : 5;
        break;
    case ESC:
        return DecodeEsc(p, n);
    case GS:
        return DecodeGs(p, n);
    case FS:
        return DecodeFs(p, n);
    case BS: {
        using protocol::kPrintCodePageSheet, protocol::kPrintStatusSheet, protocol::kPowerSaveQuery;
        const size_t have = std::min<size_t>(n, 4);
        if (std::memcmp(p, kPrintStatusSheet, have) == 0 || std::memcmp(p, kPrintCodePageSheet, have) == 0) {
            if (n < 4)
                return 0;
            PrintSheet(p[2] == kPrintStatusSheet[2] ? StatusSheet(m_options.printer)
                                                    : CodePageSheet(m_options.printer));
            return 4;
        }
        // The power-save query and set share their first three bytes.
        if (std::memcmp(p, kPowerSaveQuery, std::min<size_t>(n, 3)) == 0) {
            if (n < 4)
                return 0;
            if (p[3] == kPowerSaveQuery[3])
                return 4;
            if (p[3] == protocol::kPowerSaveSet[3])
                return n < 6 ? 0 : 6;
        }
        break;
    }
    default:
        if (m_doubleByte.IsLead(p[0]))
            return PutDoubleByte(p, n);
        PutByte(p[0]);
        return 1;
    }
    PutBox(p[0]);
    return 1;
}

size_t ReceiptRenderer::DecodeEsc(const uint8_t* p, size_t n)
{
    if (n < 2)
        return 0;
    const uint8_t command = p[1];
    // Commands of ESC and one argument byte.
    static constexpr uint8_t kOneArgument[] = {'!', 'E', 'G', '-', 'M', 'a', '{', '3', 'd', 'J', 't',
                                               ' ', '=', 'R', 'r', 'U', 'V', 'e', 'K', '%', 'c'};
    const bool oneArgument =
        std::find(std::begin(kOneArgument), std::end(kOneArgument), command) != std::end(kOneArgument);
    if (oneArgument && n < 3)
        return 0;
    const uint8_t a = oneArgument ? p[2] : 0;
    switch (command) {
    case 'V':
        OnRotation(p, 3);
        return 3;
    case 'L':
    case 'S':
    case FF:
        OnPageMode(p, 2);
        return 2;
    case 'T':
        if (n < 3)
            return 0;
        OnPageMode(p, 3);
        return 3;
    case 'W':
        if (n < 10)
            return 0;
        OnPageMode(p, 10);
        return 10;
    case '@':
        FlushLine();
        Reset();
        if (!m_inSheet) {
            m_page.Reset();
            m_doubleByte.SetFont(m_options.doubleByteFont);
            m_twoDCodes.Reset();
        }
        return 2;
    case '!':
        m_modes.font = (a & 0x01) ? Font::B : Font::A;
        m_modes.bold = (a & 0x08) != 0;
        m_modes.heightMul = (a & 0x10) ? 2 : 1;
        m_modes.widthMul = (a & 0x20) ? 2 : 1;
        m_modes.underline = (a & 0x80) ? 1 : 0;
        return 3;
    case 'E':
    case 'G':
        m_modes.bold = (a & 1) != 0;
        return 3;
    case '-': {
        const int thickness = a >= '0' ? a - '0' : a;
        m_modes.underline = (thickness == 1 || thickness == 2) ? thickness : 0;
        return 3;
    }
    case 'M': {
        const int font = a >= '0' ? a - '0' : a;
        m_modes.font = font == 1 ? Font::B : font == 2 ? Font::C : Font::A;
        return 3;
    }
    case 'a': {
        const int align = a >= '0' ? a - '0' : a;
        m_modes.align = (align >= 0 && align <= 2) ? align : 0;
        return 3;
    }
    case '{':
        m_modes.upsideDown = (a & 1) != 0;
        return 3;
    case '2':
        m_modes.lineSpacing = 30;
        return 2;
    case '3':
        m_modes.lineSpacing = a;
        return 3;
    case 'd':
        FlushLine();
        FeedDots(a * m_modes.lineSpacing);
        return 3;
    case 'J':
        FlushLine();
        FeedDots(a);
        return 3;
    case 't': {
        const int position = CodePagePositionOf(a);
        if (position < 0)
            break;
        m_modes.codePage = position;
        return 3;
    }
    case ' ':
        m_modes.charSpacing = a;
        return 3;
    case '=':
    case 'R':
    case 'r':
    case 'U':
    case 'e':
    case 'K':
    case '%':
        // Peripheral selection, international set, colour, direction, rotation, reverse feed,
        // user characters: nothing this paper shows.
        return 3;
    case 'c':
        return n < 4 ? 0 : 4;
    case 'p':
        return n < 5 ? 0 : 5; // the drawer kick
    case '$': {
        if (n < 4)
            return 0;
        const int position = p[2] | (p[3] << 8);
        if (position > m_lineWidth)
            PutSpace(position - m_lineWidth);
        return 4;
    }
    case 'i':
    case 'm':
        Cut();
        return 2;
    case 'D': {
        // Tab positions up to a NUL: the tabs stay every eight characters here.
        const size_t limit = std::min<size_t>(n, 2 + 33);
        for (size_t i = 2; i < limit; ++i)
            if (p[i] == 0)
                return i + 1;
        if (n < 2 + 33)
            return 0;
        break;
    }
    case '*': {
        if (n < 5)
            return 0;
        const int m = p[2];
        const int columns = p[3] | (p[4] << 8);
        if (m != 0 && m != 1 && m != 32 && m != 33)
            break;
        const size_t bytesPerColumn = m >= 32 ? 3 : 1;
        const size_t size = bytesPerColumn * static_cast<size_t>(columns);
        if (columns > kMaxBitImageColumns) {
            Note(QStringLiteral("bit image of %1 columns, wider than the paper").arg(columns));
            m_skip = size;
            return 5;
        }
        if (n < 5 + size)
            return 0;
        // Single density doubles each column; 8-dot images have dots three times as tall.
        const int wide = (m == 0 || m == 32) ? 2 : 1;
        const int tall = m >= 32 ? 1 : 3;
        QImage image = Blank(columns * wide, 24);
        const uint8_t* data = p + 5;
        for (int col = 0; col < columns; ++col)
            for (size_t byte = 0; byte < bytesPerColumn; ++byte)
                for (int bit = 0; bit < 8; ++bit)
                    if (data[static_cast<size_t>(col) * bytesPerColumn + byte] & (0x80 >> bit))
                        for (int dy = 0; dy < tall; ++dy)
                            for (int dx = 0; dx < wide; ++dx)
                                image.scanLine((static_cast<int>(byte) * 8 + bit) * tall + dy)[col * wide + dx] = 0;
        if (columns > 0)
            PutItem({image, 1, 1, 0, 0, false});
        return 5 + size;
    }
    default:
        break;
    }
    PutBox(p[0]);
    PutBox(p[1]);
    return 2;
}

size_t ReceiptRenderer::DecodeGs(const uint8_t* p, size_t n)
{
    if (n < 2)
        return 0;
    const uint8_t command = p[1];
    static constexpr uint8_t kOneArgument[] = {'!', 'B', 'h', 'w', 'H', 'f', 'a', 'r', 'I', 'b', 'j', 'E'};
    const bool oneArgument =
        std::find(std::begin(kOneArgument), std::end(kOneArgument), command) != std::end(kOneArgument);
    if (oneArgument && n < 3)
        return 0;
    const uint8_t a = oneArgument ? p[2] : 0;
    switch (command) {
    case '!':
        m_modes.widthMul = Clamp((a >> 4) + 1, 1, 8);
        m_modes.heightMul = Clamp((a & 0x0F) + 1, 1, 8);
        return 3;
    case 'B':
        m_modes.reverse = (a & 1) != 0;
        return 3;
    case 'h':
        m_modes.barcodeHeight = std::max<int>(a, 1);
        return 3;
    case 'w':
        m_modes.barcodeModule = Clamp(a, 1, 6);
        return 3;
    case 'H':
        m_modes.hriPosition = (a >= '0' ? a - '0' : a) & 3;
        return 3;
    case 'f':
        m_modes.hriFont = (a & 1) ? Font::B : Font::A;
        return 3;
    case 'a':
    case 'r':
    case 'I':
    case 'b':
    case 'j':
    case 'E':
        // Status requests and settings that change nothing on paper.
        return 3;
    case '$':
    case '\\':
        if (n < 4)
            return 0;
        OnPageMode(p, 4);
        return 4;
    case 'L':
    case 'W':
    case 'P':
        return n < 4 ? 0 : 4;
    case 'V': {
        if (n < 3)
            return 0;
        const uint8_t m = p[2];
        if (m == 0 || m == 1 || m == 48 || m == 49) {
            Cut();
            return 3;
        }
        if (m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104) {
            if (n < 4)
                return 0;
            // Feed and cut: first the paper moves on n dots.
            FlushLine();
            if (m == 65 || m == 66)
                FeedDots(p[3]);
            Cut();
            return 4;
        }
        break;
    }
    case 'v': {
        if (n < 8)
            return 0;
        if (p[2] != '0')
            break;
        const int mode = p[3] & 3;
        const size_t widthBytes = p[4] | (p[5] << 8);
        const size_t rows = p[6] | (p[7] << 8);
        const size_t size = widthBytes * rows;
        if (size > kMaxRasterBytes || widthBytes * 8 > static_cast<size_t>(kMaxBitImageColumns)) {
            Note(QStringLiteral("raster image %1 x %2 dots is too large to print").arg(widthBytes * 8).arg(rows));
            m_skip = size;
            return 8;
        }
        if (n < 8 + size)
            return 0;
        const int wide = (mode & 1) ? 2 : 1;
        const int tall = (mode & 2) ? 2 : 1;
        QImage image = Blank(static_cast<int>(widthBytes) * 8 * wide, static_cast<int>(rows) * tall);
        const uint8_t* data = p + 8;
        for (size_t row = 0; row < rows; ++row)
            for (size_t col = 0; col < widthBytes * 8; ++col)
                if (data[row * widthBytes + col / 8] & (0x80 >> (col % 8)))
                    for (int dy = 0; dy < tall; ++dy)
                        for (int dx = 0; dx < wide; ++dx)
                            image.scanLine(static_cast<int>(row) * tall + dy)[static_cast<int>(col) * wide + dx] = 0;
        if (size > 0)
            PrintImage(image);
        return 8 + size;
    }
    case 'k':
        return DecodeBarcode(p, n);
    case '(':
        return DecodeGsParen(p, n);
    case '8': {
        // GS 8 L: graphics data with a four-byte length.
        if (n < 7)
            return 0;
        if (p[2] != 'L')
            break;
        const size_t length =
            p[3] | (p[4] << 8) | (static_cast<size_t>(p[5]) << 16) | (static_cast<size_t>(p[6]) << 24);
        Note(QStringLiteral("graphics data (GS 8 L, %1 bytes) is not drawn").arg(length));
        m_skip = length;
        return 7;
    }
    default:
        break;
    }
    PutBox(p[0]);
    PutBox(p[1]);
    return 2;
}

size_t ReceiptRenderer::DecodeGsParen(const uint8_t* p, size_t n)
{
    if (n < 5)
        return 0;
    const uint8_t function = p[2];
    const size_t length = p[3] | (p[4] << 8);
    if (function == 'L') {
        Note(QStringLiteral("graphics data (GS ( L, %1 bytes) is not drawn").arg(length));
        m_skip = length;
        return 5;
    }
    if (n < 5 + length)
        return 0;
    const uint8_t* params = p + 5;
    const size_t used = 5 + length;
    switch (function) {
    case 'A':
        PrintSheet(SelfTestSheet(m_options.printer));
        return used;
    case 'E':
    case 'K':
    case 'D':
    case 'H':
    case 'C':
    case 'M':
    case 'N':
        // Settings, user memory and control functions: nothing printed.
        return used;
    case 'k': {
        if (length < 3)
            break;
        const uint8_t symbol = params[0];
        const uint8_t fn = params[1];
        if (symbol != 49) {
            OnOtherTwoDCode(params, length);
            return used;
        }
        if (fn == 67)
            m_modes.qrModule = Clamp(params[2], 1, 16);
        else if (fn == 69)
            m_modes.qrLevel = Clamp(params[2] - 48, 0, 3);
        else if (fn == 80)
            m_qrData.assign(params + 3, params + length);
        else if (fn == 81) {
            const BarcodeResult qr = DrawQrCode(m_qrData, m_modes.qrModule, m_modes.qrLevel);
            if (qr.image.isNull())
                Note(QStringLiteral("QR code: %1").arg(QString::fromStdString(qr.error)));
            else if (qr.image.width() > kPaperWidth)
                Note(QStringLiteral("QR code wider than the paper"));
            else
                PrintImage(qr.image);
        }
        // Model selection and the size query print nothing.
        return used;
    }
    default:
        break;
    }
    Note(QStringLiteral("unknown command %1").arg(Hex(p, std::min<size_t>(used, 8))));
    return used;
}

size_t ReceiptRenderer::DecodeBarcode(const uint8_t* p, size_t n)
{
    if (n < 3)
        return 0;
    const uint8_t m = p[2];
    std::vector<uint8_t> data;
    size_t used = 0;
    BarcodeSystem system;
    if (m <= 6) {
        const size_t limit = std::min(n, 3 + kBarcodeFormAMax + 1);
        const uint8_t* end = std::find(p + 3, p + limit, 0);
        if (end == p + limit) {
            if (n < 3 + kBarcodeFormAMax + 1)
                return 0;
            Note(QStringLiteral("barcode data without its closing NUL"));
            return 3;
        }
        data.assign(p + 3, end);
        used = static_cast<size_t>(end - p) + 1;
        system = static_cast<BarcodeSystem>(m + 65);
    } else if (m >= 65 && m <= 73) {
        if (n < 4 || n < 4 + static_cast<size_t>(p[3]))
            return 0;
        data.assign(p + 4, p + 4 + p[3]);
        used = 4 + p[3];
        system = static_cast<BarcodeSystem>(m);
    } else {
        PutBox(p[0]);
        PutBox(p[1]);
        return 2;
    }
    FlushLine();
    const BarcodeResult code = DrawBarcode(system, data, m_modes.barcodeModule, m_modes.barcodeHeight);
    if (code.image.isNull()) {
        Note(QStringLiteral("barcode: %1").arg(QString::fromStdString(code.error)));
        return used;
    }
    if (code.image.width() > kPaperWidth) {
        Note(QStringLiteral("barcode wider than the paper (%1 dots)").arg(code.image.width()));
        return used;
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
    return used;
}

size_t ReceiptRenderer::DecodeFs(const uint8_t* p, size_t n)
{
    if (n < 2)
        return 0;
    switch (p[1]) {
    case 'p': {
        if (n < 4)
            return 0;
        const int address = p[2];
        const int mode = p[3] & 3;
        auto it = m_storedImages.find(address);
        if (it == m_storedImages.end()) {
            Note(QStringLiteral("no stored image at address %1").arg(address, 2, 16, QLatin1Char('0')));
            return 4;
        }
        const int wide = (mode & 1) ? 2 : 1;
        const int tall = (mode & 2) ? 2 : 1;
        QImage image = Blank(it->second.width() * wide, it->second.height() * tall);
        Blit(image, it->second, 0, 0, wide, tall);
        PrintImage(image);
        return 4;
    }
    case 'q':
        if (n < 3)
            return 0;
        // Defining images replaces all that were stored.
        m_storedImages.clear();
        m_storedImagesLeft = p[2];
        m_nextStoredImage = 1;
        return 3;
    case 'l': {
        // A font image: a 15-byte header, then N blocks of 256 bytes for the printer's memory.
        using protocol::kFontImageMagic, protocol::kFontImageHeaderSize;
        if (std::memcmp(p, kFontImageMagic, std::min<size_t>(n, sizeof kFontImageMagic)) != 0)
            break;
        if (n < kFontImageHeaderSize)
            return 0;
        const size_t blocks = p[6] | (p[7] << 8);
        Note(QStringLiteral("font image of %1 blocks stored").arg(blocks));
        m_skip = blocks * protocol::kFontImageBlockSize;
        return kFontImageHeaderSize;
    }
    case '&':
    case '.':
    case '!':
    case 'C':
    case '-':
    case 'W':
    case 'S': {
        const size_t used = m_doubleByte.Command(p, n).value_or(0);
        if (used > 0)
            OnDoubleByteMode(p, used);
        return used;
    }
    default:
        break;
    }
    PutBox(p[0]);
    PutBox(p[1]);
    return 2;
}

size_t ReceiptRenderer::DecodeStoredImage(const uint8_t* p, size_t n)
{
    // Each image: width in bytes (xL xH), height in bytes (yL yH), then the dots column by
    // column, each column top to bottom with the highest bit on top.
    if (n < 4)
        return 0;
    const size_t widthBytes = p[0] | (p[1] << 8);
    const size_t heightBytes = p[2] | (p[3] << 8);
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
    const int width = static_cast<int>(widthBytes) * 8;
    const int height = static_cast<int>(heightBytes) * 8;
    if (size > 0) {
        QImage image = Blank(width, height);
        const uint8_t* data = p + 4;
        for (int col = 0; col < width; ++col)
            for (int row = 0; row < height; ++row)
                if (data[static_cast<size_t>(col) * heightBytes + static_cast<size_t>(row / 8)] & (0x80 >> (row % 8)))
                    image.scanLine(row)[col] = 0;
        m_storedImages[address] = image;
    }
    return 4 + size;
}

// ---- page mode, rotation, double-byte text, 2D codes --------------------------------------------

int ReceiptRenderer::LineLimit() const
{
    return m_page.Active() ? m_page.LineLength() : kPaperWidth;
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
            m_lineWidth = 0;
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
            m_lineWidth = 0;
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

bool ReceiptRenderer::OnDoubleByteMode(const uint8_t*, size_t)
{
    return true; // DoubleByteText::Command took the modes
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
