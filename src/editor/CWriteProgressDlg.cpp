/*
 * Builds a box with a label, a bar and Cancel. The writer calls Update with the bytes sent after
 * each piece, and stops once Update returns false. Cancel, Escape and the close box all reach
 * reject, which only sets the flag, so the box stays open.
 */
#include "editor/CWriteProgressDlg.h"

#include "ui/DialogBuilder.h"
#include "ui/Prompter.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

namespace {

QString SentText(int32_t sent, int32_t total)
{
    return QStringLiteral("Sending to the printer: %1 of %2 bytes").arg(sent).arg(total);
}

} // namespace

CWriteProgressDlg::CWriteProgressDlg(int32_t total, QWidget* parent) : QDialog(parent), m_total(total)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    DialogBuilder b(this, QStringLiteral("Write Command"), 200, 58, QStringLiteral("MS Sans Serif"), 10);
    m_label = b.Place(new QLabel(SentText(0, total)), -1, 7, 7, 186, 10);
    m_bar = b.Place(new QProgressBar, -1, 7, 20, 186, 10, QStringLiteral("Bytes sent"));
    // A total of 0 would give a 0..0 range, which QProgressBar shows as busy; the bar gets at
    // least 0..1 instead.
    m_bar->setRange(0, std::max(total, 1));
    m_bar->setValue(0);
    m_cancel = b.Place(new QPushButton(QStringLiteral("Cancel")), IDCANCEL, 75, 37, 50, 14);
    m_cancel->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &CWriteProgressDlg::reject);
}

bool CWriteProgressDlg::Update(int32_t sent)
{
    m_label->setText(SentText(sent, m_total));
    // A count past the total, such as 5000 of 4096, shows a full bar and not an out-of-range
    // value.
    m_bar->setValue(std::clamp(sent, 0, m_total));
    return !m_cancelled;
}

void CWriteProgressDlg::reject()
{
    // A second Escape or close while the write is stopping changes nothing.
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_cancel->setEnabled(false);
    m_label->setText(QStringLiteral("Stopping after this piece..."));
}
