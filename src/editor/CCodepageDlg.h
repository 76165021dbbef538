#pragma once
#include <QDialog>

class QComboBox;

// The "Select Codepage" picker: the code pages of kCodePageTable (protocol/CodePages.h), in its
// order; the selected index is a row of that table.
class CCodepageDlg : public QDialog {
    Q_OBJECT
public:
    // The list's id; OK is IDOK.
    static constexpr int kCodepageListId = 11;

    explicit CCodepageDlg(QWidget* parent = nullptr);

    // The selected position in the list, read after OK.
    int m_selectedIndex = 0;

private:
    void OnOK();

    QComboBox* m_list = nullptr;
};
