#include "editor/CCodepageDlg.h"

#include "ui/Prompter.h"
#include "ui/DialogBuilder.h"

#include <QComboBox>
#include <QPushButton>

// The printer's ESC t numbering: 06-0f and 14 are not used. It is not the numbering of the
// code page stored in the memory switches.
const CodepageEntry CCodepageDlg::kCodepages[kCodepageCount] = {
    {"PC437 (USA: Standard Europe)", "00 "},
    {"Katakana", "01 "},
    {"PC850 (Multilingual)", "02 "},
    {"PC860 (Portugues)", "03 "},
    {"PC863 (Canadian-French)", "04 "},
    {"PC865 (Nordic)", "05 "},
    {"WPC1252 (Lantin 1)", "10 "},
    {"PC866 (Cyrillic #2)", "11 "},
    {"PC852 (Latin 2)", "12 "},
    {"PC858 (Euro)", "13 "},
    {"PC862 (Hebrew DOS code)", "15 "},
    {"PC864 (Arabic)", "16 "},
    {"Thai character code 42", "17 "},
    {"WPC1253 (Greek)", "18 "},
    {"WPC1254 (Turkish)", "19 "},
    {"WPC1257 (Baltic)", "1a "},
    {"Farsi", "1b "},
    {"WPC1251 (Cyrillic)", "1c "},
    {"PC737 (Greek)", "1d "},
    {"PC775 (Baltic)", "1e "},
    {"Thai character code 14", "1f "},
    {"Hebrew Old code", "20 "},
    {"WPC1255 (Hebrew)", "21 "},
    {"Thai character code 11", "22 "},
    {"Thai character code 18", "23 "},
    {"PC855 (Cyrillic)", "24 "},
    {"PC857 (Turkish)", "25 "},
    {"PC928 (Greek)", "26 "},
    {"Thai character code 16", "27 "},
    {"WPC1256 (ARB)", "28 "},
    {"WPC1258 (Vietnam)", "29 "},
    {"Khmer (Cambodia)", "2a "},
    {"PC852 (MSAN)", "2b "},
    {"PC864 (CASIO)", "2c "},
    {"PC865/PC1252 (ADC)", "2d "},
    {"PC866 (DTK)", "2e "},
    {"WPC1250 (Czech)", "2f "},
};

CCodepageDlg::CCodepageDlg(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    DialogBuilder b(this, QStringLiteral("Select Codepage"), 186, 34, QStringLiteral("MS Sans Serif"), 10);
    m_list = b.Place(new QComboBox, 11, 7, 10, 120, 14, QStringLiteral("Codepage"));
    m_list->setMaxVisibleItems(12);
    for (const CodepageEntry& entry : kCodepages)
        m_list->addItem(QString::fromLatin1(entry.name));
    auto* ok = b.Place(new QPushButton(QStringLiteral("OK")), 1, 134, 9, 45, 15);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CCodepageDlg::OnOK);

    // Opening selects the first code page.
    m_list->setCurrentIndex(0);
}

void CCodepageDlg::OnOK()
{
    m_selectedIndex = m_list->currentIndex();
    done(IDOK);
}
