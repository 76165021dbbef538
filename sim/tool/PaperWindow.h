#pragma once
#include "sim/tool/PaperOutput.h"

#include <QScrollArea>

#include <deque>

// The simulator's paper roll on screen: strips of printed paper one under the other, a gap
// where the cutter cut, scrolled to the newest paper as it comes.
class PaperView : public QWidget {
public:
    explicit PaperView(QWidget* parent = nullptr);
    void Append(const std::vector<PaperOutput::Piece>& pieces);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Row {
        QImage image; // null: blank paper, or the gap of a cut
        int top;      // in dots from the start of the roll
        int height;
        bool gap;
    };
    std::deque<Row> m_rows;
    int m_first = 0; // where the oldest kept row starts
    int m_end = 0;   // where the roll ends
};

class PaperWindow : public QScrollArea {
public:
    explicit PaperWindow(const QString& title);
    void Append(const std::vector<PaperOutput::Piece>& pieces);

private:
    PaperView* m_view;
};
