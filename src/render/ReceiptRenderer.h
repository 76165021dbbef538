#pragma once
#include "render/CodeTables.h"
#include "render/DoubleByteText.h"
#include "render/GlyphPainter.h"
#include "render/PageMode.h"
#include "render/PaperSink.h"
#include "render/Sheets.h"
#include "render/TwoDCodes.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// Prints a receipt printer's command stream onto virtual paper: text in the chosen code page and
// print modes, feeds and line spacing, alignment, raster and stored images, barcodes, QR codes,
// the cut, and the printer's own sheets. A byte it has no meaning for is printed as a marked box.
// Memory and time are bounded whatever the bytes: images and barcodes have size limits, and the
// paper goes out in strips to a PaperSink.
namespace render {

struct RenderOptions {
    int codePage = 0;    // position in the code page list; ESC t changes it, ESC @ restores it
    Font font = Font::A; // the font after ESC @
    SheetInfo printer;   // what a self-test page printed from the stream shows
    // The double-byte font the printer's switches select: the encoding double-byte text is read
    // in. Power-on and ESC @ start from it.
    DoubleByteFont doubleByteFont = DoubleByteFont::None;
};

class ReceiptRenderer {
public:
    explicit ReceiptRenderer(PaperSink& sink, RenderOptions options = {});

    // Takes the next bytes; commands may arrive in any pieces.
    void Feed(const uint8_t* data, size_t length);
    void Feed(const std::vector<uint8_t>& data) { Feed(data.data(), data.size()); }
    // The cutter: prints what waits in the line, draws the cut line and cuts (as GS V does).
    void Cut();
    // Prints one of the printer's own sheets (its command bytes) in the printer's default
    // modes; the modes set by the stream stay as they were.
    void PrintSheet(const std::vector<uint8_t>& sheet);
    // The end of the input: prints the line still waiting, and a note for a command that never
    // finished arriving.
    void Finish();

    // Limits on what one command may ask for; bigger requests print a note instead.
    static constexpr size_t kMaxRasterBytes = 1 << 20;
    static constexpr size_t kMaxStoredImageBytes = 64 * 1024;
    static constexpr int kMaxBitImageColumns = 2 * kPaperWidth;

private:
    struct Modes {
        Font font = Font::A;
        bool bold = false;
        int underline = 0; // dots
        int widthMul = 1;
        int heightMul = 1;
        bool reverse = false;
        bool upsideDown = false;
        int align = 0;        // 0 left, 1 centre, 2 right
        int lineSpacing = 30; // dots
        int charSpacing = 0;  // dots right of each character
        int codePage = 0;
        int barcodeHeight = 162;
        int barcodeModule = 3;
        int hriPosition = 0; // 0 none, 1 above, 2 below, 3 both
        Font hriFont = Font::A;
        int qrModule = 3;
        int qrLevel = 0;
        bool rotated = false; // ESC V: characters turned a quarter clockwise
    };
    struct Item {
        QImage cell; // 8-bit grey, at 1x
        int widthMul;
        int heightMul;
        int spacing; // dots after the cell, before multiplying
        int underline;
        bool reverse;
        int Width() const { return (cell.width() + spacing) * widthMul; }
    };

    size_t Decode(const uint8_t* p, size_t n);
    size_t DecodeEsc(const uint8_t* p, size_t n);
    size_t DecodeGs(const uint8_t* p, size_t n);
    size_t DecodeGsParen(const uint8_t* p, size_t n);
    size_t DecodeFs(const uint8_t* p, size_t n);
    size_t DecodeStoredImage(const uint8_t* p, size_t n);
    size_t DecodeBarcode(const uint8_t* p, size_t n);
    // Page mode, 90-degree rotation, double-byte text and the 2D codes besides QR: each takes its
    // command whole and says whether the paper or its modes changed.
    bool OnPageMode(const uint8_t* p, size_t n);
    bool OnRotation(const uint8_t* p, size_t n);
    bool OnDoubleByteMode(const uint8_t* p, size_t n);
    bool OnOtherTwoDCode(const uint8_t* params, size_t length);
    size_t PutDoubleByte(const uint8_t* p, size_t n);
    QImage Turned(const QImage& cell) const; // as ESC V turns characters
    int LineLimit() const;                   // where a line is full
    void PrintPage(bool keep);

    void Reset();
    void PutByte(uint8_t byte);
    void PutBox(uint8_t byte);
    void PutItem(Item item);
    void PutSpace(int dots);
    void PrintLine();
    void FlushLine(); // prints the line only if something waits in it
    void FeedDots(int dots);
    void PrintImage(const QImage& image); // 8-bit grey, aligned as ESC a says
    void Note(const QString& text);
    QImage TextImage(const std::string& text, Font font);
    const CodeTable& Table();

    PaperSink& m_sink;
    RenderOptions m_options;
    Modes m_modes;
    GlyphPainter m_glyphs;
    std::vector<Item> m_line;
    int m_lineWidth = 0;
    std::vector<uint8_t> m_pending;
    size_t m_skip = 0;          // bytes of an over-large command still to pass over
    int m_storedImagesLeft = 0; // images of FS q still to arrive
    int m_nextStoredImage = 1;
    std::map<int, QImage> m_storedImages;
    std::vector<uint8_t> m_qrData;
    std::array<std::optional<CodeTable>, kCodePageCount> m_tables;
    bool m_inSheet = false;
    PageMode m_page;
    DoubleByteText m_doubleByte;
    TwoDCodes m_twoDCodes;
};

} // namespace render
