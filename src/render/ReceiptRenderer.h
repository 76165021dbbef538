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
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {
struct CommandMeasure;
}

// Prints a receipt printer's command stream onto virtual paper: text in the chosen code page and
// print modes, feeds and line spacing, alignment, print area, positions and tabs, raster, stored,
// downloaded and graphics images, barcodes, QR codes, the cut, and the printer's own sheets.
// Every command is consumed whole by its length, as the printer's command table measures it; one
// the paper does not show (settings, status and real-time requests, unknown commands) leaves no
// mark, and is counted. Only a text byte the code page has no character for prints as a small box.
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

// One command (or ignored control byte) the renderer consumed: its name as the command table gives
// it ("GS ( L", "ESC @", "NUL"; "unknown ESC 06h" for a command byte the table does not name), its
// bytes, and whether it changed the paper or the modes its printing uses.
struct ConsumedCommand {
    std::string_view name;
    const uint8_t* bytes;
    size_t length;
    bool shown;
};

class ReceiptRenderer {
public:
    explicit ReceiptRenderer(PaperSink& sink, RenderOptions options = {});
    // The printer's settings changed: ESC @ and the printer's own sheets start from these now.
    void SetDefaults(const RenderOptions& options);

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

    // Told of every command of the stream as it is consumed, in order (the printer's own sheets
    // are not the stream's). The name and bytes are valid during the call only.
    void SetObserver(std::function<void(const ConsumedCommand&)> observer) { m_observer = std::move(observer); }
    // How many of each command were consumed without anything on the paper, by name.
    const std::map<std::string, size_t, std::less<>>& NotShown() const { return m_notShown; }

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
        int international = 0; // ESC R: the national variant of 12 ASCII characters
        bool userCharacters = false;
        int leftMargin = 0;          // GS L, dots
        int areaWidth = kPaperWidth; // GS W, dots
        std::vector<int> tabs;       // ESC D: stops in characters, ascending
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
        int x = 0; // from the left margin, dots
        int Width() const { return (cell.width() + spacing) * widthMul; }
    };
    // A command's handler: its bytes, whole. Says whether the paper or its modes changed; false
    // for a command the paper does not show, or one ignored for its values.
    using Handler = bool (ReceiptRenderer::*)(const uint8_t* p, size_t n);
    struct Graphic {
        QImage image; // 8-bit grey, at 1x
        int wide = 1;
        int tall = 1;
    };

    size_t Decode(const uint8_t* p, size_t n);
    size_t DecodeStoredImage(const uint8_t* p, size_t n);
    size_t Oversized(const protocol::CommandMeasure& measure, const uint8_t* p, size_t n);
    static Handler HandlerOf(std::string_view name);
    void Consumed(std::string_view name, const uint8_t* p, size_t n, bool shown);

    // The handlers, by the command they take (see HandlerOf).
    bool OnLineFeed(const uint8_t* p, size_t n);
    bool OnTab(const uint8_t* p, size_t n);
    bool OnInitialize(const uint8_t* p, size_t n);
    bool OnPrintModes(const uint8_t* p, size_t n);
    bool OnEmphasis(const uint8_t* p, size_t n);
    bool OnUnderline(const uint8_t* p, size_t n);
    bool OnFont(const uint8_t* p, size_t n);
    bool OnAlign(const uint8_t* p, size_t n);
    bool OnUpsideDown(const uint8_t* p, size_t n);
    bool OnLineSpacing(const uint8_t* p, size_t n);
    bool OnFeed(const uint8_t* p, size_t n);
    bool OnCodePage(const uint8_t* p, size_t n);
    bool OnInternational(const uint8_t* p, size_t n);
    bool OnCharSpacing(const uint8_t* p, size_t n);
    bool OnAbsolutePosition(const uint8_t* p, size_t n);
    bool OnRelativePosition(const uint8_t* p, size_t n);
    bool OnTabStops(const uint8_t* p, size_t n);
    bool OnCutNow(const uint8_t* p, size_t n);
    bool OnBitImage(const uint8_t* p, size_t n);
    bool OnDefineCharacters(const uint8_t* p, size_t n);
    bool OnSelectCharacters(const uint8_t* p, size_t n);
    bool OnDeleteCharacter(const uint8_t* p, size_t n);
    bool OnSize(const uint8_t* p, size_t n);
    bool OnReverse(const uint8_t* p, size_t n);
    bool OnBarcodeHeight(const uint8_t* p, size_t n);
    bool OnBarcodeModule(const uint8_t* p, size_t n);
    bool OnHriPosition(const uint8_t* p, size_t n);
    bool OnHriFont(const uint8_t* p, size_t n);
    bool OnLeftMargin(const uint8_t* p, size_t n);
    bool OnAreaWidth(const uint8_t* p, size_t n);
    bool OnCut(const uint8_t* p, size_t n);
    bool OnRasterImage(const uint8_t* p, size_t n);
    bool OnBarcode(const uint8_t* p, size_t n);
    bool OnSelfTest(const uint8_t* p, size_t n);
    bool OnTwoDimensionalCode(const uint8_t* p, size_t n);
    bool OnGraphics(const uint8_t* p, size_t n);
    bool OnDefineDownloadImage(const uint8_t* p, size_t n);
    bool OnPrintDownloadImage(const uint8_t* p, size_t n);
    bool OnPrintStoredImage(const uint8_t* p, size_t n);
    bool OnSheet(const uint8_t* p, size_t n);
    // Page mode, 90-degree rotation, double-byte text and the 2D codes besides QR.
    bool OnFormFeed(const uint8_t* p, size_t n);
    bool OnPageMode(const uint8_t* p, size_t n);
    bool OnRotation(const uint8_t* p, size_t n);
    bool OnDoubleByteMode(const uint8_t* p, size_t n);
    bool OnOtherTwoDCode(const uint8_t* params, size_t length);
    size_t PutDoubleByte(const uint8_t* p, size_t n);
    QImage Turned(const QImage& cell) const; // as ESC V turns characters
    void PrintPage(bool keep);

    bool DefineGraphic(std::map<int, Graphic>& store, const uint8_t* params, size_t length, bool columns);
    bool PrintGraphic(const std::map<int, Graphic>& store, const uint8_t* params, size_t length);

    void Reset();
    void PutByte(uint8_t byte);
    Item CharacterItem(const QImage& cell) const; // a character's cell in the modes set
    void PutBox(uint8_t byte);
    void PutItem(Item item);
    void PrintLine();
    void FlushLine(); // prints the line only if something waits in it
    void FeedDots(int dots);
    void PrintImage(const QImage& image); // 8-bit grey, aligned as ESC a says
    void Note(const QString& text);
    QImage TextImage(const std::string& text, Font font);
    const CodeTable& Table();
    int AreaWidth() const; // the print area's width as it can be on the paper

    PaperSink& m_sink;
    RenderOptions m_options;
    Modes m_modes;
    GlyphPainter m_glyphs;
    std::vector<Item> m_line;
    int m_linePos = 0; // where the next character goes, from the left margin
    std::vector<uint8_t> m_pending;
    size_t m_skip = 0;          // bytes of an over-large command still to pass over
    int m_storedImagesLeft = 0; // images of FS q still to arrive
    int m_nextStoredImage = 1;
    std::map<int, QImage> m_storedImages;
    std::map<int, QImage> m_userCharacters;    // ESC &: by font and code
    QImage m_downloadImage;                    // GS *
    std::optional<Graphic> m_graphicsBuffer;   // GS ( L store, printed by GS ( L print
    std::map<int, Graphic> m_nvGraphics;       // by key code
    std::map<int, Graphic> m_downloadGraphics; // by key code
    std::vector<uint8_t> m_qrData;
    std::array<std::optional<CodeTable>, kCodePageCount> m_tables;
    bool m_inSheet = false;
    std::function<void(const ConsumedCommand&)> m_observer;
    std::map<std::string, size_t, std::less<>> m_notShown;
    PageMode m_page;
    DoubleByteText m_doubleByte;
    TwoDCodes m_twoDCodes;
};

} // namespace render
