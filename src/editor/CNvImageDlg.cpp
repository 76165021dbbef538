#include "editor/CNvImageDlg.h"

#include "ui/DialogBuilder.h"
#include "ui/Prompter.h"

#include <QComboBox>
#include <QPushButton>

CNvImageDlg::CNvImageDlg(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    DialogBuilder b(this, QStringLiteral("Select Address"), 130, 34, QStringLiteral("MS Sans Serif"), 10);
    m_combo = b.Place(new QComboBox, kAddressId, 7, 10, 60, 14, QStringLiteral("Address"));
    m_combo->setEditable(true);
    // What is typed stays in the field only; the list keeps its five sorted entries.
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    // The address goes into the command exactly as typed: completion would turn "0" into "01".
    m_combo->setCompleter(nullptr);
    for (const char* entry : {"01", "02", "03", "04", "05"})
        m_combo->addItem(QString::fromLatin1(entry));
    m_combo->model()->sort(0);
    auto* ok = b.Place(new QPushButton(QStringLiteral("OK")), IDOK, 78, 9, 45, 15);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CNvImageDlg::OnOK);

    // Opening selects the first entry.
    m_combo->setCurrentIndex(0);
}

void CNvImageDlg::OnOK()
{
    m_address = m_combo->currentText();
    done(IDOK);
}
