#pragma once
#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

struct zint_symbol;

// Barcodes and QR codes drawn by zint, in printer dots.
namespace render {

// The printer's barcode systems, by the GS k numbering of the second form (65 to 79).
enum class BarcodeSystem {
    UpcA = 65,
    UpcE,
    Ean13,
    Ean8,
    Code39,
    Itf,
    Codabar,
    Code93,
    Code128,
    Gs1_128,
    DataBarOmni,
    DataBarTruncated,
    DataBarLimited,
    DataBarExpanded,
    Code128Auto,
};

struct BarcodeResult {
    QImage image;      // 8-bit grey; null on failure
    std::string text;  // the human-readable characters
    std::string error; // why nothing was drawn
};

// A linear barcode: moduleDots wide per narrow module, heightDots tall. Code 128 data takes the
// printer's code set prefixes ("{A", "{B", "{C" with two digits a byte, "{{" for a brace).
// GS1-128 and GS1 DataBar Expanded take their application identifiers in parentheses; the other
// GS1 DataBar the 13 digits of the item number (the check digit is added), and have the height
// of their own standard.
BarcodeResult DrawBarcode(BarcodeSystem system, const std::vector<uint8_t>& data, int moduleDots, int heightDots);

// A QR code: moduleDots a module; level 0 to 3 for L, M, Q, H.
BarcodeResult DrawQrCode(const std::vector<uint8_t>& data, int moduleDots, int level);

// zint's own raster of an encoded and buffered symbol, black or white, one pixel a dot: for the
// symbols whose modules are not a grid of squares (MaxiCode's hexagons, DataBar's separator
// rows), at two pixels a module at scale 1.
QImage ZintBitmap(const zint_symbol* symbol);

} // namespace render
