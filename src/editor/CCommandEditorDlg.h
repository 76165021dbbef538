#pragma once
#include <QDialog>

struct Platform;
class CPrinterPort;

// The "Command Test Editor" window.
class CCommandEditorDlg : public QDialog {
    Q_OBJECT
public:
    explicit CCommandEditorDlg(const Platform& platform, QWidget* parent = nullptr);
    void SetPort(CPrinterPort* port) { m_port = port; }

private:
    const Platform& m_platform;
    CPrinterPort* m_port = nullptr;
};
