#include "status/CStatusDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

CStatusDlg::CStatusDlg(const Platform& platform, QWidget* parent) : QDialog(parent), m_platform(platform)
{
    setWindowTitle(QStringLiteral("Printer Status"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Reading and writing the printer's settings comes in a later version."), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CStatusDlg::SetPort(CPrinterPort* port, InterfaceKind kind)
{
    m_port = port;
    m_interfaceKind = kind;
}
