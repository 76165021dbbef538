/*
 * Builds the code page picker: a combo box listing kCodePageTable in table order, and an OK button
 * that records the chosen row in m_selectedIndex before closing with IDOK. m_selectedIndex is
 * meaningful only after OK; otherwise it keeps its initial 0.
 */
#include "editor/CCodepageDlg.h"

#include "protocol/CodePages.h"
#include "ui/DialogBuilder.h"
#include "ui/Prompter.h"

#include <QComboBox>
#include <QPushButton>

CCodepageDlg::CCodepageDlg(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    DialogBuilder b(this, QStringLiteral("Select Codepage"), 186, 34, QStringLiteral("MS Sans Serif"), 10);
    m_list = b.Place(new QComboBox, kCodepageListId, 7, 10, 120, 14, QStringLiteral("Codepage"));
    m_list->setMaxVisibleItems(12);
    for (const CodePage& page : kCodePageTable)
        m_list->addItem(QString::fromLatin1(page.name));
    auto* ok = b.Place(new QPushButton(QStringLiteral("OK")), IDOK, 134, 9, 45, 15);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CCodepageDlg::OnOK);

    // Opening selects the first code page.
    m_list->setCurrentIndex(0);
}

void CCodepageDlg::OnOK()
{
    // With an empty table the list has no current item and this stores -1, so callers check the
    // index against the table before using it.
    m_selectedIndex = m_list->currentIndex();
    done(IDOK);
}
