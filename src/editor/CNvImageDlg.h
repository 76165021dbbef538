#pragma once
#include <QDialog>
#include <QString>

class QComboBox;

// The "Select Address" picker: the number of a stored (NV) image, as text.
class CNvImageDlg : public QDialog {
    Q_OBJECT
public:
    // The address field's id; OK is IDOK.
    static constexpr int kAddressId = 1016;

    explicit CNvImageDlg(QWidget* parent = nullptr);

    // The combo box text as shown, read after OK; not checked, whatever was typed.
    QString m_address;

private:
    void OnOK();

    QComboBox* m_combo = nullptr;
};
