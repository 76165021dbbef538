#pragma once
#include "render/PaperSink.h"

#include <functional>
#include <vector>

// Joins the strips of paper into pages: one page for each piece the cutter cut off, and a break
// wherever a piece grows past the longest page kept in memory, so that any print costs bounded
// memory.
namespace render {

class PageCollector : public PaperSink {
public:
    enum class End {
        Cut,      // the cutter cut here
        Full,     // the page reached its longest; the paper goes on in the next one
        Finished, // nothing more came (end of input, or the printer fell idle)
    };
    using PageHandler = std::function<void(const QImage& page, End end)>;

    // The default longest page is 32000 dots, about 4 m of paper.
    explicit PageCollector(PageHandler handler, int maxHeight = 32000);

    void Strip(const QImage& image, int height) override;
    void Cut() override;
    // Ends the page that is open, if anything was printed on it.
    void Finish();
    // Dots printed on the open page.
    int Height() const { return m_height; }

    // Whether a page is a receipt of its own: a piece the cutter cut off always is, even blank;
    // paper only fed after the last cut, with no dot of ink on it, is not.
    static bool IsReceipt(const QImage& page, End end);

private:
    void EndPage(End end);

    PageHandler m_handler;
    int m_maxHeight;
    int m_height = 0;
    struct Piece {
        QImage image;
        int height;
    };
    std::vector<Piece> m_pieces;
};

} // namespace render
