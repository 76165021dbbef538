#pragma once
#include <QProgressBar>

// The status window's progress bar, stepped as the platform's own bar is: a fixed step that
// the operations set, and a step past the end starting over from the beginning.
class CProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit CProgressBar(QWidget* parent = nullptr);

    void SetRange(int lower, int upper) { setRange(lower, upper); }
    void SetStep(int step) { m_step = step; }
    int Step() const { return m_step; }
    void SetPos(int position);
    // Advances by the step; beyond the upper end the bar starts over at the lower end.
    void StepIt();

private:
    int m_step = 10;
};
