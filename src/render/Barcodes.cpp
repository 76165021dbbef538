#include "render/Barcodes.h"

#include <zint.h>

#include <memory>

namespace render {

namespace {

struct SymbolDeleter {
    void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

int ZintSystem(BarcodeSystem system)
{
    switch (system) {
    case BarcodeSystem::UpcA:
        return BARCODE_UPCA;
    case BarcodeSystem::UpcE:
        return BARCODE_UPCE;
    case BarcodeSystem::Ean13:
    case BarcodeSystem::Ean8:
        return BARCODE_EANX;
    case BarcodeSystem::Code39:
        return BARCODE_CODE39;
    case BarcodeSystem::Itf:
        return BARCODE_C25INTER;
    case BarcodeSystem::Codabar:
        return BARCODE_CODABAR;
    case BarcodeSystem::Code93:
        return BARCODE_CODE93;
    case BarcodeSystem::Code128:
    case BarcodeSystem::Code128Auto:
        return BARCODE_CODE128;
    case BarcodeSystem::Gs1_128:
        return BARCODE_GS1_128;
    case BarcodeSystem::DataBarOmni:
    case BarcodeSystem::DataBarTruncated:
        return BARCODE_DBAR_OMN;
    case BarcodeSystem::DataBarLimited:
        return BARCODE_DBAR_LTD;
    case BarcodeSystem::DataBarExpanded:
        return BARCODE_DBAR_EXP;
    }
    return BARCODE_CODE128;
}

// The printer's Code 128 data names its code sets; zint chooses its own, so only the
// characters are kept (code set C carries two digits in a byte).
bool Code128Text(const std::vector<uint8_t>& data, std::string& text, std::string& error)
{
    char set = 'B';
    for (size_t i = 0; i < data.size(); ++i) {
        const uint8_t b = data[i];
        if (b == '{') {
            if (i + 1 >= data.size()) {
                error = "code 128 data ends in a code set prefix";
                return false;
            }
            const uint8_t next = data[++i];
            if (next == 'A' || next == 'B' || next == 'C')
                set = static_cast<char>(next);
            else if (next == '{')
                text += '{';
            else if (next != '1' && next != '2' && next != '3' && next != '4' && next != 'S') {
                error = "code 128 data has an unknown prefix";
                return false;
            }
            continue;
        }
        if (set == 'C') {
            if (b > 99) {
                error = "code set C takes values 0 to 99";
                return false;
            }
            text += static_cast<char>('0' + b / 10);
            text += static_cast<char>('0' + b % 10);
        } else {
            text += static_cast<char>(b);
        }
    }
    return true;
}

// The check digit of EAN and UPC data: the digits weighed 3, 1, 3, ... from the right.
char CheckDigit(const std::string& digits)
{
    int sum = 0;
    for (size_t i = 0; i < digits.size(); ++i)
        sum += (digits[digits.size() - 1 - i] - '0') * (i % 2 == 0 ? 3 : 1);
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

BarcodeResult Encode(Symbol symbol, const std::string& text, bool printedText = false)
{
    BarcodeResult result;
    const int status = ZBarcode_Encode_and_Buffer(symbol.get(), reinterpret_cast<const unsigned char*>(text.data()),
                                                  static_cast<int>(text.size()), 0);
    if (status >= ZINT_ERROR) {
        result.error = symbol->errtxt;
        return result;
    }
    result.image = ZintBitmap(symbol.get());
    // EAN and UPC print the digits with the check digit, which zint gives with the bars.
    result.text = printedText ? reinterpret_cast<const char*>(symbol->text) : text;
    return result;
}

} // namespace

BarcodeResult DrawBarcode(BarcodeSystem system, const std::vector<uint8_t>& data, int moduleDots, int heightDots)
{
    std::string text;
    BarcodeResult result;
    if (system == BarcodeSystem::Code128) {
        if (!Code128Text(data, text, result.error))
            return result;
    } else {
        text.assign(data.begin(), data.end());
        // The printer takes Code 39's start and stop characters in the data; zint adds its own.
        if (system == BarcodeSystem::Code39 && text.size() >= 2 && text.front() == '*' && text.back() == '*')
            text = text.substr(1, text.size() - 2);
    }
    if (text.empty()) {
        result.error = "no data";
        return result;
    }
    // Eight digits of EAN-8 end in their check digit; zint would take them for EAN-13.
    if (system == BarcodeSystem::Ean8 && text.size() == 8 &&
        text.find_first_not_of("0123456789") == std::string::npos) {
        if (CheckDigit(text.substr(0, 7)) != text.back()) {
            result.error = "EAN-8 check digit is wrong";
            return result;
        }
        text.pop_back();
    }
    const bool gs1 = system == BarcodeSystem::Gs1_128 || system == BarcodeSystem::DataBarExpanded;
    const bool dataBar = system >= BarcodeSystem::DataBarOmni && system <= BarcodeSystem::DataBarExpanded;
    if (gs1) {
        // zint takes application identifiers in brackets.
        for (char& c : text)
            c = c == '(' ? '[' : c == ')' ? ']' : c;
    } else if (dataBar && text.rfind("(01)", 0) == 0) {
        text.erase(0, 4);
    }
    Symbol symbol(ZBarcode_Create());
    if (!symbol) {
        result.error = "out of memory";
        return result;
    }
    symbol->symbology = ZintSystem(system);
    symbol->input_mode = gs1 ? GS1_MODE : DATA_MODE;
    symbol->show_hrt = 0;
    // zint's bitmap has two pixels a module at scale 1.
    symbol->scale = moduleDots / 2.0f;
    if (system == BarcodeSystem::DataBarTruncated)
        symbol->height = 13; // modules; the omnidirectional symbol is 33
    else if (!dataBar)
        symbol->height = static_cast<float>(heightDots) / moduleDots;
    symbol->output_options |= BARCODE_QUIET_ZONES;
    // EAN, UPC and the GS1 symbols print the digits as zint gives them: with the check digit,
    // and the application identifiers in parentheses.
    const bool printedText = system == BarcodeSystem::UpcA || system == BarcodeSystem::Ean13 ||
                             system == BarcodeSystem::Ean8 || gs1 || dataBar;
    return Encode(std::move(symbol), text, printedText);
}

BarcodeResult DrawQrCode(const std::vector<uint8_t>& data, int moduleDots, int level)
{
    BarcodeResult result;
    if (data.empty()) {
        result.error = "no data stored";
        return result;
    }
    Symbol symbol(ZBarcode_Create());
    if (!symbol) {
        result.error = "out of memory";
        return result;
    }
    symbol->symbology = BARCODE_QRCODE;
    symbol->input_mode = DATA_MODE;
    symbol->option_1 = level + 1;
    symbol->scale = moduleDots / 2.0f;
    symbol->output_options |= BARCODE_QUIET_ZONES;
    return Encode(std::move(symbol), std::string(data.begin(), data.end()));
}

QImage ZintBitmap(const zint_symbol* symbol)
{
    QImage image(symbol->bitmap_width, symbol->bitmap_height, QImage::Format_Grayscale8);
    const unsigned char* rgb = symbol->bitmap;
    for (int y = 0; y < symbol->bitmap_height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < symbol->bitmap_width; ++x, rgb += 3)
            line[x] = rgb[0] < 128 ? 0 : 255;
    }
    return image;
}

} // namespace render
