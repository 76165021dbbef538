/*
 * Strips are held as pieces until a page ends, then EndPage stacks them on one white page and
 * hands it to the handler. A page ends on a cut, when it is full and more paper comes, or on
 * Finish if anything was printed. A null piece is blank paper, left white.
 */
#include "render/PageCollector.h"

#include <algorithm>
#include <cstring>

namespace render {

PageCollector::PageCollector(PageHandler handler, int maxHeight)
    : m_handler(std::move(handler)), m_maxHeight(std::max(maxHeight, 64))
{}

void PageCollector::Strip(const QImage& image, int height)
{
    int done = 0;
    while (done < height) {
        // A page that just filled stays open until more paper comes, so Finish after an exact fill
        // gives Finished, not Full.
        if (m_height == m_maxHeight)
            EndPage(End::Full);
        // E.g. max 100, open 80, strip 50: 20 rows here, the page ends Full, then 30 rows.
        const int take = std::min(height - done, m_maxHeight - m_height);
        if (image.isNull())
            m_pieces.push_back({QImage(), take});
        else if (done == 0 && take == height)
            m_pieces.push_back({image, take});
        else
            m_pieces.push_back({image.copy(0, done, image.width(), take), take});
        m_height += take;
        done += take;
    }
}

void PageCollector::Cut()
{
    EndPage(End::Cut);
}

void PageCollector::Finish()
{
    if (m_height > 0)
        EndPage(End::Finished);
}

bool PageCollector::IsReceipt(const QImage& page, End end)
{
    if (end == End::Cut)
        return true;
    const QImage grey =
        page.format() == QImage::Format_Grayscale8 ? page : page.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            if (row[x] < 255)
                return true;
    }
    return false;
}

void PageCollector::EndPage(End end)
{
    // A Full or Finished end with nothing printed makes no page.
    if (m_height == 0 && end != End::Cut)
        return;
    // A cut with nothing printed since the last one still makes a (blank) piece of paper.
    QImage page(kPaperWidth, std::max(m_height, 1), QImage::Format_Grayscale8);
    page.fill(255);
    int y = 0;
    for (const Piece& piece : m_pieces) {
        if (!piece.image.isNull()) {
            // Pieces are one byte per dot; wider ones are cut to the paper.
            const int width = std::min(piece.image.width(), kPaperWidth);
            for (int row = 0; row < piece.height && row < piece.image.height(); ++row)
                std::memcpy(page.scanLine(y + row), piece.image.constScanLine(row), static_cast<size_t>(width));
        }
        y += piece.height;
    }
    m_pieces.clear();
    m_height = 0;
    if (m_handler)
        m_handler(page, end);
}

} // namespace render
