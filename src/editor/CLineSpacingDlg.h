#pragma once
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QSpinBox;

// The "Select Range(0~255)" picker: a line spacing from 0 to 255, or the printer's default.
class CLineSpacingDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinValue = 0;
    static constexpr int kMaxValue = 255;
    // The controls' ids; OK is IDOK.
    static constexpr int kDefaultLineSpacingId = 1014;
    static constexpr int kSpacingId = 1013;     // the up-down
    static constexpr int kSpacingEditId = 1009; // its buddy edit

    explicit CLineSpacingDlg(QWidget* parent = nullptr);

    // Read after OK.
    int m_value = 0;
    int m_useDefault = 0;

private:
    void OnDefaultLineSpacing();
    void OnOK();

    // Moves the members into the controls (false) or the controls into the members (true).
    void UpdateData(bool saveAndValidate);

    QCheckBox* m_defaultCheck = nullptr;
    // The up-down control with its buddy edit: the spin box's own field, which takes typed
    // digits within the range as well as the arrows and the arrow keys.
    QSpinBox* m_upDown = nullptr;
    QLineEdit* m_edit = nullptr;
};
