#include "render/TwoDCodes.h"

#include "render/Barcodes.h"
#include "render/PaperSink.h"

#include <zint.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

namespace render {

namespace {

constexpr uint8_t kPdf417 = 48, kMaxiCode = 50, kDataBar = 51, kComposite = 52, kAztec = 53, kDataMatrix = 54;
constexpr uint8_t kStore = 80, kPrint = 81;

struct SymbolDeleter {
    void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

int Clamp(int value, int low, int high)
{
    return std::min(std::max(value, low), high);
}

// The printer takes a parameter either as a number or as its digit ('0' is 0).
int Digit(uint8_t value)
{
    return value >= '0' ? value - '0' : value;
}

bool IsSet(const zint_symbol* symbol, int row, int column)
{
    return (symbol->encoded_data[row][column >> 3] >> (column & 7)) & 1;
}

// Draws an encoded matrix or stacked symbol: each module `moduleWidth` dots wide and each row
// `rowHeight` dots tall, inside a quiet zone of `quiet` modules, so the printer's module sizes
// are kept exactly.
QImage DrawModules(const zint_symbol* symbol, int moduleWidth, int rowHeight, int quiet)
{
    const int width = (symbol->width + 2 * quiet) * moduleWidth;
    const int height = symbol->rows * rowHeight + 2 * quiet * moduleWidth;
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(255);
    for (int row = 0; row < symbol->rows; ++row)
        for (int column = 0; column < symbol->width; ++column) {
            if (!IsSet(symbol, row, column))
                continue;
            const int x0 = (quiet + column) * moduleWidth;
            const int y0 = quiet * moduleWidth + row * rowHeight;
            for (int y = y0; y < y0 + rowHeight; ++y)
                std::fill_n(image.scanLine(y) + x0, moduleWidth, 0);
        }
    return image;
}

TwoDCodes::Result Failure(const QString& what, const QString& why)
{
    return {QImage(), QStringLiteral("%1: %2").arg(what, why)};
}

// Encodes data into symbol; an empty string on success, else zint's reason.
QString Encode(zint_symbol* symbol, const std::vector<uint8_t>& data)
{
    const int status = ZBarcode_Encode(symbol, data.data(), static_cast<int>(data.size()));
    return status >= ZINT_ERROR ? QString::fromLatin1(symbol->errtxt) : QString();
}

TwoDCodes::Result Fitted(const QString& what, QImage image)
{
    if (image.width() > kPaperWidth)
        return Failure(what, QStringLiteral("%1 dots wide, wider than the paper").arg(image.width()));
    return {std::move(image), QString()};
}

// DataMatrix sizes by zint's size option: 1 to 24 square, 25 to 30 rectangular (rows x columns).
constexpr std::array<int, 24> kSquareSizes{10, 12, 14, 16, 18, 20, 22, 24, 26,  32,  36,  40,
                                           44, 48, 52, 64, 72, 80, 88, 96, 104, 120, 132, 144};
constexpr std::array<std::array<int, 2>, 6> kRectangleSizes{{{8, 18}, {8, 32}, {12, 26}, {12, 36}, {16, 36}, {16, 48}}};

} // namespace

bool TwoDCodes::Handles(uint8_t symbol)
{
    return symbol == kPdf417 || (symbol >= kMaxiCode && symbol <= kDataMatrix);
}

void TwoDCodes::Reset()
{
    m_pdf417 = {};
    m_maxiCode = {};
    m_dataBar = {};
    m_aztec = {};
    m_dataMatrix = {};
}

TwoDCodes::Result TwoDCodes::Function(const uint8_t* params, size_t length)
{
    if (length < 3)
        return {};
    const uint8_t symbol = params[0];
    const uint8_t fn = params[1];
    const uint8_t* a = params + 2; // the function's own bytes
    const size_t count = length - 2;
    // Storing: cn 80 m d1...dk; DataBar's m is followed by its type.
    if (fn == kStore) {
        const std::vector<uint8_t> data(a + 1, a + count);
        switch (symbol) {
        case kPdf417:
            m_pdf417.data = data;
            break;
        case kMaxiCode:
            m_maxiCode.data = data;
            break;
        case kDataBar:
            if (count >= 2) {
                m_dataBar.type = a[1];
                m_dataBar.data.assign(a + 2, a + count);
            }
            break;
        case kAztec:
            m_aztec.data = data;
            break;
        case kDataMatrix:
            m_dataMatrix.data = data;
            break;
        default:
            break;
        }
        return {};
    }
    if (fn == kPrint) {
        switch (symbol) {
        case kPdf417:
            return PrintPdf417();
        case kMaxiCode:
            return PrintMaxiCode();
        case kDataBar:
            return PrintDataBar();
        case kComposite:
            return Failure(QStringLiteral("composite symbol"), QStringLiteral("not drawn"));
        case kAztec:
            return PrintAztec();
        case kDataMatrix:
            return PrintDataMatrix();
        default:
            return {};
        }
    }
    // The settings. A value out of a setting's range leaves the setting as it was.
    const int n = a[0];
    switch (symbol) {
    case kPdf417:
        if (fn == 65 && n <= 30)
            m_pdf417.columns = n;
        else if (fn == 66 && (n == 0 || (n >= 3 && n <= 90)))
            m_pdf417.rows = n;
        else if (fn == 67 && n >= 2 && n <= 8)
            m_pdf417.moduleWidth = n;
        else if (fn == 68 && n >= 2 && n <= 8)
            m_pdf417.rowHeight = n;
        else if (fn == 69 && count >= 2) {
            // By level (m 48, n '0' to '8'), or by a ratio of the data (m 49), which zint works
            // out for itself.
            if (a[0] == 48 && a[1] >= '0' && a[1] <= '8')
                m_pdf417.level = a[1] - '0';
            else if (a[0] == 49 && a[1] >= 1 && a[1] <= 40)
                m_pdf417.level = -1;
        } else if (fn == 70 && Digit(a[0]) <= 1)
            m_pdf417.truncated = Digit(a[0]) == 1;
        break;
    case kMaxiCode:
        if (fn == 65 && n >= 50 && n <= 54)
            m_maxiCode.mode = n - 48;
        break;
    case kDataBar:
        if (fn == 67 && n >= 2 && n <= 8)
            m_dataBar.moduleWidth = n;
        else if (fn == 71 && count >= 2)
            // A width in dots, as pairs of symbol characters (49 modules each) a row.
            m_dataBar.pairsPerRow = Clamp((a[0] | (a[1] << 8)) / (m_dataBar.moduleWidth * 49), 0, 11);
        break;
    case kAztec:
        if (fn == 48 && count >= 2 && Digit(a[0]) <= 1) {
            const bool compact = Digit(a[0]) == 1;
            if (a[1] <= (compact ? 4 : 32)) {
                m_aztec.compact = compact;
                m_aztec.layers = a[1];
            }
        } else if (fn == 49 && n >= 2 && n <= 16)
            m_aztec.moduleSize = n;
        else if (fn == 50 && n >= 5 && n <= 95)
            m_aztec.errorPercent = n;
        break;
    case kDataMatrix:
        if (fn == 66 && count >= 3 && Digit(a[0]) <= 1) {
            m_dataMatrix.rectangle = Digit(a[0]) == 1;
            m_dataMatrix.columns = a[1];
            m_dataMatrix.rows = a[2];
        } else if (fn == 67 && n >= 2 && n <= 16)
            m_dataMatrix.moduleSize = n;
        break;
    default:
        break;
    }
    // Size queries (fn 82) answer the host and print nothing.
    return {};
}

TwoDCodes::Result TwoDCodes::PrintPdf417() const
{
    const QString what = QStringLiteral("PDF417");
    if (m_pdf417.data.empty())
        return Failure(what, QStringLiteral("no data stored"));
    Symbol symbol(ZBarcode_Create());
    if (!symbol)
        return Failure(what, QStringLiteral("out of memory"));
    symbol->symbology = m_pdf417.truncated ? BARCODE_PDF417COMP : BARCODE_PDF417;
    symbol->input_mode = DATA_MODE;
    symbol->option_1 = m_pdf417.level;
    symbol->option_2 = m_pdf417.columns;
    symbol->option_3 = m_pdf417.rows;
    if (const QString error = Encode(symbol.get(), m_pdf417.data); !error.isEmpty())
        return Failure(what, error);
    return Fitted(what, DrawModules(symbol.get(), m_pdf417.moduleWidth, m_pdf417.moduleWidth * m_pdf417.rowHeight, 2));
}

TwoDCodes::Result TwoDCodes::PrintMaxiCode() const
{
    const QString what = QStringLiteral("MaxiCode");
    if (m_maxiCode.data.empty())
        return Failure(what, QStringLiteral("no data stored"));
    Symbol symbol(ZBarcode_Create());
    if (!symbol)
        return Failure(what, QStringLiteral("out of memory"));
    symbol->symbology = BARCODE_MAXICODE;
    symbol->input_mode = DATA_MODE;
    symbol->option_1 = m_maxiCode.mode;
    std::vector<uint8_t> data = m_maxiCode.data;
    // Modes 2 and 3 carry the carrier's message first: postal code, country and service (3 digits
    // each after the code), and the rest of the data after it.
    if (m_maxiCode.mode <= 3) {
        const size_t kPrimary = m_maxiCode.mode == 2 ? 15 : 12; // a 9-digit or a 6-character code
        if (data.size() < kPrimary)
            return Failure(
                what, QStringLiteral("mode %1 needs a postal code, country and service first").arg(m_maxiCode.mode));
        std::string primary(data.begin(), data.begin() + kPrimary);
        std::copy(primary.begin(), primary.end(), symbol->primary);
        symbol->primary[kPrimary] = 0;
        // The secondary message may be empty; zint wants at least one character.
        data = data.size() > kPrimary ? std::vector<uint8_t>(data.begin() + kPrimary, data.end())
                                      : std::vector<uint8_t>(1, ' ');
    }
    // A MaxiCode is always about 1.11 x 1.05 inches (225 x 213 dots at 203 dpi), whatever the
    // data. zint draws it in steps: scale 0.75 is the nearest, 239 x 232 dots.
    symbol->scale = 0.75f;
    if (const QString error = Encode(symbol.get(), data); !error.isEmpty())
        return Failure(what, error);
    if (ZBarcode_Buffer(symbol.get(), 0) >= ZINT_ERROR)
        return Failure(what, QString::fromLatin1(symbol->errtxt));
    return Fitted(what, ZintBitmap(symbol.get()));
}

TwoDCodes::Result TwoDCodes::PrintDataBar() const
{
    const QString what = QStringLiteral("GS1 DataBar");
    if (m_dataBar.data.empty())
        return Failure(what, QStringLiteral("no data stored"));
    Symbol symbol(ZBarcode_Create());
    if (!symbol)
        return Failure(what, QStringLiteral("out of memory"));
    std::vector<uint8_t> data = m_dataBar.data;
    bool expanded = false;
    switch (m_dataBar.type) {
    case 72:
        symbol->symbology = BARCODE_DBAR_OMN;
        break;
    case 73: // truncated: the omnidirectional symbol, 13 modules tall
        symbol->symbology = BARCODE_DBAR_OMN;
        symbol->height = 13;
        break;
    case 74:
        symbol->symbology = BARCODE_DBAR_STK;
        break;
    case 75:
        symbol->symbology = BARCODE_DBAR_OMNSTK;
        break;
    case 76:
        symbol->symbology = BARCODE_DBAR_LTD;
        break;
    case 77:
        symbol->symbology = BARCODE_DBAR_EXP;
        expanded = true;
        break;
    case 78:
        symbol->symbology = BARCODE_DBAR_EXPSTK;
        symbol->option_2 = m_dataBar.pairsPerRow;
        expanded = true;
        break;
    default:
        return Failure(what, QStringLiteral("unknown type %1").arg(m_dataBar.type));
    }
    if (expanded) {
        // Application identifiers in parentheses, as they are printed under the symbol.
        symbol->input_mode = GS1_MODE;
        for (uint8_t& c : data)
            c = c == '(' ? '[' : c == ')' ? ']' : c;
    } else {
        symbol->input_mode = DATA_MODE;
    }
    symbol->show_hrt = 0;
    symbol->scale = m_dataBar.moduleWidth / 2.0f;
    if (const QString error = Encode(symbol.get(), data); !error.isEmpty())
        return Failure(what, error);
    if (ZBarcode_Buffer(symbol.get(), 0) >= ZINT_ERROR)
        return Failure(what, QString::fromLatin1(symbol->errtxt));
    return Fitted(what, ZintBitmap(symbol.get()));
}

TwoDCodes::Result TwoDCodes::PrintAztec() const
{
    const QString what = QStringLiteral("Aztec code");
    if (m_aztec.data.empty())
        return Failure(what, QStringLiteral("no data stored"));
    // zint's levels are 10, 23, 36 and 50 percent.
    const int percent = m_aztec.errorPercent;
    const int level = percent <= 10 ? 1 : percent <= 23 ? 2 : percent <= 36 ? 3 : 4;
    // Sizes 1 to 4 are compact symbols of that many layers, 5 to 36 full-range ones of 1 to 32.
    std::vector<int> sizes;
    if (m_aztec.compact && m_aztec.layers == 0)
        sizes = {1, 2, 3, 4};
    else if (m_aztec.compact)
        sizes = {m_aztec.layers};
    else
        sizes = {m_aztec.layers == 0 ? 0 : 4 + m_aztec.layers};
    QString error;
    for (int size : sizes) {
        Symbol symbol(ZBarcode_Create());
        if (!symbol)
            return Failure(what, QStringLiteral("out of memory"));
        symbol->symbology = BARCODE_AZTEC;
        symbol->input_mode = DATA_MODE;
        symbol->option_1 = level;
        symbol->option_2 = size;
        error = Encode(symbol.get(), m_aztec.data);
        if (error.isEmpty())
            return Fitted(what, DrawModules(symbol.get(), m_aztec.moduleSize, m_aztec.moduleSize, 2));
    }
    return Failure(what, error);
}

TwoDCodes::Result TwoDCodes::PrintDataMatrix() const
{
    const QString what = QStringLiteral("DataMatrix");
    if (m_dataMatrix.data.empty())
        return Failure(what, QStringLiteral("no data stored"));
    Symbol symbol(ZBarcode_Create());
    if (!symbol)
        return Failure(what, QStringLiteral("out of memory"));
    symbol->symbology = BARCODE_DATAMATRIX;
    symbol->input_mode = DATA_MODE;
    int size = 0;
    if (m_dataMatrix.rectangle) {
        for (size_t i = 0; i < kRectangleSizes.size(); ++i)
            if (kRectangleSizes[i][0] == m_dataMatrix.rows && kRectangleSizes[i][1] == m_dataMatrix.columns)
                size = 25 + static_cast<int>(i);
    } else {
        for (size_t i = 0; i < kSquareSizes.size(); ++i)
            if (kSquareSizes[i] == m_dataMatrix.columns)
                size = 1 + static_cast<int>(i);
        if (size == 0)
            symbol->option_3 = DM_SQUARE;
    }
    symbol->option_2 = size;
    if (const QString error = Encode(symbol.get(), m_dataMatrix.data); !error.isEmpty())
        return Failure(what, error);
    return Fitted(what, DrawModules(symbol.get(), m_dataMatrix.moduleSize, m_dataMatrix.moduleSize, 2));
}

} // namespace render
