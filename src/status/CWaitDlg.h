#pragma once
#include <QDialog>

// The small "Please wait" box the status window shows above everything while it checks the
// printer at start-up. No caption, no buttons: it goes when the status window closes it.
class CWaitDlg : public QDialog {
    Q_OBJECT
public:
    explicit CWaitDlg(QWidget* parent = nullptr);

    // Shows the box centred over its owner (over the screen while the owner is not shown yet),
    // on top of every window, with the keyboard focus.
    void ShowCentred();

    // The user cannot dismiss it: Escape and the window system's close do nothing.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;
};
