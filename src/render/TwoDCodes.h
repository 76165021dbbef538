#pragma once
#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// The two-dimensional codes of GS ( k besides QR: PDF417, MaxiCode, GS1 DataBar, Aztec and
// DataMatrix. Each symbol keeps its own settings and stored data, as the printer does, until it is
// printed or the printer is initialised; zint draws the symbols, module by module in printer dots.
namespace render {

class TwoDCodes {
public:
    // The symbol numbers (cn) of GS ( k this class takes.
    static bool Handles(uint8_t symbol);

    struct Result {
        QImage image;  // 8-bit grey, to print; null when nothing is printed
        QString error; // why a print asked for could not be drawn (for a note on the paper)
    };

    // One GS ( k function: params is what follows pL pH (cn, fn and the function's bytes).
    Result Function(const uint8_t* params, size_t length);
    // Power-on settings, nothing stored.
    void Reset();

private:
    struct Pdf417 {
        int columns = 0; // 0: as the data needs
        int rows = 0;
        int moduleWidth = 3; // dots
        int rowHeight = 3;   // module widths
        int level = -1;      // error correction level 0 to 8; -1 as the data needs
        bool truncated = false;
        std::vector<uint8_t> data;
    };
    struct MaxiCode {
        int mode = 2;
        std::vector<uint8_t> data;
    };
    struct DataBar {
        int moduleWidth = 2;
        int pairsPerRow = 0; // expanded stacked; 0 as zint chooses
        int type = 0;        // 72 to 78, stored with the data
        std::vector<uint8_t> data;
    };
    struct Aztec {
        bool compact = false;
        int layers = 0; // 0: as the data needs
        int moduleSize = 3;
        int errorPercent = 23;
        std::vector<uint8_t> data;
    };
    struct DataMatrix {
        bool rectangle = false;
        int columns = 0; // 0: as the data needs
        int rows = 0;
        int moduleSize = 3;
        std::vector<uint8_t> data;
    };

    Result PrintPdf417() const;
    Result PrintMaxiCode() const;
    Result PrintDataBar() const;
    Result PrintAztec() const;
    Result PrintDataMatrix() const;

    Pdf417 m_pdf417;
    MaxiCode m_maxiCode;
    DataBar m_dataBar;
    Aztec m_aztec;
    DataMatrix m_dataMatrix;
};

} // namespace render
