#include "editor/CLineSpacingDlg.h"

#include "ui/DialogBuilder.h"
#include "ui/Prompter.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

CLineSpacingDlg::CLineSpacingDlg(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    DialogBuilder b(this, QStringLiteral("Select Range(0~255)"), 170, 48, QStringLiteral("MS Sans Serif"), 10);
    m_defaultCheck =
        b.Place(new QCheckBox(QStringLiteral("Default Line Spacing")), kDefaultLineSpacingId, 7, 7, 100, 10);
    m_upDown = b.Place(new QSpinBox, kSpacingId, 7, 24, 60, 14, QStringLiteral("Line spacing"));
    m_upDown->setWrapping(true);
    m_upDown->setGroupSeparatorShown(false);
    m_upDown->setAccelerated(false);
    m_edit = m_upDown->findChild<QLineEdit*>();
    if (m_edit) {
        // The buddy edit keeps its own identifier. It takes typed digits as well as the arrows;
        // the spin box refuses any keystroke that would leave the range 0 to 255.
        m_edit->setProperty("controlId", kSpacingEditId);
        m_edit->setObjectName(QStringLiteral("control%1").arg(kSpacingEditId));
        m_edit->setAccessibleName(QStringLiteral("Line spacing value"));
    }
    auto* ok = b.Place(new QPushButton(QStringLiteral("OK")), IDOK, 118, 24, 45, 15);
    ok->setDefault(true);
    connect(m_defaultCheck, &QCheckBox::clicked, this, &CLineSpacingDlg::OnDefaultLineSpacing);
    connect(ok, &QPushButton::clicked, this, &CLineSpacingDlg::OnOK);

    // Opening: range 0..255, value 0 shown.
    m_upDown->setRange(kMinValue, kMaxValue);
    m_upDown->setValue(0);
    UpdateData(false);
}

void CLineSpacingDlg::UpdateData(bool saveAndValidate)
{
    if (saveAndValidate) {
        m_useDefault = m_defaultCheck->isChecked() ? 1 : 0;
        m_value = m_upDown->value();
    } else {
        m_defaultCheck->setChecked(m_useDefault != 0);
        m_upDown->setValue(m_value);
    }
}

void CLineSpacingDlg::OnDefaultLineSpacing()
{
    UpdateData(true);
    // The value means nothing while the default is chosen.
    m_upDown->setEnabled(m_useDefault == 0);
}

void CLineSpacingDlg::OnOK()
{
    UpdateData(true);
    done(IDOK);
}
