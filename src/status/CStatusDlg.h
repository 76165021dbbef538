#pragma once
#include "link/PortSettings.h"

#include <QDialog>

struct Platform;
class CPrinterPort;

// The "Printer Status" window. For now it only shows that the connection is in place.
class CStatusDlg : public QDialog {
    Q_OBJECT
public:
    explicit CStatusDlg(const Platform& platform, QWidget* parent = nullptr);
    void SetPort(CPrinterPort* port, InterfaceKind kind);

    CPrinterPort* Port() const { return m_port; }
    InterfaceKind Kind() const { return m_interfaceKind; }

private:
    const Platform& m_platform;
    CPrinterPort* m_port = nullptr;
    InterfaceKind m_interfaceKind = Serial;
};
