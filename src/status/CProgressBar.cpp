#include "status/CProgressBar.h"

#include <algorithm>

CProgressBar::CProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
}

void CProgressBar::SetPos(int position)
{
    // A position outside the range is held at its end, as the platform's bar holds it.
    setValue(std::clamp(position, minimum(), maximum()));
}

void CProgressBar::StepIt()
{
    int next = value() + m_step;
    if (next > maximum())
        next = minimum();
    SetPos(next);
}
