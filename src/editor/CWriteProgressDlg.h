#pragma once
#include <QDialog>

#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

// The small box that shows how much of a long write has gone to the printer, with Cancel. The
// write stops between its pieces once the user has cancelled; the box stays until it has.
class CWriteProgressDlg : public QDialog {
    Q_OBJECT
public:
    CWriteProgressDlg(int32_t total, QWidget* parent);

    // Shows the bytes sent so far; false once the user has asked to stop.
    bool Update(int32_t sent);
    bool Cancelled() const { return m_cancelled; }

    // Cancel, Escape and the close box: the write is asked to stop, and the box stays open
    // until it has stopped.
    void reject() override;

private:
    int32_t m_total;
    bool m_cancelled = false;
    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
};
