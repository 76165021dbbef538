#include "sim/tool/PaperWindow.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kMargin = 16;       // table around the paper
constexpr int kCutGap = 24;       // between two pieces of paper
constexpr int kKeptDots = 200000; // about 25 m of paper; older paper is let go

} // namespace

PaperView::PaperView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize PaperView::sizeHint() const
{
    return {render::kPaperWidth + 2 * kMargin, m_end - m_first + 2 * kMargin};
}

void PaperView::Append(const std::vector<PaperOutput::Piece>& pieces)
{
    for (const PaperOutput::Piece& piece : pieces) {
        if (piece.cut) {
            m_rows.push_back({QImage(), m_end, kCutGap, true});
            m_end += kCutGap;
        } else {
            m_rows.push_back({piece.image, m_end, piece.height, false});
            m_end += piece.height;
        }
    }
    while (!m_rows.empty() && m_end - m_first > kKeptDots) {
        m_first += m_rows.front().height;
        m_rows.pop_front();
    }
    setFixedSize(sizeHint());
    update();
}

void PaperView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    painter.fillRect(area, QColor(70, 70, 74));
    for (const Row& row : m_rows) {
        const int y = kMargin + row.top - m_first;
        if (y + row.height < area.top() || y > area.bottom() || row.gap)
            continue;
        const QRect paper(kMargin, y, render::kPaperWidth, row.height);
        if (row.image.isNull())
            painter.fillRect(paper, Qt::white);
        else
            painter.drawImage(paper.topLeft(), row.image);
    }
}

PaperWindow::PaperWindow(const QString& title) : m_view(new PaperView)
{
    setWindowTitle(title);
    setWidget(m_view);
    setAlignment(Qt::AlignHCenter);
    setBackgroundRole(QPalette::Dark);
    m_view->setFixedSize(m_view->sizeHint());
    resize(render::kPaperWidth + 2 * kMargin + verticalScrollBar()->sizeHint().width() + 4, 720);
}

void PaperWindow::Append(const std::vector<PaperOutput::Piece>& pieces)
{
    if (pieces.empty())
        return;
    m_view->Append(pieces);
    // The roll follows the printer, as paper coming out of it would; the scroll bar knows the
    // new length once the view's resize has gone through.
    QTimer::singleShot(0, this, [this] { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); });
}
