#pragma once
#include <QDialog>

class QComboBox;

// One entry of the code page list: what the list shows and the ESC t argument it selects,
// written as the editor writes bytes ("10 ").
struct CodepageEntry {
    const char* name;
    const char* argument;
};

// The "Select Codepage" picker.
class CCodepageDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCodepageCount = 37;
    static const CodepageEntry kCodepages[kCodepageCount];

    explicit CCodepageDlg(QWidget* parent = nullptr);

    // The selected position in the list, read after OK.
    int m_selectedIndex = 0;

private:
    void OnOK();

    QComboBox* m_list = nullptr;
};
